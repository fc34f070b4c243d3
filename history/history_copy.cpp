#include "history/history_copy.h"

#include "history/history_store.h"
#include "history/postgres_connection.h"
#include "history/postgres_schema.h"
#include "history/sqlite_connection.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <sqlite3.h>

#include <map>
#include <memory>
#include <optional>

namespace corvinax {

namespace {

using Row = std::vector<std::optional<std::string>>;

// The tables in the order their rows may name each other; the key orders and pages a copy, and the
// identity, when there is one, tells the same row from another history's row of that id.
struct Table {
    const char* name;
    const char* columns;
    const char* key;
    int identityColumns = 0;  // the first columns after the key that say which row it is
    bool keyIsNumber = true;
    bool idFromServer = false;  // the database numbers new rows itself
};

const Table kTables[] = {
    // Two desks' runs may start and end in the same second: a run is told by all it says of itself.
    {"runs", "id, started, ended, settings_file, directories, reports, violators, outcome", "id", 7, true, true},
    {"computers",
     "id, directory, listed_name, computer_name, mac, \"user\", first_seen, last_seen, report_print, seen_print", "id",
     2, true, true},
    {"computer_sightings", "computer_id, last_seen", "computer_id"},
    {"changes", "id, run_id, computer_id, at, time_key, text, mark, picture, dropped, standing", "id", 0, true, true},
    {"smart_readings", "id, change_id, computer_id, disk, attribute, value, at", "id", 0, true, true},
    {"acknowledgements", "id, directory, listed_name, computer_name, line_key, text, who, at, time_key, comment", "id", 0,
     true, true},
    {"expected_entries", "entry, matched, told", "entry", 0, false},
    {"notes", "name, value", "name", 0, false},
};

constexpr std::size_t kPage = 2000;  // rows read and written at once: the memory of a copy stays small

std::size_t columnCount(const Table& table)
{
    std::size_t count = 1;
    for (const char* c = table.columns; *c; ++c)
        count += *c == ',';
    return count;
}

// One side of a copy.
class Side {
public:
    virtual ~Side() = default;
    // The rows after that key (none: from the first), in the key's order, at most kPage.
    virtual std::vector<Row> rowsAfter(const Table& table, const std::optional<std::string>& after) = 0;
    // Writes the rows the side has no row of that key for; the number written.
    virtual std::int64_t insertMissing(const Table& table, const std::vector<Row>& rows) = 0;
    virtual void commit() = 0;
    virtual std::string name() const = 0;
};

std::string pageQuery(const Table& table, bool after, const char* parameter)
{
    return std::string("SELECT ") + table.columns + " FROM " + table.name +
           (after ? std::string(" WHERE ") + table.key + " > " + parameter : std::string()) + " ORDER BY " + table.key +
           " LIMIT " + std::to_string(kPage);
}

class FileSide final : public Side {
public:
    FileSide(const std::string& path, bool receiving)
        : m_path(path), m_db(openedFile(path, receiving), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW)
    {
        ::sqlite3_busy_timeout(m_db.handle(), HistoryStore::kBusyTimeoutMs);
        // The receiving file is written in one transaction; the source is read as one moment of
        // it, without holding off the runs that write it.
        if (receiving)
            m_transaction.emplace(m_db);
        else
            m_db.execute("BEGIN");
    }

    std::vector<Row> rowsAfter(const Table& table, const std::optional<std::string>& after) override
    {
        SqliteStatement query(m_db, pageQuery(table, after.has_value(), "?").c_str());
        if (after)
            query.bind(1, *after);
        std::vector<Row> rows;
        const int columns = static_cast<int>(columnCount(table));
        while (query.step()) {
            Row& row = rows.emplace_back();
            for (int column = 0; column < columns; ++column)
                row.push_back(query.isNull(column) ? std::nullopt : std::optional(query.text(column)));
        }
        return rows;
    }

    std::int64_t insertMissing(const Table& table, const std::vector<Row>& rows) override
    {
        const std::size_t columns = columnCount(table);
        std::string sql = std::string("INSERT INTO ") + table.name + "(" + table.columns + ") VALUES (?";
        for (std::size_t i = 1; i < columns; ++i)
            sql += ", ?";
        SqliteStatement insert(m_db, (sql + ") ON CONFLICT DO NOTHING").c_str());
        std::int64_t written = 0;
        for (const Row& row : rows) {
            for (std::size_t i = 0; i < columns; ++i) {
                if (row[i])
                    insert.bind(static_cast<int>(i + 1), *row[i]);
                else
                    insert.bindNull(static_cast<int>(i + 1));
            }
            insert.run();
            written += ::sqlite3_changes(m_db.handle());
        }
        m_changesWritten |= std::string(table.name) == "changes" && written > 0;
        return written;
    }

    void commit() override
    {
        // The text index follows the lines it gained.
        if (m_changesWritten)
            m_db.execute("INSERT INTO changes_text(changes_text) VALUES ('rebuild')");
        m_transaction->commit();
    }

    std::string name() const override { return m_path; }

private:
    // Made (or upgraded) as any run would, under the rules of the history file; a source must exist.
    static std::string openedFile(const std::string& path, bool receiving)
    {
        if (!receiving)
            HistoryStore{path, HistoryStore::Open::ExistingOnly};
        HistoryStore{path, HistoryStore::Open::CreateIfMissing};
        return nativePath(path);
    }

