#include "history/history_store.h"

#include "platform/error.h"
#include "platform/file_operations.h"
#include "platform/date_text.h"
#include "platform/native_text.h"
#include "platform/write_place.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvinax {

namespace {

[[noreturn]] void refuse(const std::string& path, const std::string& why)
{
    throw Error("Ошибка файла истории " + path + " (" + why + ")");
}

const char* const kSchema = R"sql(
CREATE TABLE schema_version(version INTEGER NOT NULL);
CREATE TABLE runs(
    id INTEGER PRIMARY KEY, started TEXT NOT NULL, ended TEXT NOT NULL, settings_file TEXT NOT NULL,
    directories INTEGER NOT NULL, reports INTEGER NOT NULL, violators INTEGER NOT NULL, outcome TEXT NOT NULL);
CREATE TABLE computers(
    id INTEGER PRIMARY KEY, directory TEXT NOT NULL, listed_name TEXT NOT NULL, computer_name TEXT NOT NULL,
    mac TEXT NOT NULL, user TEXT NOT NULL, first_seen TEXT NOT NULL, last_seen TEXT NOT NULL,
    report_print INTEGER NOT NULL, seen_print INTEGER NOT NULL, UNIQUE(directory, listed_name));
CREATE INDEX computers_by_mac ON computers(mac);
CREATE INDEX computers_by_print ON computers(report_print, seen_print);
CREATE TABLE changes(
    id INTEGER PRIMARY KEY, run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    computer_id INTEGER NOT NULL REFERENCES computers(id), at TEXT NOT NULL, time_key TEXT,
    text TEXT NOT NULL, mark TEXT NOT NULL, picture INTEGER NOT NULL, dropped INTEGER NOT NULL,
    standing TEXT NOT NULL DEFAULT '');
CREATE INDEX changes_by_computer ON changes(computer_id, at);
CREATE INDEX changes_by_time ON changes(at);
CREATE INDEX changes_by_run ON changes(run_id);
CREATE TABLE smart_readings(
    id INTEGER PRIMARY KEY, change_id INTEGER NOT NULL REFERENCES changes(id) ON DELETE CASCADE,
    computer_id INTEGER NOT NULL REFERENCES computers(id), disk TEXT NOT NULL, attribute INTEGER NOT NULL,
    value INTEGER NOT NULL, at TEXT NOT NULL);
CREATE INDEX smart_by_disk ON smart_readings(computer_id, disk, attribute, at);
CREATE INDEX smart_by_change ON smart_readings(change_id);
CREATE VIRTUAL TABLE changes_text USING fts5(
    text, content='changes', content_rowid='id', tokenize='unicode61 remove_diacritics 2');
CREATE TRIGGER changes_unindexed AFTER DELETE ON changes BEGIN
    INSERT INTO changes_text(changes_text, rowid, text) VALUES ('delete', old.id, old.text);
END;
)sql";

// What schema 2 added: a new file has them beside the tables above, an older one gains them.
const char* const kSchema2Tables = R"sql(
CREATE TABLE acknowledgements(
    id INTEGER PRIMARY KEY, directory TEXT NOT NULL, listed_name TEXT NOT NULL, computer_name TEXT NOT NULL,
    line_key TEXT NOT NULL, text TEXT NOT NULL, who TEXT NOT NULL, at TEXT NOT NULL,
    UNIQUE(directory, listed_name, text));
CREATE TABLE expected_entries(entry TEXT PRIMARY KEY, matched INTEGER NOT NULL DEFAULT 0, told TEXT NOT NULL DEFAULT '');
CREATE TABLE notes(name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql";

// Schema 3: an acceptance holds the time key of the line it was given for. An acceptance of an
// older file takes the key of the newest line of that text its report showed before it; one whose
// line is gone keeps an empty key, and covers its text under any key as it did.
const char* const kSchema3Acknowledgements = R"sql(
CREATE TABLE acknowledgements_keyed(
    id INTEGER PRIMARY KEY, directory TEXT NOT NULL, listed_name TEXT NOT NULL, computer_name TEXT NOT NULL,
    line_key TEXT NOT NULL, text TEXT NOT NULL, who TEXT NOT NULL, at TEXT NOT NULL,
    time_key TEXT NOT NULL DEFAULT '',
    UNIQUE(directory, listed_name, time_key, text));
INSERT INTO acknowledgements_keyed(id, directory, listed_name, computer_name, line_key, text, who, at, time_key)
    SELECT a.id, a.directory, a.listed_name, a.computer_name, a.line_key, a.text, a.who, a.at,
           coalesce((SELECT coalesce(c.time_key, substr(c.at, 9, 2) || '.' || substr(c.at, 6, 2) || '.' ||
                                                 substr(c.at, 1, 4) || substr(c.at, 11, 9))
                     FROM changes c JOIN computers k ON k.id = c.computer_id JOIN runs r ON r.id = c.run_id
                     WHERE k.directory = a.directory AND k.listed_name = a.listed_name AND c.text = a.text
                       AND r.started <= a.at
                     ORDER BY c.id DESC LIMIT 1), '')
    FROM acknowledgements a;
DROP TABLE acknowledgements;
ALTER TABLE acknowledgements_keyed RENAME TO acknowledgements;
)sql";

