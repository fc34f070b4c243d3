/*
 * Runs complete checks over real files and looks at what happens to a report before and while it
 * is read: removal by age, with or without a question, copying aside, private working copies,
 * refused directories and drive mapping. A test adjusts the settings and queues its answers first,
 * then starts the run. Results are taken from the texts in the tree, from the questions, messages
 * and events the view recorded, and from what is left on disk. Tree nodes pile up over several
 * runs in one test, so some checks count differences.
 */
#include "check/report_intake.h"
#include "check_run_fixture.h"
#include "platform/file_operations.h"
#include "platform/report_directory.h"
#include "support/read_only_directory.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace corvinax {
namespace {

using test::CheckRun;
using test::readFile;
using test::report;
using test::writeFile;

// Gives a file a last-write time in local time.
void setLastWrite(const std::string& path, int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    // The tm structure counts years from 1900 and months from 0, so May is 4.
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // A value of -1 lets mktime work out whether summer time applied on that date. A fixed 0 could
    // move the time by an hour and push a file across the age threshold.
    local.tm_isdst = -1;
    test::setLastWrite(path, std::mktime(&local));
}

// Sets up one directory with two reports one second apart, on either side of the age threshold,
// and turns the age rule on with a question before removal. Tests that are not about age switch
// deleteOld off again.
class Intake : public CheckRun {
protected:
    Intake()
    {
        // Thirty days before 31 May is 1 May, and the threshold is the start of that day, not
        // 15:30. OLD, written on 30 April at 23:59:59, is too old, and NEW, written on 1 May at
        // 00:00:00, is not.
        clock.set({2026, 5, 31, 15, 30, 0});
        settings.deleteOld = true;
        settings.deleteOldValue = 30;
        settings.deleteOldCopy = false;
        cfg = checkDir("cfg");
        // The registration date inside the report differs from the file's last-write date, so the
        // question's text shows which of the two stands where.
        writeFile(cfg + "/OLD.ini", "[Info]\r\nComputer_Name=OLD\r\nRecord_Date=01.04.2026 10:00:00\r\nParam_1=ivan\r\n");
        setLastWrite(cfg + "/OLD.ini", 2026, 4, 30, 23, 59, 59);
        writeFile(cfg + "/NEW.ini", report("NEW", {}));
        setLastWrite(cfg + "/NEW.ini", 2026, 5, 1, 0, 0, 0);
        // Two reports are expected, so removing one is shown as a decrease from 2 to 1.
        settings.checkDirs[0].expectedCount = "2";
    }

    std::string endLine(int reports) const
    {
        return "Окончание проверки 31.05.2026 15:30:00, проверено " + std::to_string(reports) + " конф.";
    }

