// The history file: how it is opened and refused, what a run leaves in it, and that a run lands
// whole or not at all, also when its process is killed, the disk is full or another run writes at
// the same time.

#include "history/history_store.h"
#include "platform/error.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvinax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

constexpr uid_t kStranger = 65534;

// A run of `computers` computers with `lines` change lines each, one of them dropped, and a
// S.M.A.R.T. reading on the first computer.
RunRecord sampleRun(int computers, int lines, const std::string& day = "07.12.2026")
{
    RunRecord record;
    record.run = {"2026-12-07 09:00:00", "2026-12-07 09:00:05", "/etc/corvinax.ini", 1,
                  static_cast<std::int64_t>(computers), static_cast<std::int64_t>(computers), "completed"};
    for (int c = 0; c < computers; ++c) {
        const std::string name = "PC-" + std::to_string(c);
        record.computers.push_back({"/data/cfg", name + ".ini", name, "00-0C-29-00-00-" + std::to_string(c), "ivanova"});
        for (int l = 0; l < lines; ++l) {
            const std::string key = day + " 08:" + (l < 10 ? "0" : "") + std::to_string(l % 60) + ":00";
            record.changes.push_back({static_cast<std::size_t>(c), key, "ADDED Принтер " + std::to_string(l), "",
                                      5, l == 0});
        }
    }
    record.changes.push_back({0, day + " 08:59:00", "Disk 0 SMART [5] Reallocated Sectors Count : 12", "", 9, false});
    record.readings.push_back({record.changes.size() - 1, "Disk 0", 5, 12});
    return record;
}

std::string openingError(const std::string& path)
{
    try {
        HistoryStore store(path);
    } catch (const Error& error) {
        return error.what();
    }
    return {};
}

