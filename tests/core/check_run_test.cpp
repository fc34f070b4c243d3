/*
 * Runs whole checks over small directories and compares what the window, the tree, the log and the
 * settings file hold afterwards. A report is news when its newest key differs from the one stored
 * for it, so several tests run twice and expect the second run to be quiet or, where nothing was
 * stored, to repeat itself. The view's hooks let a test act in the middle of a run: they are
 * called on the run's own thread when it handles window events, asks a question or shows a
 * message. The tree keeps the nodes of earlier runs, so counts after a second run include the
 * first.
 */
#include "check_run_fixture.h"

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

namespace corvinax {
namespace {

using test::setLastWrite;
using test::CheckRun;
using test::readFile;
using test::report;
using test::signedReport;
using test::writeFile;

// Checks the dump node by node, including pictures and records, since a wrong level or state would
// not show in a count. PC-12 has no node because its stored key is its newest one.
TEST_F(CheckRun, WorkedExampleNodeForNode)
{
    const std::string cfg = setUpWorkedExample();
    runner.runCheck();

    const std::string path = cfg + "/PC-07.ini";
    EXPECT_EQ(dump(), (std::vector<std::string>{
                          "0|Начало проверки 07.12.2026 09:00:05|0/0|-1",
                          "0|" + cfg + "|1/1|-1|<DIR>||",
                          "1|Компьютер :PC-07, Пользователь :ivanov|2/2|4|<!>|00-0C-29-3A-5B-7C|" + path,
                          "2|06.12.2026 18:20:11=ADDED Printer|11/0|12|>>>||" + path,
                          "2|06.12.2026 18:25:40=REMOVED Modem|6/0|-1|||" + path,
                          "0|Число файлов в " + cfg + " увеличилось с 1 до 2|0/0|-1",
                          "0|Окончание проверки 07.12.2026 09:00:09, проверено 2 конф., обнаружено нарушителей : 1|0/0|-1",
                      }));
    // The state moves on to the key of the last line, for a violator as for a quiet computer.
    EXPECT_EQ(stored(cfg, "PC-07.ini"), "06.12.2026 18:25:40");
    EXPECT_EQ(stored(cfg, "PC-12.ini"), "01.12.2026 08:00:00");
    // The new count is remembered, which is why the next run has no line about it.
    EXPECT_EQ(settings.checkDirs[0].expectedCount, "2");
    // A gauge runs from 0 to the number of items less one: two reports give 1. With a single
    // directory the second gauge still has 1 as its maximum, not 0.
    EXPECT_EQ(view.gauge1.maximum, 1);
    EXPECT_EQ(view.gauge2.maximum, 1);
    EXPECT_EQ(tree.selected(), tree.topLevel().front().get());
    EXPECT_TRUE(view.messages.empty());

    // The next run over the same files adds its start and end lines only.
    runner.runCheck();
    // Seven nodes from the first run and two from this one, so the new end line is at index 8.
    const auto nodes = dump();
    ASSERT_EQ(nodes.size(), 9u);
    EXPECT_EQ(nodes[8], "0|Окончание проверки 07.12.2026 09:00:09, проверено 2 конф., обнаружено нарушителей : 0|0/0|-1");
}

TEST_F(CheckRun, CyrillicDirectoryAndFileNamesAreFoundAndKeptAsProgramText)
{
    // Program text is code page 1251; the names on disk are UTF-8.
    const std::string utf8Directory = dir.path() + "/\xD0\xBE\xD1\x82\xD0\xB4\xD0\xB5\xD0\xBB";  // отдел
    // checkDir is not used here: it would create the directory with the bytes it is given, while
    // this test needs UTF-8 on disk and program text in the settings.
    std::filesystem::create_directory(utf8Directory);
    writeFile(utf8Directory + "/\xD0\x9F\xD0\x9A-07.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));  // ПК-07
    const std::string listed = dir.path() + "/отдел";
    settings.checkDirs.push_back({listed, "1"});

    runner.runCheck();

    // The key, the node's text and the report path must all be in program text; a UTF-8 name in
    // one of them would not match these literals.
    EXPECT_EQ(stored(listed, "ПК-07.ini"), "07.12.2026 08:00:00");
    EXPECT_EQ(tree.topLevel()[1]->text, listed);
    EXPECT_EQ(tree.topLevel()[1]->children()[0]->data->reportPath, listed + "/ПК-07.ini");
    EXPECT_TRUE(view.messages.empty());
}

// There is no start line and no end line, but the events still come as a pair, so the window
// leaves its running state.
TEST_F(CheckRun, EmptyDirectoryListOnlySaysHowToFillIt)
{
    runner.runCheck();
    EXPECT_EQ(view.messages, std::vector<std::string>{"Для заполнения перечня каталогов нажмите на кнопку \"Добавить\""});
    EXPECT_TRUE(tree.empty());
    EXPECT_EQ(view.events, (std::vector<std::string>{"run started", "run finished"}));
}

// A directory that does not exist and one without files get the same message, each in a box and as
// a node, and the directory after them is still checked.
TEST_F(CheckRun, ADirectoryWithoutReportsIsInvalidAndTheRunGoesOn)
{
    const std::string missing = dir.file("missing");
    // Added by hand, because checkDir would create it.
    settings.checkDirs.push_back({missing, "5"});
    const std::string empty = checkDir("empty");
    const std::string good = checkDir("good");
    writeFile(good + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));

    runner.runCheck();

    EXPECT_EQ(view.messages, (std::vector<std::string>{"Неверный каталог " + missing, "Неверный каталог " + empty}));
    EXPECT_EQ(countNodesStartingWith("Неверный каталог "), 2);
    EXPECT_EQ(countNodesStartingWith("Число файлов в "), 1);  // only for the good directory
    // The count of an invalid directory is left alone. If it became 0, the directory's return
    // would be reported as a growth from 0.
    EXPECT_EQ(settings.checkDirs[0].expectedCount, "5");
    // Three directories give positions 0 to 2, and invalid ones move the gauge as well, so it ends
    // at its maximum.
    EXPECT_EQ(view.gauge2.maximum, 2);
    EXPECT_EQ(view.gauge2.position, 2);
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC,"), 1);
}

// Three entries count as reports: PC.ini, notes.txt and linked.ini. The extension does not matter,
// and a link counts when it leads to a plain file. The hidden file, the broken link, the link to a
// directory, the directory and the pipe are left out.
TEST_F(CheckRun, OnlyPlainVisibleFilesAreReports)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    writeFile(cfg + "/notes.txt", "just some text");
    writeFile(cfg + "/.hidden.ini", report("HIDDEN", {"07.12.2026 08:00:00=ADDED Modem"}));
    writeFile(dir.file("outside.ini"), report("LINKED", {"07.12.2026 08:00:00=ADDED Modem"}));
    std::filesystem::create_symlink(dir.file("outside.ini"), cfg + "/linked.ini");
    std::filesystem::create_symlink(dir.file("nowhere"), cfg + "/broken.ini");
    std::filesystem::create_symlink(cfg, cfg + "/loop");
    std::filesystem::create_directory(cfg + "/sub.ini");
    ASSERT_EQ(::mkfifo((cfg + "/pipe.ini").c_str(), 0600), 0);

    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("Окончание проверки 07.12.2026 09:00:05, проверено 3 конф."), 1);
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC,"), 1);
    EXPECT_EQ(countNodesStartingWith("Компьютер :LINKED,"), 1);
    EXPECT_EQ(countNodesStartingWith("Компьютер :HIDDEN,"), 0);
    EXPECT_EQ(stored(cfg, "notes.txt"), "<none>");  // a stray file has no change line
}