    std::string cfg;
};

TEST_F(Intake, StateFoundBeforeAQuestionIsOnDiskWhenItIsAsked)
{
    const std::string first = checkDir("first");  // checked before cfg
    // Directories are checked in the order of this list, so the state of the first one is already
    // known when cfg leads to the question.
    settings.checkDirs = {{first, "1"}, {cfg, "2"}};
    writeFile(first + "/PC.ini", report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
    std::string onDiskAtTheQuestion;
    // The state is read inside the callback, while the question is open. Reading it after the run
    // would not show when it was written.
    view.onQuestion = [&](const std::string&) { onDiskAtTheQuestion = stored(first, "PC.ini"); };
    view.answer(false);
    runner.runCheck();
    ASSERT_EQ(view.questions.size(), 1u);
    EXPECT_EQ(onDiskAtTheQuestion, "07.12.2026 08:00:00");
}

TEST_F(Intake, SilentRemovalTakesOnlyReportsBeforeTheThreshold)
{
    settings.deleteOldSilence = true;
    runner.runCheck();
    EXPECT_FALSE(test::fileExists(cfg + "/OLD.ini"));
    EXPECT_TRUE(test::fileExists(cfg + "/NEW.ini"));
    EXPECT_TRUE(view.questions.empty());
    EXPECT_EQ(countNodesStartingWith("Удален файл " + cfg + "/OLD.ini"), 1);
    EXPECT_EQ(countNodesStartingWith("Число файлов в " + cfg + " уменьшилось с 2 до 1"), 1);
    // A removed report does not count as checked, so the closing line says 1.
    EXPECT_EQ(countNodesStartingWith(endLine(1)), 1);
}

TEST_F(Intake, TheQuestionNamesTheReportAndItsAge)
{
    view.answer(false);
    runner.runCheck();
    ASSERT_EQ(view.questions.size(), 1u);
    // The second line comes from the report's contents, the third from the file's last-write time.
    EXPECT_EQ(view.questions[0], cfg + "/OLD.ini\r\n"
                                       "Компьютер : OLD,посл.регистрация : 01.04.2026 10:00:00 ivan   \r\n"
                                       "Дата последнего изменения файла - 30.04.2026 23:59:59\r\n"
                                       "Удалить файл конфигурации ?");
    EXPECT_EQ(view.dialogs.questionKinds[0], Dialogs::Question::Confirmation);
    EXPECT_TRUE(test::fileExists(cfg + "/OLD.ini"));  // No keeps it, and it is read
    EXPECT_EQ(countNodesStartingWith(endLine(2)), 1);

    // The answer No is not remembered: the next run finds the report still too old and asks again.
    view.answer(true);
    runner.runCheck();
    EXPECT_FALSE(test::fileExists(cfg + "/OLD.ini"));
    EXPECT_EQ(countNodesStartingWith("Удален файл " + cfg + "/OLD.ini"), 1);
}

// The listing and the age test of its candidates read the option once: ticked in the middle of a
// directory, it waits for the next one (a listing made without last-write times would otherwise make
// every remaining report look written in 1970).
TEST_F(Intake, TheAgeRuleTickedDuringAListingWaitsForTheNextDirectory)
{
    settings.deleteOld = false;
    settings.deleteOldSilence = true;
    int pumps = 0;
    // The first pump leaves the option off and the second turns it on, so the change falls within
    // the directory already being listed. OLD would be removed without a question if the new value
    // were used at once.
    view.onPump = [&] { settings.deleteOld = ++pumps >= 2; };  // from the listing's first candidate on
    runner.runCheck();
    EXPECT_TRUE(test::fileExists(cfg + "/OLD.ini"));
    EXPECT_TRUE(test::fileExists(cfg + "/NEW.ini"));
    EXPECT_EQ(countNodesStartingWith("Удален файл "), 0);
}

// The window brings itself back for a question asked while the run is in the background.
TEST_F(Intake, InBackgroundModeTheQuestionComesWhileTheRunIsAway)
{
    settings.lowPriority = true;
    view.onPump = nullptr;
    view.answer(false);
    view.onQuestion = [&](const std::string&) { view.events.push_back("question"); };
    runner.runCheck();
    const auto& e = view.events;
    // Each search starts where the one before ended, so the checks prove the order: into the
    // background, the question, then back. If the first event is missing, the later searches find
    // nothing either and the assertion fails.
    const auto away = std::find(e.begin(), e.end(), "background");
    const auto question = std::find(away, e.end(), "question");
    ASSERT_NE(question, e.end());
    EXPECT_NE(std::find(question, e.end(), "background ended, shown again"), e.end());
}

TEST_F(Intake, CopyAsideReplacesAnOlderCopyBeforeRemoving)
{
    settings.deleteOldSilence = true;
    settings.deleteOldCopy = true;
    settings.deleteOldCopyPath = dir.file("aside");
    std::filesystem::create_directory(settings.deleteOldCopyPath);
    writeFile(settings.deleteOldCopyPath + "/OLD.ini", "older copy");
    // The contents are saved before the run because the source file is gone afterwards.
    const std::string original = readFile(cfg + "/OLD.ini");

    runner.runCheck();

    EXPECT_EQ(readFile(settings.deleteOldCopyPath + "/OLD.ini"), original);
    EXPECT_FALSE(test::fileExists(cfg + "/OLD.ini"));
    EXPECT_EQ(countNodesStartingWith("Удален файл "), 1);
}

TEST_F(Intake, AReportThatCannotBeCopiedAsideStaysAndIsNotRead)
{
    settings.deleteOldSilence = true;
    settings.deleteOldCopy = true;
    // This directory is never created, so the copy fails, and a report without its copy must not
    // be deleted.
    settings.deleteOldCopyPath = dir.file("missing");
    runner.runCheck();
    EXPECT_TRUE(test::fileExists(cfg + "/OLD.ini"));
    EXPECT_EQ(countNodesStartingWith("Удален файл "), 0);
    // The report stays on disk but was already picked for removal, so only NEW is counted as
    // checked.
    EXPECT_EQ(countNodesStartingWith(endLine(1)), 1);
}

TEST_F(Intake, AReportThatCannotBeDeletedStaysAndIsNotRead)
{
    settings.deleteOldSilence = true;
    // Deleting a file needs write access to its directory, so a read-only directory makes the
    // removal fail. Where the protection does not take effect the test is skipped, as the deletion
    // would succeed.
    test::ReadOnlyDirectory readOnly(cfg);
    if (!readOnly.active())
        GTEST_SKIP() << "this file system cannot make a directory read-only";
    runner.runCheck();
    EXPECT_TRUE(test::fileExists(cfg + "/OLD.ini"));
    EXPECT_EQ(countNodesStartingWith("Удален файл "), 0);
    EXPECT_EQ(countNodesStartingWith(endLine(1)), 1);
}

TEST_F(Intake, ReportsAreReadFromWorkingCopiesAndNothingElseOfTheWorkingDirectoryIsTouched)
{
    settings.deleteOld = false;
    settings.useWorkDir = true;
    settings.workDir = dir.file("work");
    std::filesystem::create_directory(settings.workDir);
    writeFile(cfg + "/NEW.ini", report("NEW", {"31.05.2026 08:00:00=ADDED Modem"}));
    const std::string leftover = report("LEFTOVER", {"31.05.2026 08:00:00=ADDED Modem"});
    // The leftover has the same name as a report to be read. Reading it by mistake would show the
    // computer LEFTOVER, and copying over it would change its contents.
    writeFile(settings.workDir + "/NEW.ini", leftover);

    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("Компьютер :NEW,"), 1);
    EXPECT_EQ(countNodesStartingWith("Компьютер :LEFTOVER,"), 0);
    EXPECT_EQ(readFile(settings.workDir + "/NEW.ini"), leftover);
    // The single entry is the leftover itself, so the run's own copies are gone by now.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(settings.workDir), {}), 1);
    // Index 1 is used because another top-level node stands before the directory's node.
    const ResultNode& computer = *tree.topLevel()[1]->children()[0];
    EXPECT_EQ(computer.data->reportPath, cfg + "/NEW.ini");  // never the working copy
}

TEST_F(Intake, AFailedWorkingCopyIsReportedAndTheRunGoesOn)
{
    settings.deleteOld = false;
    settings.useWorkDir = true;
    settings.workDir = dir.file("work");
    std::filesystem::create_directory(settings.workDir);
    ReportIntake intake(settings, view, tree, clock, mapper, nullptr);
    const ReportDirectory directory(cfg, nullptr);
    const ReportCandidate candidate{"NEW.ini", "NEW.ini", 0, false};
    writeFile(settings.workDir + "/blocker", "a file where a directory should be");
    // The path now leads to a plain file, so nothing can be created below it. It changes after the
    // intake was built, which means the setting has to be looked up when a report is read.
    settings.workDir += "/blocker";
    // An empty result tells the caller that there is nothing to parse, and the error goes into the
    // tree as a node.
    EXPECT_EQ(intake.readReport(directory, candidate), "");
    EXPECT_EQ(tree.topLevel().back()->text, "Ошибка копирования файла NEW.ini во временный каталог");
}

// The copy lives in a folder of the run's own, the running user's alone, which goes with the run.
TEST_F(Intake, WorkingCopiesLiveInAPrivateFolderThatGoesWithTheRun)
{
    settings.useWorkDir = true;
    settings.workDir = dir.file("work");
    std::filesystem::create_directory(settings.workDir);
    ::chmod(settings.workDir.c_str(), 01777);
    std::vector<std::string> folders;
    // The folder exists only during the run, so its mode and owner are recorded from the pump
    // callback.
    view.onPump = [&] {
        for (const auto& folder : std::filesystem::directory_iterator(settings.workDir)) {
            struct stat info {};
            ::lstat(folder.path().c_str(), &info);
            // The mask keeps the set-id and sticky bits as well as the permissions, so an extra
            // bit would show. The number is written in decimal, 0700 as 448, and the expected text
            // is built the same way.
            folders.push_back(std::to_string(info.st_mode & 07777) + (info.st_uid == ::geteuid() ? " mine" : " other"));
        }
    };
    settings.deleteOld = false;
    writeFile(cfg + "/NEW.ini", report("NEW", {"31.05.2026 08:00:00=ADDED Modem"}));

    runner.runCheck();

    EXPECT_EQ(countNodesStartingWith("Компьютер :NEW,"), 1);
    // Without this check the loop below would pass even if no folder had ever been seen.
    ASSERT_FALSE(folders.empty());
    for (const std::string& folder : folders)
        EXPECT_EQ(folder, std::to_string(0700) + " mine");
    EXPECT_TRUE(std::filesystem::is_empty(settings.workDir));
}

// An existing working directory is taken only where no other user can swap what is in it.
TEST_F(Intake, AWorkingDirectoryOthersCouldTamperWithIsRefused)
{
    settings.deleteOld = false;
    settings.useWorkDir = true;
    struct Case {
        const char* what;
        std::string workDir;
        bool refused;
    };
    const std::string open = dir.file("open");
    const std::string sticky = dir.file("sticky");
    const std::string file = dir.file("plain-file");
    for (const std::string& folder : {open, sticky})
        std::filesystem::create_directory(folder);
    ::chmod(open.c_str(), 0777);
    ::chmod(sticky.c_str(), 01777);
    writeFile(file, "not a directory");
    // Only root can give a directory to another user. Without root it still belongs to the user
    // running the test, and that case then expects the directory to be accepted.
    const bool root = ::geteuid() == 0;
    if (root)
        (void)!::chown(open.c_str(), 65534, 65534);
    const std::vector<Case> cases = {
        {"writable by all with the sticky bit", sticky, false},
        {"writable by all, no sticky bit, another owner", open, root},
        {"a file", file, true},
        {"a share", "\\\\SERVER\\work", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.workDir = c.workDir;
        view.messages.clear();
        view.questions.clear();
        // Start lines of earlier cases are still in the tree, so the number before the run is
        // subtracted. A refused directory gives one message, and no start line is added.
        const int runsBefore = countNodesStartingWith("Начало проверки");
        runner.runCheck();
        EXPECT_TRUE(view.questions.empty());
        EXPECT_EQ(view.messages, c.refused ? std::vector<std::string>{"Ошибочный каталог\r\n" + c.workDir}
                                           : std::vector<std::string>{});
        EXPECT_EQ(countNodesStartingWith("Начало проверки") - runsBefore, c.refused ? 0 : 1);
    }
}

// The mapping step: a UNC directory is mapped to the chosen drive (which nothing can connect here),
// a local one never; the drive is dropped at the end of a run that maps at all.
TEST_F(Intake, DirectoriesAreMappedOnlyWhenTheyAreUncAndADriveIsChosen)
{
    const std::string unc = "\\\\SERVER\\cfg";
    const std::string cannotMap = "Не могу назначить F:=" + unc;
    const std::string invalid = "Неверный каталог " + unc;
    struct Case {
        const char* name;
        bool mapWorkDrive;
        int workDrive;
        bool uncDirectory;
        std::vector<std::string> calls;
        std::vector<std::string> messages;
    };
    // Drive numbers count from A as 0, so 5 is F:, and -1 means that no drive is chosen. The drive
    // is cancelled before connecting and again when the run ends. A failed connection gives two
    // messages, one for the mapping and one for the directory, which stays invalid.
    const Case cases[] = {
        {"UncMappedThenDropped", true, 5, true, {"cancel F:", "connect F:=" + unc, "cancel F:"}, {cannotMap, invalid}},
        {"LocalNeverMappedButTheDriveDropped", true, 5, false, {"cancel F:"}, {}},
        {"MappingOff", false, 5, true, {}, {invalid}},
        {"NoDriveChosen", true, -1, true, {}, {invalid}},
    };
    // Every case starts again from this copy, otherwise the UNC entries added below would pile up.
    const std::vector<CheckDirectory> local = settings.checkDirs;
    settings.deleteOld = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.mapWorkDrive = c.mapWorkDrive;
        settings.workDrive = c.workDrive;
        settings.checkDirs = local;
        if (c.uncDirectory)
            settings.checkDirs.push_back({unc, "0"});
        mapper.calls.clear();
        view.messages.clear();
        runner.runCheck();
        EXPECT_EQ(mapper.calls, c.calls);
        EXPECT_EQ(view.messages, c.messages);
    }
}

TEST_F(Intake, AnEmptyDirectoryEntryIsInvalidAndNothingElseIsTouched)
{
    settings.deleteOld = true;
    settings.deleteOldSilence = true;
    settings.checkDirs = {{"", "0"}};
    const std::string here = std::filesystem::current_path();
    // An empty entry taken as a relative path would mean the current directory. With cfg as the
    // current directory, such a mistake would remove OLD.ini without a question and be noticed.
    std::filesystem::current_path(cfg);
    runner.runCheck();
    // The current directory belongs to the whole process, so it is put back for whatever runs
    // next.
    std::filesystem::current_path(here);
    EXPECT_EQ(view.messages, std::vector<std::string>{"Неверный каталог "});
    EXPECT_TRUE(test::fileExists(cfg + "/OLD.ini"));
}

}  // namespace
}  // namespace corvinax