TEST(HistoryFile, ANewFileIsPrivateInAPrivateFolderWithItsSchema)
{
    TempDir dir;
    const std::string path = dir.file("share/corvinax/history.sqlite");
    {
        HistoryStore store(path);
        EXPECT_EQ(store.count("runs"), 0);
    }
    struct stat file {}, folder {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat(dir.file("share/corvinax").c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    HistoryStore again(path);  // opened again as it was made
    EXPECT_EQ(again.count("schema_version"), 1);
}

// Each way a file may not be used: refused with a message, and left byte for byte as it was.
TEST(HistoryFile, AFileThatIsNotOursOrNewerIsRefusedAndLeftAlone)
{
    struct Case {
        const char* name;
        std::function<std::string(TempDir&)> prepare;  // gives the path to open
        const char* said;
    };
    const Case cases[] = {
        {"NewerSchema",
         [](TempDir& dir) {
             const std::string path = dir.file("h.sqlite");
             { HistoryStore store(path); }
             SqliteConnection db(path, SQLITE_OPEN_READWRITE);
             db.execute("UPDATE schema_version SET version = 99");
             return path;
         },
         "схема 99 новее"},
        {"TextFile", [](TempDir& dir) { writeFile(dir.file("h.sqlite"), "not a history\n"); return dir.file("h.sqlite"); },
         "Ошибка файла истории"},
        {"OtherDatabase",
         [](TempDir& dir) {
             SqliteConnection db(dir.file("h.sqlite"), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
             db.execute("CREATE TABLE payroll(x)");
             return dir.file("h.sqlite");
         },
         "не файл истории программы"},
        {"AStrangersFile",
         [](TempDir& dir) {
             { HistoryStore store(dir.file("h.sqlite")); }
             EXPECT_EQ(::chown(dir.file("h.sqlite").c_str(), kStranger, kStranger), 0);
             return dir.file("h.sqlite");
         },
         "Permission denied"},
        {"AStrangersLink",
         [](TempDir& dir) {
             writeFile(dir.file("target"), "keep\n");
             std::filesystem::create_symlink(dir.file("target"), dir.file("h.sqlite"));
             EXPECT_EQ(::lchown(dir.file("h.sqlite").c_str(), kStranger, kStranger), 0);
             return dir.file("h.sqlite");
         },
         "Permission denied"},
        {"AFolderOthersWriteInto",
         [](TempDir& dir) {
             std::filesystem::create_directory(dir.file("shared"));
             EXPECT_EQ(::chmod(dir.file("shared").c_str(), 01777), 0);
             writeFile(dir.file("shared/h.sqlite"), "");
             return dir.file("shared/h.sqlite");
         },
         "Permission denied"},
        {"ASecondName",
         [](TempDir& dir) {
             { HistoryStore store(dir.file("h.sqlite")); }
             std::filesystem::create_hard_link(dir.file("h.sqlite"), dir.file("other"));
             return dir.file("h.sqlite");
         },
         "Permission denied"},
    };
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make files of another user";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = c.prepare(dir);
        const std::string resolved = std::filesystem::canonical(path).string();
        const std::string before = readFile(resolved);
        const std::string said = openingError(path);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_EQ(readFile(resolved), before);
    }
}

TEST(HistoryFile, ARunIsKeptWithItsComputersLinesAndReadings)
{
    TempDir dir;
    HistoryStore store(dir.file("h.sqlite"));
    const std::int64_t first = store.record(sampleRun(3, 4));
    EXPECT_EQ(store.count("runs"), 1);
    EXPECT_EQ(store.count("computers"), 3);
    EXPECT_EQ(store.count("changes"), 13);
    EXPECT_EQ(store.count("smart_readings"), 1);

    RunRecord later = sampleRun(1, 1, "08.12.2026");
    later.run.started = "2026-12-08 09:00:00";
    later.computers[0].computerName = "BUH-07";
    const std::int64_t second = store.record(later);
    EXPECT_GT(second, first);
    EXPECT_EQ(store.count("computers"), 3);  // the same report, seen again

    const std::optional<HistoryComputerRow> pc = store.computer("/data/cfg", "PC-0.ini");
    ASSERT_TRUE(pc);
    EXPECT_EQ(pc->computerName, "BUH-07");
    EXPECT_EQ(pc->firstSeen, "2026-12-07 09:00:00");
    EXPECT_EQ(pc->lastSeen, "2026-12-08 09:00:00");
    EXPECT_EQ(store.namesOfMac("00-0C-29-00-00-0"), std::vector<std::string>{"BUH-07"});
    EXPECT_FALSE(store.computer("/data/cfg", "NONE.ini"));

    const std::vector<ChangeHit> timeline = store.timeline(pc->id);
    ASSERT_EQ(timeline.size(), 7u);  // 4 lines and a reading, then 1 and a reading
    EXPECT_EQ(timeline[0].text, "Disk 0 SMART [5] Reallocated Sectors Count : 12");
    EXPECT_EQ(timeline[0].at, "2026-12-08 08:59:00");
    EXPECT_EQ(timeline[0].run, second);
    EXPECT_EQ(timeline[1].timeKey, "08.12.2026 08:00:00");
    EXPECT_EQ(timeline[2].run, first);
    EXPECT_TRUE(timeline.back().dropped);
    EXPECT_EQ(timeline.back().text, "ADDED Принтер 0");
}

// Taking an acceptance back removes the records that cover that line (its key, or one kept before
// keys were, the report's name letter case aside) and no other line's.
TEST(HistoryFile, AWithdrawnAcceptanceCoversNothingElse)
{
    test::TempDir dir;
    HistoryStore store(dir.file("history.sqlite"));
    const auto accepted = [](std::string listed, std::string key, std::string text) {
        return Acknowledgement{"/data/cfg", std::move(listed), "PC-0", "ADDED Printer", std::move(text), "admin",
                               "2026-12-07 09:00:00", std::move(key)};
    };
    store.acknowledge({accepted("PC-0.ini", "07.12.2026 08:00:00", "ADDED Printer : HP"),
                       accepted("pc-0.INI", "", "ADDED Printer : HP"),
                       accepted("PC-0.ini", "08.12.2026 08:00:00", "ADDED Printer : HP"),
                       accepted("PC-0.ini", "07.12.2026 08:00:00", "ADDED Printer : Canon"),
                       accepted("PC-1.ini", "07.12.2026 08:00:00", "ADDED Printer : HP")});
    EXPECT_EQ(store.withdraw({accepted("PC-0.ini", "07.12.2026 08:00:00", "ADDED Printer : HP")}), 2u);
    std::vector<std::string> left;
    for (const Acknowledgement& line : store.acknowledgements())
        left.push_back(line.listedName + " " + line.timeKey + " " + line.text);
    EXPECT_EQ(left, (std::vector<std::string>{"PC-0.ini 08.12.2026 08:00:00 ADDED Printer : HP",
                                              "PC-0.ini 07.12.2026 08:00:00 ADDED Printer : Canon",
                                              "PC-1.ini 07.12.2026 08:00:00 ADDED Printer : HP"}));

    // A record without a key covered two lines; taking one back keeps the other by its own key.
    HistoryStore other(dir.file("other.sqlite"));
    other.acknowledge({accepted("PC-0.ini", "", "ADDED Printer : HP")});
    EXPECT_EQ(other.withdraw({accepted("PC-0.ini", "07.12.2026 08:00:00", "ADDED Printer : HP")},
                             {accepted("PC-0.ini", "09.12.2026 08:00:00", "ADDED Printer : HP")}),
              1u);
    left.clear();
    for (const Acknowledgement& line : other.acknowledgements())
        left.push_back(line.listedName + " " + line.timeKey + " " + line.text);
    EXPECT_EQ(left, std::vector<std::string>{"PC-0.ini 09.12.2026 08:00:00 ADDED Printer : HP"});
}

TEST(HistoryFile, OldLinesGoAtTheEndOfARunAndTheirRunsWithThem)
{
    TempDir dir;
    HistoryStore store(dir.file("h.sqlite"));
    RunRecord old = sampleRun(2, 2, "01.01.2024");
    old.run.started = "2024-01-01 09:00:00";
    old.run.ended = "2024-01-01 09:00:05";
    store.record(old);
    const RunRecord today = sampleRun(2, 2, "07.12.2026");
    store.record(today, "2024-12-07 00:00:00");
    EXPECT_EQ(store.count("changes"), 5);
    EXPECT_EQ(store.count("runs"), 1);
    EXPECT_EQ(store.count("smart_readings"), 1);
}

// A computer seen exactly as the history knows it moves its last sighting and nothing else: every
// reader sees it seen by the later run (order, MAC names, the digest's silent computers), while
// its row keeps what it was written with. A file of the previous schema still reads, and the
// next run upgrades it.
TEST(HistoryFile, AComputerSeenUnchangedMovesOnlyItsLastSighting)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    HistoryStore store(path);
    store.record(sampleRun(3, 1));
    const std::int64_t pc0 = store.computer("/data/cfg", "PC-0.ini")->id;
    const std::int64_t pc1 = store.computer("/data/cfg", "PC-1.ini")->id;

    RunRecord later;
    later.run = {"2026-12-09 09:00:00", "2026-12-09 09:00:05", "/etc/corvinax.ini", 1, 2, 1, "completed"};
    later.knownIds = {pc0, 0, pc1};  // PC-0 and PC-1 unchanged, a new report between them, PC-2 gone
    later.computers = {{"/data/cfg", "PC-9.ini", "PC-9", "00-0C-29-00-00-9", "petrov"}};
    later.changes.push_back({0, "09.12.2026 08:00:00", "ADDED Modem", "", 6, false});
    later.changes.push_back({1, "09.12.2026 08:00:00", "ADDED Scanner", "", 6, false});
    store.record(later);

    EXPECT_EQ(store.computer("/data/cfg", "PC-0.ini")->lastSeen, "2026-12-09 09:00:00");
    EXPECT_EQ(store.computer("/data/cfg", "PC-2.ini")->lastSeen, "2026-12-07 09:00:00");
    std::vector<std::string> order;
    for (const HistoryComputerRow& row : store.computers())
        order.push_back(row.listedName);
    EXPECT_EQ(order, (std::vector<std::string>{"PC-9.ini", "PC-1.ini", "PC-0.ini", "PC-2.ini"}));
    const std::vector<ChangeHit> modem = store.timeline(pc0);
    ASSERT_EQ(modem.size(), 3u);  // its first run's line and reading, and the modem
    EXPECT_EQ(modem[0].text, "ADDED Modem");
    ASSERT_EQ(store.timeline(store.computer("/data/cfg", "PC-9.ini")->id).size(), 1u);
    const std::vector<DirectoryDigest> digest = store.digest("2026-12-08 00:00:00", "2026-12-01 00:00:00", 9);
    ASSERT_EQ(digest.size(), 1u);
    EXPECT_EQ(digest[0].silentComputers, 1);  // PC-2 alone

    {
        sqlite3* db = nullptr;
        ASSERT_EQ(::sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* row = nullptr;
        ::sqlite3_prepare_v2(db, "SELECT last_seen FROM computers WHERE id = ?", -1, &row, nullptr);
        ::sqlite3_bind_int64(row, 1, pc0);
        ASSERT_EQ(::sqlite3_step(row), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(::sqlite3_column_text(row, 0)), "2026-12-07 09:00:00");
        ::sqlite3_finalize(row);
        // Back to the previous schema, as the program before this one left its files.
        ASSERT_EQ(::sqlite3_exec(db, "DROP TABLE computer_sightings; UPDATE schema_version SET version = 3",
                                 nullptr, nullptr, nullptr), SQLITE_OK);
        ::sqlite3_close(db);
    }
    EXPECT_EQ(HistoryStore(path, HistoryStore::Open::ExistingOnly).computer("/data/cfg", "PC-0.ini")->lastSeen,
              "2026-12-07 09:00:00");
    HistoryStore upgraded(path);
    upgraded.record(later);
    EXPECT_EQ(upgraded.computer("/data/cfg", "PC-1.ini")->lastSeen, "2026-12-09 09:00:00");
}

// A computer whose clock was reset writes keys years old: its lines are as young as the run that
// stored them, and a line of an old run goes whatever its key says.
TEST(HistoryFile, RetentionCountsFromTheRunThatStoredALine)
{
    TempDir dir;
    HistoryStore store(dir.file("h.sqlite"));
    RunRecord old = sampleRun(2, 2, "07.12.2030");  // a clock ahead, in a run long past
    old.run.started = "2024-01-01 09:00:00";
    old.run.ended = "2024-01-01 09:00:05";
    store.record(old);
    const RunRecord reset = sampleRun(2, 2, "01.01.2001");  // a clock reset, in today's run
    store.record(reset, "2024-12-07 00:00:00");
    EXPECT_EQ(store.count("changes"), 5);
    EXPECT_EQ(store.count("runs"), 1);
    SqliteConnection db(dir.file("h.sqlite"), SQLITE_OPEN_READONLY);
    SqliteStatement keys(db, "SELECT count(*) FROM changes WHERE at LIKE '2001-01-01%'");
    keys.step();
    EXPECT_EQ(keys.integer(0), 5);
}

// A version the program never wrote is no old schema to upgrade: the file is refused, untouched.
TEST(HistoryFile, AnUnknownSchemaVersionIsRefusedUntouched)
{
    for (const char* version : {"'2'", "'abc'", "2.5", "0", "-1", "99", "NULL"}) {
        TempDir dir;
        const std::string path = dir.file("h.sqlite");
        { HistoryStore store(path); }
        {
            SqliteConnection db(path, SQLITE_OPEN_READWRITE);
            db.execute(("DROP TABLE schema_version; CREATE TABLE schema_version(version); "
                        "INSERT INTO schema_version VALUES (" + std::string(version) + ")").c_str());
        }
        const std::string before = test::readFile(path);
        try {
            HistoryStore store(path);
            ADD_FAILURE() << version << " was taken";
        } catch (const Error& error) {
            EXPECT_NE(std::string(error.what()).find("файл оставлен как есть"), std::string::npos) << error.what();
        }
        EXPECT_EQ(test::readFile(path), before) << version;
    }
}

// The upgrade to keyed acceptances is one transaction: a disk that fills in its middle leaves the
// file of the older schema as it was, and the next open upgrades it.
TEST(HistoryFile, AnUpgradeThatRunsOutOfDiskLeavesTheOlderSchema)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    {
        HistoryStore store(path);
        store.record(sampleRun(3, 3));
        store.acknowledge({{"/data/cfg", "PC-0.ini", "PC-0", "ADDED Принтер 1", "ADDED Принтер 1", "admin",
                            "2026-12-07 10:00:00", "07.12.2026 08:01:00"}});
        SqliteConnection db(path, SQLITE_OPEN_READWRITE);
        db.execute("DROP TABLE acknowledgements; CREATE TABLE acknowledgements("
                   "id INTEGER PRIMARY KEY, directory TEXT NOT NULL, listed_name TEXT NOT NULL, computer_name TEXT NOT NULL,"
                   "line_key TEXT NOT NULL, text TEXT NOT NULL, who TEXT NOT NULL, at TEXT NOT NULL,"
                   "UNIQUE(directory, listed_name, text));"
                   "INSERT INTO acknowledgements(directory, listed_name, computer_name, line_key, text, who, at) "
                   "VALUES ('/data/cfg', 'PC-0.ini', 'PC-0', 'ADDED', 'ADDED', 'admin', '2026-12-07 10:00:00');"
                   "DELETE FROM schema_version; INSERT INTO schema_version(version) VALUES (2)");
    }
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};  // not one page of the write-ahead log more
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            HistoryStore store(path);
        } catch (const Error&) {
            ::_exit(0);
        }
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the upgrade went through a full disk";
    {
        SqliteConnection db(path, SQLITE_OPEN_READONLY);
        SqliteStatement version(db, "SELECT max(version) FROM schema_version");
        version.step();
        EXPECT_EQ(version.integer(0), 2);
        SqliteStatement keyed(db, "SELECT count(*) FROM pragma_table_info('acknowledgements') WHERE name = 'time_key'");
        keyed.step();
        EXPECT_EQ(keyed.integer(0), 0);
    }
    HistoryStore store(path);
    EXPECT_EQ(store.acknowledgements().size(), 1u);
}

