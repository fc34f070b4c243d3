/*
 * Tests what can be done with a finished result tree and its nodes: saving it as text, erasing the
 * change sections of a node's report, and reading that report. Tests built on the CheckRun fixture
 * write reports, run a check and then act on the tree it filled; the others need no run and use an
 * empty tree or node data made by hand. Results are judged by the exact bytes left on disk, and
 * the failure cases also check that the file kept its old content.
 */
#include "check_run_fixture.h"
#include "output/result_actions.h"
#include "platform/error.h"

#include <sys/stat.h>

namespace corvinax {
namespace {

using test::CheckRun;
using test::readFile;
using test::TempDir;
using test::writeFile;

class ResultActions : public CheckRun {};

// Node data as a node made without a listing has it: the report's path alone.
NodeData at(const std::string& path)
{
    NodeData data;
    data.reportPath = path;
    return data;
}

TEST_F(ResultActions, SavedTextIsTabIndentedWithoutMarks)
{
    const std::string cfg = setUpWorkedExample();
    runner.runCheck();
    const std::string path = dir.file("results.txt");
    // The older save stands there first, so the comparison below also shows that saving replaces
    // the content instead of appending to it.
    writeFile(path, "an older save");
    saveResultTree(tree, path, nullptr);
    // One tab per level below the top: none for the directory and the closing lines, one for the
    // computer, two for its changes.
    EXPECT_EQ(readFile(path), "Начало проверки 07.12.2026 09:00:05\r\n" + cfg +
                                  "\r\n"
                                  "\tКомпьютер :PC-07, Пользователь :ivanov\r\n"
                                  "\t\t06.12.2026 18:20:11=ADDED Printer\r\n"
                                  "\t\t06.12.2026 18:25:40=REMOVED Modem\r\n"
                                  "Число файлов в " + cfg + " увеличилось с 1 до 2\r\n"
                                  "Окончание проверки 07.12.2026 09:00:09, проверено 2 конф., обнаружено нарушителей : 1\r\n");
}

TEST(ResultText, AnEmptyTreeGivesAnEmptyFileAndAnUnwritablePathAnError)
{
    TempDir dir;
    ResultTree tree;
    saveResultTree(tree, dir.file("empty.txt"), nullptr);
    EXPECT_EQ(readFile(dir.file("empty.txt")), "");
    // The directory "missing" was never made, and saving does not make it.
    EXPECT_THROW(saveResultTree(tree, dir.file("missing/x.txt"), nullptr), Error);
    // A file that exists but may not be written says so, not that it is missing.
    writeFile(dir.file("kept.txt"), "an older save");
    ::chmod(dir.file("kept.txt").c_str(), 0444);
    // Caught by hand because the message is checked too: it must carry both the path and the
    // system's reason.
    try {
        saveResultTree(tree, dir.file("kept.txt"), nullptr);
        FAIL() << "a read-only file was replaced";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot create file " + dir.file("kept.txt") + ": Permission denied");
    }
    // A save that emptied the file before failing would lose the older one.
    EXPECT_EQ(readFile(dir.file("kept.txt")), "an older save");
}

TEST(Amnesty, ErasesTheChangeSectionsAndKeepsTheRest)
{
    TempDir dir;
    const std::string report = dir.file("PC.ini");
    // Three change sections lie between two others, so both the cut and what surrounds it show in
    // the result.
    writeFile(report, "[Info]\r\nComputer_Name=PC\r\n[Config_changes]\r\na=1\r\n[Remote_Access]\r\nb=2\r\n"
                      "[Post_Accounts]\r\nc=3\r\n[Signature]\r\n0=XXXX\r\n");
    grantAmnesty(at(report), nullptr);
    EXPECT_EQ(readFile(report), "[Info]\r\nComputer_Name=PC\r\n[Signature]\r\n0=XXXX\r\n");
}

TEST(Amnesty, AReadOnlyReportStaysAsItWasAndSaysSo)
{
    TempDir dir;
    const std::string report = dir.file("PC.ini");
    // Two sections are there to erase, so a failure halfway would leave a text that differs from
    // this one.
    const std::string text = "[Info]\r\nComputer_Name=PC\r\n[Config_changes]\r\na=1\r\n[Post_Accounts]\r\nc=3\r\n";
    writeFile(report, text);
    ::chmod(report.c_str(), 0444);
    try {
        grantAmnesty(at(report), nullptr);
        FAIL() << "the amnesty should have failed";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + report);
    }
    EXPECT_EQ(readFile(report), text);
}

TEST(Amnesty, AppliesOnlyPastTheFirstNodeToAnExistingReport)
{
    TempDir dir;
    writeFile(dir.file("PC.ini"), "[Info]\r\n");
    const NodeData pc = at(dir.file("PC.ini"));
    const NodeData none = at("");
    const NodeData missing = at(dir.file("missing.ini"));
    // The directory exists, so a bare test for existence would wrongly let it pass.
    const NodeData folder = at(dir.path());
    // The one case that applies; each line below changes a single argument of it, so a failure
    // points at one condition.
    EXPECT_TRUE(amnestyApplies(2, &pc, nullptr));
    EXPECT_FALSE(amnestyApplies(0, &pc, nullptr));
    EXPECT_FALSE(amnestyApplies(2, nullptr, nullptr));
    EXPECT_FALSE(amnestyApplies(2, &none, nullptr));
    EXPECT_FALSE(amnestyApplies(2, &missing, nullptr));
    EXPECT_FALSE(amnestyApplies(2, &folder, nullptr));
}

// A report in a check directory that is a link to a file elsewhere is never written through.
TEST(Amnesty, NeverWritesThroughALink)
{
    TempDir dir;
    const std::string secret = dir.file("secret");
    const std::string text = "[Config_changes]\r\na=1\r\n";
    writeFile(secret, text);
    std::filesystem::create_symlink(secret, dir.file("PC.ini"));
    EXPECT_THROW(grantAmnesty(at(dir.file("PC.ini")), nullptr), ProfileWriteError);
    EXPECT_EQ(readFile(secret), text);
    // Replacing the link with a new file would spare the target and still fail here.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("PC.ini")));
}

// The viewer and the amnesty reach the report by the name its listing gave, never by the name shown
// for it: here both files are shown as "caf?.ini".
TEST_F(ResultActions, ReachTheReportByItsListedName)
{
    const std::string cfg = checkDir("cfg");
    // The bytes C3 A9 are an accented e in UTF-8, which code page 1251 lacks, hence the question
    // mark in the shown name.
    writeFile(cfg + "/caf\xC3\xA9.ini", test::report("ACCENT", {"07.12.2026 08:00:00=ADDED Modem"}));
    const std::string lookAlike = test::report("PLAIN", {"07.12.2026 08:00:00=ADDED Modem"});
    // A real file bearing the shown name: code that opened the shown path would find this one and
    // succeed on the wrong report.
    writeFile(cfg + "/caf?.ini", lookAlike);
    runner.runCheck();
    const NodeData* accent = nullptr;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        // The shown paths of both nodes are equal, so the computer's name inside the report tells
        // them apart.
        if (node.text.starts_with("Компьютер :ACCENT,"))
            accent = node.data.get();
    });
    ASSERT_NE(accent, nullptr);
    EXPECT_EQ(accent->reportPath, cfg + "/caf?.ini");
    std::string bytes;
    ASSERT_TRUE(readNodeReport(*accent, bytes, nullptr));
    EXPECT_NE(bytes.find("ACCENT"), std::string::npos);
    grantAmnesty(*accent, nullptr);
    EXPECT_EQ(readFile(cfg + "/caf\xC3\xA9.ini"), "[Info]\r\nComputer_Name=ACCENT\r\n");
    EXPECT_EQ(readFile(cfg + "/caf?.ini"), lookAlike);
}

}  // namespace
}  // namespace corvinax
