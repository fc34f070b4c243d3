// The files a run writes or appends to (the JSON findings, the check log, the warehouse table, the
// settings file) tried as an attacker would: the program runs as root from a scheduler, and a local
// user next to it plants links and holds locks. Each case states what must still be there afterwards,
// byte for byte, and how the run ended.

#include "app/warehouse_status.h"
#include "check_run_fixture.h"
#include "output/json_findings.h"
#include "platform/error.h"
#include "support/dbf_files.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvinax {
namespace {

using test::readFile;
using test::report;
using test::writeFile;

// Serves as the group's number too, in groupWritableFolder, linkAsOtherUser and the export run as
// another user.
constexpr uid_t kOtherUser = 65534;  // nobody

// What a path holds: a file's bytes and permission bits, a link's target, a folder's names, or that
// nothing is there.
std::string contentOf(const std::string& path)
{
    // lstat describes a link itself, so a link that was replaced by a plain file, or pointed
    // elsewhere, changes the text.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return "<missing>";
    if (S_ISLNK(info.st_mode))
        return "<link to " + std::filesystem::read_symlink(path).string() + ">";
    if (S_ISDIR(info.st_mode)) {
        // Names come in whatever order the system lists them. The folders compared in these cases
        // start out empty, as "<folder:>", so a single file left inside already shows.
        std::string names = "<folder:";
        for (const auto& entry : std::filesystem::directory_iterator(path))
            names += " " + entry.path().filename().string();
        return names + ">";
    }
    // Masked with 07777 the mode has at most four octal digits, which fit with the terminating
    // zero. The result reads like "0640 uid 0 " followed by the bytes, so a changed mode or owner
    // fails the comparison just as a changed byte does.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", info.st_mode & 07777);
    return std::string(mode) + " uid " + std::to_string(info.st_uid) + " " + readFile(path);
}

// OutputCase takes the fixture by reference, and the fixture in turn is parameterised by
// OutputCase, so one of them has to be declared first.
class OutputAttack;

struct OutputCase {
    const char* name;
    std::function<void(OutputAttack&)> arrange;
    int status;  // of the unattended run; outside warehouse mode, unused
};

void PrintTo(const OutputCase& attack, std::ostream* out)
{
    *out << attack.name;
}

// The constructor sets up a run that would succeed, a case's arrange function spoils one thing and
// notes what it expects in the public fields, and the test body runs the check and compares. The
// using declarations make the inherited members public because the arrange functions are lambdas
// outside the class. Each case gets a fixture and a folder of its own.
class OutputAttack : public test::CheckRun, public ::testing::WithParamInterface<OutputCase> {
public:
    using CheckRun::dir;
    using CheckRun::settings;
    using CheckRun::stored;

    OutputAttack()
    {
        // One hour after the change in PC-1's report. The folder is then opened to 0755 so that
        // another user can reach what lies inside it.
        clock.set({2026, 12, 7, 9, 0, 0});
        ::chmod(dir.path().c_str(), 0755);
        const std::string cfg = checkDir("cfg");
        writeFile(cfg + "/PC-1.ini", report("PC-1", {"07.12.2026 08:00:00=ADDED Modem"}));
        // Warehouse mode also makes the test body compare the exit status; a case that turns it
        // off is judged by its files alone.
        settings.warehouseMode = true;
        settings.warehouseTable = dir.file("other.dbf");
        test::createWarehouseTable(settings.warehouseTable, {{"0001", "any", "STOCK", "any"}});
    }

    // GTEST_SKIP returns from this function only, so the arrange function that called it carries
    // on to its end. What follows a call must therefore get by without root; the test body then
    // sees the skip and does not run the check.
    static void needRoot()
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root, to make files as another user";
    }

    // A file of its owner's alone, outside every folder the run writes into.
    std::string secretFile(mode_t mode)
    {
        const std::string path = dir.file("secret");
        writeFile(path, "root's own secret\n");
        ::chmod(path.c_str(), mode);
        return path;
    }