// A child that writes runs of `computers` computers and says each commit on the pipe; limited
// files when fileLimit is set; it opens the file only once a byte came on waitFor, when given.
pid_t startWriter(const std::string& path, int runs, int computers, int pipeOut, rlim_t fileLimit = RLIM_INFINITY,
                  int waitFor = -1)
{
    const pid_t child = ::fork();
    if (child != 0)
        return child;
    char go = 0;
    if (waitFor >= 0 && ::read(waitFor, &go, 1) != 1)
        ::_exit(4);
    if (fileLimit != RLIM_INFINITY) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{fileLimit, fileLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    try {
        HistoryStore store(path);
        for (int i = 0; i < runs; ++i) {
            store.record(sampleRun(computers, 5));
            const char done = 'c';
            (void)::write(pipeOut, &done, 1);
        }
    } catch (const Error& error) {
        std::fprintf(stderr, "%s\n", error.what());
        ::_exit(3);
    }
    ::_exit(0);
}

int statusOf(pid_t child)
{
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// Each run has computers * 5 + 1 lines: the history holds whole runs only.
void expectWholeRuns(const std::string& path, int computers)
{
    HistoryStore store(path);
    const std::int64_t runs = store.count("runs");
    EXPECT_EQ(store.count("changes"), runs * (computers * 5 + 1));
    EXPECT_EQ(store.count("smart_readings"), runs);
}

TEST(HistoryFile, ARunKilledAnywhereLeavesWholeRunsOnly)
{
    std::mt19937 random(std::random_device{}());
    for (int attempt = 0; attempt < 5; ++attempt) {
        TempDir dir;
        const std::string path = dir.file("h.sqlite");
        { HistoryStore store(path); }
        int pipe[2];
        ASSERT_EQ(::pipe(pipe), 0);
        const pid_t writer = startWriter(path, 1000, 200, pipe[1]);
        ::close(pipe[1]);
        const int commits = std::uniform_int_distribution<int>(1, 4)(random);
        char done = 0;
        for (int i = 0; i < commits; ++i)
            ASSERT_EQ(::read(pipe[0], &done, 1), 1);
        ::kill(writer, SIGKILL);  // somewhere in the next run's transaction
        ::close(pipe[0]);
        EXPECT_TRUE(WIFSIGNALED(statusOf(writer)));
        expectWholeRuns(path, 200);
        HistoryStore store(path);
        EXPECT_GE(store.count("runs"), commits);
    }
}

// The two open a file that does not exist yet at the same moment, then write side by side.
TEST(HistoryFile, TwoRunsAtOnceBothLand)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    int pipe[2];
    int go[2];
    ASSERT_EQ(::pipe(pipe), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t first = startWriter(path, 20, 50, pipe[1], RLIM_INFINITY, go[0]);
    const pid_t second = startWriter(path, 20, 50, pipe[1], RLIM_INFINITY, go[0]);
    ::close(pipe[1]);
    ASSERT_EQ(::write(go[1], "gg", 2), 2);
    ::close(go[0]);
    ::close(go[1]);
    EXPECT_EQ(statusOf(first), 0);
    EXPECT_EQ(statusOf(second), 0);
    ::close(pipe[0]);
    HistoryStore store(path);
    EXPECT_EQ(store.count("runs"), 40);
    expectWholeRuns(path, 50);
}

// A disk that fills up in the middle of a run's transaction: the run fails, with a message, and the
// history keeps the runs before it, whole.
TEST(HistoryFile, AFullDiskFailsTheRunAndKeepsTheHistoryBeforeIt)
{
    TempDir dir;
    const std::string path = dir.file("h.sqlite");
    { HistoryStore(path).record(sampleRun(10, 5)); }
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const pid_t writer = startWriter(path, 1, 2000, pipe[1], 256 * 1024);
    ::close(pipe[1]);
    const int status = statusOf(writer);
    ::close(pipe[0]);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);  // the run said it could not be written
    HistoryStore store(path);
    EXPECT_EQ(store.count("runs"), 1);
    expectWholeRuns(path, 10);
}

}  // namespace
}  // namespace corvinax

