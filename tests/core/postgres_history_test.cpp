// A team's history on a real PostgreSQL server of the tests' own: making its tables, the rights of
// its two roles, and the databases and connection strings the program must refuse.

#include "app/accept_command.h"
#include "check/acknowledge.h"
#include "history/acceptance_store.h"
#include "history/history_store.h"
#include "history/run_history_store.h"
#include "history/sqlite_connection.h"
#include "history/postgres_connection.h"
#include "history/postgres_history_store.h"
#include "history/postgres_schema.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "support/dbf_files.h"
#include "support/fake_clock.h"
#include "support/postgres_server.h"
#include "support/report_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <csignal>
#include <sys/wait.h>

namespace corvinax {
namespace {

using test::PostgresServer;
using test::readFile;

class PostgresHistory : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.running() || server.start()) << server.why();
    }

    // The program's exit status; what it printed is in out and err (UTF-8).
    int program(const std::string& arguments)
    {
        const std::string command = "cd '" + dir.path() + "' && HOME='" + dir.path() + "' timeout 60 " +
                                     CORVINAX_EXECUTABLE + " " + arguments + " > out.txt 2> err.txt";
        const int status = std::system(command.c_str());
        out = readFile(dir.file("out.txt"));
        err = readFile(dir.file("err.txt"));
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::int64_t number(const std::string& connection, const std::string& sql)
    {
        PostgresConnection db(connection);
        return db.query(sql).integer(0, 0);
    }

    PostgresServer& server = PostgresServer::instance();
    test::TempDir dir;
    std::string out;
    std::string err;
};

TEST_F(PostgresHistory, InitHistoryMakesTheTablesOnceAndTheRolesRightsWork)
{
    const std::string db = server.freshDatabase("team");
    ASSERT_EQ(program("--history-database '" + db + "' --init-history"), 0) << err;
    EXPECT_NE(out.find(cp1251ToUtf8("Таблицы истории созданы в базе team")), std::string::npos) << out;
    EXPECT_EQ(number(db, "SELECT max(version) FROM schema_version"), HistoryStore::kSchemaVersion);

    // A second time (or a second desk at once) finds them and changes nothing.
    ASSERT_EQ(program("--history-database '" + db + "' --init-history"), 0) << err;
    EXPECT_NE(out.find(cp1251ToUtf8("Таблицы истории уже есть")), std::string::npos) << out;
    EXPECT_EQ(number(db, "SELECT count(*) FROM schema_version"), 1);

    // The printed rights, run by the database's owner, give each role what it needs and no more.
    const std::size_t grants = out.find("-- ");
    ASSERT_NE(grants, std::string::npos);
    ASSERT_TRUE(server.sql("team", out.substr(grants))) << server.why();
    PostgresConnection desk(server.connection("team", "corvinax_desk"));
    desk.execute("INSERT INTO acknowledgements(directory, listed_name, computer_name, line_key, text, who, at) "
                 "VALUES ('cfg', 'PC-07.ini', 'PC-07', 'ADDED Printer', 'ADDED Printer : HP', 'ivanov', "
                 "'2026-12-18 10:00:00')");
    EXPECT_EQ(desk.query("SELECT role FROM acknowledgements").text(0, 0), "corvinax_desk");
    EXPECT_THROW(desk.execute("DELETE FROM runs"), Error);
    PostgresConnection run(server.connection("team", "corvinax_run"));
    run.execute("INSERT INTO runs(started, ended, settings_file, directories, reports, violators, outcome) "
                "VALUES ('2026-12-18 09:00:00', '2026-12-18 09:01:00', '/etc/corvinax/corvinax.ini', 1, 1, 0, "
                "'completed')");
    EXPECT_EQ(run.query("SELECT count(*) FROM acknowledgements").integer(0, 0), 1);
    EXPECT_THROW(run.execute("DELETE FROM acknowledgements"), Error);
}