    // A folder as /tmp is: everyone's, with the sticky bit.
    std::string stickyFolder()
    {
        // The mode is set by chmod after creation, because the umask would take write permission
        // away from a newly made folder.
        const std::string path = dir.file("shared");
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), 01777);
        return path;
    }

    // A folder of root's that the other user's group may write into, without the sticky bit.
    std::string groupWritableFolder()
    {
        // Without root the chown fails, which is ignored on purpose: the cases that use this
        // folder have called needRoot first and are skipped.
        const std::string path = dir.file("group");
        std::filesystem::create_directory(path);
        (void)!::chown(path.c_str(), 0, kOtherUser);
        ::chmod(path.c_str(), 0775);
        return path;
    }

    // lchown changes the link's own owner; chown would follow it and give away the target. The
    // owner of the link is what sets these cases apart from the one whose link is followed.
    void linkAsOtherUser(const std::string& target, const std::string& link)
    {
        std::filesystem::create_symlink(target, link);
        (void)!::lchown(link.c_str(), kOtherUser, kOtherUser);
    }

    // Takes the state at the moment of the call, so it has to come after the path has been fully
    // arranged.
    void mustStay(const std::string& path) { expected[path] = contentOf(path); }

    // flock grants an exclusive lock even on a descriptor opened for reading, so read permission
    // is enough to hold one. The lock belongs to this opening of the file: the run, which opens
    // the file anew, meets it as it would another process's lock.
    void holdFlock(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0) << path;
        held.push_back(fd);
    }

    // Closing the descriptors gives up the locks. This comes after the test body, so they are held
    // for the whole run and its checks.
    ~OutputAttack() override
    {
        for (const int fd : held)
            ::close(fd);
    }

    // From a path to its contentOf text, as mustStay found it.
    std::map<std::string, std::string> expected;
    std::vector<std::string> logged;    // lines the check log must hold
    std::vector<std::string> messages;  // texts some message must hold
    std::function<void()> check;        // what else must hold afterwards
    std::vector<int> held;
};

TEST_P(OutputAttack, LeavesWhatItMustAndSaysWhatFailed)
{
    const OutputCase& attack = GetParam();
    attack.arrange(*this);
    // A skip or a failed ASSERT inside arrange only leaves the function it stands in, so it has to
    // be asked for here before the run starts.
    if (IsSkipped() || HasFatalFailure())
        return;
    runner.runCheck();

    for (const auto& [path, content] : expected)
        EXPECT_EQ(contentOf(path), content) << path;
    const std::string log = readFile(settings.logFileName);
    // The line break is part of the search: other text may stand before the wanted one on its
    // line, but nothing after it.
    for (const std::string& line : logged)
        EXPECT_NE(log.find(line + "\r\n"), std::string::npos) << line << "\n" << log;
    for (const std::string& text : messages) {
        EXPECT_TRUE(std::any_of(view.messages.begin(), view.messages.end(),
                                [&](const std::string& shown) { return shown.find(text) != std::string::npos; }))
            << text;
    }
    if (check)
        check();
    if (settings.warehouseMode) {
        // Saved means that the event was reported exactly once; none or two count as a failed
        // save.
        const bool saved = std::count(view.events.begin(), view.events.end(), "save and exit") == 1;
        // With Never, the finding in PC-1's report cannot change the status, so the number
        // reflects failures alone.
        EXPECT_EQ(warehouseExitStatus(runner.lastOutcome(), saved, FailOnFindings::Never), attack.status);
    }
}

