// The export into the shared warehouse table when things go wrong: a full disk, locks of other
// programs, damaged tables, a kill in the middle, a stop asked for by a signal. The table must
// always be either as it was, byte for byte, or the whole new table.

#include "check_run_fixture.h"
#include "output/warehouse_export.h"
#include "platform/private_lock.h"
#include "platform/stop_request.h"
#include "support/dbf_files.h"

#include <shapefil.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace corvinax {
namespace {

using test::readFile;
using test::writeFile;

// Runs the warehouse export against a real DBF table in a temporary directory while locks, file
// size limits, stop requests and kills get in its way, then compares the table byte for byte. The
// TableFault fixture supplies a table and a result tree, and kFaults pairs a fault with the
// result, log line and table state it must give. Conditions that would harm the test process, or
// that need a second process, run the export in a forked child. The stop request outlives a
// fixture object, so both fixtures clear it on destruction. The WarehouseRun tests go through the
// whole check run instead and look at what is saved afterwards.
class TableFault;

// A process that holds a lock on the table until it is told to go, or for a while.
class LockHolder {
public:
    // Returns after the child has sent its byte, which it does once F_SETLKW has come back, so the
    // lock is in place before the test goes on. The child then sleeps for `hold` and exits, and
    // its exit releases the lock.
    LockHolder(const std::string& table, short type, off_t length, std::chrono::milliseconds hold)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        // The lock needs a process of its own: fcntl locks belong to a process, so one taken by
        // the test process would not conflict with an export running in that same process.
        m_pid = ::fork();
        if (m_pid == 0) {
            // Opened for writing as well, because F_WRLCK is refused on a descriptor that can only
            // read.
            const int fd = ::open(table.c_str(), O_RDWR);
            struct flock lock {};
            lock.l_type = type;
            lock.l_whence = SEEK_SET;
            // l_start stays 0, so a length of 0 covers the file to its end, however far it grows,
            // while a length of 1 covers the first byte alone.
            lock.l_len = length;
            ::fcntl(fd, F_SETLKW, &lock);
            (void)!::write(ready[1], "x", 1);
            std::this_thread::sleep_for(hold);
            // Leaves without running destructors or exit handlers, so the child does not tear down
            // the objects it copied from the parent at the fork.
            std::_Exit(0);
        }
        char signal = 0;
        (void)!::read(ready[0], &signal, 1);
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder()
    {
        // m_pid is still -1 when pipe or fork failed, and kill(-1, ...) would signal every process
        // the user may reach. A child that has already exited stays a zombie until waitpid, so its
        // pid cannot have passed to another process.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // A copy would kill and wait for the same pid a second time, when it may belong to another
    // process.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

private:
    pid_t m_pid = -1;
};

class TableFault : public ::testing::Test {
public:
    TableFault()
    {
        settings.warehouseMode = true;
        settings.warehouseTable = dir.file("other.dbf");
        settings.logFileName = dir.file("check.log");
        settings.maxLines = 16;
        settings.maxDate = 100;
        clock.set({2026, 12, 7, 9, 0, 10});
        std::vector<test::DbfRow> rows;
        // Odd rows belong to CORVINAX and even ones to STOCK, 1500 of each; the STOCK rows are the
        // ones an export has to carry over.
        for (int i = 0; i < 3000; ++i)
            rows.push_back({"00-00-00-00-" + std::to_string(i), "01.12.2026 10:00:00", i % 2 ? "CORVINAX" : "STOCK",
                            "row " + std::to_string(i)});
        test::createWarehouseTable(settings.warehouseTable, rows);
        ResultNode& folder = tree.addTopLevel("/data/cfg");
        // Three levels, folder, computer and change line, with one line for each computer.
        // Computer 7 becomes the row "AA-7|06.12.2026 18:20:11|CORVINAX|ADDED Printer 7" that the
        // parameterized test looks for.
        for (int i = 0; i < computers; ++i) {
            ResultNode& pc = tree.addChild(folder, "Компьютер :PC-" + std::to_string(i));
            setMacAddr(pc, "AA-" + std::to_string(i));
            tree.addChild(pc, "06.12.2026 18:20:11=ADDED Printer " + std::to_string(i));
        }
    }
    // Takes back the stop a case may have asked for, which would otherwise still stand when the
    // next test exports.
    ~TableFault() override { setStopRequest(0); }

    // The default wait of 30 seconds is for exports that should get the table; the cases that
    // expect to be refused pass 600 ms and so end quickly.
    ExportResult exportNow(std::chrono::milliseconds lockWait = std::chrono::seconds(30))
    {
        return WarehouseExport(settings, tree, view, clock, nullptr, {"C", "E"}, lockWait).exportToWarehouse();
    }