TEST_F(PostgresHistory, ADatabaseThatIsNoHistoryOfThisProgramIsLeftAsItIs)
{
    const struct {
        const char* name;
        const char* before;  // run in a fresh database
        const char* said;
    } cases[] = {
        {"a newer schema", "CREATE TABLE schema_version(version integer); INSERT INTO schema_version VALUES (99)",
         "схема 99 новее известной программе"},
        {"no version", "CREATE TABLE schema_version(version integer)", "версия схемы не записана"},
        {"somebody else's tables", "CREATE TABLE invoices(id integer)", "не база истории программы"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string db = server.freshDatabase("foreign");
        ASSERT_TRUE(server.sql("foreign", c.before)) << server.why();
        EXPECT_EQ(program("--history-database '" + db + "' --init-history"), 3);
        EXPECT_NE(err.find(cp1251ToUtf8(c.said)), std::string::npos) << err;
        EXPECT_EQ(number(db, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), 1);
    }
}

TEST_F(PostgresHistory, APasswordOrAnUnreadableStringIsRefusedBeforeAnyConnection)
{
    const struct {
        const char* connection;
        const char* said;
    } cases[] = {
        {"host=/nowhere dbname=team password=Secret-123", "содержит пароль"},
        {"postgresql://corvinax:Secret-123@db.example/team", "содержит пароль"},
        {"host='/nowhere dbname=team", "не читается"},
    };
    for (const auto& c : cases) {
        try {
            PostgresConnection db(c.connection);
            ADD_FAILURE() << c.connection << " was taken";
        } catch (const Error& error) {
            const std::string what = error.what();
            EXPECT_NE(what.find(c.said), std::string::npos) << what;
            EXPECT_NE(what.find("HistoryDatabase="), std::string::npos) << what;
            EXPECT_EQ(what.find("Secret-123"), std::string::npos) << what;
        }
    }
}

TEST_F(PostgresHistory, AServerThatIsGoneIsSaid)
{
    const std::string db = server.freshDatabase("team");
    ASSERT_TRUE(server.stop()) << server.why();
    EXPECT_EQ(program("--history-database '" + db + "' --init-history"), 3);
    EXPECT_NE(err.find(cp1251ToUtf8("История недоступна: ")), std::string::npos) << err;
    ASSERT_TRUE(server.start()) << server.why();
    EXPECT_EQ(program("--history-database '" + db + "' --init-history"), 0) << err;
}

// A server process that stops answering (stopped, not gone: the link stays up) is given up on.
TEST_F(PostgresHistory, AServerThatStopsAnsweringIsGivenUpOn)
{
    PostgresConnection db(server.freshDatabase("frozen"));
    db.setAnswerWithin(std::chrono::milliseconds(300));
    const int backend = ::PQbackendPID(db.handle());
    ASSERT_GT(backend, 0);
    ASSERT_EQ(::kill(backend, SIGSTOP), 0);
    try {
        db.query("SELECT 1");
        ADD_FAILURE() << "an answer from a stopped server";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("История недоступна: сервер не ответил"), std::string::npos)
            << cp1251ToUtf8(error.what());
    }
    ::kill(backend, SIGCONT);
    // The connection given up on says so again, never waits.
    EXPECT_THROW(db.query("SELECT 1"), Error);
}

// The text index finds Cyrillic words letter case aside, as the history file's does.
TEST_F(PostgresHistory, TheTextIndexFoldsCyrillicCase)
{
    PostgresConnection db(server.freshDatabase("words"));
    ASSERT_TRUE(createPostgresHistory(db));
    const PostgresResult found = db.query("SELECT to_tsvector('simple', $1) @@ to_tsquery('simple', $2)",
                                          {cp1251ToUtf8("ADDED Принтер : Бухгалтерия"), cp1251ToUtf8("ПРИНТЕР")});
    EXPECT_EQ(found.text(0, 0), "t");
}

// Two runs of three computers, the same rows in either store; the same name in two directories.
constexpr const char* kTwoRuns = R"sql(
INSERT INTO runs(started, ended, settings_file, directories, reports, violators, outcome) VALUES
    ('2026-12-01 09:00:00', '2026-12-01 09:01:00', 's.ini', 2, 3, 1, 'completed'),
    ('2026-12-02 09:00:00', '2026-12-02 09:01:00', 's.ini', 2, 3, 2, 'completed');
INSERT INTO computers(directory, listed_name, computer_name, mac, "user", first_seen, last_seen, report_print,
                      seen_print) VALUES
    ('/srv/cfg', 'PC-07.ini', 'PC-07', '00-0C-29-00-00-07', 'ivanov', '2026-12-01 09:00:00', '2026-12-02 09:00:00', 1, 1),
    ('/srv/branch', 'PC-07.ini', 'PC-07', '00-0C-29-00-00-08', 'petrov', '2026-12-01 09:00:00', '2026-12-02 09:00:00', 2, 2),
    ('/srv/cfg', 'BUH-01.ini', 'BUH-01', '00-0C-29-00-00-09', 'sidorova', '2026-12-01 09:00:00', '2026-12-01 09:00:00', 3, 3);
