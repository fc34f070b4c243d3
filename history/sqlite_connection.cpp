/*
 * Wraps SQLite's C calls in objects that own the connection, the statement and the transaction,
 * and turns failing result codes into Error through SqliteConnection::fail. A statement is
 * prepared, bound, stepped and reset for its next use. Statements and transactions keep a
 * reference to their connection, so it has to outlive them.
 */
#include "history/sqlite_connection.h"

#include "platform/error.h"
#include "platform/native_text.h"

#include <sqlite3.h>

namespace corvinax {

namespace {

// SQLite counts every allocation under one lock shared by all connections unless told not to: a
// run's writer and its questions allocate for every row. Set once, before SQLite starts.
void configureOnce()
{
    // A static local is initialised once even when several threads open connections together; the
    // others wait for it.
    static const bool configured = [] {
        ::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

}  // namespace

SqliteConnection::SqliteConnection(const std::string& path, int flags) : m_path(path)
{
    // sqlite3_config is accepted only before the library is initialised, which opening a
    // connection does.
    configureOnce();
    const int code = ::sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
    if (code != SQLITE_OK) {
        // The handle comes back even when the open fails, and this object is never finished.
        const std::string reason = m_db ? ::sqlite3_errmsg(m_db) : ::sqlite3_errstr(code);
        ::sqlite3_close_v2(m_db);
        m_db = nullptr;
        // Thrown here and not through fail, because the handle that fail would ask for the reason
        // is already closed.
        throw Error("Ошибка файла истории " + fromNativeName(m_path) + " (" + utf8ToCp1251(reason) + ")");
    }
    ::sqlite3_extended_result_codes(m_db, 1);
}

SqliteConnection::~SqliteConnection()
{
    ::sqlite3_close_v2(m_db);
}

void SqliteConnection::execute(const char* sql)
{
    // sqlite3_exec runs the statements in turn and stops at the first that fails; earlier ones
    // keep their effect unless a transaction is open around them.
    if (const int code = ::sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); code != SQLITE_OK)
        fail(code);
}

// The message names the file as the person gave it (program text) and says SQLite's reason.
void SqliteConnection::fail(int code) const
{
    // sqlite3_errmsg tells of the connection's latest call, so fail has to come before another
    // call on the same connection.
    const char* reason = m_db ? ::sqlite3_errmsg(m_db) : ::sqlite3_errstr(code);
    throw Error("Ошибка файла истории " + fromNativeName(m_path) + " (" + utf8ToCp1251(reason ? reason : "") + ")");
}

std::int64_t SqliteConnection::lastInsertedRow() const
{
    return ::sqlite3_last_insert_rowid(m_db);
}

SqliteStatement::SqliteStatement(SqliteConnection& connection, const char* sql) : m_connection(connection)
{
    // On failure SQLite leaves m_statement null, so nothing leaks though the destructor does not
    // run.
    if (const int code = ::sqlite3_prepare_v2(connection.handle(), sql, -1, &m_statement, nullptr); code != SQLITE_OK)
        connection.fail(code);
}

SqliteStatement::~SqliteStatement()
{
    ::sqlite3_finalize(m_statement);
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value)
{
    if (const int code = ::sqlite3_bind_int64(m_statement, index, value); code != SQLITE_OK)
        m_connection.fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may be gone before step.
    const int code = ::sqlite3_bind_text64(m_statement, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (code != SQLITE_OK)
        m_connection.fail(code);
    return *this;
}

SqliteStatement& SqliteStatement::bind(const char* name, std::string_view text)
{
    // Index 0 means the statement has no such name, so one set of binds can serve differing SQL
    // texts.
    const int index = ::sqlite3_bind_parameter_index(m_statement, name);
    return index == 0 ? *this : bind(index, text);
}

SqliteStatement& SqliteStatement::bindNull(int index)
{
    if (const int code = ::sqlite3_bind_null(m_statement, index); code != SQLITE_OK)
        m_connection.fail(code);
    return *this;
}

bool SqliteStatement::step()
{
    const int code = ::sqlite3_step(m_statement);
    if (code == SQLITE_ROW)
        return true;
    if (code == SQLITE_DONE)
        return false;
    ::sqlite3_reset(m_statement);
    // The reset before this ends the failed execution but keeps its error, so fail still finds the
    // reason. The bindings stay as they were.
    m_connection.fail(code);
}

void SqliteStatement::run()
{
    while (step()) {
    }
    reset();
}

// sqlite3_reset alone keeps the bound values; clearing them makes a parameter not bound again NULL
// instead of the previous row's value.
void SqliteStatement::reset()
{
    ::sqlite3_reset(m_statement);
    ::sqlite3_clear_bindings(m_statement);
}

// A NULL column reads as 0 here and as empty text in text(); isNull tells them apart.
std::int64_t SqliteStatement::integer(int column) const
{
    return ::sqlite3_column_int64(m_statement, column);
}

std::string SqliteStatement::text(int column) const
{
    // The text is fetched before its size, since fetching may convert the value and change its
    // length. Taking the size from SQLite keeps zero bytes inside the text.
    const auto* bytes = ::sqlite3_column_text(m_statement, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<std::size_t>(::sqlite3_column_bytes(m_statement, column)))
                 : std::string();
}

bool SqliteStatement::isNull(int column) const
{
    return ::sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

SqliteTransaction::SqliteTransaction(SqliteConnection& connection) : m_connection(connection)
{
    m_connection.execute("BEGIN IMMEDIATE");
}

SqliteTransaction::~SqliteTransaction()
{
    // Calls sqlite3_exec directly because execute throws, and this may run while another Error is
    // unwinding.
    if (!m_done)
        ::sqlite3_exec(m_connection.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit()
{
    m_connection.execute("COMMIT");
    // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
    m_done = true;
}

}  // namespace corvinax
