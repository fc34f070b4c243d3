#pragma once

// A thin owner of an SQLite connection and its statements. Every failure throws Error naming the
// file and SQLite's own words; text goes in and out as it is stored (UTF-8).

#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace corvinax {

class SqliteConnection {
public:
    // flags as sqlite3_open_v2 takes them.
    SqliteConnection(const std::string& path, int flags);
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    sqlite3* handle() const { return m_db; }
    const std::string& path() const { return m_path; }
    // Runs statements that give no rows.
    void execute(const char* sql);
    [[noreturn]] void fail(int code) const;
    std::int64_t lastInsertedRow() const;

private:
    sqlite3* m_db = nullptr;
    std::string m_path;
};

class SqliteStatement {
public:
    SqliteStatement(SqliteConnection& connection, const char* sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Parameters count from 1, as SQLite counts them.
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bindNull(int index);
    // A named parameter (":name"); one the statement does not hold is no error.
    SqliteStatement& bind(const char* name, std::string_view text);
    // true while there is a row to read; false when the statement is done.
    bool step();
    // Steps a statement that gives no row, then resets it for the next use.
    void run();
    void reset();

    std::int64_t integer(int column) const;
    std::string text(int column) const;
    bool isNull(int column) const;

private:
    SqliteConnection& m_connection;
    sqlite3_stmt* m_statement = nullptr;
};

// A transaction that is rolled back unless committed.
class SqliteTransaction {
public:
    // Immediate: takes the write lock at once, waiting as the connection's busy timeout allows.
    explicit SqliteTransaction(SqliteConnection& connection);
    // Takes over a transaction begun on the connection.
    struct AlreadyBegun {};
    SqliteTransaction(SqliteConnection& connection, AlreadyBegun) : m_connection(connection) {}
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void commit();

private:
    SqliteConnection& m_connection;
    bool m_done = false;
};

}  // namespace corvinax
