/*
 * Makes, checks and grants rights on the history tables of a PostgreSQL database.
 * createPostgresHistory takes a lock inside one transaction, then either finds tables and hands
 * over to checkPostgresHistory, or creates the whole schema and writes its version row.
 * checkPostgresHistory only reads, and reports a database it cannot accept by throwing through
 * refuse. postgresGrants touches no database: it returns a script as text, which names these
 * tables and so can only be run once they exist.
 */
#include "history/postgres_schema.h"

#include "history/history_store.h"
#include "platform/error.h"

namespace corvinax {

namespace {

// Text stays text as in the history file: times are "YYYY-MM-DD hh:mm:ss", which sorts as it reads.
const char* const kTables = R"sql(
CREATE TABLE schema_version(version integer NOT NULL);
CREATE TABLE runs(
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, started text NOT NULL, ended text NOT NULL,
    settings_file text NOT NULL, directories bigint NOT NULL, reports bigint NOT NULL, violators bigint NOT NULL,
    outcome text NOT NULL, role text NOT NULL DEFAULT session_user);
CREATE TABLE computers(
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, directory text NOT NULL, listed_name text NOT NULL,
    computer_name text NOT NULL, mac text NOT NULL, "user" text NOT NULL, first_seen text NOT NULL,
    last_seen text NOT NULL, report_print bigint NOT NULL, seen_print bigint NOT NULL,
    UNIQUE(directory, listed_name));
CREATE INDEX computers_by_mac ON computers(mac);
CREATE INDEX computers_by_print ON computers(report_print, seen_print);
CREATE TABLE computer_sightings(computer_id bigint PRIMARY KEY REFERENCES computers(id), last_seen text NOT NULL);
CREATE VIEW seen_computers AS
    SELECT c.id, c.directory, c.listed_name, c.computer_name, c."user", c.mac, c.first_seen,
           greatest(c.last_seen, coalesce(s.last_seen, '')) AS last_seen
    FROM computers c LEFT JOIN computer_sightings s ON s.computer_id = c.id;
CREATE TABLE changes(
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, run_id bigint NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    computer_id bigint NOT NULL REFERENCES computers(id), at text NOT NULL, time_key text, text text NOT NULL,
    mark text NOT NULL, picture integer NOT NULL, dropped integer NOT NULL, standing text NOT NULL DEFAULT '');
CREATE INDEX changes_by_computer ON changes(computer_id, at);
CREATE INDEX changes_by_time ON changes(at);
CREATE INDEX changes_by_run ON changes(run_id);
CREATE INDEX changes_words ON changes USING gin (to_tsvector('simple', text));
CREATE TABLE smart_readings(
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    change_id bigint NOT NULL REFERENCES changes(id) ON DELETE CASCADE, computer_id bigint NOT NULL REFERENCES computers(id),
    disk text NOT NULL, attribute integer NOT NULL, value bigint NOT NULL, at text NOT NULL);
CREATE INDEX smart_by_disk ON smart_readings(computer_id, disk, attribute, at);
CREATE INDEX smart_by_change ON smart_readings(change_id);
CREATE TABLE acknowledgements(
    id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, directory text NOT NULL, listed_name text NOT NULL,
    computer_name text NOT NULL, line_key text NOT NULL, text text NOT NULL, who text NOT NULL, at text NOT NULL,
    time_key text NOT NULL DEFAULT '', comment text NOT NULL DEFAULT '', role text NOT NULL DEFAULT session_user,
    UNIQUE(directory, listed_name, time_key, text));
CREATE TABLE expected_entries(entry text PRIMARY KEY, matched bigint NOT NULL DEFAULT 0, told text NOT NULL DEFAULT '');
CREATE TABLE notes(name text PRIMARY KEY, value text NOT NULL);
)sql";

// Two programs that make the tables at once take turns on this lock; the second finds them made.
constexpr const char* kCreationLock = "SELECT pg_advisory_xact_lock(7316204891)";

[[noreturn]] void refuse(PostgresConnection& db, const std::string& why)
{
    throw Error("Ошибка базы истории " + db.database() + " (" + why + ")");
}

// to_regclass gives NULL for an unknown name where a cast to regclass would raise an error, so a
// missing table is an ordinary answer and does not abort the transaction the caller may be in. The
// name is looked up along the whole search path.
bool hasTable(PostgresConnection& db, const char* name)
{
    return !db.query("SELECT to_regclass($1)", {std::string(name)}).isNull(0, 0);
}

// Counts only the current schema, and pg_tables lists tables, not views or indexes.
bool hasAnyTable(PostgresConnection& db)
{
    return db.query("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()").integer(0, 0) != 0;
}

}  // namespace