// The last value is the exit status: 0 where the run still counts as successful, 2 where the table
// was not opened, 3 where the JSON file was not written. Names become test names, so they may hold
// only letters and digits.
const OutputCase kOutputCases[] = {
    {"JsonNameLinkedToAnotherFileByAnotherUserInAStickyFolder",
     [](OutputAttack& t) {
         t.needRoot();
         const std::string secret = t.secretFile(0640);
         const std::string json = t.stickyFolder() + "/findings.jsonl";
         t.linkAsOtherUser(secret, json);
         t.settings.jsonFile = json;
         t.mustStay(secret);
         // The link itself must stay too: a file moved over the name would leave the secret whole
         // but replace the link.
         t.mustStay(json);
         t.logged.push_back("Ошибка записи " + json + " (Permission denied)");
     },
     3},
    {"JsonNameLinkedToAnotherFolderByAnotherUser",
     [](OutputAttack& t) {
         t.needRoot();
         // Here the link is a folder in the middle of the path, so looking at the last name alone
         // would not notice it. The target starts empty and has to stay empty.
         const std::string elsewhere = t.dir.file("elsewhere");
         std::filesystem::create_directory(elsewhere);
         const std::string folder = t.stickyFolder() + "/findings";
         t.linkAsOtherUser(elsewhere, folder);
         t.settings.jsonFile = folder + "/findings.jsonl";
         t.mustStay(elsewhere);
         t.mustStay(folder);
     },
     3},
    {"JsonNameLinkedByTheRunningUserIsFollowed",
     [](OutputAttack& t) {
         // The counterpart of the refused links: this one belongs to the running user, so the
         // findings go to its target, the link survives, and the target keeps its mode of 0640. No
         // second user is involved, so it runs without root.
         const std::string real = t.dir.file("real.jsonl");
         writeFile(real, "yesterday\n");
         ::chmod(real.c_str(), 0640);
         const std::string json = t.dir.file("findings.jsonl");
         std::filesystem::create_symlink(real, json);
         t.settings.jsonFile = json;
         t.mustStay(json);
         // Copies the path, because the check is called after this function has returned and its
         // local variables are gone.
         t.check = [real] {
             EXPECT_NE(readFile(real).find("\"computer\":\"PC-1\""), std::string::npos);
             EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
                       std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                           std::filesystem::perms::group_read);
         };
     },
     0},
    {"JsonFileThatIsAFolder",
     [](OutputAttack& t) {
         const std::string json = t.dir.file("findings.jsonl");
         std::filesystem::create_directory(json);
         t.settings.jsonFile = json;
         // The folder is empty, so this also shows that no partly written file is left inside it.
         t.mustStay(json);
         t.logged.push_back("Ошибка записи " + json + " (Is a directory)");
     },
     3},
    {"LogNameLinkedByAnotherUserInAStickyFolder",
     [](OutputAttack& t) {
         t.needRoot();
         // A log that cannot be written does not fail the run, hence status 0. The refusal cannot
         // be told in the log itself, so it is looked for among the messages shown.
         const std::string secret = t.secretFile(0600);
         t.settings.logFileName = t.stickyFolder() + "/check.log";
         t.linkAsOtherUser(secret, t.settings.logFileName);
         t.mustStay(secret);
         t.messages.push_back("Permission denied: " + t.settings.logFileName);
     },
     0},
    {"LogNameLinkedByAnotherUserInAGroupWritableFolder",
     [](OutputAttack& t) {
         // Linux's own protection of links covers only sticky folders that everyone may write
         // into. This folder is neither, so the system would follow the link, and the refusal has
         // to come from the program.
         t.needRoot();
         const std::string secret = t.secretFile(0600);
         t.settings.logFileName = t.groupWritableFolder() + "/check.log";
         t.linkAsOtherUser(secret, t.settings.logFileName);
         t.mustStay(secret);
         t.messages.push_back("Permission denied: " + t.settings.logFileName);
     },
     0},
    // A second name of a file of root's, made in the log's folder (where hard links are not
    // protected by the system): no log is appended to it.
    {"LogNameHardLinkedToAnotherFile",
     [](OutputAttack& t) {
         // Both names lead to the same file, with one owner and one mode, and there is no link to
         // see. Anything appended through the log's name would show up in the secret's bytes. The
         // running user makes the second name, so root is not needed.
         const std::string secret = t.secretFile(0600);
         const std::string logs = t.dir.file("logs");
         std::filesystem::create_directory(logs);
         t.settings.logFileName = logs + "/check.log";
         std::filesystem::create_hard_link(secret, t.settings.logFileName);
         t.mustStay(secret);
         t.messages.push_back("Permission denied: " + t.settings.logFileName);
     },
     0},
    {"LogFolderLinkedByAnotherUser",
     [](OutputAttack& t) {
         // Only the target folder is compared: no log may appear in it. No message is asked for
         // here.
         t.needRoot();
         const std::string elsewhere = t.dir.file("elsewhere");
         std::filesystem::create_directory(elsewhere);
         const std::string logs = t.stickyFolder() + "/logs";
         t.linkAsOtherUser(elsewhere, logs);
         t.settings.logFileName = logs + "/check.log";
         t.mustStay(elsewhere);
     },
     0},
    {"TableLockedByAUserWhoMayOnlyReadIt",
     [](OutputAttack& t) {
         // The lock is held from before the run until after the checks. The export must neither
         // wait for it nor give up because of it: the one row is written and the log says so.
         t.holdFlock(t.settings.warehouseTable);
         t.logged.push_back("- Записано в " + t.settings.warehouseTable + " строк : 1");
     },
     0},
    {"SettingsFolderLockedByAUserWhoMayOnlyReadIt",
     [](OutputAttack& t) {
         t.settings.warehouseMode = false;
         // Locks the folder itself, not a file in it. The stored date must still move on to the
         // time of the change in the report, 08:00:00.
         t.holdFlock(t.dir.path());
         // Keeping a reference to the fixture is fine: the function is stored in that fixture and
         // called from its test body.
         t.check = [&t] { EXPECT_EQ(t.stored(t.settings.checkDirs[0].path, "PC-1.ini"), "07.12.2026 08:00:00"); };
     },
     0},
    {"TableLinkedByAnotherUser",
     [](OutputAttack& t) {
         // The table is moved away and reached through the other user's link instead. Opening it
         // is refused, so the status is 2, and both the real table and the link have to stay as
         // they were.
         t.needRoot();
         const std::string real = t.dir.file("real.dbf");
         std::filesystem::rename(t.settings.warehouseTable, real);
         const std::string table = t.stickyFolder() + "/other.dbf";
         t.linkAsOtherUser(real, table);
         t.settings.warehouseTable = table;
         t.mustStay(real);
         t.mustStay(table);
         t.logged.push_back("- Ошибка открытия базы :" + table);
         // The reason follows the line, in the log and said.
         t.logged.push_back("- Причина : Permission denied");
         t.messages.push_back("- Причина : Permission denied");
     },
     2},
};