// One report with its stored key, and what a run should show and store. With changes empty the
// report has no change lines at all.
struct ViolatorCase {
    const char* name;
    std::vector<std::string> changes;
    const char* storedKey;  // nullptr: none stored
    bool computerShown;
    const char* newStoredKey;
};

// WithParamInterface instead of TestWithParam, because CheckRun already derives from
// ::testing::Test and a second copy of that base would not do.
class Violators : public CheckRun, public ::testing::WithParamInterface<ViolatorCase> {};

// The newest key is compared with the stored one as plain text: a different letter case or one
// more blank inside makes it a new key. The number in the end line must agree with whether the
// computer is shown.
TEST_P(Violators, NewestKeyAgainstTheStoredOne)
{
    const ViolatorCase& c = GetParam();
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", c.changes));
    // Without a stored key no settings file is written beforehand, so the run also starts without
    // one.
    if (c.storedKey)
        writeFile(settingsPath, "[" + cfg + "]\r\nPC.ini=" + c.storedKey + "\r\n");

    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("Компьютер :PC,"), c.computerShown ? 1 : 0);
    EXPECT_EQ(countNodesStartingWith(std::string("Окончание проверки 07.12.2026 09:00:05, проверено 1 конф., "
                                                 "обнаружено нарушителей : ") +
                                     (c.computerShown ? "1" : "0")),
              1);
    EXPECT_EQ(stored(cfg, "PC.ini"), c.newStoredKey);
}