namespace corvinax {
namespace {

// A small fleet of two directories over two days, asked as the history page and --history ask.
class HistorySearch : public ::testing::Test {
protected:
    HistorySearch()
    {
        RunRecord first;
        first.run = {"2026-12-01 09:00:00", "2026-12-01 09:00:05", "/etc/corvinax.ini", 2, 3, 3, "completed"};
        first.computers = {{"/data/buh", "BUH-07.ini", "BUH-07", "00-0C-29-3A-5B-7C", "Иванова"},
                           {"/data/buh", "BUH-08.ini", "BUH-08", "00-0C-29-3A-5B-7D", "petrov"},
                           {"/data/it", "IT-01.ini", "IT-01", "", "admin"}};
        first.changes = {{0, "01.12.2026 08:00:00", "ADDED Принтер : HP LaserJet 1020", "", 5, false},
                         {1, "01.12.2026 08:00:01", "ADDED Printer : \"HP\" LaserJet", "", 5, false},
                         {2, "01.12.2026 08:00:02", "REMOVED Memory : 4096 MB", "", 10, false},
                         {2, "AUTO", "ADDED Мышь PS/2", "", 11, true}};
        store.record(first);
        RunRecord second = first;
        second.run.started = "2026-12-03 09:00:00";
        second.run.ended = "2026-12-03 09:00:05";
        second.changes = {{0, "03.12.2026 08:00:00", "REMOVED ПРИНТЕР : HP LaserJet 1020", "", 10, false}};
        store.record(second);
    }

