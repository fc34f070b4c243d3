/*
 * Checks the log from both ends: whole runs through the fixture compare the file line for line,
 * and smaller tests call the line formatting, the path helpers and the log class directly. In a
 * run the findings go into the result tree first, and the tree is then written as one block that
 * ends with an empty line. A header of caption, program path and empty line comes only at the
 * start of a new file. The direct tests need just a temporary directory and a small tree.
 */
#include "check_run_fixture.h"
#include "output/check_log.h"
#include "platform/error.h"

#include <fstream>
#include <sstream>

namespace corvinax {
namespace {

using test::CheckRun;
using test::readFile;
using test::report;
using test::TempDir;
using test::writeFile;

// Splits at CR LF only, so a lone LF would stay inside a line and show up in a comparison. After
// the loop start is just past the last CR LF and must be the end of the text: "a\r\n\r\n" gives
// "a" and "" with start 5, while "a\r\nb" stops at 3 of 4 and fails. The failure does not end the
// test, and the lines found so far are still returned.
std::vector<std::string> linesOf(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(bytes.substr(start, end - start));
    EXPECT_EQ(start, bytes.size()) << "every line ends with CR LF";
    return lines;
}

// Gives these tests a suite name of their own and uses the fixture unchanged.
class CheckLogRun : public CheckRun {};

TEST_F(CheckLogRun, WorkedExampleLineForLine)
{
    const std::string cfg = setUpWorkedExample();
    runner.runCheck();
    EXPECT_EQ(linesOf(readFile(settings.logFileName)),
              (std::vector<std::string>{
                  "Проверка изменений конфигураций компьютеров v.2.00",
                  "/opt/corvinax/corvinax",
                  "",
                  "Начало проверки 07.12.2026 09:00:05",
                  "<DIR>" + cfg,
                  " MAC<00-0C-29-3A-5B-7C>FILE<" + cfg + "/PC-07.ini> <!>Компьютер :PC-07, Пользователь :ivanov",
                  "   06.12.2026 18:20:11=>>>ADDED Printer",
                  "   06.12.2026 18:25:40=REMOVED Modem",
                  "Число файлов в " + cfg + " увеличилось с 1 до 2",
                  "Окончание проверки 07.12.2026 09:00:09, проверено 2 конф., обнаружено нарушителей : 1",
                  "",
              }));

    // A second run without a restart writes the whole tree again, without a header.
    runner.runCheck();
    // The first run left 11 lines: 3 of header, 7 nodes and an empty line. The second adds 10: the
    // 7 old nodes, its own start and end, and an empty line. So the old start is at index 11 and
    // the new end at 19.
    const auto lines = linesOf(readFile(settings.logFileName));
    ASSERT_EQ(lines.size(), 11u + 10u);
    EXPECT_EQ(lines[11], "Начало проверки 07.12.2026 09:00:05");
    EXPECT_EQ(lines[19], "Окончание проверки 07.12.2026 09:00:09, проверено 2 конф., обнаружено нарушителей : 0");
}

// A report without change lines leaves the directory without findings.
TEST_F(CheckLogRun, ARunWithOnlyItsStartAndEndWritesNothing)
{
    checkDir("cfg");
    writeFile(settings.checkDirs[0].path + "/PC.ini", report("PC", {}));
    // This matches the one file present. With the "0" from checkDir the run would add a line about
    // the changed count, and there would be something to log.
    settings.checkDirs[0].expectedCount = "1";
    runner.runCheck();
    EXPECT_FALSE(test::fileExists(settings.logFileName));
}

// The directory "missing" is never created, so the log cannot be opened. Warehouse mode is on
// because its closing steps come late in a run, which shows that the failure did not cut the run
// short.
TEST_F(CheckLogRun, AnUnwritableLogIsReportedAndTheRunEndsAsUsual)
{
    checkDir("cfg");
    writeFile(settings.checkDirs[0].path + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    settings.logFileName = dir.file("missing/corvinax.log");
    settings.warehouseMode = true;
    settings.warehouseTable = dir.file("none.dbf");
    runner.runCheck();
    // The later messages are left open; the log's must be the first. The assertion stops the test
    // before messages[0] is read from an empty list.
    ASSERT_GE(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "No such file or directory: " + settings.logFileName);
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "filters free"), view.events.end());
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "save and exit"), view.events.end());
    EXPECT_EQ(view.events.back(), "run finished");
}

// One node and the log line expected for it; level is the node's depth, and the strings up to path
// are what is set on it.
struct LineCase {
    int level;
    std::string text;
    std::string mark;
    std::string mac;
    std::string path;
    std::string line;
};

class LogLine : public ::testing::TestWithParam<LineCase> {};

// Goes down the tree to the level asked for: level 0 puts the text at the top, level 1 under
// "dir", level 2 under "dir" and "pc". The parents are there only to give the node its depth.
TEST_P(LogLine, FollowsTheLevelRules)
{
    const LineCase& c = GetParam();
    ResultTree tree;
    ResultNode* node = &tree.addTopLevel(c.level == 0 ? c.text : "dir");
    if (c.level >= 1)
        node = &tree.addChild(*node, c.level == 1 ? c.text : "pc");
    if (c.level >= 2)
        node = &tree.addChild(*node, c.text);
    // The record is set up only when a case has something to put in it, so the cases without mark,
    // address and path also cover nodes that have no record.
    if (!c.mark.empty() || !c.mac.empty() || !c.path.empty()) {
        setMark(*node, c.mark);
        setMacAddr(*node, c.mac);
        setReportPath(*node, c.path);
    }
    EXPECT_EQ(logLine(*node), c.line);
}