INSERT INTO changes(run_id, computer_id, at, time_key, text, mark, picture, dropped, standing) VALUES
    (1, 1, '2026-12-01 08:00:00', NULL, 'ADDED Modem', '', 1, 0, ''),
    (2, 1, '2026-12-02 08:00:00', NULL, 'ADDED Printer : Принтер Бухгалтерии', '', 1, 0, ''),
    (2, 1, '2026-12-02 08:05:00', NULL, 'ADDED Scanner', '', 1, 0, ''),
    (2, 1, '2026-12-02 08:06:00', NULL, 'ADDED Printer : kept out by the filter table', '', 1, 1, ''),
    (2, 1, '2026-12-02 08:07:00', NULL, 'ADDED Printer : planned work', '', 1, 0, 'expected'),
    (2, 2, '2026-12-02 09:00:00', '31.11.2026 25:00:00', 'ADDED Hub', '', 1, 0, ''),
    (1, 3, '2026-12-01 08:00:00', NULL, 'ADDED Disk', '', 1, 0, '');
)sql";

class BothStores : public PostgresHistory {
protected:
    // The history file, and a database of the tests' server, each holding the two runs.
    std::vector<std::string> stores()
    {
        const std::string file = dir.file("history.sqlite");
        HistoryStore{file};
        SqliteConnection(file, SQLITE_OPEN_READWRITE).execute(cp1251ToUtf8(kTwoRuns).c_str());
        const std::string database = server.freshDatabase("team");
        PostgresConnection db(database);
        createPostgresHistory(db);
        db.execute(cp1251ToUtf8(kTwoRuns));
        return {file, database};
    }

    std::string accept(const std::string& store, const AcceptRequest& request)
    {
        std::ostringstream printed;
        std::ostringstream said;
        const int status = acceptFromCommandLine(store, request, clock, printed, said);
        return std::to_string(status) + "|" + utf8ToCp1251(printed.str()) + "|" + (said.str().empty() ? "" : "said");
    }

    test::FakeClock clock;
};

TEST_F(BothStores, AcceptAndTakeBackAlike)
{
    clock.set({2026, 12, 2, 10, 0, 0});
    const struct {
        AcceptRequest request;
        std::string expected;
    } steps[] = {
        {{.computer = "pc-07"}, "64||said"},
        {{.computer = "buh-01.ini", .grep = "disk"}, "0|BUH-01\t01.12.2026 08:00:00\tADDED Disk\n|"},
        {{.computer = "PC-07", .directory = "/srv/cfg", .grep = "ПРИНТЕР", .comment = "заявка 42"},
         "0|PC-07\t02.12.2026 08:00:00\tADDED Printer : Принтер Бухгалтерии\n|"},
        {{.computer = "PC-07", .directory = "/srv/cfg"}, "0|PC-07\t02.12.2026 08:05:00\tADDED Scanner\n|"},
        {{.computer = "PC-07", .directory = "/srv/cfg"}, "1||said"},
        // A key that is no time is kept as the report had it.
        {{.computer = "PC-07", .directory = "/srv/branch/"}, "0|PC-07\t31.11.2026 25:00:00\tADDED Hub\n|"},
    };
    std::vector<std::vector<Acknowledgement>> kept;
    for (const std::string& store : stores()) {
        SCOPED_TRACE(store);
        for (const auto& step : steps)
            EXPECT_EQ(accept(store, step.request), step.expected) << step.request.computer << " " << step.request.grep;
        const std::unique_ptr<AcceptanceStore> opened = openAcceptanceStore(store);
        kept.push_back(opened->acknowledgements());
        ASSERT_EQ(kept.back().size(), 4u);
        EXPECT_EQ(kept.back()[1].comment, "заявка 42");
        EXPECT_EQ(kept.back()[1].who, localUserName());
        EXPECT_EQ(kept.back()[1].at, "2026-12-02 10:00:00");
        // Taken back, the scanner may be accepted again; the rest stay.
        EXPECT_EQ(opened->withdraw({kept.back()[2]}), 1u);
        EXPECT_EQ(opened->acknowledgements().size(), 3u);
        EXPECT_EQ(accept(store, {.computer = "PC-07", .directory = "/srv/cfg"}),
                  "0|PC-07\t02.12.2026 08:05:00\tADDED Scanner\n|");
    }
    ASSERT_EQ(kept.size(), 2u);
    for (std::size_t i = 0; i < kept[0].size(); ++i) {
        const auto fields = [](const Acknowledgement& a) {
            return a.directory + "|" + a.listedName + "|" + a.computerName + "|" + a.lineKey + "|" + a.text + "|" +
                   a.timeKey + "|" + a.comment;
        };
        EXPECT_EQ(fields(kept[0][i]), fields(kept[1][i]));
    }
}

TEST_F(BothStores, AnUnreachableOrEmptyDatabaseIsSaid)
{
    server.freshDatabase("empty");
    EXPECT_EQ(accept(server.connection("empty"), {.computer = "PC-07"}), "3||said");
    EXPECT_EQ(accept(server.connection("nosuchdatabase"), {.computer = "PC-07"}), "3||said");
    EXPECT_EQ(accept("host=" + dir.file("nowhere") + " dbname=team", {.computer = "PC-07"}), "3||said");
}

