/*
 * Checks how settings travel between the ini file and memory: defaults, bounds, list ends,
 * warehouse mode and the exact bytes a save leaves. Most tests write a small ini text, load it,
 * perhaps change the result, save it and then read the raw file or load it again. The fixture's
 * temporary folder holds the one file these steps share, so a later load sees what the last save
 * left. Two smaller groups need no file: one compares settings option by option, the other tries
 * command lines.
 */
#include "app/command_line.h"
#include "platform/clock.h"
#include "platform/error.h"
#include "profile/profile_file.h"
#include "settings/config_options.h"
#include "settings/settings.h"
#include "support/fake_clock.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace corvinax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Fixed folders rather than the real machine's, so that the expected paths below can be spelled
// out, such as the log file directly under /home/admin.
const DefaultPaths kDefaults = DefaultPaths::forThisMachine("/opt/tools", "/home/admin");

class SettingsFile : public ::testing::Test {
protected:
    std::string path() const { return m_dir.file("corvinax.ini"); }

    // Replaces the whole file with the text before loading, so a second call in the same test
    // keeps nothing of the first.
    Settings load(const std::string& text, bool warehouseFromCommandLine = false)
    {
        writeFile(path(), text);
        return loadFresh(warehouseFromCommandLine);
    }

    // Loads whatever the file holds now: nothing on a first start, or the result of the last save.
    // Starting from a new Settings object shows that values came from the file and not from
    // memory.
    Settings loadFresh(bool warehouseFromCommandLine = false)
    {
        Settings settings;
        // Has to be set before the load, because loading reads the warehouse keys only when the
        // mode is on.
        settings.warehouseMode = warehouseFromCommandLine;
        ProfileFile file(path(), nullptr);
        loadSettings(file, settings, kDefaults);
        return settings;
    }

    void save(const Settings& settings)
    {
        ProfileFile file(path(), nullptr);
        saveSettings(file, settings, m_clock);
    }

    TempDir m_dir;
    // Supplies the time a warehouse save writes, which lets a test expect the exact text
    // 07.12.2026 09:00:05.
    test::FakeClock m_clock;
};

TEST_F(SettingsFile, FirstStartTakesEveryDefault)
{
    const Settings s = loadFresh();
    EXPECT_FALSE(s.warehouseMode);
    EXPECT_FALSE(s.closeIfAllOk);
    EXPECT_TRUE(s.noSignatureCheck);
    EXPECT_TRUE(s.deleteOldCopy);
    // The drive is an index counted from A, so 5 gives F: and 25 would be Z:.
    EXPECT_EQ(s.workDrive, 5);
    EXPECT_EQ(s.workDriveName(), "F:");
    EXPECT_EQ(s.deleteOldValue, 77);
    EXPECT_EQ(s.workDir, "/home/admin/.cache/corvinax/work");
    EXPECT_EQ(s.logFileName, "/home/admin/corvinax.log");
    EXPECT_EQ(s.smartFile, "/opt/tools/BASE/Smart");
    EXPECT_EQ(s.deleteOldCopyPath, "/home/admin/.local/share/corvinax/removed");
    EXPECT_EQ(s.logFileSizeMB, 10);
    EXPECT_EQ(s.maxLines, 0);
    EXPECT_EQ(s.maxDate, 0);
    EXPECT_EQ(s.warehouseTable, "base/other.dbf");
    EXPECT_TRUE(s.checkDirs.empty());
    EXPECT_TRUE(s.filters.empty());
    // Loading alone must not create the file; it appears with the first save.
    EXPECT_FALSE(test::fileExists(path()));
}

// The complete [Config] section of an ordinary save with default values, in the order the keys are
// written and with CRLF line ends. The tests compare whole files against it, so a new, renamed or
// reordered key breaks them.
constexpr const char* kWorkedExampleConfig =
    "[Config]\r\nCloseIfAllOk=0\r\nExpandTree=0\r\nLowPriority=0\r\nUseWorkDir=0\r\nNoSignatureCheck=1\r\n"
    "WorkDir=/home/admin/.cache/corvinax/work\r\nLOG_FileName=/home/admin/corvinax.log\r\nSmart_File=/opt/tools/BASE/Smart\r\n"
    "DeleteOld=0\r\nDeleteOldValue=77\r\nDeleteOldSilence=0\r\nDeleteOldCopy=1\r\nDeleteOldCopyPath=/home/admin/.local/share/corvinax/removed\r\n"
    "MapWorkDrive=0\r\nWorkDrive=5\r\nLogin=\r\nPassword=\r\nAutoRun=0\r\nLogFileSizeMB=10\r\n";