    std::vector<std::string> texts(const ChangeQuery& query)
    {
        std::vector<std::string> found;
        store.findChanges(query, [&found](const ChangeHit& hit) {
            found.push_back(hit.text);
            return true;
        });
        if (query.limit == 0) {  // the count is of every hit
            EXPECT_EQ(store.countChanges(query), static_cast<std::int64_t>(found.size()));
        }
        return found;
    }

    TempDir dir;
    HistoryStore store{dir.file("history.sqlite")};
};

TEST_F(HistorySearch, TextDatesDirectoryAndComputerNarrowTheChangesNewestFirst)
{
    const std::vector<std::int64_t> buh07 = store.computersNamed("buh-07", "");
    ASSERT_EQ(buh07.size(), 1u);
    struct Case {
        const char* what;
        ChangeQuery query;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one computer's timeline",
         {.computers = buh07},
         {"REMOVED ПРИНТЕР : HP LaserJet 1020", "ADDED Принтер : HP LaserJet 1020"}},
        {"Cyrillic, letter case aside", {.text = "принтер"},
         {"REMOVED ПРИНТЕР : HP LaserJet 1020", "ADDED Принтер : HP LaserJet 1020"}},
        {"the beginning of a word", {.text = "laser hp"},
         {"REMOVED ПРИНТЕР : HP LaserJet 1020", "ADDED Printer : \"HP\" LaserJet", "ADDED Принтер : HP LaserJet 1020"}},
        {"a quote is a character to find", {.text = "\"HP\""},
         {"REMOVED ПРИНТЕР : HP LaserJet 1020", "ADDED Printer : \"HP\" LaserJet", "ADDED Принтер : HP LaserJet 1020"}},
        {"punctuation alone finds nothing and fails nothing", {.text = ": \""}, {}},
        {"from a day on", {.since = "2026-12-02 00:00:00"}, {"REMOVED ПРИНТЕР : HP LaserJet 1020"}},
        {"before a day; a key that is no time is at its run's time",
         {.directory = "/data/it", .before = "2026-12-02 00:00:00"},
         {"ADDED Мышь PS/2", "REMOVED Memory : 4096 MB"}},
        {"at most", {.limit = 1}, {"REMOVED ПРИНТЕР : HP LaserJet 1020"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(texts(c.query), c.expected);
    }
}

// The page's search: how many there are in all, and the first of them.
TEST_F(HistorySearch, ASearchCountsEveryHitAndListsTheFirst)
{
    const ChangeQuery queries[] = {
        {.text = "hp", .limit = 1},
        {.directory = "/data/buh", .text = "hp", .limit = 1},
        {.directory = "/data/buh", .limit = 1},
    };
    for (const ChangeQuery& query : queries) {
        std::vector<std::string> shown;
        const std::int64_t total = store.searchChanges(query, [&shown](const ChangeHit& hit) { shown.push_back(hit.text); });
        EXPECT_EQ(total, 3);
        EXPECT_EQ(shown, std::vector<std::string>{"REMOVED ПРИНТЕР : HP LaserJet 1020"});
    }
}

TEST_F(HistorySearch, ComputersAreFoundByAnyPartOfNameUserOrMac)
{
    const auto names = [this](const std::string& part) {
        std::string found;
        for (const HistoryComputerRow& row : store.computers(part))
            found += row.computerName + " ";
        return found;
    };
    EXPECT_EQ(names("buh"), "BUH-08 BUH-07 ");
    EXPECT_EQ(names("ИВАН"), "BUH-07 ");
    EXPECT_EQ(names("5b:7d"), "BUH-08 ");  // as a person types a MAC address
    EXPECT_EQ(names("nobody"), "");
    EXPECT_EQ(store.computersNamed("", "00:0c:29:3a:5b:7c"), store.computersNamed("BUH-07.INI", ""));
    EXPECT_TRUE(store.computersNamed("BUH", "").empty());
}

}  // namespace
}  // namespace corvinax