// Two warehouse runs of the program itself leave a history file with every kind of row.
class HistoryCopy : public PostgresHistory {
protected:
    void SetUp() override
    {
        PostgresHistory::SetUp();
        std::filesystem::create_directory(dir.file("cfg"));
        test::createWarehouseTable(dir.file("other.dbf"), {});
        settingsFor("history.sqlite", "s.ini");
        settingsFor("back.sqlite", "back.ini");
        report("PC-07", "01.12.2026 08:00:00=ADDED Printer : Принтер Бухгалтерии\r\n");
        report("BUH-01", "01.12.2026 08:10:00=Disk 0 SMART <5> : 8\r\n");
        ASSERT_EQ(program("--settings s.ini /S"), 0) << err;
        report("PC-07", "01.12.2026 08:00:00=ADDED Printer : Принтер Бухгалтерии\r\n02.12.2026 08:00:00=ADDED Scanner\r\n");
        report("BUH-01", "01.12.2026 08:10:00=Disk 0 SMART <5> : 8\r\n02.12.2026 08:10:00=Disk 0 SMART <5> : 12\r\n");
        ASSERT_EQ(program("--settings s.ini /S"), 0) << err;
        ASSERT_EQ(program("--settings s.ini --accept --computer PC-07 --grep scanner --comment 'seen'"), 0) << err;
    }

    void settingsFor(const std::string& history, const std::string& settings)
    {
        test::writeFile(dir.file(settings), "[Config]\r\nLOG_FileName=" + dir.file("check.log") + "\r\nWorkTable=" +
                                                dir.file("other.dbf") + "\r\nHistoryFile=" + dir.file(history) +
                                                "\r\n[CheckDirs]\r\nPath_0=" + dir.file("cfg") + "\r\nCount_0=2\r\n");
    }

    void report(const std::string& computer, const std::string& lines)
    {
        test::writeFile(dir.file("cfg/" + computer + ".ini"), "[Info]\r\nComputer_Name=" + computer +
                                                                 "\r\nMAC_Addr=00-0C-29-00-00-07\r\n[Config_changes]\r\n" +
                                                                 lines);
    }

    // Each table's "copied/already there", in the order printed.
    std::string counts() const
    {
        std::string shown;
        std::istringstream lines(out);
        for (std::string table, copied, there; lines >> table >> copied >> there;)
            shown += table + "=" + copied + "/" + there + " ";
        return shown;
    }

    // What --history answers of a settings file's history, all of it and by a word.
    std::string answers(const std::string& settings)
    {
        std::string all;
        EXPECT_EQ(program("--settings " + settings + " --history"), 0) << err;
        all += out;
        EXPECT_EQ(program("--settings " + settings + " --history --grep " + cp1251ToUtf8("принтер")), 0) << err;
        all += "--\n" + out;
        EXPECT_EQ(program("--settings " + settings + " --history --computer buh-01 --json"), 0) << err;
        return all + "--\n" + out;
    }
};

TEST_F(HistoryCopy, ThereAndBackWithEqualCountsAndAnswers)
{
    const std::string db = server.freshDatabase("team");
    const std::string copy = "--history-copy " + dir.file("history.sqlite") + " '" + db + "'";
    ASSERT_EQ(program(copy), 0) << err;
    EXPECT_EQ(counts(), "runs=2/0 computers=2/0 computer_sightings=2/0 changes=4/0 smart_readings=2/0 "
                        "acknowledgements=1/0 expected_entries=0/0 notes=1/0 ");
    // Again: nothing new, nothing written.
    ASSERT_EQ(program(copy), 0) << err;
    EXPECT_EQ(counts(), "runs=0/2 computers=0/2 computer_sightings=0/2 changes=0/4 smart_readings=0/2 "
                        "acknowledgements=0/1 expected_entries=0/0 notes=0/1 ");

    ASSERT_EQ(program("--history-copy '" + db + "' " + dir.file("back.sqlite")), 0) << err;
    EXPECT_EQ(counts(), "runs=2/0 computers=2/0 computer_sightings=2/0 changes=4/0 smart_readings=2/0 "
                        "acknowledgements=1/0 expected_entries=0/0 notes=1/0 ");
    const std::string before = answers("s.ini");
    EXPECT_NE(before.find(cp1251ToUtf8("Принтер Бухгалтерии")), std::string::npos) << before;
    EXPECT_EQ(answers("back.ini"), before);

    // The database numbers its next rows after the copied ones.
    PostgresConnection team(db);
    team.execute("INSERT INTO runs(started, ended, settings_file, directories, reports, violators, outcome) "
                 "VALUES ('2026-12-03 09:00:00', '', 's.ini', 1, 2, 0, 'completed')");
    EXPECT_EQ(team.query("SELECT max(id) FROM runs").integer(0, 0), 3);
}