TEST_F(SettingsFile, WorkedExampleComesOutByteForByte)
{
    Settings s = loadFresh();
    // The expected count is left out here and comes out in the file as Count_0=0.
    s.checkDirs.push_back({"\\\\SERVER\\cfg"});
    save(s);
    EXPECT_EQ(readFile(path()),
              std::string(kWorkedExampleConfig) + "[CheckDirs]\r\nPath_0=\\\\SERVER\\cfg\r\nCount_0=0\r\n");
}

TEST_F(SettingsFile, WarehouseSaveAddsTheTimeOfTheSave)
{
    // Warehouse mode is the only difference from the previous test, so the extra line, placed
    // after the other [Config] keys, comes from the mode alone.
    Settings s = loadFresh(true);
    s.checkDirs.push_back({"\\\\SERVER\\cfg"});
    save(s);
    EXPECT_EQ(readFile(path()), std::string(kWorkedExampleConfig) +
                                    "LastRunInMervoMode=07.12.2026 09:00:05\r\n"
                                    "[CheckDirs]\r\nPath_0=\\\\SERVER\\cfg\r\nCount_0=0\r\n");
}

// An ordinary save neither refreshes nor drops the time of the last warehouse run: the value from
// January stays although the clock stands in December.
TEST_F(SettingsFile, OrdinarySaveKeepsAnOldLastRunValue)
{
    Settings s = load("[Config]\r\nLastRunInMervoMode=01.01.2026 10:00:00\r\n");
    save(s);
    EXPECT_NE(readFile(path()).find("LastRunInMervoMode=01.01.2026 10:00:00\r\n"), std::string::npos);
}

// One CloseIfAllOk text with the two flags it must produce: 1 ticks the box, 2 ticks it and also
// turns warehouse mode on.
struct CloseIfAllOkCase {
    const char* value;
    bool ticked;
    bool warehouse;
};

class CloseIfAllOk : public SettingsFile, public ::testing::WithParamInterface<CloseIfAllOkCase> {};

TEST_P(CloseIfAllOk, TicksTheBoxAndMayTurnWarehouseModeOn)
{
    Settings s = load(std::string("[Config]\r\nCloseIfAllOk=") + GetParam().value + "\r\n");
    EXPECT_EQ(s.closeIfAllOk, GetParam().ticked);
    EXPECT_EQ(s.warehouseMode, GetParam().warehouse);
    // Neither key is in the file, so these are the fallbacks of each mode. That 16 and 100 appear
    // for the value 2 shows the mode is settled before the warehouse keys are read.
    EXPECT_EQ(s.maxLines, GetParam().warehouse ? 16 : 0);
    EXPECT_EQ(s.maxDate, GetParam().warehouse ? 100 : 0);
    EXPECT_EQ(s.warehouseTable, GetParam().warehouse ? "" : "base/other.dbf");
    save(s);
    // A save writes only 0 or 1, so 2 comes back as 1 and the next load no longer turns warehouse
    // mode on by itself.
    EXPECT_NE(readFile(path()).find(std::string("CloseIfAllOk=") + (GetParam().ticked ? "1" : "0") + "\r\n"),
              std::string::npos);
}

// Hexadecimal text is accepted, while a negative number or a word counts as 0. The cases are named
// by index because a test name may not contain characters such as the minus in -1.
INSTANTIATE_TEST_SUITE_P(Values, CloseIfAllOk,
                         ::testing::Values(CloseIfAllOkCase{"0", false, false}, CloseIfAllOkCase{"1", true, false},
                                           CloseIfAllOkCase{"2", true, true}, CloseIfAllOkCase{"0x2", true, true},
                                           CloseIfAllOkCase{"-1", false, false},
                                           CloseIfAllOkCase{"yes", false, false}),
                         [](const auto& param) { return "Case" + std::to_string(param.index); });

TEST_F(SettingsFile, WarehouseKeysAreReadOnlyInWarehouseMode)
{
    const std::string text = "[Config]\r\nWorkTable=/srv/base/other.dbf\r\nMaxLines=4\r\nMaxDate=30\r\n";
    const Settings warehouse = load(text, true);
    EXPECT_EQ(warehouse.warehouseTable, "/srv/base/other.dbf");
    EXPECT_EQ(warehouse.maxLines, 4);
    EXPECT_EQ(warehouse.maxDate, 30);
    // The same text without the mode: the keys are present but ignored, and the ordinary defaults
    // stay.
    const Settings ordinary = load(text, false);
    EXPECT_EQ(ordinary.warehouseTable, "base/other.dbf");
    EXPECT_EQ(ordinary.maxLines, 0);
}