INSTANTIATE_TEST_SUITE_P(Cases, OutputAttack, ::testing::ValuesIn(kOutputCases),
                         [](const ::testing::TestParamInfo<OutputCase>& attack) { return std::string(attack.param.name); });

// In a child process, so that its limits and its user stay its own; the child's exit status.
int inChild(const std::function<int()>& body)
{
    // The child works on a copy of the parent's memory: what it changes in objects is lost, and
    // only its exit status and files come back. _Exit skips exit handlers and buffered output,
    // which belong to the parent. The status keeps eight bits, so the function should return 0 to
    // 255.
    const pid_t child = ::fork();
    if (child == 0)
        std::_Exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child ended by a signal gives -1, which no exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A full disk: the JSON file says so and yesterday's file is left as it was, never half replaced.
TEST(JsonOnAFullDisk, FailsAndLeavesThePreviousFile)
{
    test::TempDir dir;
    const std::string path = dir.file("findings.jsonl");
    writeFile(path, "yesterday\n");
    JsonFindings json("2026-12-07T09:00:00+00:00");
    // 200 lines need just 21 octets each to pass the limit of 4,096 set below, and each is longer
    // than that.
    for (int i = 0; i < 200; ++i)
        json.addLine("file_count", "/data/cfg", "Число файлов в /data/cfg увеличилось с 0 до " + std::to_string(i));
    const int status = inChild([&] {
        // Passing the file size limit raises SIGXFSZ, which would end the process. Once it is
        // ignored, the write fails with "File too large" instead, and the program can handle it as
        // it would a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            json.write(path, nullptr);
        } catch (const Error& error) {
            // 7 is the expected error with the expected text, 8 an error with another text, 9 a
            // write that went through.
            return std::string(error.what()) == "Ошибка записи " + path + " (File too large)" ? 7 : 8;
        }
        return 9;
    });
    EXPECT_EQ(status, 7);
    EXPECT_EQ(readFile(path), "yesterday\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // nothing left beside it
}

// A table its owner keeps from the running user, in a folder that user may write: the table is not
// replaced behind its owner's back.
TEST(TableOfAnotherOwner, IsNotReplacedByAUserWhoMayNotWriteIt)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to run the export as another user";
    // With the folder opened to everyone, the other user could put a new file in the table's
    // place. Only the table's own mode, 0644 and owned by root, says that this user may not write
    // it.
    test::TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const std::string table = dir.file("other.dbf");
    test::createWarehouseTable(table, {{"0001", "any", "STOCK", "any"}});
    ::chmod(table.c_str(), 0644);
    // Read before the child starts, as the parent has to compare the table with this afterwards.
    const std::string before = readFile(table);
    Settings settings;
    settings.warehouseTable = table;
    // In the open folder, so the child can write its log there and the parent can read it.
    settings.logFileName = dir.file("check.log");
    ResultTree tree;
    test::FakeRunEvents view;
    test::FakeClock clock;
    const int status = inChild([&] {
        // The group goes first: once the user has been given up, the process may no longer change
        // its group. 99 marks a child that could not change over, so that it is not taken for a
        // result of the export. HOME and the runtime folder are then reset because they would
        // still be root's.
        if (::setgid(kOtherUser) != 0 || ::setuid(kOtherUser) != 0)
            return 99;
        ::setenv("HOME", "/nonexistent", 1);
        ::unsetenv("XDG_RUNTIME_DIR");
        return static_cast<int>(WarehouseExport(settings, tree, view, clock, nullptr, {"Caption", "/exe"}).exportToWarehouse());
    });
    EXPECT_EQ(status, static_cast<int>(ExportResult::NotOpened));
    EXPECT_EQ(readFile(table), before);
    struct stat info {};
    ASSERT_EQ(::stat(table.c_str(), &info), 0);
    // A table replaced by the child would belong to user 65534, even if its bytes were the same.
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_NE(readFile(dir.file("check.log")).find("- Ошибка открытия базы :" + table), std::string::npos);
}