TEST_F(HistoryCopy, AnotherHistoryIsRefusedAndNothingWritten)
{
    const std::string db = server.freshDatabase("team");
    ASSERT_EQ(program("--history-copy " + dir.file("history.sqlite") + " '" + db + "'"), 0) << err;
    // Another desk's history, even one whose first run ended in the same second as this one's.
    settingsFor("other.sqlite", "other.ini");
    report("PC-07", "05.12.2026 08:00:00=ADDED Modem\r\n");
    ASSERT_EQ(program("--settings other.ini /S"), 0) << err;
    EXPECT_EQ(program("--history-copy " + dir.file("other.sqlite") + " '" + db + "'"), 3);
    EXPECT_NE(err.find(cp1251ToUtf8("там другая история")), std::string::npos) << err;
    EXPECT_EQ(number(db, "SELECT count(*) FROM runs"), 2);
    EXPECT_EQ(number(db, "SELECT count(*) FROM changes"), 4);

    // A database that knows the same report under another number: the copy's lines would name
    // another computer.
    const std::string numbered = server.freshDatabase("numbered");
    ASSERT_EQ(program("--history-database '" + numbered + "' --init-history"), 0) << err;
    ASSERT_TRUE(server.sql("numbered", "INSERT INTO computers(id, directory, listed_name, computer_name, mac, \"user\", "
                                       "first_seen, last_seen, report_print, seen_print) OVERRIDING SYSTEM VALUE VALUES "
                                       "(100, '" + dir.file("cfg") + "', 'PC-07.ini', 'PC-07', '', '', '', '', 0, 0), "
                                       "(101, '" + dir.file("cfg") + "', 'BUH-01.ini', 'BUH-01', '', '', '', '', 0, 0)"))
        << server.why();
    EXPECT_EQ(program("--history-copy " + dir.file("history.sqlite") + " '" + numbered + "'"), 3);
    EXPECT_NE(err.find(cp1251ToUtf8("там другая история")), std::string::npos) << err;
    EXPECT_EQ(number(numbered, "SELECT count(*) FROM runs"), 0);
    EXPECT_EQ(number(numbered, "SELECT count(*) FROM computers"), 2);

    // A source that is not there, or no history, is said; the receiving side stays as it was.
    EXPECT_EQ(program("--history-copy " + dir.file("none.sqlite") + " '" + db + "'"), 3);
    EXPECT_FALSE(std::filesystem::exists(dir.file("none.sqlite")));
    EXPECT_EQ(program("--history-copy '" + server.connection("nosuchdatabase") + "' " + dir.file("x.sqlite")), 3);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.sqlite")));
}

// The server's scheduled runs and the administrators' desks on one database.
class TeamHistory : public HistoryCopy {
protected:
    void SetUp() override
    {
        PostgresHistory::SetUp();
        db = server.freshDatabase("team");
        ASSERT_EQ(program("--history-database '" + db + "' --init-history"), 0) << err;
        std::filesystem::create_directory(dir.file("cfg"));
        test::createWarehouseTable(dir.file("other.dbf"), {});
        settingsFor("unused.sqlite", "server.ini");
    }

    int serverRun() { return program("--settings server.ini --history-database '" + db + "' --json findings.json /S"); }

    std::vector<std::string> tableRows() const { return test::readWithDbfread(dir.file("other.dbf")).rows; }

    std::string db;
};

// The runs and the desks as the roles the printed rights make, not as the database's owner.
TEST_F(TeamHistory, TheRolesRightsAreEnoughForARunAndADesk)
{
    ASSERT_EQ(program("--history-database '" + db + "' --init-history"), 0) << err;
    ASSERT_TRUE(server.sql("team", out.substr(out.find("-- ")))) << server.why();
    const std::string asRun = server.connection("team", "corvinax_run");
    const std::string asDesk = server.connection("team", "corvinax_desk");
    const auto run = [&] {
        return program("--settings server.ini --history-database '" + asRun + "' --json findings.json /S");
    };
    report("PC-07", "01.12.2026 08:00:00=ADDED Printer\r\n01.12.2026 08:10:00=Disk 0 SMART <5> : 8\r\n");
    ASSERT_EQ(run(), 0) << err;
    report("PC-07", "01.12.2026 08:00:00=ADDED Printer\r\n01.12.2026 08:10:00=Disk 0 SMART <5> : 8\r\n"
                    "01.12.2026 08:20:00=Disk 0 SMART <5> : 9\r\n");
    ASSERT_EQ(run(), 0) << err;
    ASSERT_EQ(program("--accept --computer PC-07 --grep smart --history-database '" + asDesk + "'"), 0) << err;
    ASSERT_EQ(run(), 0) << err;
    EXPECT_EQ(number(db, "SELECT count(*) FROM runs WHERE role = 'corvinax_run'"), 3);
    EXPECT_EQ(number(db, "SELECT count(*) FROM acknowledgements WHERE role = 'corvinax_desk'"), 2);
}