TEST_F(SettingsFile, ValuesOutsideTheControlsLimitsAreBroughtIn)
{
    // The two values are treated differently: a drive index of 30 becomes -1, meaning no drive,
    // and is not cut to the last letter, while 5 is raised to the lower bound 10. The last line of
    // the test shows the upper bound, 12345 becoming 9999.
    Settings s = load("[Config]\r\nWorkDrive=30\r\nDeleteOldValue=5\r\n");
    EXPECT_EQ(s.workDrive, -1);
    EXPECT_EQ(s.workDriveName(), "");
    EXPECT_EQ(s.deleteOldValue, 10);
    save(s);
    const std::string saved = readFile(path());
    EXPECT_NE(saved.find("WorkDrive=-1\r\n"), std::string::npos);
    EXPECT_NE(saved.find("DeleteOldValue=10\r\n"), std::string::npos);
    EXPECT_EQ(load("[Config]\r\nDeleteOldValue=12345\r\n").deleteOldValue, 9999);
}

// A retention brought into bounds would forget the history by the next morning: a value that is no
// number of days keeps the default and is named, key and value.
TEST_F(SettingsFile, AHistoryRetentionOutOfBoundsKeepsTheDefaultAndIsNamed)
{
    // The accepted range runs from 1 day to 36500 inclusive. Spaces around the number are
    // tolerated, but trailing letters as in 12x refuse the whole value. A missing key gives 730
    // without being named.
    const struct {
        const char* line;
        int days;
        bool named;
    } cases[] = {
        {"", 730, false},          {"HistoryDays=365\r\n", 365, false}, {"HistoryDays= 30 \r\n", 30, false},
        {"HistoryDays=36500\r\n", 36500, false}, {"HistoryDays=0\r\n", 730, true},  {"HistoryDays=-5\r\n", 730, true},
        {"HistoryDays=abc\r\n", 730, true},      {"HistoryDays=36501\r\n", 730, true}, {"HistoryDays=12x\r\n", 730, true},
    };
    for (const auto& c : cases) {
        const Settings settings = load(std::string("[Config]\r\n") + c.line);
        EXPECT_EQ(settings.historyDays, c.days) << c.line;
        // Must stop the test on a mismatch, since front() below needs an element.
        ASSERT_EQ(settings.refusedValues.size(), c.named ? 1u : 0u) << c.line;
        if (c.named) {
            // Cuts the line ending off, so that HistoryDays=-5 is searched for as key and value
            // together.
            const std::string value = std::string(c.line).substr(0, std::string(c.line).find('\r'));
            EXPECT_NE(settings.refusedValues.front().find(value), std::string::npos) << settings.refusedValues.front();
            EXPECT_NE(settings.refusedValues.front().find("730"), std::string::npos);
        }
    }
}

TEST_F(SettingsFile, DirectoryListEndsAtTheFirstMissingPath)
{
    // Path_2 is missing, so reading stops after two entries and Path_3 is not reached. Path_1 has
    // no count and gets 0. The save then writes the two loaded entries, and the unreachable Path_3
    // disappears from the file.
    Settings s = load("[CheckDirs]\r\nPath_0=/data/a\r\nCount_0=12\r\nPath_1=/data/b\r\nPath_3=/data/d\r\nCount_3=4\r\n");
    ASSERT_EQ(s.checkDirs.size(), 2u);
    EXPECT_EQ(s.checkDirs[0].expectedCount, "12");
    EXPECT_EQ(s.checkDirs[1].path, "/data/b");
    EXPECT_EQ(s.checkDirs[1].expectedCount, "0");
    save(s);
    EXPECT_EQ(loadFresh().checkDirs.size(), 2u);
    EXPECT_EQ(readFile(path()).find("Path_3"), std::string::npos);
}

TEST_F(SettingsFile, AnEmptyDirectoryEndsTheListAtTheNextStart)
{
    Settings s = loadFresh();
    // An empty path reads like a missing one, so of the three saved entries only /data/a comes
    // back and /data/c is lost with the gap.
    s.checkDirs = {{"/data/a"}, {""}, {"/data/c"}};
    save(s);
    EXPECT_EQ(loadFresh().checkDirs.size(), 1u);
}