// The run's exit statuses, in the order in which one failure hides another.
TEST(WarehouseExitStatus, TheFirstFailureDecides)
{
    struct Row {
        const char* name;
        CheckRunner::Outcome outcome;
        bool saved;
        int status;
    };
    // Builds the outcome of a run that took place; the parameters are the ways it can fail, and
    // the violators come last because most rows have none.
    auto outcome = [](std::optional<ExportResult> exported, bool json, std::size_t interrupted,
                      std::size_t violators = 0) {
        CheckRunner::Outcome result;
        result.ran = true;
        result.exported = exported;
        result.jsonFailed = json;
        result.interruptedDirectories = interrupted;
        result.violators = violators;
        return result;
    };
    // Rows with several failures expect the status that hides the others: 2 and 4 come before 3,
    // and 3 comes before 6. The numbers are therefore no ranking, as 4 outweighs 3.
    const Row rows[] = {
        {"no run", CheckRunner::Outcome{}, true, 1},
        {"everything went through", outcome(ExportResult::Written, false, 0, 3), true, 5},
        {"table missing, JSON failed", outcome(ExportResult::NotOpened, true, 1), true, 2},
        {"save failed, JSON failed", outcome(ExportResult::Written, true, 1), false, 4},
        {"JSON failed, a server went away", outcome(ExportResult::Written, true, 1), true, 3},
        {"a server went away", outcome(ExportResult::Written, false, 2, 3), true, 6},
        {"history failed, a server went away",
         [&] {
             // A failed history shares status 3 with a failed JSON file, and also hides the
             // interrupted folders.
             CheckRunner::Outcome result = outcome(ExportResult::Written, false, 2);
             result.historyFailed = true;
             return result;
         }(),
         true, 3},
    };
    // Findings are asked to fail the run only in the row that expects 5. The other row with
    // violators, "a server went away", runs with Never and so says nothing about 5 against 6.
    for (const Row& row : rows)
        EXPECT_EQ(warehouseExitStatus(row.outcome, row.saved,
                                      row.status == 5 ? FailOnFindings::AnyViolator : FailOnFindings::Never),
                  row.status)
            << row.name;
}

// --fail-on-findings=critical: a run with violators but no failing disk went through like any other.
TEST(WarehouseStatus, FindingsFailTheRunOnlyAsAsked)
{
    // Three violators without a critical reading give 5 under AnyViolator but 0 under
    // CriticalReading; one critical reading turns the latter into 5. Never gives 0 even with both.
    const struct {
        FailOnFindings failOn;
        std::size_t violators;
        std::size_t critical;
        int status;
    } rows[] = {
        {FailOnFindings::Never, 3, 1, 0},           {FailOnFindings::AnyViolator, 3, 0, 5},
        {FailOnFindings::CriticalReading, 3, 0, 0}, {FailOnFindings::CriticalReading, 3, 1, 5},
        {FailOnFindings::AnyViolator, 0, 0, 0},
    };
    for (const auto& row : rows) {
        // The run took place, was exported and saved, so no earlier failure can decide and the
        // findings alone make the status.
        CheckRunner::Outcome outcome;
        outcome.ran = true;
        outcome.exported = ExportResult::Written;
        outcome.violators = row.violators;
        outcome.criticalReadings = row.critical;
        EXPECT_EQ(warehouseExitStatus(outcome, true, row.failOn), row.status)
            << static_cast<int>(row.failOn) << " " << row.violators << " " << row.critical;
    }
}

}  // namespace
}  // namespace corvinax