TEST_F(TeamHistory, AnAcceptanceAtADeskKeepsTheLineOutOfTheServersNextRun)
{
    report("PC-07", "01.12.2026 08:00:00=ADDED Printer : Принтер Бухгалтерии\r\n");
    ASSERT_EQ(serverRun(), 0) << err;
    ASSERT_EQ(tableRows().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.file("unused.sqlite")));

    // A desk accepts the printer in the team's database.
    ASSERT_EQ(program("--accept --computer pc-07 --grep " + cp1251ToUtf8("принтер") + " --history-database '" + db +
                      "'"),
              0)
        << err;

    // The day's next batch shows the printer again beside a scanner.
    report("PC-07", "01.12.2026 08:00:00=ADDED Printer : Принтер Бухгалтерии\r\n01.12.2026 08:30:00=ADDED Scanner\r\n");
    ASSERT_EQ(serverRun(), 0) << err;
    const std::vector<std::string> rows = tableRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_NE(rows[1].find("ADDED Scanner"), std::string::npos) << rows[1];
    const std::string json = readFile(dir.file("findings.json"));
    EXPECT_NE(json.find("ADDED Scanner"), std::string::npos) << json;
    EXPECT_EQ(json.find("Printer"), std::string::npos) << json;

    PostgresConnection team(db);
    EXPECT_EQ(team.query("SELECT count(*) FROM runs").integer(0, 0), 2);
    EXPECT_EQ(team.query("SELECT string_agg(standing || ':' || text, '|' ORDER BY id) FROM changes WHERE run_id = 2")
                  .text(0, 0),
              cp1251ToUtf8("acknowledged:ADDED Printer : Принтер Бухгалтерии|:ADDED Scanner"));
    EXPECT_EQ(team.query("SELECT who || '/' || role FROM acknowledgements").text(0, 0),
              cp1251ToUtf8(localUserName()) + "/corvinax_admin");
}

// Everything but the history is written; the history's absence is said and ends the run with 3.
TEST_F(TeamHistory, ARunWithoutItsDatabaseWritesEverythingElse)
{
    report("PC-07", "01.12.2026 08:00:00=ADDED Printer\r\n");
    ASSERT_TRUE(server.stop()) << server.why();
    EXPECT_EQ(serverRun(), 3);
    EXPECT_NE(err.find(cp1251ToUtf8("История недоступна: ")), std::string::npos) << err;
    EXPECT_EQ(tableRows().size(), 1u);
    EXPECT_NE(readFile(dir.file("findings.json")).find("ADDED Printer"), std::string::npos);
    EXPECT_NE(readFile(dir.file("check.log")).find("История недоступна: "), std::string::npos);
    EXPECT_NE(readFile(dir.file("server.ini")).find("PC-07.ini=01.12.2026 08:00:00"), std::string::npos);
    ASSERT_TRUE(server.start()) << server.why();
}