// In NewKey the last of the two lines decides what is stored. SingleWordKeyShowsNothingButIsStored
// has a key without a blank: its line is not shown and makes no violator, yet the key is
// remembered.
INSTANTIATE_TEST_SUITE_P(
    Cases, Violators,
    ::testing::Values(
        ViolatorCase{"NoChangeLines", {}, nullptr, false, "<none>"},
        ViolatorCase{"SameKey", {"07.12.2026 08:00:00=ADDED Modem"}, "07.12.2026 08:00:00", false, "07.12.2026 08:00:00"},
        ViolatorCase{"KeyDiffersInCase", {"07.12.2026 a=ADDED Modem"}, "07.12.2026 A", true, "07.12.2026 a"},
        ViolatorCase{"KeyDiffersInAnInnerBlank", {"07.12.2026  08:00=ADDED Modem"}, "07.12.2026 08:00", true,
                     "07.12.2026  08:00"},
        ViolatorCase{"NewKey", {"06.12.2026 08:00:00=ADDED Modem", "07.12.2026 08:00:00=REMOVED Modem"},
                     "06.12.2026 08:00:00", true, "07.12.2026 08:00:00"},
        ViolatorCase{"SingleWordKeyShowsNothingButIsStored", {"07.12.2026=ADDED Modem"}, nullptr, false, "07.12.2026"}),
    [](const auto& param) { return std::string(param.param.name); });

// A filter row with 0 drops the lines that match. Both lines go, so the computer goes too and does
// not count as a violator, but the directory's node stays.
TEST_F(CheckRun, DroppedLinesRemoveTheComputerButNotItsDirectory)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem", "07.12.2026 08:00:01=REMOVED Modem"}));
    settings.filters.appendRow("Modem", 0);

    runner.runCheck();

    EXPECT_EQ(dump()[1], "0|" + cfg + "|1/1|-1|<DIR>||");
    EXPECT_TRUE(tree.topLevel()[1]->children().empty());
    EXPECT_EQ(countNodesStartingWith("Окончание проверки 07.12.2026 09:00:05, проверено 1 конф., обнаружено нарушителей : 0"),
              1);
    // The state moves on although nothing was shown, so taking the filter out later does not bring
    // these lines back.
    EXPECT_EQ(stored(cfg, "PC.ini"), "07.12.2026 08:00:01");
}

// A filter row with 1 marks the line and its computer; one with 2 marks the line and opens the
// computer. The order of the lines matters, because a row acts on the computer as it stands when
// the line is added.
TEST_F(CheckRun, MarkingAndExpandingRowsActOnTheComputer)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/A.ini", report("A", {"07.12.2026 08:00:00=ADDED Modem"}));
    writeFile(cfg + "/B.ini", report("B", {"07.12.2026 08:00:00=ADDED Printer", "07.12.2026 08:00:01=ADDED Modem"}));
    writeFile(cfg + "/C.ini", report("C", {"07.12.2026 08:00:00=ADDED Disk", "07.12.2026 08:00:01=ADDED Printer"}));
    settings.filters.appendRow("Modem", 2);
    settings.filters.appendRow("Printer", 1);

    runner.runCheck();

    // The return type is written out so that the lambda gives back a reference to the node; plain
    // auto would try to copy it. An unknown name throws, which fails the test instead of reading a
    // wrong node.
    auto computer = [&](const std::string& name) -> const ResultNode& {
        for (const auto& node : tree.topLevel()[1]->children()) {
            if (node->text.starts_with("Компьютер :" + name + ","))
                return *node;
        }
        throw std::logic_error("no computer " + name);
    };
    // A matches on its first shown line: nothing to expand yet.
    EXPECT_FALSE(computer("A").expanded);
    EXPECT_EQ(computer("A").stateIndex, -1);
    EXPECT_EQ(computer("A").data->mark, "");
    // The line itself is marked, although its computer is neither marked nor opened.
    EXPECT_EQ(computer("A").children()[0]->data->mark, ">>>");
    // B: marked by its first line, expanded by its second.
    EXPECT_TRUE(computer("B").expanded);
    EXPECT_EQ(computer("B").stateIndex, 4);
    EXPECT_EQ(computer("B").data->mark, "<!>");
    // C: the disk line matches nothing, the printer line marks it.
    EXPECT_FALSE(computer("C").expanded);
    EXPECT_EQ(computer("C").stateIndex, 4);
    EXPECT_EQ(computer("C").children()[0]->stateIndex, -1);
    EXPECT_EQ(computer("C").children()[0]->data->mark, "");
}