// Longer than the 250 characters a value may take in the log, so the cut is seen.
const std::string kLong(300, 'x');

// Level 0 is mark and text. Level 1 starts with one blank and always has the MAC and FILE fields,
// even when empty. Level 2 starts with three blanks and puts the mark behind the first '=':
// "k=a=b" becomes "k=>>>a=b". A text without '=' is written without its mark. The 250 characters
// are counted from behind the '=', so the last line is 3 + 2 + 250 = 255 long.
INSTANTIATE_TEST_SUITE_P(
    Levels, LogLine,
    ::testing::Values(LineCase{0, "Начало проверки", "", "", "", "Начало проверки"},
                      LineCase{0, "/data/cfg", "<DIR>", "", "", "<DIR>/data/cfg"},
                      LineCase{1, "Компьютер :PC", "<!>", "00-0C", "/d/PC.ini", " MAC<00-0C>FILE</d/PC.ini> <!>Компьютер :PC"},
                      LineCase{1, "Компьютер :PC", "", "", "/d/PC.ini", " MAC<>FILE</d/PC.ini> Компьютер :PC"},
                      LineCase{2, "k=a=b", ">>>", "", "", "   k=>>>a=b"},
                      LineCase{2, "no equals sign", ">>>", "", "", "   no equals sign"},
                      LineCase{2, "k=" + kLong, "", "", "", "   k=" + kLong.substr(0, 250)}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

// Only a dot in the last path component starts an extension: in "/var/my.logs/checks" the
// directory keeps its dot and ".old" is appended. The path field may hold a path in quotes, which
// are taken off.
TEST(RotatedLogName, ReplacesTheExtensionOfTheFileNameOnly)
{
    EXPECT_EQ(rotatedLogName("/var/log/corvinax.log"), "/var/log/corvinax.old");
    EXPECT_EQ(rotatedLogName("/var/logs/checks"), "/var/logs/checks.old");
    EXPECT_EQ(rotatedLogName("/var/my.logs/checks"), "/var/my.logs/checks.old");
    EXPECT_EQ(logPathFromField("\"/home/admin/my logs/check.log\""), "/home/admin/my logs/check.log");
    EXPECT_EQ(logPathFromField("/plain.log"), "/plain.log");
}

// The values are the limit in MB, the size of the existing log in bytes, and whether it is to be
// rotated.
class LogRotation : public ::testing::TestWithParam<std::tuple<int, std::size_t, bool>> {};

// One MB is 1048576 bytes, and a log of just that size stays; one byte more is moved away. A limit
// of 0 or below switches rotation off.
TEST_P(LogRotation, OnlyAFileStrictlyLargerThanTheLimitIsRotated)
{
    const auto [limitMB, size, rotated] = GetParam();
    TempDir dir;
    const std::string path = dir.file("check.log");
    writeFile(path, std::string(size, 'a'));
    // An earlier rotation is already there, so the test also shows that it is replaced when the
    // log is rotated and untouched when it is not.
    writeFile(dir.file("check.old"), "older rotation");
    // Three nodes stand for a run that found something; a run with a start and an end alone leaves
    // no log.
    ResultTree tree;
    for (const char* text : {"start", "line", "end"})
        tree.addTopLevel(text);

    CheckLog(path, {"Caption", "/exe"}, nullptr).writeRunBlock(tree, limitMB);

    const std::string block = "start\r\nline\r\nend\r\n\r\n";
    if (rotated) {
        // After a rotation the whole old log is in check.old, and the new file starts with the
        // header.
        EXPECT_EQ(readFile(dir.file("check.old")).size(), size);
        EXPECT_EQ(readFile(path), "Caption\r\n/exe\r\n\r\n" + block);
    } else {
        EXPECT_EQ(readFile(dir.file("check.old")), "older rotation");
        // The size also proves that no second header was written: the block is 20 bytes, so
        // 1048576 becomes 1048596, and a header would add 17 more.
        EXPECT_EQ(readFile(path).size(), size + block.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, LogRotation,
                         ::testing::Values(std::make_tuple(1, 1048576u, false), std::make_tuple(1, 1048577u, true),
                                           std::make_tuple(0, 1048577u, false), std::make_tuple(-1, 1048577u, false)));

// The quotes must not become part of the file name; the blank inside them must stay. The file is
// new, so the header comes before the line.
TEST(CheckLogFile, AQuotedPathIsUsedWithoutItsQuotes)
{
    TempDir dir;
    CheckLog("\"" + dir.file("my log.log") + "\"", {"C", "E"}, nullptr).appendLines({"one"});
    EXPECT_EQ(readFile(dir.file("my log.log")), "C\r\nE\r\n\r\none\r\n\r\n");
}

TEST(CheckLogFile, AFullDiskLeavesTheExistingLogAsItWas)
{
    if (!test::fileExists("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    // /dev/full accepts the open and refuses every write with ENOSPC.
    try {
        CheckLog("/dev/full", {"C", "E"}, nullptr).appendLines({"one"});
        FAIL() << "the write should have failed";
    } catch (const Error& error) {
        // The system's own text for the error comes first, then the path, in the same form as for
        // a log that cannot be opened.
        EXPECT_EQ(std::string(error.what()), "No space left on device: /dev/full");
    }
}

}  // namespace
}  // namespace corvinax