// A connection lost between what the run asked first and its write leaves the database as it was.
TEST_F(TeamHistory, ADatabaseLostBeforeTheWriteKeepsNothingOfTheRun)
{
    PostgresHistoryStore store(db);
    EXPECT_FALSE(store.knownComputers().anyRun);
    RunRecord record;
    record.run = {"2026-12-18 09:00:00", "2026-12-18 09:01:00", "s.ini", 1, 1, 1, "completed"};
    record.computers.push_back({"/srv/cfg", "PC-07.ini", "PC-07", "00-0C-29-00-00-07", "ivanov"});
    record.changes.push_back({0, "18.12.2026 08:00:00", "ADDED Printer", "", 1, false});
    ASSERT_TRUE(server.stop()) << server.why();
    ASSERT_TRUE(server.start()) << server.why();
    try {
        RunProgress progress;
        store.beginRun(record.run, RunHistoryStore::Wait::AsLongAsBusyTimeout);
        store.endRun(record, progress, {});
        ADD_FAILURE() << "written through a connection the server closed";
    } catch (const Error& error) {
        EXPECT_NE(std::string(error.what()).find("История недоступна: "), std::string::npos) << cp1251ToUtf8(error.what());
    }
    EXPECT_EQ(number(db, "SELECT count(*) FROM runs"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM computers"), 0);
}

namespace {

RunRecord firstRun()
{
    RunRecord record;
    record.run = {"2026-12-01 09:00:00", "2026-12-01 09:01:00", "s.ini", 1, 2, 2, "completed"};
    record.computers = {{"/srv/cfg", "PC-07.ini", "PC-07", "00-0C-29-00-00-07", "ivanov"},
                        {"/srv/cfg", "BUH-01.ini", "BUH-01", "00-0C-29-00-00-09", "Сидорова"}};
    record.changes = {{0, "01.12.2026 08:00:00", "ADDED Printer : Принтер", "", 1, false},
                      {1, "01.12.2026 08:10:00", "Disk 0 SMART <5> : 8", "", 1, false},
                      {0, "bad key", "ADDED Modem", "MARK", 1, false},
                      {0, "01.12.2026 08:20:00", "ADDED Printer : kept out", "", 1, true},
                      {1, "01.12.2026 08:30:00", "ADDED Scanner\twith a tab\\", "", 1, false},
                      {0, "01.12.2026 08:40:00", "ADDED Hub", "", 1, false}};
    record.readings = {{1, "Disk 0", 5, 8}};
    record.standings = {{5, "expected", "E1"}};
    record.notes = {{"digest", "2026-12-01"}};
    record.toldEntries = {"E2"};
    return record;
}

// PC-07 as it was (only sighted), BUH-01 with a new card and a grown reading.
RunRecord secondRun(RunHistoryStore& store)
{
    const KnownComputers known = store.knownComputers();
    RunRecord record;
    record.run = {"2026-12-02 09:00:00", "2026-12-02 09:01:00", "s.ini", 1, 2, 1, "completed"};
    record.knownIds = {known.byReport.find(reportPrint("/srv/cfg", "PC-07.ini"))->id, 0};
    record.computers = {{"/srv/cfg", "BUH-01.ini", "BUH-01", "00-0C-29-00-00-10", "Сидорова"}};
    record.changes = {{1, "02.12.2026 08:10:00", "Disk 0 SMART <5> : 12", "", 1, false}};
    record.readings = {{0, "Disk 0", 5, 12}};
    return record;
}

void write(RunHistoryStore& store, const RunRecord& record, const std::string& forgetBefore = {})
{
    RunProgress progress;
    store.beginRun(record.run, RunHistoryStore::Wait::AsLongAsBusyTimeout);
    store.writeRunPart(record, progress);
    store.endRun(record, progress, forgetBefore);
}

// What a run is told by the history, as one text.
std::string told(RunHistoryStore& store)
{
    std::string said;
    const KnownComputers known = store.knownComputers();
    said += "known " + std::to_string(known.byReport.size()) + (known.anyRun ? " after runs\n" : "\n");
    const std::optional<HistoryComputerRow> pc = store.computer("/srv/cfg", "PC-07.ini");
    const std::optional<HistoryComputerRow> buh = store.computer("/srv/cfg", "BUH-01.ini");
    said += "PC-07 " + (pc ? pc->firstSeen + " " + pc->lastSeen : "-") + "\n";
    said += "BUH-01 " + (buh ? buh->mac + " " + buh->user + " " + buh->lastSeen : "-") + "\n";
    if (buh) {
        const std::optional<StoredReading> reading = store.lastReading(buh->id, "Disk 0", 5);
        said += "reading " + (reading ? std::to_string(reading->value) + " " + reading->at : "-") + "\n";
    }
    // Lists in no promised order are compared sorted.
    std::vector<std::string> lines;
    for (const RecentChange& change : store.recentChanges("2026-01-01 00:00:00"))
        lines.push_back("recent " + change.at + " " + change.text + "\n");
    for (const RecentChange& change : store.rolloutWitnesses("2026-01-01 00:00:00", "Signature"))
        lines.push_back("witness " + change.at + " " + change.text + "\n");
    for (const auto& [entry, state] : store.expectedEntries())
        lines.push_back("entry " + entry + " " + std::to_string(state.matched) + " " + state.told + "\n");
    std::sort(lines.begin(), lines.end());
    for (const std::string& line : lines)
        said += line;
    said += "note " + store.note("digest").value_or("-") + "\n";
    const IdentityFacts facts = store.identityFacts("/srv/other", "NEW.ini", "00-0C-29-00-00-10");
    said += "card " + facts.macName.value_or("-") + " " + std::to_string(facts.macReports.size()) + "\n";
    return said;
}

}  // namespace

// The run's side of the two stores: the same records give the same answers.
TEST_F(BothStores, RunsAreRememberedAlike)
{
    std::vector<std::string> answers;
    const std::string file = dir.file("runs.sqlite");
    for (const std::string& location : {file, server.freshDatabase("runs")}) {
        SCOPED_TRACE(location);
        if (location != file) {
            PostgresConnection db(location);
            createPostgresHistory(db);
        }
        const std::unique_ptr<RunHistoryStore> store = openRunHistoryStore(location);
        write(*store, firstRun());
        write(*store, secondRun(*store));
        answers.push_back(told(*store));
        // Kept for 1 day: the first run's lines go, its computers stay.
        RunRecord third;
        third.run = {"2026-12-03 09:00:00", "2026-12-03 09:01:00", "s.ini", 1, 0, 0, "completed"};
        write(*store, third, "2026-12-02 00:00:00");
        answers.push_back(told(*store));
    }
    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0], "known 2 after runs\n"
                          "PC-07 2026-12-01 09:00:00 2026-12-02 09:00:00\n"
                          "BUH-01 00-0C-29-00-00-10 Сидорова 2026-12-02 09:00:00\n"
                          "reading 12 2026-12-02 08:10:00\n"
                          "entry E1 1 \n"
                          "entry E2 0 2026-12-01 09:01:00\n"
                          "recent 2026-12-01 08:00:00 ADDED Printer : Принтер\n"
                          "recent 2026-12-01 08:10:00 Disk 0 SMART <5> : 8\n"
                          "recent 2026-12-01 08:30:00 ADDED Scanner\twith a tab\\\n"
                          "recent 2026-12-01 09:00:00 ADDED Modem\n"
                          "recent 2026-12-02 08:10:00 Disk 0 SMART <5> : 12\n"
                          "witness 2026-12-02 08:10:00 Disk 0 SMART <5> : 12\n"
                          "note 2026-12-01\n"
                          "card BUH-01 1\n");
    EXPECT_EQ(answers[2], answers[0]);
    EXPECT_EQ(answers[3], answers[1]);
    EXPECT_EQ(answers[1].find("recent 2026-12-01"), std::string::npos) << answers[1];
}

