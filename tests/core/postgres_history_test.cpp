// A team's history on a real PostgreSQL server of the tests' own: making its tables, the rights of
// its two roles, and the databases and connection strings the program must refuse.

#include "history/history_store.h"
#include "history/postgres_connection.h"
#include "history/postgres_schema.h"
#include "platform/error.h"
#include "platform/native_text.h"
#include "support/postgres_server.h"
#include "support/report_text.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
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
    EXPECT_NE(err.find(cp1251ToUtf8("База истории недоступна: ")), std::string::npos) << err;
    ASSERT_TRUE(server.start()) << server.why();
    EXPECT_EQ(program("--history-database '" + db + "' --init-history"), 0) << err;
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

}  // namespace
}  // namespace corvinax
