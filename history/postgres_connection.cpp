#include "history/postgres_connection.h"

#include "platform/error.h"
#include "platform/native_text.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace corvinax {

namespace {

constexpr const char* kSettingNames = "HistoryDatabase=, --history-database";

std::string firstLine(const char* text)
{
    std::string line = text ? text : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == ' '))
        line.pop_back();
    const std::size_t end = line.find('\n');
    return end == std::string::npos ? line : line.substr(0, end);
}

// The string as libpq reads it, refused when it cannot be read or holds a password.
void refuseUnreadableOrPassword(const std::string& connectionString)
{
    char* problem = nullptr;
    PQconninfoOption* options = ::PQconninfoParse(connectionString.c_str(), &problem);
    if (!options) {
        const std::string why = firstLine(problem);
        ::PQfreemem(problem);
        throw Error("Строка подключения к истории (" + std::string(kSettingNames) + ") не читается: " +
                    utf8ToCp1251(why));
    }
    bool password = false;
    for (const PQconninfoOption* option = options; option->keyword; ++option)
        password |= std::string(option->keyword) == "password" && option->val && *option->val;
    ::PQconninfoFree(options);
    if (password)
        throw Error("Строка подключения к истории (" + std::string(kSettingNames) +
                    ") содержит пароль: он задаётся в ~/.pgpass, PGPASSFILE или файле служб, не в настройках");
}

}  // namespace

// libpq's two forms: an address, or keyword=value pairs. A path never begins with a bare keyword
// and "=", so a file whose name holds "=" stays a file.
bool isConnectionString(const std::string& location)
{
    if (location.starts_with("postgresql://") || location.starts_with("postgres://"))
        return true;
    std::size_t i = location.find_first_not_of(" \t");
    const std::size_t keyword = i;
    while (i < location.size() && ((location[i] >= 'a' && location[i] <= 'z') || location[i] == '_'))
        ++i;
    if (i == keyword || i == std::string::npos)
        return false;
    i = location.find_first_not_of(" \t", i);
    return i != std::string::npos && location[i] == '=';
}

PostgresResult::PostgresResult(pg_result* result) : m_result(result, ::PQclear) {}

int PostgresResult::rows() const
{
    return ::PQntuples(m_result.get());
}

bool PostgresResult::isNull(int row, int column) const
{
    return ::PQgetisnull(m_result.get(), row, column) != 0;
}

std::string PostgresResult::text(int row, int column) const
{
    return std::string(::PQgetvalue(m_result.get(), row, column),
                       static_cast<std::size_t>(::PQgetlength(m_result.get(), row, column)));
}

std::int64_t PostgresResult::integer(int row, int column) const
{
    return std::stoll(text(row, column));
}

std::int64_t PostgresResult::affected() const
{
    const char* count = ::PQcmdTuples(m_result.get());
    return count && *count ? std::stoll(count) : 0;
}

PostgresConnection::PostgresConnection(const std::string& connectionString, int connectSeconds)
{
    refuseUnreadableOrPassword(connectionString);
    // Defaults before the string, which may set its own; the text's encoding after it, always UTF-8.
    // A server that never answers must not hold a run: a bound on connecting, and keepalives that
    // tell a link gone dead.
    const std::string timeout = std::to_string(connectSeconds);
    const char* keywords[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                              "keepalives_count", "tcp_user_timeout", "dbname", "client_encoding", nullptr};
    const char* values[] = {timeout.c_str(), "corvinax", "30", "10", "3", "60000", connectionString.c_str(), "UTF8",
                            nullptr};
    m_connection = ::PQconnectdbParams(keywords, values, 1);
    if (!m_connection)
        throw Error("История недоступна: нет памяти для подключения");
    if (::PQstatus(m_connection) != CONNECTION_OK) {
        const std::string why = firstLine(::PQerrorMessage(m_connection));
        ::PQfinish(m_connection);
        m_connection = nullptr;
        throw Error("История недоступна: " + utf8ToCp1251(why));
    }
    // The server's notices are no message for the person; its errors are, through Error.
    ::PQsetNoticeProcessor(m_connection, [](void*, const char*) {}, nullptr);
    execute("SET client_min_messages = warning");
}

PostgresConnection::~PostgresConnection()
{
    if (m_connection)
        ::PQfinish(m_connection);
}

// A connection that is gone (the server stopped, the link cut) makes the history unreachable; any
// other failure is the database's.
void PostgresConnection::fail(const std::string& what, bool unreachable) const
{
    const std::string why = utf8ToCp1251(firstLine(::PQerrorMessage(m_connection)));
    if (unreachable || ::PQstatus(m_connection) != CONNECTION_OK)
        throw Error("История недоступна: " + why);
    throw Error("Ошибка базы истории " + database() + " (" + what + ": " + why + ")");
}

namespace {

// No state from the server (libpq found the link gone), a connection exception, or the server
// shutting down.
bool isUnreachable(const PGresult* answer)
{
    const char* state = answer ? ::PQresultErrorField(answer, PG_DIAG_SQLSTATE) : nullptr;
    const std::string code = state ? state : "";
    return code.empty() || code.starts_with("08") || code.starts_with("57P");
}

}  // namespace

// A statement's answer, or the server's reason thrown. PQexec gives the answer of the last of
// several statements, or of the first that failed (the rest are not run).
PostgresResult PostgresConnection::checked(pg_result* answer, const char* what)
{
    PostgresResult result(answer);
    const ExecStatusType status = answer ? ::PQresultStatus(answer) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY &&
        status != PGRES_COPY_IN)
        fail(what, isUnreachable(answer));
    return result;
}