TEST_F(SettingsFile, AtMost256FilterRowsAreLoadedAndSaved)
{
    std::string text = "[Strings]\r\n";
    // Rows 0 to 299 are offered and 0 to 255 are kept; the save must then leave no Text256 behind
    // from the old file.
    for (int n = 0; n < 300; ++n)
        text += "Text" + std::to_string(n) + "=pattern " + std::to_string(n) + "\r\nMode" + std::to_string(n) + "=1\r\n";
    Settings s = load(text);
    ASSERT_EQ(s.filters.size(), 256u);
    EXPECT_EQ(s.filters.rows()[255].text, "pattern 255");
    save(s);
    const std::string saved = readFile(path());
    EXPECT_NE(saved.find("Text255=pattern 255\r\nMode255=1\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("Text256"), std::string::npos);
}

TEST_F(SettingsFile, AnUnknownActionLoadsAsTheFirstAndTheLoadingGoesOn)
{
    // Mode 7 is no known action and falls back to action 0, without spoiling the row after it or
    // the section that follows.
    Settings s = load("[Strings]\r\nText0=Printer\r\nMode0=7\r\nText1=Modem\r\nMode1=2\r\n"
                      "[CheckDirs]\r\nPath_0=/data/a\r\n");
    ASSERT_EQ(s.filters.size(), 2u);
    EXPECT_EQ(s.filters.rows()[0].action, 0);
    EXPECT_EQ(s.filters.rows()[0].mode, "Игнорировать");
    EXPECT_EQ(s.filters.rows()[1].action, 2);
    EXPECT_EQ(s.filters.rows()[1].mode, "Разворачивать");
    EXPECT_EQ(s.checkDirs.size(), 1u);
}

TEST_F(SettingsFile, FilterRowsRoundTripWithoutTheirTextLimitAndWithoutAnAction)
{
    // The text is cut to 100 characters at load, so the save writes the shortened form. The row
    // inserted without an action is saved as Mode1=0 and would load as the first action.
    Settings s = load("[Strings]\r\nText0=" + std::string(150, 'x') + "\r\nMode0=1\r\n");
    EXPECT_EQ(s.filters.rows()[0].text, std::string(100, 'x'));
    s.filters.insertRow(1, FilterRow{"Modem", "", std::nullopt});
    save(s);
    const std::string saved = readFile(path());
    EXPECT_NE(saved.find("[Strings]\r\nText0=" + std::string(100, 'x') + "\r\nMode0=1\r\nText1=Modem\r\nMode1=0\r\n"),
              std::string::npos);
}

TEST_F(SettingsFile, EverySettingSurvivesASaveAndALoad)
{
    Settings s = loadFresh();
    // The values set here differ from the defaults, so a key lost in the save or the load shows up
    // as a default. That is why the two options that start as true are cleared.
    s.closeIfAllOk = s.expandTree = s.lowPriority = s.useWorkDir = s.mapWorkDrive = true;
    s.noSignatureCheck = s.deleteOldCopy = false;
    s.deleteOld = s.deleteOldSilence = s.autoRun = true;
    s.workDrive = 25;
    s.login = "администратор";
    s.password = "p@ss word";
    s.workDir = "/var/tmp/work";
    // The quotes are part of the value. They are written as they stand, but reading takes one
    // surrounding pair off, so this field does not come back identical.
    s.logFileName = "\"/home/admin/my logs/check.log\"";
    s.smartFile = "/etc/corvinax/Smart";
    s.deleteOldValue = 400;
    s.deleteOldCopyPath = "/srv/old";
    s.checkDirs = {{"/data/отдел", "17"}, {"\\\\SRV\\cfg", "3"}};
    s.filters.appendRow("Принтер", 1);
    save(s);

    const Settings r = loadFresh();
    EXPECT_TRUE(r.closeIfAllOk && r.expandTree && r.lowPriority && r.useWorkDir && r.mapWorkDrive);
    EXPECT_FALSE(r.noSignatureCheck || r.deleteOldCopy);
    EXPECT_TRUE(r.deleteOld && r.deleteOldSilence && r.autoRun);
    EXPECT_EQ(r.workDrive, 25);
    EXPECT_EQ(r.login, s.login);
    EXPECT_EQ(r.password, s.password);
    EXPECT_EQ(r.workDir, s.workDir);
    EXPECT_EQ(r.logFileName, s.logFileName.substr(1, s.logFileName.size() - 2));  // one quote pair read off
    EXPECT_EQ(r.smartFile, s.smartFile);
    EXPECT_EQ(r.deleteOldValue, 400);
    EXPECT_EQ(r.deleteOldCopyPath, s.deleteOldCopyPath);
    ASSERT_EQ(r.checkDirs.size(), 2u);
    EXPECT_EQ(r.checkDirs[0].path, "/data/отдел");
    EXPECT_EQ(r.checkDirs[1].expectedCount, "3");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters.rows()[0].text, "Принтер");
    EXPECT_EQ(r.filters.rows()[0].action, 1);
}

// The close box asks to save whenever one of the person's options changed, whichever it is.
TEST(SettingsOptions, EveryOptionOfThePersonCountsAsAChange)
{
    const Settings saved;
    for (const ConfigOption& option : configOptions()) {
        Settings changed = saved;
        // The option holds a pointer to a Settings member, and the visit changes just that member
        // according to its type. Since each pass starts from a fresh copy, a difference can come
        // only from the option under test.
        std::visit([&](auto field) {
            using Value = std::remove_reference_t<decltype(changed.*field)>;
            if constexpr (std::is_same_v<Value, bool>)
                changed.*field = !(changed.*field);
            else if constexpr (std::is_same_v<Value, int>)
                changed.*field += 1;
            else
                changed.*field += "x";
        }, option.field);
        // Checks both directions: a change to one of the person's options must be noticed, and a
        // change to an option of another use must not be.
        EXPECT_EQ(sameOptions(saved, changed), option.use != ConfigOption::Use::PersonsOption) << option.key;
    }
}

TEST_F(SettingsFile, SaveKeepsStateSectionsAndOtherLines)
{
    Settings s = load("; kept\r\n[Config]\r\nAutoRun=1\r\n[CheckDirs]\r\nPath_0=/data/a\r\n[/data/a]\r\nPC-07.ini=06.12.2026 18:25:40\r\n");
    save(s);
    const std::string saved = readFile(path());
    // Searching backwards from position 0 can match only at the start, so this tests a prefix: the
    // comment line and the existing key keep their place, and missing keys are added after them.
    EXPECT_EQ(saved.rfind("; kept\r\n[Config]\r\nAutoRun=1\r\n", 0), 0u);
    // The directory list stood before the state section and now follows it: the save removes the
    // old section and writes the new one at the end.
    EXPECT_NE(saved.find("[/data/a]\r\nPC-07.ini=06.12.2026 18:25:40\r\n[CheckDirs]\r\nPath_0=/data/a\r\nCount_0=0\r\n"),
              std::string::npos);
}

TEST_F(SettingsFile, ARefusedSaveChangesNothing)
{
    const std::string before = "[Config]\r\nAutoRun=1\r\n[CheckDirs]\r\nPath_0=/data/a\r\n";
    Settings s = load(before);
    // Gives the save something to remove, so a write that failed halfway would show in the final
    // comparison.
    s.checkDirs.clear();
    ::chmod(path().c_str(), 0444);
    try {
        // FAIL leaves the test by returning, not by throwing, so the handler below sees only
        // errors from the save.
        save(s);
        FAIL() << "the save should have failed";
    } catch (const ProfileWriteError& error) {
        EXPECT_EQ(std::string(error.what()), "Unable to write to " + path());
    }
    EXPECT_EQ(readFile(path()), before);
}

// Arguments as typed after the program name, which the test puts in front itself.
struct CommandLineCase {
    std::vector<const char*> arguments;
    bool warehouse;
};

class CommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, FirstArgumentSelectsWarehouseMode)
{
    std::vector<const char*> argv{"corvinax"};
    argv.insert(argv.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    EXPECT_EQ(selectsWarehouseMode(static_cast<int>(argv.size()), argv.data()), GetParam().warehouse);
}

// Only the first argument counts, in either case, and it must match as a whole: a trailing 2 or a
// leading space is enough to refuse it.
INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    ::testing::Values(CommandLineCase{{}, false}, CommandLineCase{{"MERVOMODE"}, true},
                      CommandLineCase{{"mervomode"}, true}, CommandLineCase{{"MervoMode", "x"}, true},
                      CommandLineCase{{"/S"}, true}, CommandLineCase{{"/s"}, true},
                      CommandLineCase{{"MERVOMODE2"}, false}, CommandLineCase{{"-S"}, false},
                      CommandLineCase{{"x", "/S"}, false}, CommandLineCase{{" /S"}, false}),
    [](const auto& param) { return "Case" + std::to_string(param.index); });

}  // namespace
}  // namespace corvinax