void checkPostgresHistory(PostgresConnection& db)
{
    // Without schema_version the other tables decide the message: a database with tables belongs
    // to something else, an empty one only needs --init-history.
    if (!hasTable(db, "schema_version"))
        refuse(db, hasAnyTable(db) ? "не база истории программы"
                                   : "таблиц истории нет; их создаёт corvinax --history-database ... --init-history");
    // A version kept as text or a fraction is no version this program wrote.
    const PostgresResult versions = db.query("SELECT version::text FROM schema_version");
    // The loop below runs zero times on an empty table and would let it pass, so this case is
    // refused first.
    if (versions.rows() == 0)
        refuse(db, "версия схемы не записана; база оставлена как есть");
    // Each row has to carry the known version, so a second row with another number is refused too.
    for (int row = 0; row < versions.rows(); ++row) {
        const std::string shown = versions.isNull(row, 0) ? std::string() : versions.text(row, 0);
        // A NULL version has the empty text and counts as 0, so integer is not asked for a NULL
        // field.
        const std::int64_t version = shown.empty() ? 0 : versions.integer(row, 0);
        // Only equality passes both tests. If kSchemaVersion were 5, a stored 6 would stop here as
        // newer, 4 would stop at the next test as unknown, and 5 would go on to the next row.
        if (version > HistoryStore::kSchemaVersion)
            refuse(db, "схема " + shown + " новее известной программе (" + std::to_string(HistoryStore::kSchemaVersion) +
                           "); база оставлена как есть");
        // The stored text is cut to 40 characters because the column may hold text of any length.
        if (version < HistoryStore::kSchemaVersion)
            refuse(db, "версия схемы \"" + shown.substr(0, 40) + "\" не известна программе; база оставлена как есть");
    }
}

bool createPostgresHistory(PostgresConnection& db)
{
    PostgresTransaction transaction(db);
    // The lock comes before the look for tables: looked for first, two programs could both find
    // none and both try to create them. It belongs to the transaction, and the server releases it
    // when that ends, so there is no unlock call.
    db.execute(kCreationLock);
    // hasTable also finds a schema_version in another schema of the search path, which hasAnyTable
    // does not count.
    if (hasTable(db, "schema_version") || hasAnyTable(db)) {
        checkPostgresHistory(db);
        // Reached only when the check did not throw; nothing was written, so there is nothing to
        // commit.
        return false;
    }
    // PostgreSQL's CREATE statements are transactional, so a failure part way leaves none of the
    // tables behind.
    db.execute(kTables);
    // The version row goes in with the tables, since checkPostgresHistory refuses a schema_version
    // without rows.
    db.query("INSERT INTO schema_version(version) VALUES ($1)", {std::to_string(HistoryStore::kSchemaVersion)});
    transaction.commit();
    return true;
}

std::string postgresGrants(const std::string& database)
{
    // An SQL identifier in double quotes keeps its case and odd characters; a quote inside is
    // doubled, so a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : database)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    // CREATE ROLE has no IF NOT EXISTS, so the DO block swallows duplicate_object and the script
    // can be run again. SELECT ON ALL TABLES covers the tables present when it runs, so a table
    // added later needs its own grant. The identity columns need no separate grant on their
    // sequences.
    return "-- The runs' role (a scheduled warehouse run):\n"
           "DO $$ BEGIN CREATE ROLE corvinax_run LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$;\n"
           "GRANT CONNECT ON DATABASE " + quoted + " TO corvinax_run;\n"
           "GRANT USAGE ON SCHEMA public TO corvinax_run;\n"
           "GRANT SELECT, INSERT, UPDATE, DELETE ON runs, computers, computer_sightings, changes, smart_readings,\n"
           "    expected_entries, notes TO corvinax_run;\n"
           "GRANT SELECT ON schema_version, acknowledgements, seen_computers TO corvinax_run;\n"
           "-- The desks' role (the administrators' windows and --accept):\n"
           "DO $$ BEGIN CREATE ROLE corvinax_desk LOGIN; EXCEPTION WHEN duplicate_object THEN NULL; END $$;\n"
           "GRANT CONNECT ON DATABASE " + quoted + " TO corvinax_desk;\n"
           "GRANT USAGE ON SCHEMA public TO corvinax_desk;\n"
           "GRANT SELECT ON ALL TABLES IN SCHEMA public TO corvinax_desk;\n"
           "GRANT INSERT, DELETE ON acknowledgements TO corvinax_desk;\n"
           "GRANT INSERT, UPDATE ON expected_entries TO corvinax_desk;\n";
}

}  // namespace corvinax