// The count of a directory's reports is compared with the previous run's; a count that is no
// decimal number (a hand-edited file) counts as 0 and never stops the run.
TEST_F(CheckRun, AChangedNumberOfReportsIsSaidAndRemembered)
{
    // The cases run one after another over the same tree, so each compares the counts before and
    // after its own run.
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {}));
    struct Case {
        const char* expected;
        const char* line;  // nullptr: none
    };
    const Case cases[] = {
        {"4", " уменьшилось с 4 до 1"},
        {"many", " увеличилось с 0 до 1"},
        {"0", " увеличилось с 0 до 1"},
        {"1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        settings.checkDirs[0].expectedCount = c.expected;
        // For the case without a line, said is the bare beginning of the sentence, so a difference
        // of 0 means that nothing at all was said about the directory.
        const std::string said = "Число файлов в " + cfg + (c.line ? c.line : "");
        const int linesBefore = countNodesStartingWith("Число файлов в " + cfg);
        const int saidBefore = countNodesStartingWith(said);
        const int endsBefore = countNodesStartingWith("Окончание проверки");
        runner.runCheck();
        EXPECT_EQ(countNodesStartingWith("Число файлов в " + cfg) - linesBefore, c.line ? 1 : 0);
        EXPECT_EQ(countNodesStartingWith(said) - saidBefore, c.line ? 1 : 0);
        EXPECT_EQ(countNodesStartingWith("Окончание проверки") - endsBefore, 1);
        // Each run stores the true number again, also in place of "many"; the next case then
        // overwrites it.
        EXPECT_EQ(settings.checkDirs[0].expectedCount, "1");
    }
}

TEST_F(CheckRun, ARunThatFoundNothingMayCloseTheProgram)
{
    const std::string cfg = checkDir("cfg");
    // With the "0" from checkDir the run would add a line about the count, and the tree would hold
    // more than a start and an end.
    settings.checkDirs[0].expectedCount = "1";
    writeFile(cfg + "/PC.ini", report("PC", {}));
    settings.closeIfAllOk = true;
    runner.runCheck();
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "end program"), 1);

    // The tree now holds more than two nodes: the next run leaves the program open.
    runner.runCheck();
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "end program"), 1);
}

// The settings that would open the tree, close the program or run in the background are all
// switched on, to show that warehouse mode goes before them.
TEST_F(CheckRun, WarehouseModeSavesAndClosesAndNeverExpands)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    settings.warehouseMode = true;
    settings.expandTree = true;
    settings.closeIfAllOk = true;
    settings.lowPriority = true;

    runner.runCheck();

    EXPECT_FALSE(tree.topLevel()[1]->expanded);
    const auto& events = view.events;
    EXPECT_EQ(std::count(events.begin(), events.end(), "background ended, shown again"), 0);
    EXPECT_EQ(std::count(events.begin(), events.end(), "end program"), 0);
    const auto grid = std::find(events.begin(), events.end(), "filters free");
    const auto save = std::find(events.begin(), events.end(), "save and exit");
    // The order is checked as well: the filters are given free before the program saves and exits.
    // If "filters free" were absent, grid would be the end of the list and not less than save, so
    // the comparison would fail too.
    ASSERT_NE(save, events.end());
    EXPECT_LT(grid, save);
}

// Both levels that can have children are open: the directory and the computer.
TEST_F(CheckRun, ExpandTreeOpensEveryLevel)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    settings.expandTree = true;
    runner.runCheck();
    EXPECT_TRUE(tree.topLevel()[1]->expanded);
    EXPECT_TRUE(tree.topLevel()[1]->children()[0]->expanded);
}