    // The export in a child process, whose exit status is the result, 9 for a stop.
    int exportInChild(const std::function<void()>& prepare)
    {
        // Limits and signal settings made by `prepare` end with the child, so later cases do not
        // run under them.
        const pid_t child = ::fork();
        if (child == 0) {
            prepare();
            try {
                std::_Exit(static_cast<int>(exportNow(std::chrono::milliseconds(600))));
            } catch (const RunStopped&) {
                std::_Exit(9);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // A child ended by a signal has no exit status; -1 tells it apart from one that exited.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Before the export has logged anything there is no file, and that reads as an empty log.
    std::string log() const { return test::fileExists(settings.logFileName) ? readFile(settings.logFileName) : ""; }

    std::vector<std::string> filesBesideTheTable() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            names.push_back(entry.path().filename().string());
        // The order of a directory listing is unspecified, so two listings can be compared only
        // once sorted.
        std::sort(names.begin(), names.end());
        return names;
    }

    static constexpr int computers = 2000;
    test::TempDir dir;
    Settings settings;
    ResultTree tree;
    test::FakeRunEvents view;
    test::FakeClock clock;
};

// One case of the table below. `arrange` changes the table before its bytes are recorded, while
// `run` sets up what must last during the export itself. A null `arrange` leaves the fixture's
// table as it is.
struct Fault {
    const char* name;
    std::function<void(TableFault&)> arrange;
    // What the export runs under; returns its result (as exportInChild does).
    std::function<int(TableFault&)> run;
    int expected;        // the export's result
    // An empty string means that the log is not searched for a line.
    const char* logged;  // a line the log must hold (and then no count of written rows)
    // When false, the table is read back and its rows are checked instead of its bytes.
    bool tableUnchanged;
};

// GoogleTest finds this by the argument's type and prints the name for a failing case instead of
// the raw bytes of the struct.
void PrintTo(const Fault& fault, std::ostream* out)
{
    *out << fault.name;
}

// RunStopped is not caught here but passes to the caller; the stop case below relies on that.
int inProcess(TableFault& t)
{
    return static_cast<int>(t.exportNow(std::chrono::milliseconds(600)));
}

const Fault kFaults[] = {
    {"FullFileSystem", nullptr,
     [](TableFault& t) {
         return t.exportInChild([] {
             // The default action of SIGXFSZ ends the process. Ignored, it lets a write past the
             // limit fail with EFBIG, an error the export can see and report as it would a full
             // disk.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit limit{200'000, 200'000};  // less than the new table, more than the log
             ::setrlimit(RLIMIT_FSIZE, &limit);
         });
     },
     static_cast<int>(ExportResult::Failed), "- Ошибка записи базы :", true},
    {"LockedByAnotherProgramLongerThanTheBound", nullptr,
     [](TableFault& t) {
         // The lock lasts a minute against a wait of 600 ms, so the wait runs out first. The
         // holder is killed on return, so the case does not take the whole minute.
         LockHolder holder(t.settings.warehouseTable, F_WRLCK, 0, std::chrono::minutes(1));
         return inProcess(t);
     },
     static_cast<int>(ExportResult::NotOpened), "- База занята другой программой :", true},
    {"LockedByAnotherProgramForAWhile", nullptr,
     [](TableFault& t) {
         // Two seconds of lock lie well within the 30 seconds allowed, so the export has to wait
         // and then write rather than give up.
         LockHolder holder(t.settings.warehouseTable, F_WRLCK, 0, std::chrono::seconds(2));
         return static_cast<int>(t.exportNow(std::chrono::seconds(30)));
     },
     static_cast<int>(ExportResult::Written), "- Записано в ", false},
    {"SharedLockOfAnotherProgramThroughout", nullptr,
     [](TableFault& t) {
         // A read lock on the first byte alone, still held when the export ends; the export must
         // succeed beside it without waiting for its release.
         LockHolder holder(t.settings.warehouseTable, F_RDLCK, 1, std::chrono::minutes(1));
         return inProcess(t);
     },
     static_cast<int>(ExportResult::Written), "- Записано в ", false},
    {"AnotherExportOfThisProgramLongerThanTheBound", nullptr,
     [](TableFault& t) {
         // The lock is held here while the export runs in a child, so two processes compete for it
         // as two runs of the program would.
         const PrivateLock otherExport(t.settings.warehouseTable, std::chrono::seconds(1));
         return t.exportInChild([] {});
     },
     static_cast<int>(ExportResult::NotOpened), "- База занята другой программой :", true},
    // Anyone who may read the table can flock it: that must not stop the exports.
    {"AFlockOfAnyoneWhoMayReadTheTable", nullptr,
     [](TableFault& t) {
         // Reading rights are enough for an exclusive flock, which is why such a lock must not
         // hold the export up.
         const int fd = ::open(t.settings.warehouseTable.c_str(), O_RDONLY);
         ::flock(fd, LOCK_EX);
         const int result = t.exportInChild([] {});
         ::close(fd);
         return result;
     },
     static_cast<int>(ExportResult::Written), "- Записано в ", false},
    {"HeaderClaimsMoreRowsThanTheFileHolds",
     [](TableFault& t) {
         std::string bytes = readFile(t.settings.warehouseTable);
         bytes[4] = static_cast<char>(static_cast<unsigned char>(bytes[4]) + 100);
         writeFile(t.settings.warehouseTable, bytes);
     },
     inProcess, static_cast<int>(ExportResult::Failed), "- База повреждена :", true},
    {"HeaderBreaksOff",
     [](TableFault& t) { writeFile(t.settings.warehouseTable, readFile(t.settings.warehouseTable).substr(0, 20)); },
     inProcess, static_cast<int>(ExportResult::Failed), "- База повреждена :", true},
    {"NoTableAtAll", [](TableFault& t) { writeFile(t.settings.warehouseTable, "not a table"); }, inProcess,
     static_cast<int>(ExportResult::Failed), "- База повреждена :", true},
    {"FieldsOtherThanTheFourFirst",
     [](TableFault& t) {
         // The result is a well-formed DBF file with one row, so the refusal expected here comes
         // from its fields and not from a file that cannot be read.
         DBFHandle dbf = DBFCreate(t.settings.warehouseTable.c_str());
         DBFAddField(dbf, "UNO", FTString, 20, 0);
         DBFAddField(dbf, "NAME", FTString, 10, 0);
         DBFWriteStringAttribute(dbf, 0, 0, "x");
         DBFWriteStringAttribute(dbf, 0, 1, "CORVINAX");
         DBFClose(dbf);
     },
     inProcess, static_cast<int>(ExportResult::Failed), "- База повреждена :", true},
    {"StopAskedForWhileTheNewTableIsBuilt", nullptr,
     [](TableFault& t) {
         // Asks for the stop once the latest stage shown is "Write..", so the export is
         // interrupted during that stage and not before it has begun.
         t.view.onPump = [&t] {
             if (t.view.stages.back() == "Write..")
                 setStopRequest(SIGTERM);
         };
         try {
             return inProcess(t);
         } catch (const RunStopped& stop) {
             // Turns the exception into the 9 that exportInChild gives for a stop, and only if it
             // carries the signal that was asked for.
             return stop.signal == SIGTERM ? 9 : -1;
         }
     },
     9, "", true},
};

// Joins the fixture with the parameter, while the plain TEST_F cases go on using TableFault
// without one.
class TableFaults : public TableFault, public ::testing::WithParamInterface<Fault> {};

TEST_P(TableFaults, LeaveTheTableWholeAndSayWhatFailed)
{
    const Fault& fault = GetParam();
    if (fault.arrange)
        fault.arrange(*this);
    // Read after `arrange`, so a damaged table too must be kept byte for byte, neither repaired
    // nor replaced.
    const std::string before = readFile(settings.warehouseTable);
    const std::vector<std::string> files = filesBesideTheTable();

    EXPECT_EQ(fault.run(*this), fault.expected);

    if (fault.tableUnchanged) {
        EXPECT_EQ(readFile(settings.warehouseTable), before);
        EXPECT_EQ(log().find("- Записано в "), std::string::npos);  // never a count of rows not written
    } else {
        const test::DbfContents table = test::readWithDbfread(settings.warehouseTable);
        const auto others = std::count_if(table.rows.begin(), table.rows.end(), [](const std::string& row) {
            return row.find("|STOCK|") != std::string::npos;
        });
        // The even half of the fixture's 3000 rows: the other program's rows must come through
        // complete and without doubles.
        EXPECT_EQ(others, 1500);
        EXPECT_NE(std::find(table.rows.begin(), table.rows.end(), "AA-7|06.12.2026 18:20:11|CORVINAX|ADDED Printer 7"),
                  table.rows.end());
        // Rows marked as deleted would still take up room in the file, so the new table may hold
        // none.
        EXPECT_TRUE(table.deleted.empty());
    }
    // Tests the first character, which is the terminating zero for an empty string, as in the stop
    // case.
    if (*fault.logged) {
        EXPECT_NE(log().find(fault.logged), std::string::npos) << log();
    }
    std::vector<std::string> after = filesBesideTheTable();
    // The log is created by the export after `files` was listed, so it is taken out before the
    // comparison.
    after.erase(std::remove(after.begin(), after.end(), "check.log"), after.end());
    EXPECT_EQ(after, files);  // no new file is left beside the table
}

// The names become parts of test names, which GoogleTest requires to be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Export, TableFaults, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<Fault>& fault) { return std::string(fault.param.name); });

// The first size is taken after an export, so exports over their own output are compared. If a run
// added its 2000 rows again instead of replacing the earlier ones, the sizes would grow from run
// to run.
TEST_F(TableFault, RunsWithoutChangeKeepTheTableTheSameSize)
{
    std::vector<std::uintmax_t> sizes;
    for (int run = 0; run < 5; ++run) {
        ASSERT_EQ(exportNow(), ExportResult::Written);
        sizes.push_back(std::filesystem::file_size(settings.warehouseTable));
    }
    EXPECT_EQ(std::count(sizes.begin(), sizes.end(), sizes.front()), 5) << sizes.front() << " " << sizes.back();
}

TEST_F(TableFault, KeepsTheTablesPermissionsAndRemovesWhatAnEarlierExportLeft)
{
    ::chmod(settings.warehouseTable.c_str(), 0640);
    // Taken from the file clock because last_write_time expects its time points, and that clock
    // may have another epoch than system_clock.
    const auto anHourAgo = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    writeFile(dir.file(".corvinax-new-0a1b2c3d4e5f"), "left by an export that was killed");
    std::filesystem::last_write_time(dir.file(".corvinax-new-0a1b2c3d4e5f"), anHourAgo);
    // What only looks like it stays: an administrator's own notes, and a new file of a moment ago.
    writeFile(dir.file(".other.dbf.corvinax-notes.txt"), "mine");
    std::filesystem::last_write_time(dir.file(".other.dbf.corvinax-notes.txt"), anHourAgo);
    writeFile(dir.file(".corvinax-new-writtennow12"), "another export's, being written");
    ASSERT_EQ(exportNow(), ExportResult::Written);
    EXPECT_FALSE(test::fileExists(dir.file(".corvinax-new-0a1b2c3d4e5f")));
    EXPECT_EQ(readFile(dir.file(".other.dbf.corvinax-notes.txt")), "mine");
    EXPECT_TRUE(test::fileExists(dir.file(".corvinax-new-writtennow12")));
    // 0640 is exactly these three bits; the comparison is for equality, so a bit gained fails the
    // test like a bit lost.
    EXPECT_EQ(std::filesystem::status(settings.warehouseTable).permissions(), std::filesystem::perms::owner_read |
                                                                                  std::filesystem::perms::owner_write |
                                                                                  std::filesystem::perms::group_read);
}

// Killed at any point, the export leaves the old table or the whole new one, and a rerun exports
// everything.
TEST_F(TableFault, AKillAtAnyPointLeavesOneOfTheTwoWholeTables)
{
    // 8000 more computers make the export longer, which gives the kill more moments to fall into.
    ResultNode& folder = tree.addTopLevel("/data/more");
    for (int i = computers; i < 10000; ++i) {
        ResultNode& pc = tree.addChild(folder, "Компьютер :PC-" + std::to_string(i));
        setMacAddr(pc, "BB-" + std::to_string(i));
        tree.addChild(pc, "06.12.2026 18:20:11=ADDED Printer " + std::to_string(i));
    }
    const std::string before = readFile(settings.warehouseTable);
    const auto start = std::chrono::steady_clock::now();
    // An undisturbed run gives both the bytes of the new table and the time an export takes, from
    // which the kills below are timed.
    ASSERT_EQ(exportInChild([] {}), static_cast<int>(ExportResult::Written));
    const auto duration = std::chrono::steady_clock::now() - start;
    const std::string after = readFile(settings.warehouseTable);
    // With equal tables the trials could not tell an old one from a new one.
    ASSERT_NE(after, before);

    // The fixed seed repeats the random numbers, but the delays still vary with the measured
    // duration.
    std::mt19937 random(12345);
    int oldSeen = 0;
    int newSeen = 0;
    for (int trial = 0; trial < 12; ++trial) {
        // The rerun of the previous trial left the new table, so the old one is put back first.
        writeFile(settings.warehouseTable, before);
        const pid_t child = ::fork();
        if (child == 0) {
            exportNow();
            std::_Exit(0);
        }
        // The upper bound grows with the trial: for an export of 1200 ms the first kill falls
        // within 100 ms and the last within 1200 ms.
        const auto wait = std::chrono::duration_cast<std::chrono::microseconds>(duration) * (trial + 1) / 12;
        // The added 1 makes the bound itself possible and keeps the divisor from being zero.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (wait.count() + 1)));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        const std::string now = readFile(settings.warehouseTable);
        ASSERT_TRUE(now == before || now == after) << "trial " << trial;
        (now == before ? oldSeen : newSeen) += 1;
        ASSERT_EQ(exportNow(), ExportResult::Written);
        // Equality to the byte requires the same output from the same input; the clock is a fake
        // one, so time does not change it.
        EXPECT_EQ(readFile(settings.warehouseTable), after) << "the rerun, trial " << trial;
    }
    // These counts depend on timing, so they are recorded and not asserted.
    RecordProperty("old tables", oldSeen);  // both are seen: the kill falls before and after the rename
    RecordProperty("new tables", newSeen);
}

// A check run in warehouse mode over one report with one change. The table is not created here, so
// a test that needs one makes it first.
class WarehouseRun : public test::CheckRun {
protected:
    WarehouseRun()
    {
        settings.warehouseMode = true;
        settings.warehouseTable = dir.file("other.dbf");
        cfg = checkDir("cfg");
        settings.checkDirs[0].expectedCount = "1";
        writeFile(cfg + "/PC.ini", test::report("PC", {"07.12.2026 08:00:00=ADDED Modem"}));
        clock.set({2026, 12, 7, 9, 0, 0});
    }
    ~WarehouseRun() override { setStopRequest(0); }

    std::string cfg;
};

// A failed export leaves the state as it was, so the next run finds the same violators and exports
// them; the state found goes to the final save only with a written table.
TEST_F(WarehouseRun, FindingsReachTheStateOnlyWithACompletedExport)
{
    // No table exists yet, so this run finds the change but cannot export it.
    runner.runCheck();
    EXPECT_EQ(runner.lastOutcome().exported, ExportResult::NotOpened);
    EXPECT_TRUE(view.savedState.empty());
    EXPECT_FALSE(test::fileExists(settingsPath));  // nothing reached the file during the run

    test::createWarehouseTable(settings.warehouseTable, {});
    runner.runCheck();
    EXPECT_EQ(runner.lastOutcome().exported, ExportResult::Written);
    ASSERT_EQ(view.savedState.size(), 1u);
    EXPECT_EQ(view.savedState[0].section, cfg);
    EXPECT_EQ(view.savedState[0].key, "PC.ini");
    EXPECT_EQ(view.savedState[0].value, "07.12.2026 08:00:00");
    // One node from each run: the second found the same change again because the first had saved
    // nothing.
    EXPECT_EQ(countNodesStartingWith("Компьютер :PC,"), 2);
    EXPECT_EQ(test::readWithDbfread(settings.warehouseTable).rows,
              std::vector<std::string>{"|07.12.2026 08:00:00|CORVINAX|ADDED Modem"});
}

// Unattended, the boxes of missing directories go to standard error: none of them rewrites the
// settings file.
TEST_F(WarehouseRun, BoxesDoNotWriteTheSettingsFile)
{
    for (int i = 0; i < 50; ++i)
        settings.checkDirs.push_back({dir.file("missing-" + std::to_string(i)), "0"});
    runner.runCheck();
    EXPECT_EQ(view.messages.size(), 51u);  // 50 directories and the missing table
    EXPECT_FALSE(test::fileExists(settingsPath));
}

TEST_F(WarehouseRun, AStopEndsTheRunWithNothingChanged)
{
    test::createWarehouseTable(settings.warehouseTable, {});
    const std::string table = readFile(settings.warehouseTable);
    // The stop is asked for as soon as the run pumps events, long before there is anything to
    // export.
    view.onPump = [] { setStopRequest(SIGTERM); };
    runner.runCheck();
    EXPECT_EQ(runner.lastOutcome().stoppedBy, SIGTERM);
    // An empty optional differs from a failed export: the run ended without an export result at
    // all.
    EXPECT_FALSE(runner.lastOutcome().exported.has_value());
    EXPECT_EQ(std::count(view.events.begin(), view.events.end(), "save and exit"), 0);
    EXPECT_EQ(readFile(settings.warehouseTable), table);
    EXPECT_FALSE(test::fileExists(settingsPath));
}

}  // namespace
}  // namespace corvinax