// Schema 4: a computer seen exactly as the history knows it has only its last sighting kept, in a
// narrow table of its own, so that a run rewrites a few bytes per computer instead of each
// computer's whole row. Its last sighting is the later of the two.
const char* const kSchema4Sightings = R"sql(
CREATE TABLE IF NOT EXISTS computer_sightings(computer_id INTEGER PRIMARY KEY, last_seen TEXT NOT NULL);
)sql";

// Schema 5: an acceptance given from the command line may say why.
const char* const kSchema5Comments = R"sql(
ALTER TABLE acknowledgements ADD COLUMN comment TEXT NOT NULL DEFAULT '';
)sql";

std::string utf8(const std::string& text)
{
    return cp1251ToUtf8(text);
}

std::string cp1251(std::string text)
{
    return utf8ToCp1251(text);
}

}  // namespace

HistoryStore::HistoryStore(const std::string& path, Open open)
    : m_path(path), m_db(prepareFile(path, open), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_FULLMUTEX)
{
    // Two runs at once: the other's write is short, and waited for.
    ::sqlite3_busy_timeout(m_db.handle(), kBusyTimeoutMs);
    refuseForeignOrNewer(open);
}

// The file is made here, the owner's alone, before SQLite opens it: its journal files take its
// permissions. A file that another user owns or that has a second name is never written.
std::string HistoryStore::prepareFile(const std::string& path, Open open)
{
    const std::string native = nativePath(path);
    const std::size_t slash = native.rfind('/');
    if (slash != std::string::npos && slash > 0 && open == Open::CreateIfMissing)
        createDirectories(path.substr(0, path.rfind('/')), 0700);
    WritePlace place;
    if (!findWritePlace(native, place))
        refuse(path, std::strerror(errno));
    // Nobody else may add, swap or plant entries beside the file: SQLite reaches the file and its
    // -wal and -shm files by name.
    struct stat folder {};
    if (::fstat(place.folder.get(), &folder) != 0 || (folder.st_uid != ::geteuid() && folder.st_uid != 0) ||
        (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        refuse(path, std::strerror(EACCES));
    struct stat info {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (open == Open::ExistingOnly)
            refuse(path, std::strerror(errno));
        const FileDescriptor made(::openat(place.folder.get(), place.name.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (made.get() >= 0)
            return place.path;
        // Another process made it a moment ago: it is looked at as any existing file.
        if (errno != EEXIST || ::fstatat(place.folder.get(), place.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            refuse(path, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode))
        refuse(path, std::strerror(S_ISLNK(info.st_mode) ? ELOOP : EISDIR));
    if (info.st_uid != ::geteuid() || info.st_nlink != 1)
        refuse(path, std::strerror(EACCES));
    return place.path;
}

// Nothing is changed before the file is known to be this program's history in a schema it knows.
std::int64_t HistoryStore::tableCount()
{
    SqliteStatement tables(m_db, "SELECT count(*) FROM sqlite_master");
    tables.step();
    return tables.integer(0);
}

void HistoryStore::refuseForeignOrNewer(Open open)
{
    // Reading changes nothing: an empty file is made a history only by a run.
    if (tableCount() == 0 && open == Open::ExistingOnly)
        refuse(m_path, "не файл истории программы");
    if (tableCount() == 0)
        createSchemaIfStillEmpty();
    {
        SqliteStatement hasVersion(m_db, "SELECT count(*) FROM sqlite_master WHERE name = 'schema_version'");
        hasVersion.step();
        if (hasVersion.integer(0) == 0)
            refuse(m_path, "не файл истории программы");
        refuseUnknownVersions();
    }
    // Reading changes nothing: the next run upgrades the file.
    if (open == Open::CreateIfMissing)
        upgradeOlderSchema();
    useWriteAheadLog();
    seeComputersWithSightings();
    // A power cut may lose the last run, never the file. (Reading the file mapped into memory
    // saved no time measurably and made every page a run touched count against its memory.)
    m_db.execute("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON");
}

// Only whole numbers of the schemas this program wrote are versions: a version kept as text, a
// fraction or a number it never wrote would otherwise pass for an old schema that never upgrades.
void HistoryStore::refuseUnknownVersions()
{
    SqliteStatement versions(m_db, "SELECT typeof(version), CAST(version AS TEXT) FROM schema_version");
    bool any = false;
    while (versions.step()) {
        any = true;
        const std::string type = versions.text(0);
        const std::string shown = utf8ToCp1251(versions.text(1));
        if (type == "integer" && versions.integer(1) > kSchemaVersion)
            refuse(m_path, "схема " + shown + " новее известной программе (" + std::to_string(kSchemaVersion) +
                               "); файл оставлен как есть");
        if (type != "integer" || versions.integer(1) < 1)
            refuse(m_path, "версия схемы \"" + shown.substr(0, 40) + "\" не известна программе; файл оставлен как есть");
    }
    if (!any)
        refuse(m_path, "версия схемы не записана; файл оставлен как есть");
}

std::int64_t HistoryStore::schemaVersion()
{
    SqliteStatement version(m_db, "SELECT max(version) FROM schema_version");
    version.step();
    return version.integer(0);
}

// Two programs may open an older file at once: the one that gets the write lock first upgrades it.
void HistoryStore::upgradeOlderSchema()
{
    if (schemaVersion() >= kSchemaVersion)
        return;
    SqliteTransaction transaction(m_db);
    if (schemaVersion() == 1) {
        m_db.execute("ALTER TABLE changes ADD COLUMN standing TEXT NOT NULL DEFAULT ''");
        m_db.execute(kSchema2Tables);
        m_db.execute("INSERT INTO schema_version(version) VALUES (2)");
    }
    if (schemaVersion() == 2) {
        m_db.execute(kSchema3Acknowledgements);
        m_db.execute("INSERT INTO schema_version(version) VALUES (3)");
    }
    if (schemaVersion() == 3) {
        m_db.execute(kSchema4Sightings);
        m_db.execute("INSERT INTO schema_version(version) VALUES (4)");
    }
    if (schemaVersion() == 4) {
        SqliteStatement has(m_db, "SELECT count(*) FROM pragma_table_info('acknowledgements') WHERE name = 'comment'");
        has.step();
        if (has.integer(0) == 0)
            m_db.execute(kSchema5Comments);
        m_db.execute("INSERT INTO schema_version(version) VALUES (5)");
    }
    transaction.commit();
}

// Every question about computers reads them through this view, with their last sighting as the
// later of their row's and the narrow table's; a file of an older schema, read without upgrading
// it, has only the row's.
void HistoryStore::seeComputersWithSightings()
{
    SqliteStatement has(m_db, "SELECT count(*) FROM sqlite_master WHERE name = 'computer_sightings'");
    has.step();
    m_db.execute(has.integer(0) != 0
                     ? "CREATE TEMP VIEW IF NOT EXISTS seen_computers AS SELECT c.id, c.directory, c.listed_name, "
                       "c.computer_name, c.mac, c.user, c.first_seen, max(c.last_seen, coalesce(s.last_seen, '')) "
                       "AS last_seen FROM computers c LEFT JOIN computer_sightings s ON s.computer_id = c.id"
                     : "CREATE TEMP VIEW IF NOT EXISTS seen_computers AS SELECT id, directory, listed_name, "
                       "computer_name, mac, user, first_seen, last_seen FROM computers");
}

// The journal mode is the file's: set once, by the first to open it. Setting it needs the file to
// itself, and SQLite says busy at once instead of waiting when another process opens it too.
void HistoryStore::useWriteAheadLog()
{
    SqliteStatement mode(m_db, "PRAGMA journal_mode");
    if (mode.step() && mode.text(0) == "wal")
        return;
    mode.reset();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        const int code = ::sqlite3_exec(m_db.handle(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
        if (code == SQLITE_OK)
            return;
        if ((code & 0xff) != SQLITE_BUSY || std::chrono::steady_clock::now() >= deadline)
            m_db.fail(code);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Two processes may open a new file at once: the one that gets the write lock first makes it.
void HistoryStore::createSchemaIfStillEmpty()
{
    m_db.execute("PRAGMA auto_vacuum = INCREMENTAL");
    SqliteTransaction transaction(m_db);
    if (tableCount() != 0)
        return;
    m_db.execute(kSchema);
    m_db.execute(kSchema2Tables);
    m_db.execute(kSchema3Acknowledgements);
    m_db.execute(kSchema4Sightings);
    m_db.execute(kSchema5Comments);
    SqliteStatement(m_db, "INSERT INTO schema_version(version) VALUES (?)").bind(1, std::int64_t{kSchemaVersion}).run();
    transaction.commit();
}

std::int64_t HistoryStore::record(const RunRecord& record, const std::string& forgetBefore)
{
    RunProgress progress;
    beginRun(record.run, Wait::AsLongAsBusyTimeout);
    writeRunPart(record, progress);
    return endRun(record, progress, forgetBefore);
}

bool HistoryStore::beginRun(const HistoryRun& run, Wait wait)
{
    // A run names only rows it has just written or read from the file: checking each row's keys
    // against their tables cost a quarter of its writing. Its deletions say what goes with what.
    // Set outside the transaction, where SQLite takes it.
    m_db.execute("PRAGMA foreign_keys = OFF");
    if (wait == Wait::NotAtAll) {
        ::sqlite3_busy_timeout(m_db.handle(), 0);
        const int code = ::sqlite3_exec(m_db.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        ::sqlite3_busy_timeout(m_db.handle(), kBusyTimeoutMs);
        if ((code & 0xff) == SQLITE_BUSY)
            return false;
        if (code != SQLITE_OK)
            m_db.fail(code);
        m_transaction.emplace(m_db, SqliteTransaction::AlreadyBegun{});
    } else {
        m_transaction.emplace(m_db);
    }
    SqliteStatement(m_db, "INSERT INTO runs(started, ended, settings_file, directories, reports, violators, outcome) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)")
        .bind(1, run.started).bind(2, run.ended).bind(3, utf8(run.settingsFile)).bind(4, run.directories)
        .bind(5, run.reports).bind(6, run.violators).bind(7, run.outcome).run();
    m_runId = m_db.lastInsertedRow();
    return true;
}

void HistoryStore::abandonRun()
{
    m_statements.clear();
    m_transaction.reset();
    m_runId = 0;
    keyChecksOn();
}

void HistoryStore::keyChecksOn()
{
    try {
        m_db.execute("PRAGMA foreign_keys = ON");
    } catch (const Error&) {
        // Only the next run's own deletions would miss it, and they say what goes with what.
    }
}

void HistoryStore::RunStatements::clear()
{
    for (std::optional<SqliteStatement>* kept : {&upsertComputer, &sighted, &change, &reading, &standing, &matched, &index})
        kept->reset();
}

SqliteStatement& HistoryStore::statement(std::optional<SqliteStatement>& kept, const char* sql)
{
    if (!kept)
        kept.emplace(m_db, sql);
    return *kept;
}

// Rows of the record not written yet: computers first, as the lines name them, then the lines and
// the readings they carry.
void HistoryStore::writeRunPart(const RunRecord& record, RunProgress& progress)
{
    const HistoryRun& run = record.run;
    recordComputers(record, progress);
    if (progress.changeIds.size() == record.changes.size() && progress.readings == record.readings.size()) {
        // A line's standing may follow its row into the next part.
        writeStandings(record, progress);
        return;
    }

    SqliteStatement& change = statement(m_statements.change,
        "INSERT INTO changes(run_id, computer_id, at, time_key, text, mark, picture, dropped) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    for (std::size_t i = progress.changeIds.size(); i < record.changes.size(); ++i) {
        const HistoryChange& line = record.changes[i];
        const std::string at = timeOf(line, run);
        change.bind(1, m_runId).bind(2, progress.computerIds.at(line.computer)).bind(3, at);
        // A key that its time gives back is not kept twice: two million lines are 40 MB less.
        if (keyOf(at, std::nullopt) == line.timeKey)
            change.bindNull(4);
        else
            change.bind(4, utf8(line.timeKey));
        change.bind(5, utf8(line.text)).bind(6, utf8(line.mark)).bind(7, std::int64_t{line.picture})
            .bind(8, std::int64_t{line.dropped ? 1 : 0}).run();
        progress.changeIds.push_back(m_db.lastInsertedRow());
    }

    SqliteStatement& reading = statement(m_statements.reading,
        "INSERT INTO smart_readings(change_id, computer_id, disk, attribute, value, at) VALUES (?, ?, ?, ?, ?, ?)");
    for (; progress.readings < record.readings.size(); ++progress.readings) {
        const SmartReading& smart = record.readings[progress.readings];
        const HistoryChange& line = record.changes.at(smart.change);
        reading.bind(1, progress.changeIds.at(smart.change)).bind(2, progress.computerIds.at(line.computer))
            .bind(3, utf8(smart.disk)).bind(4, std::int64_t{smart.attribute}).bind(5, smart.value)
            .bind(6, timeOf(line, run)).run();
    }
    writeStandings(record, progress);
    // Each part's lines go into the text index with the part, while the run still reads.
    indexChanges(progress);
}

// Few lines have a standing: each is set on its row after the row is written.
void HistoryStore::writeStandings(const RunRecord& record, RunProgress& progress)
{
    if (progress.standings == record.standings.size())
        return;
    SqliteStatement& standing = statement(m_statements.standing, "UPDATE changes SET standing = ? WHERE id = ?");
    SqliteStatement& matched = statement(m_statements.matched,
        "INSERT INTO expected_entries(entry, matched) VALUES (?, 1) ON CONFLICT(entry) DO UPDATE SET matched = matched + 1");
    for (; progress.standings < record.standings.size(); ++progress.standings) {
        const LineStanding& line = record.standings[progress.standings];
        standing.bind(1, line.standing).bind(2, progress.changeIds.at(line.change)).run();
        if (!line.expectedEntry.empty())
            matched.bind(1, utf8(line.expectedEntry)).run();
    }
}

// The text index takes the lines a batch at a time: row by row it costs several times more.
void HistoryStore::indexChanges(RunProgress& progress)
{
    if (progress.indexed == progress.changeIds.size())
        return;
    statement(m_statements.index, "INSERT INTO changes_text(rowid, text) SELECT id, text FROM changes WHERE id BETWEEN ? AND ?")
        .bind(1, progress.changeIds[progress.indexed]).bind(2, progress.changeIds.back()).run();
    progress.indexed = progress.changeIds.size();
}

std::int64_t HistoryStore::endRun(const RunRecord& record, RunProgress& progress, const std::string& forgetBefore)
{
    writeRunPart(record, progress);
    indexChanges(progress);
    const HistoryRun& run = record.run;
    SqliteStatement(m_db, "UPDATE runs SET ended = ?, directories = ?, reports = ?, violators = ?, outcome = ? "
                          "WHERE id = ?")
        .bind(1, run.ended).bind(2, run.directories).bind(3, run.reports).bind(4, run.violators)
        .bind(5, run.outcome).bind(6, m_runId).run();
    for (const auto& [name, value] : record.notes)
        setNote(name, value);
    for (const std::string& entry : record.toldEntries) {
        SqliteStatement(m_db, "INSERT INTO expected_entries(entry, told) VALUES (?1, ?2) "
                              "ON CONFLICT(entry) DO UPDATE SET told = ?2")
            .bind(1, utf8(entry)).bind(2, run.ended).run();
    }

    // A line goes with the run that stored it, whatever its key says: a computer whose clock was
    // reset writes keys years old, and its lines must not vanish the day they are stored.
    // Computers stay: what was seen once is what tells a new computer from a known one.
    if (!forgetBefore.empty()) {
        // Said row by row, not left to the foreign keys: a run's writer checks no keys.
        SqliteStatement(m_db, "DELETE FROM smart_readings WHERE change_id IN (SELECT id FROM changes WHERE run_id IN "
                              "(SELECT id FROM runs WHERE started < ?1 AND id <> ?2))")
            .bind(1, forgetBefore).bind(2, m_runId).run();
        SqliteStatement(m_db, "DELETE FROM changes WHERE run_id IN (SELECT id FROM runs WHERE started < ?1 AND id <> ?2)")
            .bind(1, forgetBefore).bind(2, m_runId).run();
        SqliteStatement(m_db, "DELETE FROM runs WHERE started < ?1 AND id <> ?2").bind(1, forgetBefore).bind(2, m_runId).run();
    }
    m_statements.clear();
    m_transaction->commit();
    m_transaction.reset();
    keyChecksOn();
    const std::int64_t runId = std::exchange(m_runId, 0);
    // The run is stored by now: giving room back is left for the next run when it cannot be done.
    if (!forgetBefore.empty()) {
        try {
            m_db.execute("PRAGMA incremental_vacuum(1000)");
        } catch (const Error&) {
        }
    }
    return runId;
}

// A writer that runs beside the reading: folding the log is left from one run to the start of a
// later one, where it overlaps the reading instead of lengthening the run's end, and is done only
// when the log has grown: most runs rewrite the same pages (the sightings, the newest index pages).
void HistoryStore::prepareForRun(std::size_t expectedRows)
{
    ::sqlite3_db_config(m_db.handle(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    m_db.execute("PRAGMA wal_autocheckpoint = 0");
    // Some 300 bytes of pages a known computer, between SQLite's own 2 MB and 16 MB: more only
    // holds pages that the commit writes anyway, at the cost of the run's memory.
    const std::int64_t cacheKiB = std::clamp<std::int64_t>(static_cast<std::int64_t>(expectedRows) * 300 / 1024, 2048, 16384);
    m_db.execute(("PRAGMA cache_size = -" + std::to_string(cacheKiB)).c_str());
}

// Folding costs two flushes to disk, which a run that waited for it at its end paid in full; at the
// start it overlaps the reading. A small log costs the next process that opens the file less than
// that: it reads the log whole before its first question.
void HistoryStore::foldLog()
{
    if (logSize() <= kFoldLogAbove)
        return;
    ::sqlite3_busy_timeout(m_db.handle(), 0);
    ::sqlite3_wal_checkpoint_v2(m_db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
    ::sqlite3_busy_timeout(m_db.handle(), kBusyTimeoutMs);
}

std::int64_t HistoryStore::logSize() const
{
    struct stat log {};
    const char* file = ::sqlite3_db_filename(m_db.handle(), "main");
    return file && ::stat(::sqlite3_filename_wal(file), &log) == 0 ? log.st_size : 0;
}

KnownComputers HistoryStore::knownComputers()
{
    KnownComputers known;
    SqliteStatement runs(m_db, "SELECT EXISTS(SELECT 1 FROM runs)");
    runs.step();
    known.anyRun = runs.integer(0) != 0;
    // Read through the covering index alone, not the computers' rows.
    SqliteStatement query(m_db, "SELECT report_print, seen_print, id FROM computers ORDER BY report_print");
    while (query.step())
        known.byReport.add(query.integer(0), {query.integer(2), query.integer(1)});
    known.acknowledged = acknowledgementKeys(acknowledgements());
    return known;
}

IdentityFacts HistoryStore::identityFacts(const std::string& directory, const std::string& listedName,
                                          const std::string& mac)
{
    IdentityFacts facts;
    facts.anyRun = true;  // asked only where the run's prints know of runs
    if (const std::optional<HistoryComputerRow> report = computer(directory, listedName))
        facts.reportName = report->computerName;
    if (const std::vector<std::string> names = namesOfMac(mac); !names.empty())
        facts.macName = names.front();
    if (facts.macName) {
        SqliteStatement reports(m_db, "SELECT directory, listed_name FROM computers WHERE mac = ? AND computer_name = ?");
        reports.bind(1, utf8(mac)).bind(2, utf8(*facts.macName));
        while (reports.step())
            facts.macReports.emplace_back(cp1251(reports.text(0)), cp1251(reports.text(1)));
    }
    return facts;
}

// A computer as it was seen before (known, unchanged) only has its last sighting moved, all in one
// statement; the others are written whole.
void HistoryStore::recordComputers(const RunRecord& record, RunProgress& progress)
{
    const std::size_t total = record.knownIds.empty() ? record.computers.size() : record.knownIds.size();
    std::vector<std::int64_t>& ids = progress.computerIds;
    if (ids.size() == total)
        return;
    std::string unchanged = "[";
    const auto sighted = [&](std::int64_t id) {
        ids.push_back(id);
        if (unchanged.size() > 1)
            unchanged += ',';
        unchanged += std::to_string(id);
    };
    for (std::size_t i = ids.size(); i < total; ++i) {
        if (!record.knownIds.empty() && record.knownIds[i] != 0) {
            sighted(record.knownIds[i]);
            continue;
        }
        const HistoryComputer& seen = record.computers.at(progress.wholeComputers++);
        SqliteStatement& upsert = statement(m_statements.upsertComputer,
            "INSERT INTO computers(directory, listed_name, computer_name, mac, user, first_seen, last_seen, "
            "report_print, seen_print) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?6, ?7, ?8) "
            "ON CONFLICT(directory, listed_name) DO UPDATE SET computer_name = excluded.computer_name, "
            "mac = excluded.mac, user = excluded.user, last_seen = excluded.last_seen, "
            "seen_print = excluded.seen_print RETURNING id");
        upsert.bind(1, utf8(seen.directory)).bind(2, utf8(seen.listedName)).bind(3, utf8(seen.computerName))
            .bind(4, utf8(seen.mac)).bind(5, utf8(seen.user)).bind(6, record.run.started)
            .bind(7, reportPrint(seen.directory, seen.listedName))
            .bind(8, seenPrint(seen.computerName, seen.mac, seen.user));
        upsert.step();
        ids.push_back(upsert.integer(0));
        upsert.run();
    }
    if (unchanged.size() > 1) {
        statement(m_statements.sighted,
                  "INSERT INTO computer_sightings(computer_id, last_seen) SELECT value, ?1 FROM json_each(?2) WHERE 1 "
                  "ON CONFLICT(computer_id) DO UPDATE SET last_seen = excluded.last_seen")
            .bind(1, record.run.started).bind(2, unchanged + "]").run();
    }
}

std::vector<std::string> HistoryStore::namesOfMac(const std::string& mac)
{
    std::vector<std::string> names;
    if (mac.empty())
        return names;
    SqliteStatement query(m_db, "SELECT computer_name FROM seen_computers WHERE mac = ? GROUP BY computer_name "
                                "ORDER BY max(last_seen) DESC");
    query.bind(1, utf8(mac));
    while (query.step())
        names.push_back(cp1251(query.text(0)));
    return names;
}

std::optional<StoredReading> HistoryStore::lastReading(std::int64_t computerId, const std::string& disk, int attribute)
{
    // Asked for every reading a run shows: prepared once, and reset after each answer so that it
    // holds no view of the file between questions.
    SqliteStatement& query = statement(m_lastReading, "SELECT value, at FROM smart_readings WHERE computer_id = ? AND "
                                                      "disk = ? AND attribute = ? ORDER BY at DESC, id DESC LIMIT 1");
    query.bind(1, computerId).bind(2, utf8(disk)).bind(3, std::int64_t{attribute});
    std::optional<StoredReading> found;
    if (query.step())
        found = StoredReading{query.integer(0), query.text(1)};
    query.reset();
    return found;
}

std::vector<DiskReading> HistoryStore::readings(std::int64_t computerId)
{
    std::vector<DiskReading> found;
    SqliteStatement query(m_db, "SELECT disk, attribute, value, at FROM smart_readings WHERE computer_id = ? "
                                "ORDER BY at, id");
    query.bind(1, computerId);
    while (query.step())
        found.push_back({cp1251(query.text(0)), static_cast<int>(query.integer(1)), query.integer(2), query.text(3)});
    return found;
}

std::vector<ChangeHit> HistoryStore::timeline(std::int64_t computerId)
{
    std::vector<ChangeHit> entries;
    findChanges({.computers = {computerId}}, [&entries](const ChangeHit& hit) {
        entries.push_back(hit);
        return true;
    });
    return entries;
}

std::int64_t HistoryStore::count(const char* table)
{
    SqliteStatement query(m_db, (std::string("SELECT count(*) FROM ") + table).c_str());
    query.step();
    return query.integer(0);
}

std::string HistoryStore::keyOf(const std::string& at, const std::optional<std::string>& storedKey)
{
    if (storedKey)
        return *storedKey;
    if (at.size() < 19)
        return at;
    return at.substr(8, 2) + "." + at.substr(5, 2) + "." + at.substr(0, 4) + at.substr(10, 9);
}

// A line whose key is no time is kept at the time of the run that showed it, so that every query
// by time can use the index on it.
std::string HistoryStore::timeOf(const HistoryChange& line, const HistoryRun& run)
{
    return sortableTimeOf(line.timeKey).value_or(run.started);
}

}  // namespace corvinax