    std::string m_path;
    SqliteConnection m_db;
    std::optional<SqliteTransaction> m_transaction;
    bool m_changesWritten = false;
};

class DatabaseSide final : public Side {
public:
    DatabaseSide(const std::string& connection, bool receiving) : m_db(cp1251ToUtf8(connection))
    {
        if (receiving)
            createPostgresHistory(m_db);
        else
            checkPostgresHistory(m_db);
        // The source is read as one moment of it, however long the copy takes.
        m_db.execute(receiving ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    }

    ~DatabaseSide() override
    {
        if (!m_committed) {
            try {
                m_db.execute("ROLLBACK");
            } catch (const Error&) {
            }
        }
    }

    std::vector<Row> rowsAfter(const Table& table, const std::optional<std::string>& after) override
    {
        const PostgresResult result = after ? m_db.query(pageQuery(table, true, "$1"), {*after})
                                            : m_db.query(pageQuery(table, false, ""));
        std::vector<Row> rows;
        const int columns = static_cast<int>(columnCount(table));
        for (int r = 0; r < result.rows(); ++r) {
            Row& row = rows.emplace_back();
            for (int column = 0; column < columns; ++column)
                row.push_back(result.isNull(r, column) ? std::nullopt : std::optional(result.text(r, column)));
        }
        return rows;
    }

    std::int64_t insertMissing(const Table& table, const std::vector<Row>& rows) override
    {
        if (rows.empty())
            return 0;
        std::string sql = std::string("INSERT INTO ") + table.name + "(" + table.columns + ")" +
                          (table.idFromServer ? " OVERRIDING SYSTEM VALUE" : "") + " VALUES ";
        std::vector<std::optional<std::string>> values;
        for (const Row& row : rows) {
            sql += values.empty() ? "(" : ", (";
            for (std::size_t i = 0; i < row.size(); ++i) {
                values.push_back(row[i]);
                sql += (i == 0 ? "$" : ", $") + std::to_string(values.size());
            }
            sql += ")";
        }
        m_tablesWritten.push_back(&table);
        return m_db.query(sql + " ON CONFLICT DO NOTHING", values).affected();
    }

    void commit() override
    {
        // The server numbers the next rows after the copied ones.
        for (const Table* table : m_tablesWritten) {
            if (table->idFromServer)
                m_db.execute(std::string("SELECT setval(pg_get_serial_sequence('") + table->name + "', 'id'), " +
                             "coalesce(max(id), 0) + 1, false) FROM " + table->name);
        }
        m_db.execute("COMMIT");
        m_committed = true;
    }

    std::string name() const override { return m_db.database(); }

private:
    PostgresConnection m_db;
    std::vector<const Table*> m_tablesWritten;
    bool m_committed = false;
};

std::unique_ptr<Side> sideAt(const std::string& location, bool receiving)
{
    if (isConnectionString(location))
        return std::make_unique<DatabaseSide>(location, receiving);
    return std::make_unique<FileSide>(location, receiving);
}

// What says which row an id is: the identity columns, joined.
std::string identityOf(const Row& row, const Table& table)
{
    std::string identity;
    for (int i = 1; i <= table.identityColumns; ++i)
        identity += row[static_cast<std::size_t>(i)].value_or("") + '\x1f';
    return identity;
}

// The receiving side's rows of that table by key, for those whose id tells which row it is.
std::map<std::string, std::string> identities(Side& side, const Table& table)
{
    std::map<std::string, std::string> found;
    std::optional<std::string> after;
    for (std::vector<Row> rows; !(rows = side.rowsAfter(table, after)).empty();) {
        for (const Row& row : rows)
            found.emplace(row[0].value_or(""), identityOf(row, table));
        after = rows.back()[0];
    }
    return found;
}

void refuseAnotherHistory(Side& receiving, const Table& table, const std::map<std::string, std::string>& there,
                          const Row& row)
{
    const auto same = there.find(row[0].value_or(""));
    if (same != there.end() && same->second != identityOf(row, table))
        throw Error("Ошибка копирования истории в " + receiving.name() + " (там другая история: " + table.name +
                    " " + row[0].value_or("") + " не совпадает); ничего не записано");
}

CopiedTable copyTable(Side& source, Side& receiving, const Table& table)
{
    CopiedTable counts{table.name};
    const std::map<std::string, std::string> there =
        table.identityColumns > 0 ? identities(receiving, table) : std::map<std::string, std::string>();
    std::optional<std::string> after;
    for (std::vector<Row> rows; !(rows = source.rowsAfter(table, after)).empty();) {
        std::int64_t sameIds = 0;
        for (const Row& row : rows) {
            refuseAnotherHistory(receiving, table, there, row);
            sameIds += there.contains(row[0].value_or(""));
        }
        const std::int64_t written = receiving.insertMissing(table, rows);
        // A run or computer left out though its id is new is another history's row of the same
        // report or time: the rows that name it would name another.
        if (table.identityColumns > 0 && written + sameIds != static_cast<std::int64_t>(rows.size()))
            throw Error("Ошибка копирования истории в " + receiving.name() + " (там другая история: " + table.name +
                        " с другими номерами); ничего не записано");
        counts.copied += written;
        counts.alreadyThere += static_cast<std::int64_t>(rows.size()) - written;
        after = rows.back()[0];
    }
    return counts;
}

}  // namespace

std::vector<CopiedTable> copyHistory(const std::string& from, const std::string& to)
{
    const std::unique_ptr<Side> source = sideAt(from, false);
    const std::unique_ptr<Side> receiving = sideAt(to, true);
    std::vector<CopiedTable> counts;
    for (const Table& table : kTables)
        counts.push_back(copyTable(*source, *receiving, table));
    receiving->commit();
    return counts;
}

}  // namespace corvinax
