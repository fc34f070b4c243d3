#pragma once

// A thin owner of a connection to a PostgreSQL server and of its answers. Every failure throws
// Error in the person's words, with the server's own beside them; text goes in and out as stored
// (UTF-8). The connection string is libpq's (keywords or a postgresql:// address); a password in
// it is refused: it would lie in a settings file and in every process list, and libpq has its own
// places for one (~/.pgpass, PGPASSFILE, a service file).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace corvinax {

// Whether the text names a database (a connection string) rather than an SQLite file.
bool isConnectionString(const std::string& location);

// The rows of one statement's answer.
class PostgresResult {
public:
    explicit PostgresResult(pg_result* result);
    int rows() const;
    bool isNull(int row, int column) const;
    std::string text(int row, int column) const;
    std::int64_t integer(int row, int column) const;
    // The rows an INSERT, UPDATE or DELETE touched.
    std::int64_t affected() const;

private:
    std::shared_ptr<pg_result> m_result;
};

class PostgresConnection {
public:
    // Connects, waiting at most connectSeconds. Throws Error when the string holds a password or
    // cannot be read, or when the server cannot be reached or refuses.
    explicit PostgresConnection(const std::string& connectionString, int connectSeconds = 10);
    ~PostgresConnection();
    PostgresConnection(const PostgresConnection&) = delete;
    PostgresConnection& operator=(const PostgresConnection&) = delete;

    // Statements that give no rows, separated by semicolons.
    void execute(const std::string& sql);
    // COPY … FROM STDIN, then its rows in COPY's text format.
    void copyIn(const std::string& sql, const std::string& data);
    // How long an answer is waited for before the server is given up on (kAnswerWithin unless set).
    static constexpr std::chrono::milliseconds kAnswerWithin{300'000};
    void setAnswerWithin(std::chrono::milliseconds wait) { m_answerWithin = wait; }
    // One statement with $1… parameters given as text (nullopt: NULL).
    PostgresResult query(const std::string& sql, const std::vector<std::optional<std::string>>& parameters = {});
    // The database's name, and the role the server knows this connection by, in the core's code page.
    std::string database() const;
    std::string role();
    pg_conn* handle() const { return m_connection; }
    // unreachable: the failure is the link's or the server's going away, not the statement's.
    [[noreturn]] void fail(const std::string& what, bool unreachable = false) const;

private:
    PostgresResult checked(pg_result* answer, const char* what);
    pg_result* awaitAnswer();
    bool awaitSocket(short events, std::chrono::steady_clock::time_point deadline);
    [[noreturn]] void giveUp();

    pg_conn* m_connection = nullptr;
    std::chrono::milliseconds m_answerWithin = kAnswerWithin;
};

// A transaction that is rolled back unless committed.
class PostgresTransaction {
public:
    explicit PostgresTransaction(PostgresConnection& connection);
    ~PostgresTransaction();
    PostgresTransaction(const PostgresTransaction&) = delete;
    PostgresTransaction& operator=(const PostgresTransaction&) = delete;
    void commit();

private:
    PostgresConnection& m_connection;
    bool m_done = false;
};

}  // namespace corvinax
