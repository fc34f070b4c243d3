// Runs the built program as an administrator's scheduler would: copied beside its own settings
// file, started in warehouse mode, on a machine without a display.

#include "platform/native_text.h"
#include "profile/profile_document.h"
#include "support/dbf_files.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

namespace corvinax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// Gives each test a folder holding the program, its window module and an empty cfg folder for
// reports. A test writes the settings and reports, calls run(), then judges the exit status and
// the files left behind.
class WarehouseProcess : public ::testing::Test {
protected:
    // The body may use dir although it is declared last: members are initialised before the
    // constructor body runs. copy_file throws when its source is missing, so a wrong build path
    // fails the test before anything is started.
    WarehouseProcess()
    {
        std::filesystem::copy_file(CORVINAX_EXECUTABLE, program());
        // The window's module goes with it, as the install puts it beside.
        std::filesystem::copy_file(CORVINAX_WINDOW_MODULE, dir.file("corvinax-window.so"));
        std::filesystem::create_directory(dir.file("cfg"));
    }

    std::string program() const { return dir.file("corvinax"); }

    // The exit status; the program is given a minute, so that a hang fails instead of blocking
    // (124 when it had to be stopped).
    int run(const std::string& arguments, int seconds = 60)
    {
        // The home folder (and so the history of the runs) is the test's own.
        const std::string command = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' QT_QPA_PLATFORM=offscreen timeout " +
                                    std::to_string(seconds) + " '" + program() + "' " + arguments + " > '" +
                                    dir.file("stdout.txt") + "' 2> '" + dir.file("stderr.txt") + "'";
        // system() gives a wait status, not an exit code, hence the macros; -1 means the shell
        // itself did not exit normally. The arguments are unquoted so that the shell splits them,
        // relative names in them resolve against dir because of the cd, and the redirections
        // replace stdout.txt and stderr.txt on each run.
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The given lines land inside [Config] directly before LOG_FileName, so each must end with its
    // own \r\n. Count_0=0 is the remembered number of files: a first run over two reports
    // therefore sees a growth from 0 to 2.
    std::string settings(const std::string& config) const
    {
        return "[Config]\r\n" + config + "LOG_FileName=" + dir.file("check.log") + "\r\nWorkTable=" +
               dir.file("other.dbf") + "\r\n[CheckDirs]\r\nPath_0=" + dir.file("cfg") + "\r\nCount_0=0\r\n";
    }

    TempDir dir;
};

TEST_F(WarehouseProcess, RunsChecksExportsSavesAndEnds)
{
    writeFile(dir.file("corvinax.ini"), settings(""));
    writeFile(dir.file("cfg/PC-07.ini"), "[Info]\r\nComputer_Name=PC-07\r\nMAC_Addr=00-0C-29-3A-5B-7C\r\n"
                                         "[Config_changes]\r\n06.12.2026 18:20:11=ADDED Printer\r\n");
    // The row already in the table belongs to another source; the comparison at the end expects it
    // unchanged, with the program's row after it.
    test::createWarehouseTable(dir.file("other.dbf"), {{"0001", "any", "STOCK", "any"}});

    ASSERT_EQ(run("MervoMode"), 0) << readFile(dir.file("stderr.txt"));

    const std::string log = readFile(dir.file("check.log"));
    EXPECT_NE(log.find("   06.12.2026 18:20:11=ADDED Printer\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("- Записано в " + dir.file("other.dbf") + " строк : 1\r\n"), std::string::npos) << log;
    const ProfileDocument saved = ProfileDocument::parse(readFile(dir.file("corvinax.ini")));
    // The saved state is keyed by the directory as section and the report's file name as key; the
    // value is the stamp of the change just reported.
    EXPECT_EQ(saved.value(dir.file("cfg"), "PC-07.ini").value_or(""), "06.12.2026 18:20:11");
    EXPECT_EQ(saved.value("CheckDirs", "Count_0").value_or(""), "1");
    // The value depends on when the test runs, so its length alone is compared: 19 characters, as
    // in "06.12.2026 18:20:11".
    EXPECT_EQ(saved.value("Config", "LastRunInMervoMode").value_or("").size(), 19u);
    EXPECT_EQ(test::readWithDbfread(dir.file("other.dbf")).rows,
              (std::vector<std::string>{"0001|any|STOCK|any",
                                        "00-0C-29-3A-5B-7C|06.12.2026 18:20:11|CORVINAX|ADDED Printer"}));
}

TEST_F(WarehouseProcess, AMissingTableEndsWithAnErrorStatusAfterTheSave)
{
    writeFile(dir.file("corvinax.ini"), settings("CloseIfAllOk=2\r\n"));
    writeFile(dir.file("cfg/PC.ini"), "[Config_changes]\r\n06.12.2026 18:20:11=ADDED Printer\r\n");
    // No argument selects an unattended run here, so ending without a person rests on
    // CloseIfAllOk=2. The table was never created, which gives status 2 and its path on stderr.
    EXPECT_EQ(run(""), 2);
    EXPECT_NE(readFile(dir.file("stderr.txt")).find(dir.file("other.dbf")), std::string::npos);
    // The file went in with 2 and must come out with 1, which also shows that the settings were
    // saved despite the failed export.
    EXPECT_NE(readFile(dir.file("corvinax.ini")).find("CloseIfAllOk=1\r\n"), std::string::npos);
}

// The first argument is the one the process received: Qt's own option before /S is not taken out
// first, so this is no warehouse run (the window waits for a person until it is stopped).
TEST_F(WarehouseProcess, OnlyTheFirstArgumentAsReceivedSelectsWarehouseMode)
{
    writeFile(dir.file("corvinax.ini"), settings(""));
    // Being stopped is the passing result, so the whole limit is waited out each time; three
    // seconds keep that short.
    EXPECT_EQ(run("-reverse /S", 3), 124);
    EXPECT_FALSE(test::fileExists(dir.file("check.log")));
    EXPECT_EQ(readFile(dir.file("corvinax.ini")), settings(""));
}

TEST_F(WarehouseProcess, NothingToCheckEndsWithoutWaitingForAnyone)
{
    // Written by hand because settings() always adds a directory to check. The lower-case /s below
    // must select the mode just as /S does.
    writeFile(dir.file("corvinax.ini"), "[Config]\r\nLOG_FileName=" + dir.file("check.log") + "\r\n");
    EXPECT_EQ(run("/s"), 1);
    EXPECT_FALSE(readFile(dir.file("stderr.txt")).empty());
}

// The options for scripts and schedulers, each on a real network of reports.
class ScriptOptions : public WarehouseProcess {
protected:
    // The base constructor has already made cfg. Two reports hold three changes between them: two
    // for PC-07, the second with quotation marks that JSON must escape, and one for OLD, which has
    // neither user nor MAC address. The write time of OLD.ini is set after its content, since
    // writing would renew it.
    ScriptOptions()
    {
        writeFile(dir.file("corvinax.ini"), settings(""));
        writeFile(dir.file("cfg/PC-07.ini"), "[Info]\r\nComputer_Name=PC-07\r\nParam_1=ivanov\r\nMAC_Addr=00-0C-29-3A-5B-7C\r\n"
                                             "[Config_changes]\r\n06.12.2026 18:20:11=ADDED Printer\r\n"
                                             "06.12.2026 18:20:12=REMOVED Modem \"A\"\r\n");
        writeFile(dir.file("cfg/OLD.ini"), "[Info]\r\nComputer_Name=OLD\r\n[Config_changes]\r\n01.01.2026 10:00:00=ADDED Disk\r\n");
        test::setLastWrite(dir.file("cfg/OLD.ini"), 1767254400);  // 01.01.2026 08:00 UTC
        test::createWarehouseTable(dir.file("other.dbf"), {});
    }

    std::string output() const { return readFile(dir.file("stdout.txt")); }
    // Counts the whole table, which equals the program's own rows because the table starts empty
    // here.
    std::size_t ownRows() const { return test::readWithDbfread(dir.file("other.dbf")).rows.size(); }
};

TEST_F(ScriptOptions, AnotherSettingsFileIsUsedAndTheDefaultOneLeftAlone)
{
    std::filesystem::create_directory(dir.file("net"));
    writeFile(dir.file("net/branch.ini"), settings(""));
    // The constructor wrote the default file. With it gone, the run can succeed only on the named
    // one, and its absence at the end shows that it was not created again.
    std::filesystem::remove(dir.file("corvinax.ini"));
    ASSERT_EQ(run("--settings net/branch.ini /S"), 0) << readFile(dir.file("stderr.txt"));
    const ProfileDocument saved = ProfileDocument::parse(readFile(dir.file("net/branch.ini")));
    EXPECT_EQ(saved.value(dir.file("cfg"), "PC-07.ini").value_or(""), "06.12.2026 18:20:12");
    EXPECT_FALSE(test::fileExists(dir.file("corvinax.ini")));
}

// A quiet first run: afterwards a run finds nothing, logs no computer and exports no row.
TEST_F(ScriptOptions, ABaselineRecordsEveryReportAndShowsNothing)
{
    ASSERT_EQ(run("--baseline"), 0) << readFile(dir.file("stderr.txt"));
    // One key is written for each report, not for each change: three changes in two reports give 2
    // keys.
    EXPECT_EQ(output(), "1 directories, 2 reports, 2 keys written, 2 computers in the history\n");
    EXPECT_FALSE(test::fileExists(dir.file("check.log")));
    // With this option a finding would end the run with 5, so 0 proves that the baseline covered
    // both reports.
    ASSERT_EQ(run("/S --fail-on-findings"), 0) << readFile(dir.file("stderr.txt"));
    EXPECT_EQ(readFile(dir.file("check.log")).find("Компьютер :"), std::string::npos);
    EXPECT_EQ(ownRows(), 0u);
}

// The baseline fills the history too: the next run calls only the computer added since new.
TEST_F(ScriptOptions, ABaselineFillsTheHistorySoThatOnlyLaterComputersAreNew)
{
    // The history gets a known path so that the end of the test can put a folder in its place.
    writeFile(dir.file("corvinax.ini"), settings("HistoryFile=" + dir.file("history.sqlite") + "\r\n"));
    ASSERT_EQ(run("--baseline"), 0) << readFile(dir.file("stderr.txt"));
    EXPECT_EQ(output(), "1 directories, 2 reports, 2 keys written, 2 computers in the history\n");
    writeFile(dir.file("cfg/PC-09.ini"), "[Info]\r\nComputer_Name=PC-09\r\n[Config_changes]\r\n"
                                         "06.12.2026 18:20:11=ADDED Printer\r\n");
    ASSERT_EQ(run("/S"), 0) << readFile(dir.file("stderr.txt"));
    const std::string log = readFile(dir.file("check.log"));
    const std::string newComputer = "=Новый компьютер (впервые)";
    ASSERT_NE(log.find(newComputer), std::string::npos) << log;
    // The first and the last occurrence coincide, so the note appears exactly once, and the next
    // check places it after the name PC-09. Had that name been absent, find() would give npos,
    // which is not less, and the check would fail.
    EXPECT_EQ(log.find(newComputer), log.rfind(newComputer));
    EXPECT_LT(log.find("PC-09"), log.find(newComputer));

    std::filesystem::remove(dir.file("history.sqlite"));
    std::filesystem::create_directory(dir.file("history.sqlite"));  // no file can be made there
    EXPECT_EQ(run("--baseline"), 3);
    EXPECT_NE(readFile(dir.file("stderr.txt")).find(dir.file("history.sqlite")), std::string::npos);
}

// What the runs left, read back by a script: tab-separated lines or JSON Lines, 1 when nothing is found.
TEST_F(ScriptOptions, TheHistoryIsListedForScripts)
{
    const std::string config = "HistoryFile=" + dir.file("history.sqlite") + "\r\n";
    writeFile(dir.file("corvinax.ini"), settings(config));
    EXPECT_EQ(run("--history"), 1);  // no history yet: nothing to list
    ASSERT_EQ(run("/S"), 0) << readFile(dir.file("stderr.txt"));

    // The name is given in lower case and must still match PC-07. The lines come newest first with
    // nine tab-separated fields; the eighth is empty here, hence the two tabs before "change".
    ASSERT_EQ(run("--history --computer pc-07"), 0) << readFile(dir.file("stderr.txt"));
    const std::string cfg = dir.file("cfg");
    EXPECT_EQ(output(), "06.12.2026 18:20:12\t" + cfg + "\tPC-07.ini\tPC-07\tivanov\t00-0C-29-3A-5B-7C\t"
                        "REMOVED Modem \"A\"\t\tchange\n"
                        "06.12.2026 18:20:11\t" + cfg + "\tPC-07.ini\tPC-07\tivanov\t00-0C-29-3A-5B-7C\t"
                        "ADDED Printer\t\tchange\n");

    // The filters work together: of the three changes just one contains "modem", whatever the
    // letter case, and it is later than the given date.
    ASSERT_EQ(run("--history --grep modem --since 01.12.2026 --json"), 0) << readFile(dir.file("stderr.txt"));
    writeFile(dir.file("out.jsonl"), output());
    writeFile(dir.file("fields.py"), "import json, sys\n"
                                     "for line in open(sys.argv[1], encoding='utf-8'):\n"
                                     "    o = json.loads(line)\n"
                                     "    print(o['kind'], o['computer'], o['key'], o['text'], len(o['time']))\n");
    const std::string command = "python3 '" + dir.file("fields.py") + "' '" + dir.file("out.jsonl") + "' > '" +
                                dir.file("fields.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << output();
    // The 25 is the length of the JSON time, a date and time of 19 characters plus a zone offset
    // of six such as +03:00. The offset varies with the machine, so the text itself is not
    // compared.
    EXPECT_EQ(readFile(dir.file("fields.txt")), "change PC-07 06.12.2026 18:20:12 06.12.2026 18:20:12=REMOVED Modem \"A\" 25\n");

    EXPECT_EQ(run("--history --grep nothing"), 1);
    EXPECT_EQ(output(), "");
    EXPECT_EQ(run("--history --mac 00:0c:29:3a:5b:7c --since 07.12.2030"), 1);
    // A day without its leading zero is refused with a status of its own, so a script can tell a
    // mistyped date from an empty result, which is 1.
    EXPECT_EQ(run("--history --since 7.12.2026"), 64);
}

TEST_F(ScriptOptions, SilentReportsAreListedOldestFirstAndNothingChanges)
{
    const std::string before = readFile(dir.file("corvinax.ini"));
    ASSERT_EQ(run("--silent 30"), 0) << readFile(dir.file("stderr.txt"));
    std::tm local{};
    // The expected stamp is the file's write time, not the 10:00:00 of the change inside the
    // report. It is shown in local time, so it is computed here: the same second is 08:00 in UTC
    // and 11:00 at UTC+3.
    const std::time_t when = 1767254400;
    ::localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%d.%m.%Y %H:%M:%S", &local);
    EXPECT_EQ(output(), dir.file("cfg") + "\tOLD.ini\tOLD\t" + stamp + "\n");
    EXPECT_EQ(readFile(dir.file("corvinax.ini")), before);
    ASSERT_EQ(run("--silent 400"), 0);
    EXPECT_EQ(output(), "");
}

// The JSON Lines, read back by Python's own parser, field by field.
TEST_F(ScriptOptions, TheFindingsGoToJsonLinesAsTheTreeShowsThem)
{
    ASSERT_EQ(run("/S --json findings.jsonl"), 0) << readFile(dir.file("stderr.txt"));
    // A key missing from the object prints as "-", an empty string as nothing, so the two cannot
    // be confused. The time depends on the machine and is checked for its shape alone.
    const std::string fields =
        "import json, sys\n"
        "for line in open(sys.argv[1], encoding='utf-8'):\n"
        "    o = json.loads(line)\n"
        "    assert len(o['time']) == 25 and o['time'][10] == 'T', o['time']\n"
        "    print('|'.join(str(o.get(k, '-')) for k in ('kind', 'directory', 'file', 'computer', 'user', 'mac',"
        " 'key', 'text', 'mark', 'computer_marked', 'picture')))\n";
    writeFile(dir.file("fields.py"), fields);
    // The file_count text is Cyrillic; without the fixed encoding, Python's output would depend on
    // the locale of the machine.
    const std::string command = "PYTHONIOENCODING=utf-8 python3 '" + dir.file("fields.py") + "' '" + dir.file("findings.jsonl") + "' > '" +
                                dir.file("fields.txt") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string cfg = dir.file("cfg");
    std::vector<std::string> lines;
    std::istringstream text(readFile(dir.file("fields.txt")));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // Both lists are sorted before the comparison, so the order of the findings in the file is not
    // part of what is tested.
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> expected{
        "change|" + cfg + "|OLD.ini|OLD|||01.01.2026 10:00:00|01.01.2026 10:00:00=ADDED Disk||False|added",
        "change|" + cfg + "|PC-07.ini|PC-07|ivanov|00-0C-29-3A-5B-7C|06.12.2026 18:20:11|"
        "06.12.2026 18:20:11=ADDED Printer||False|added",
        "change|" + cfg + "|PC-07.ini|PC-07|ivanov|00-0C-29-3A-5B-7C|06.12.2026 18:20:12|"
        "06.12.2026 18:20:12=REMOVED Modem \"A\"||False|modem",
        "file_count|" + cfg + "|-|-|-|-|-|" + cp1251ToUtf8("Число файлов в " + cfg + " увеличилось с 0 до 2") + "|-|-|-",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(lines, expected);
}

TEST_F(ScriptOptions, FindingsEndAWarehouseRunWithItsOwnStatusWhenAsked)
{
    EXPECT_EQ(run("/S --fail-on-findings"), 5) << readFile(dir.file("stderr.txt"));
    // Two rows for PC-07 and one for OLD. The second run returns 0 because the first saved its
    // stamps in spite of status 5.
    EXPECT_EQ(ownRows(), 3u);  // everything else went through
    EXPECT_EQ(run("/S --fail-on-findings"), 0);
}

// A settings file that is there but cannot be read as one stops every unattended mode at once and
// says why; nothing is written in its place.
TEST_F(ScriptOptions, ASettingsFileThatCannotBeReadStopsEveryUnattendedMode)
{
    // name labels a failure, make puts the unusable object at the given path, and reason is the
    // text expected in brackets at the end of the message.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        const char* reason;
    };
    const Case cases[] = {
        {"a pipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0600); }, "not a regular file"},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }, "Is a directory"},
        {"a device", [](const std::string& path) { std::filesystem::create_symlink("/dev/zero", path); },
         "not a regular file"},
        {"over the read limit",
         [](const std::string& path) {
             // It starts as proper settings, so size is the one thing wrong with it. 64 << 20 is
             // 67108864, and one byte more passes the limit; resize_file fills the rest with
             // zeros.
             writeFile(path, "[Config]\r\n");
             std::filesystem::resize_file(path, (std::uintmax_t{64} << 20) + 1);
         },
         "File too large"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.ini");
        // The previous case may have left a folder, which remove() would refuse if it were not
        // empty. A symbolic link is removed itself; its target /dev/zero is not touched.
        std::filesystem::remove_all(path);
        c.make(path);
        // symlink_status does not follow links, so the device case is remembered as a link. The
        // same type after the run shows that no ordinary file was saved over it.
        const auto kind = std::filesystem::symlink_status(path).type();
        for (const char* mode : {"/S", "--baseline", "--silent 30"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + mode);
            // Opening a pipe without a writer can block and /dev/zero never ends, so a program
            // that simply read the path would be stopped with 124 instead of returning 4.
            EXPECT_EQ(run("--settings bad.ini " + std::string(mode), 20), 4);
            // The whole of stderr is compared, so an extra line fails too. The message names the
            // full path although the argument was relative.
            EXPECT_EQ(readFile(dir.file("stderr.txt")),
                      cp1251ToUtf8("Не могу прочитать файл настроек " + path + " (") + c.reason + ")\n");
            EXPECT_EQ(readFile(dir.file("stdout.txt")), "");
            EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind);
        }
    }
    EXPECT_EQ(ownRows(), 0u);
}

// The JSON file failing is the run's failure, said on stderr and in the log, once the table and the
// settings went through.
TEST_F(ScriptOptions, AJsonFileThatCannotBeWrittenFailsTheRun)
{
    std::filesystem::create_directory(dir.file("findings.jsonl"));
    EXPECT_EQ(run("/S --json findings.jsonl"), 3);
    // The message is expected in two encodings: on stderr as UTF-8, hence the conversion, and in
    // the log as the literal stands.
    const std::string said = cp1251ToUtf8("Ошибка записи " + dir.file("findings.jsonl") + " (Is a directory)");
    EXPECT_NE(readFile(dir.file("stderr.txt")).find(said), std::string::npos) << readFile(dir.file("stderr.txt"));
    EXPECT_NE(readFile(dir.file("check.log")).find("Ошибка записи " + dir.file("findings.jsonl")), std::string::npos);
    EXPECT_EQ(ownRows(), 3u);
    // A folder occupies the name of the output file; it must stay empty, so no partly written file
    // may be left inside it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("findings.jsonl")));
}

}  // namespace
}  // namespace corvinax