// The run adds a line of its own for the signature, with the current time as its key. That key
// becomes the stored one, but no line of the file has it, so the next run finds the report changed
// again.
TEST_F(CheckRun, ABadSignatureMakesAViolatorOnEveryRun)
{
    const std::string cfg = checkDir("cfg");
    settings.noSignatureCheck = false;
    writeFile(cfg + "/PC.ini", report("PC", {"06.12.2026 08:00:00=ADDED Modem", "07.12.2026 08:00:00=ADDED Printer"}) +
                                   "[Signature]\r\n0=0000-0000-0000-0000-0000-0000-0000-0000\r\n");
    // The expected signature is computed from the same text without its [Signature] section, as
    // that is what the signature covers.
    const std::string computed =
        reportSignature(ProfileDocument::parse(report("PC", {"06.12.2026 08:00:00=ADDED Modem",
                                                           "07.12.2026 08:00:00=ADDED Printer"})));

    runner.runCheck();
    // Another time of day, so that the signature lines of the two runs can be told apart.
    clock.set({2026, 12, 7, 9, 30, 0});
    runner.runCheck();

    const std::string signatureText = "=Corvinax : нет или неверна подпись файла " + computed;
    const auto nodes = dump();
    EXPECT_EQ(std::count(nodes.begin(), nodes.end(), "2|07.12.2026 09:00:05" + signatureText + "|4/0|-1|||" + cfg + "/PC.ini"), 1);
    EXPECT_EQ(std::count(nodes.begin(), nodes.end(), "2|07.12.2026 09:30:00" + signatureText + "|4/0|-1|||" + cfg + "/PC.ini"), 1);
    // The printer line comes with each run. The line of 06.12.2026 is older than the newest key
    // and is not shown even though nothing was stored before the first run.
    EXPECT_EQ(countNodesStartingWith("07.12.2026 08:00:00=ADDED Printer"), 2);
    EXPECT_EQ(countNodesStartingWith("06.12.2026"), 0);
    EXPECT_EQ(stored(cfg, "PC.ini"), "07.12.2026 09:30:00");
}

// The filter word "Reallocated" is not in the report; it comes from the decoder's name for
// attribute 5. The mark on the line therefore shows that lines are decoded before they are
// filtered.
TEST_F(CheckRun, SmartLinesAreDecodedAndKeepTheirPicture)
{
    const std::string cfg = checkDir("cfg");
    // Rules that say nothing of attribute 5: the line is only decoded.
    writeFile(settings.smartFile,
              "[Main]\r\nParamName=ENG\r\n[ENG]\r\n5=Reallocated Sectors Count\r\n[Rules]\r\n9=ignore\r\n");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=Disk 0 SMART <5> : 12"}));
    settings.filters.appendRow("Reallocated", 1);
    runner.runCheck();
    // Index 3 comes after the start line, the directory and the computer. The line keeps the disk
    // picture 9, and "<5>" has become "[5]" with the name behind it.
    EXPECT_EQ(dump()[3], "2|07.12.2026 08:00:00=Disk 0 SMART [5] Reallocated Sectors Count : 12|9/0|12|>>>||" + cfg +
                             "/PC.ini");
    // The run gives the decoder's rules back at its end, so a changed file is read afresh by the
    // next run.
    EXPECT_FALSE(smart.loaded());
}

// Three reports give positions 0, 1 and 2 of 2, so 0, 50 and 100 percent. With one directory the
// two numbers of the title go together.
TEST_F(CheckRun, BackgroundModeShowsProgressInTheTitleAndGivesEverythingBack)
{
    const std::string cfg = checkDir("cfg");
    for (const char* name : {"A.ini", "B.ini", "C.ini"})
        writeFile(cfg + "/" + name, report(name, {}));
    settings.lowPriority = true;
    runner.runCheck();
    EXPECT_EQ(view.stages, (std::vector<std::string>{"0/0%", "50/50%", "100/100%"}));
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "background"), 1);
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "background ended, shown again"), 1);
}

// A single report is 100 percent of its directory at once, while the second number goes over the
// whole run: 0 at the first of two and 100 at the second. Neither may divide by zero when there is
// one item.
TEST_F(CheckRun, BackgroundTitleWithOneReportPerDirectory)
{
    checkDir("a");
    checkDir("b");
    writeFile(settings.checkDirs[0].path + "/A.ini", report("A", {}));
    writeFile(settings.checkDirs[1].path + "/B.ini", report("B", {}));
    settings.lowPriority = true;
    runner.runCheck();
    EXPECT_EQ(view.stages, (std::vector<std::string>{"100/0%", "100/100%"}));
}

// Handling window events can bring a click that asks for a run, here on each pump. The inner call
// has to return at once; otherwise the runs would nest without end and share one tree.
TEST_F(CheckRun, NoRunStartsInsideAnother)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    view.onPump = [this] { runner.runCheck(); };
    runner.runCheck();
    EXPECT_EQ(countNodesStartingWith("Начало проверки"), 1);
    // The mark that a run is going on is taken back, so the program can start the next one.
    EXPECT_FALSE(runner.running());
}