// A report's NUL byte, which no text on the server can hold, never fails the run's write.
TEST_F(TeamHistory, ALineWithANulByteIsKept)
{
    PostgresHistoryStore store(db);
    RunRecord record = firstRun();
    record.computers[0].user = std::string("iva\0nov", 7);
    record.changes[0].text = std::string("ADDED \0Printer", 14);
    write(store, record);
    EXPECT_EQ(number(db, "SELECT count(*) FROM changes WHERE text = 'ADDED \xEF\xBF\xBD" "Printer'"), 1);
    EXPECT_EQ(number(db, "SELECT count(*) FROM computers WHERE \"user\" = 'iva\xEF\xBF\xBD" "nov'"), 1);
}

// A run killed while it writes leaves the database as it was.
TEST_F(TeamHistory, AKilledRunLeavesNothingHalfWritten)
{
    RunRecord big = firstRun();
    for (int i = 0; i < 200'000; ++i)
        big.changes.push_back({0, "01.12.2026 08:00:00", "ADDED Printer " + std::to_string(i), "", 1, false});
    const pid_t child = ::fork();
    if (child == 0) {
        try {
            PostgresHistoryStore store(db);
            write(store, big);
        } catch (...) {
        }
        ::_exit(0);
    }
    ASSERT_GT(child, 0);
    // Killed once its transaction has written something, before it commits.
    bool writing = false;
    while (!writing && ::waitpid(child, nullptr, WNOHANG) == 0)
        writing = number(db, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'corvinax' AND "
                             "backend_xid IS NOT NULL") > 0;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(writing) << "the run ended before it could be killed";
    // The server ends the killed run's session once it sees the connection gone.
    while (number(db, "SELECT count(*) FROM pg_stat_activity WHERE application_name = 'corvinax' AND "
                      "backend_xid IS NOT NULL") > 0) {
    }
    EXPECT_EQ(number(db, "SELECT count(*) FROM runs"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM changes"), 0);
    EXPECT_EQ(number(db, "SELECT count(*) FROM computers"), 0);
}

// Two machines' runs over the same computers at once: both land, whole.
TEST_F(TeamHistory, TwoMachinesAtOnceBothLand)
{
    {
        PostgresHistoryStore store(db);
        write(store, firstRun());
    }
    std::vector<pid_t> children;
    for (int machine = 0; machine < 2; ++machine) {
        const pid_t child = ::fork();
        if (child == 0) {
            int status = 1;
            try {
                PostgresHistoryStore store(db);
                for (int run = 0; run < 20; ++run)
                    write(store, secondRun(store));
                status = 0;
            } catch (...) {
            }
            ::_exit(status);
        }
        children.push_back(child);
    }
    for (const pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(number(db, "SELECT count(*) FROM runs"), 41);
    EXPECT_EQ(number(db, "SELECT count(*) FROM changes"), 6 + 40);
    EXPECT_EQ(number(db, "SELECT count(*) FROM computers"), 2);
    EXPECT_EQ(number(db, "SELECT matched FROM expected_entries WHERE entry = 'E1'"), 1);
}

}  // namespace
}  // namespace corvinax
