#include "history/postgres_connection.h"

#include "platform/error.h"
#include "platform/native_text.h"

#include <libpq-fe.h>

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

void PostgresConnection::execute(const std::string& sql)
{
    checked(::PQexec(m_connection, sql.c_str()), "запрос не выполнен");
}

PostgresResult PostgresConnection::query(const std::string& sql, const std::vector<std::optional<std::string>>& parameters)
{
    std::vector<const char*> values;
    for (const std::optional<std::string>& parameter : parameters)
        values.push_back(parameter ? parameter->c_str() : nullptr);
    return checked(::PQexecParams(m_connection, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(),
                                  nullptr, nullptr, 0),
                   "запрос не выполнен");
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