// The list is cfg, empty, cfg. The empty directory brings up a message box, and by then the state
// of the first must already be in the file. The third entry finds that state and has nothing new
// to show.
TEST_F(CheckRun, StateIsOnDiskBeforeABoxAndSharedByTheSameDirectoryListedTwice)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    checkDir("empty");
    std::string onDiskAtTheBox;
    // The hook runs while the box is open, so it sees the file as it would be if the program ended
    // there.
    view.onMessage = [&](const std::string&) { onDiskAtTheBox = stored(cfg, "PC.ini"); };
    settings.checkDirs.push_back({cfg, "1"});  // the same directory again

    runner.runCheck();

    EXPECT_EQ(onDiskAtTheBox, "07.12.2026 08:00:00");
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC,"), 1);
}

TEST_F(CheckRun, AnUnwritableSettingsFileEndsTheRunCleanly)
{
    const std::string cfg = checkDir("cfg");
    writeFile(cfg + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    // The parent directories do not exist, so the file can be neither opened nor created.
    settingsPath = dir.file("no/such/dir/corvinax.ini");
    // A runner of its own, made after the path was changed, since the fixture's was built with the
    // earlier one.
    CheckRunner failing{settings, settingsPath, tree, smart, view, clock, mapper, nullptr, logHeader};
    failing.runCheck();
    // The run ends as usual, end line and log included, and then says what it could not keep.
    EXPECT_EQ(view.messages, std::vector<std::string>{"Не удалось записать файл настроек:\r\nUnable to write to " +
                                                      settingsPath +
                                                      "\r\nПричина: No such file or directory\r\n"
                                                      "Найденные изменения не запомнены: следующая проверка покажет "
                                                      "их снова."});
    EXPECT_EQ(countNodesStartingWith("Окончание проверки"), 1);
    // The findings are in the log even though their state could not be kept.
    EXPECT_NE(readFile(settings.logFileName).find("Компьютер :PC"), std::string::npos);
    EXPECT_EQ(view.events.back(), "run finished");
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), "filters free"), view.events.end());
    EXPECT_FALSE(failing.running());
}

// The reports of a directory are read ahead of the run; a working directory chosen and given up
// again in the middle of it takes the reports of that stretch through their working copies, and
// every report still reads as its own.
TEST_F(CheckRun, WorkingDirectoryChosenAndGivenUpInTheMiddleOfADirectory)
{
    const std::string cfg = checkDir("cfg");
    constexpr int kReports = 150;
    // Names from PC-1000 on have one length. The seconds run from 10 to 59 and then start again,
    // so neighbouring reports have different keys, and a report read in place of the next one
    // would store a wrong key.
    for (int i = 0; i < kReports; ++i)
        writeFile(cfg + "/PC-" + std::to_string(1000 + i) + ".ini",
                  report("PC-" + std::to_string(i), {"07.12.2026 08:00:" + std::to_string(10 + i % 50) + "=ADDED Modem"}));
    const std::string work = dir.file("work");
    int pumps = 0;
    int copiesSeen = 0;
    view.onPump = [&] {
        // The listing pumps once per file, the reading once per report.
        ++pumps;
        // On from pump 190 up to 239, which is 50 pumps. The listing takes the first 150 or so, so
        // this stretch lies in the middle of the reading.
        settings.useWorkDir = pumps >= kReports + 40 && pumps < kReports + 90;
        settings.workDir = work;
        // The working directory does not exist at first, and is_empty would throw on it, so
        // is_directory is asked before.
        if (std::filesystem::is_directory(work))
            copiesSeen += !std::filesystem::is_empty(work);
    };

    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("Компьютер :PC-"), kReports);
    for (int i = 0; i < kReports; ++i)
        EXPECT_EQ(stored(cfg, "PC-" + std::to_string(1000 + i) + ".ini"), "07.12.2026 08:00:" + std::to_string(10 + i % 50));
    // A few fewer than the 50 pumps, because a copy is seen only at a pump that comes after it was
    // made.
    EXPECT_GE(copiesSeen, 45);  // the reports of that stretch went through their copies
    EXPECT_TRUE(view.messages.empty());
}