// Waits for the data to reach the server, or for the server to be able to take more, at most until
// the deadline; false when it did not come.
bool PostgresConnection::awaitSocket(short events, std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return false;
    pollfd socket{::PQsocket(m_connection), events, 0};
    int ready = 0;
    do
        ready = ::poll(&socket, 1, static_cast<int>(left.count()));
    while (ready < 0 && errno == EINTR);
    return ready != 0;
}

// A server that stops answering (a process stopped, a host gone without a word) must not hold the
// run: what it has not answered within m_answerWithin makes the history unreachable, and the
// connection is left, since it may still answer later.
[[noreturn]] void PostgresConnection::giveUp()
{
    ::PQfinish(m_connection);
    m_connection = nullptr;
    throw Error("История недоступна: сервер не ответил за " + std::to_string(m_answerWithin.count() / 1000) + " с");
}

// Sends what is queued, then gathers the statement's answers: the first that failed, or the last.
pg_result* PostgresConnection::awaitAnswer()
{
    const auto deadline = std::chrono::steady_clock::now() + m_answerWithin;
    for (int flushed; (flushed = ::PQflush(m_connection)) != 0;) {
        if (flushed < 0)
            break;
        if (!awaitSocket(POLLOUT | POLLIN, deadline))
            giveUp();
        ::PQconsumeInput(m_connection);
    }
    PGresult* kept = nullptr;
    for (;;) {
        while (::PQisBusy(m_connection)) {
            if (!awaitSocket(POLLIN, deadline))
                giveUp();
            if (!::PQconsumeInput(m_connection))
                break;
        }
        PGresult* answer = ::PQgetResult(m_connection);
        if (!answer)
            break;
        const ExecStatusType status = ::PQresultStatus(answer);
        const auto failed = [](const PGresult* result) {
            return ::PQresultStatus(result) == PGRES_FATAL_ERROR || ::PQresultStatus(result) == PGRES_BAD_RESPONSE;
        };
        if (kept && failed(kept)) {
            ::PQclear(answer);
        } else {
            ::PQclear(kept);
            kept = answer;
        }
        // COPY … FROM STDIN waits for its rows: there is no further answer before them.
        if (status == PGRES_COPY_IN)
            break;
    }
    return kept;
}

void PostgresConnection::execute(const std::string& sql)
{
    if (!::PQsendQuery(m_connection, sql.c_str()))
        fail("запрос не отправлен");
    checked(awaitAnswer(), "запрос не выполнен");
}

PostgresResult PostgresConnection::query(const std::string& sql, const std::vector<std::optional<std::string>>& parameters)
{
    // A NUL byte would end the text where libpq reads it: it is sent as the replacement character.
    std::vector<std::optional<std::string>> texts = parameters;
    for (std::optional<std::string>& text : texts) {
        for (std::size_t at; text && (at = text->find('\0')) != std::string::npos;)
            text->replace(at, 1, "\xEF\xBF\xBD");
    }
    std::vector<const char*> values;
    for (const std::optional<std::string>& parameter : texts)
        values.push_back(parameter ? parameter->c_str() : nullptr);
    if (!::PQsendQueryParams(m_connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0))
        fail("запрос не отправлен");
    return checked(awaitAnswer(), "запрос не выполнен");
}

void PostgresConnection::copyIn(const std::string& sql, const std::string& data)
{
    execute(sql);
    const auto deadline = std::chrono::steady_clock::now() + m_answerWithin;
    // Without blocking, so that a server that takes nothing more is given up on, not waited for.
    ::PQsetnonblocking(m_connection, 1);
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t sent = 0; sent < data.size();) {
        const std::size_t piece = std::min(kPiece, data.size() - sent);
        const int queued = ::PQputCopyData(m_connection, data.data() + sent, static_cast<int>(piece));
        if (queued < 0)
            fail("строки не переданы");
        if (queued == 1)
            sent += piece;
        else if (!awaitSocket(POLLOUT, deadline))
            giveUp();
    }
    for (int ended; (ended = ::PQputCopyEnd(m_connection, nullptr)) != 1;) {
        if (ended < 0)
            fail("строки не переданы");
        if (!awaitSocket(POLLOUT, deadline))
            giveUp();
    }
    ::PQsetnonblocking(m_connection, 0);
    checked(awaitAnswer(), "строки не записаны");
}

std::string PostgresConnection::database() const
{
    const char* name = m_connection ? ::PQdb(m_connection) : nullptr;
    return name ? utf8ToCp1251(name) : std::string();
}

std::string PostgresConnection::role()
{
    const PostgresResult result = query("SELECT session_user");
    return result.rows() == 1 ? utf8ToCp1251(result.text(0, 0)) : std::string();
}

PostgresTransaction::PostgresTransaction(PostgresConnection& connection) : m_connection(connection)
{
    m_connection.execute("BEGIN");
}

PostgresTransaction::~PostgresTransaction()
{
    if (!m_done) {
        try {
            m_connection.execute("ROLLBACK");
        } catch (const Error&) {
            // A connection that is gone has rolled the transaction back itself.
        }
    }
}

void PostgresTransaction::commit()
{
    m_connection.execute("COMMIT");
    m_done = true;
}

}  // namespace corvinax