TEST_F(CheckRun, WorkingDirectoryIsCreatedAfterAskingOrNothingRuns)
{
    checkDir("cfg");
    settings.useWorkDir = true;
    settings.workDir = dir.file("work");

    // Each answer is laid ready before the run that asks for it. Refusing must leave no trace: no
    // start line, no directory.
    view.answer(false);
    runner.runCheck();
    EXPECT_EQ(view.questions, std::vector<std::string>{"Создать каталог\r\n" + settings.workDir});
    EXPECT_EQ(view.dialogs.questionKinds, std::vector<Dialogs::Question>{Dialogs::Question::Warning});
    EXPECT_TRUE(tree.empty());

    view.answer(true);
    runner.runCheck();
    EXPECT_TRUE(std::filesystem::is_directory(settings.workDir));
    EXPECT_EQ(countNodesStartingWith("Начало проверки"), 1);

    // Only the last directory of a path is created, so one whose parent does not exist cannot be
    // made even after a yes, and the run does not start.
    settings.workDir = dir.file("no/parent");
    view.answer(true);
    runner.runCheck();
    EXPECT_EQ(view.messages.back(), "Ошибочный каталог\r\n" + settings.workDir);
    // Still the one start line of the second run.
    EXPECT_EQ(countNodesStartingWith("Начало проверки"), 1);
}

// An agent rewrites its report in small pieces while runs follow one another: a torn last line is
// never shown nor remembered, and the finished line is reported exactly once.
TEST_F(CheckRun, AReportBeingWrittenIsTakenOnlyWhenSettled)
{
    const std::string cfg = checkDir("cfg");
    const std::string path = cfg + "/PC.ini";
    const std::string before = report("PC", {"10.12.2026 09:00:00=ADDED Modem"});
    const std::string finished = "11.12.2026 10:00:00=ADDED Printer HP LaserJet 1320\r\n";
    writeFile(path, before);
    // An old time stamp lets the first run take the report as settled, and its key is remembered
    // before the writing starts.
    setLastWrite(path, 1'000'000'000);
    runner.runCheck();  // the earlier batch, remembered

    // Atomic because the writing thread sets it while this one reads it.
    std::atomic<bool> done = false;
    std::thread agent([&] {
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
        // The line has 52 bytes, so it takes 18 writes of up to 3 bytes with 15 ms after each,
        // about 270 ms in which runs meet it unfinished.
        for (std::size_t at = 0; at < finished.size(); at += 3) {
            (void)!::write(fd, finished.data() + at, std::min<std::size_t>(3, finished.size() - at));
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
        ::close(fd);
        done = true;
    });
    while (!done)
        runner.runCheck();
    // The thread is joined before the last runs, so the file no longer changes. Two runs follow:
    // the line must be there after them, and the second must not show it again.
    agent.join();
    runner.runCheck();
    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("11.12.2026 10:00:00=ADDED Printer HP LaserJet 1320"), 1);
    int torn = 0;
    tree.forEachInDisplayOrder([&](ResultNode& node) {
        // Counts a node that begins with the new date but is not the whole line, such as
        // "11.12.2026 10:00:00=ADDED Pri".
        torn += node.text.starts_with("11.12.2026") && node.text != "11.12.2026 10:00:00=ADDED Printer HP LaserJet 1320";
    });
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(stored(cfg, "PC.ini"), "11.12.2026 10:00:00");
}

// Another process changes the settings file while a long run works: what it wrote survives the
// run's state writes, and the run's state is all there too.
TEST_F(CheckRun, AnotherWritersChangesToTheSettingsFileSurviveARun)
{
    // So many reports that state is still being gathered when the other process writes.
    const std::string cfg = checkDir("cfg");
    constexpr int kReports = 30000;
    for (int i = 0; i < kReports; ++i)
        writeFile(cfg + "/PC-" + std::to_string(i) + ".ini",
                  report("PC-" + std::to_string(i), {"07.12.2026 08:00:00=ADDED Modem"}));
    // MaxLines has a value beforehand, so the test covers a changed key as well as a new section:
    // a run that wrote back what it had read at its start would restore 16.
    writeFile(settingsPath, "[Config]\r\nMaxLines=16\r\n");
    int pumps = 0;
    view.onPump = [&] {
        // The listing takes about the first 30000 pumps, so pump 45000 comes halfway through the
        // reading. Comparing for equality makes the fork happen once.
        if (++pumps != kReports + kReports / 2)
            return;
        const pid_t other = ::fork();
        // The child must never return from the hook, or it would carry on with the run and the
        // test as a second process. std::_Exit ends it without running destructors of static
        // objects or exit handlers. The parent waits for it, so the write is complete before the
        // run goes on.
        if (other == 0) {
            ProfileFile file(settingsPath, nullptr);
            file.writeString("Other", "Written", "meanwhile");
            file.writeString("Config", "MaxLines", "5");
            std::_Exit(0);
        }
        ::waitpid(other, nullptr, 0);
    };

    runner.runCheck();

    // Makes sure the point of the fork was really passed; otherwise the values below would say
    // nothing about a write during the run.
    ASSERT_GT(pumps, kReports + kReports / 2);
    EXPECT_EQ(stored("Other", "Written"), "meanwhile");
    EXPECT_EQ(stored("Config", "MaxLines"), "5");
    const ProfileDocument saved = ProfileDocument::parse(readFile(settingsPath));
    // One key for each report: what was stored before the other process wrote is there as well as
    // what came after.
    EXPECT_EQ(saved.keyNames(cfg, NameList::Complete).size(), static_cast<std::size_t>(kReports));
}

}  // namespace
}  // namespace corvinax

namespace corvinax {
namespace {

using test::readFile;
using test::report;
using test::writeFile;

// Reports that vanish while the run's question is open: each says that it could not be read, and
// why, in the tree, the log and the JSON file; none is remembered.
TEST_F(CheckRun, AReportThatCannotBeReadSaysWhy)
{
    const std::string cfg = checkDir("cfg");
    clock.set({2026, 5, 31, 15, 30, 0});
    writeFile(cfg + "/OLD.ini", report("OLD", {"01.01.2026 08:00:00=ADDED Modem"}));
    // OLD.ini gets a time stamp far in the past, so the run asks about deleting it. It is there
    // only to bring up that question.
    setLastWrite(cfg + "/OLD.ini", 1'000'000'000);
    for (int i = 0; i < 3; ++i)
        writeFile(cfg + "/PC-" + std::to_string(i) + ".ini", report("PC", {"31.05.2026 08:00:00=ADDED Modem"}));
    settings.deleteOld = true;
    settings.deleteOldValue = 30;
    settings.warehouseMode = false;
    // The three reports are already listed when the question opens, so the run still expects them
    // and fails only when it opens them.
    view.onQuestion = [&](const std::string&) {
        for (int i = 0; i < 3; ++i)
            std::filesystem::remove(cfg + "/PC-" + std::to_string(i) + ".ini");
    };
    // The answer is no, so the old report stays and the run goes on to the reading.
    view.dialogs.answer(false);

    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("Файл не прочитан: No such file or directory"), 3);
    const std::string log = readFile(settings.logFileName);
    // The reason stands below the computer like a change line, so the log gives it three blanks.
    EXPECT_NE(log.find("   Файл не прочитан: No such file or directory\r\n"), std::string::npos) << log;
    // A stored key would make the reports look known, and their changes would be passed over once
    // the files can be read again.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(stored(cfg, "PC-" + std::to_string(i) + ".ini"), "<none>");
}

// Closing the window in the middle of a run: the run stops at its next report, keeps what it found
// in the tree and the log with "Проверка прервана", and advances no state, so that the next run
// shows the same violators again.
TEST_F(CheckRun, APersonsStopKeepsTheFindingsForTheNextRun)
{
    const std::string cfg = checkDir("cfg");
    for (int i = 0; i < 20; ++i)
        writeFile(cfg + "/PC-" + std::to_string(i) + ".ini",
                  report("PC-" + std::to_string(i), {"07.12.2026 08:00:00=ADDED Modem"}));
    // The run is stopped from inside, on its own thread, as a click on the window would do. At
    // position 10 some of the 20 reports have been read and some have not.
    view.onPump = [&] {
        if (view.gauge1.position == 10)
            runner.stopAtNextSafePoint();
    };

    runner.runCheck();

    EXPECT_TRUE(runner.lastOutcome().stoppedByPerson);
    // This line takes the place of the end line, so an unfinished run cannot be mistaken for a
    // complete one.
    EXPECT_EQ(tree.topLevel().back()->text, "Проверка прервана");
    EXPECT_EQ(countNodesStartingWith("Окончание проверки"), 0);
    EXPECT_NE(readFile(settings.logFileName).find("Проверка прервана\r\n"), std::string::npos);
    // Either no settings file was written or it holds none of the reports; both mean that no state
    // moved on.
    EXPECT_FALSE(test::fileExists(settingsPath) && readFile(settingsPath).find("PC-") != std::string::npos);

    // Without this the hook would stop the second run at the same place.
    view.onPump = nullptr;
    // Assigned in place, because the runner keeps working on this same tree. Emptying it makes the
    // count below that of the second run alone.
    tree = ResultTree();
    runner.runCheck();
    // All 20 come up, including those the stopped run had already shown.
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC-"), 20);
}

}  // namespace
}  // namespace corvinax
