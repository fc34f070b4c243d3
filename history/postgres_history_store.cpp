/*
 * Answers the history's questions from PostgreSQL: a method sends parameterised SQL, reads the
 * cells as text and builds the core's rows. Text crosses between code page 1251 and UTF-8 at this
 * boundary, while times, and the names and values of notes, pass through unconverted. Changes to
 * acknowledgements run in a transaction of their own; setNote opens none, since endRun calls it
 * inside the run's. After answerForRun, computer() and lastReading() answer from maps filled at
 * the first question, so what is written later does not show in their answers.
 */
#include "history/postgres_history_store.h"

#include "history/history_store.h"
#include "history/postgres_schema.h"
#include "platform/native_text.h"

#include <algorithm>

namespace corvinax {

namespace {

// computerRow reads these columns by position, so the order here and the indices there change
// together. It ends without a WHERE so that callers can append one. "user" is quoted because it is
// a reserved word in PostgreSQL.
constexpr const char* kComputerColumns =
    "SELECT id, directory, listed_name, computer_name, \"user\", mac, first_seen, last_seen FROM seen_computers";

HistoryComputerRow computerRow(const PostgresResult& rows, int row)
{
    return {rows.integer(row, 0),
            utf8ToCp1251(rows.text(row, 1)),
            utf8ToCp1251(rows.text(row, 2)),
            utf8ToCp1251(rows.text(row, 3)),
            utf8ToCp1251(rows.text(row, 4)),
            utf8ToCp1251(rows.text(row, 5)),
            rows.text(row, 6),
            rows.text(row, 7)};
}

// Rows go to the server a few hundred a statement: an acceptance of a rollout is one round trip,
// not one a line, on a link of a few milliseconds.
constexpr std::size_t kRowsPerStatement = 500;

}  // namespace

// The schema check runs on the open connection, so an exception from it leaves no store behind and
// the connection member is closed on the way out.
PostgresHistoryStore::PostgresHistoryStore(const std::string& connectionString)
    : m_db(cp1251ToUtf8(connectionString))
{
    checkPostgresHistory(m_db);
}

// The matching rule lives in isComputerNamed rather than in SQL, so the whole table is fetched and
// filtered here. Without an ORDER BY the ids come in no promised order.
std::vector<std::int64_t> PostgresHistoryStore::computersNamed(const std::string& name, const std::string& mac)
{
    std::vector<std::int64_t> ids;
    const PostgresResult rows = m_db.query(kComputerColumns);
    for (int row = 0; row < rows.rows(); ++row) {
        const HistoryComputerRow computer = computerRow(rows, row);
        if (isComputerNamed(computer, name, mac))
            ids.push_back(computer.id);
    }
    return ids;
}

std::optional<HistoryComputerRow> PostgresHistoryStore::computerById(std::int64_t id)
{
    const PostgresResult rows = m_db.query(std::string(kComputerColumns) + " WHERE id = $1", {std::to_string(id)});
    if (rows.rows() == 0)
        return std::nullopt;
    return computerRow(rows, 0);
}

std::vector<ShownLine> PostgresHistoryStore::newestFindingLines(std::int64_t computerId)
{
    // The inner query picks the newest run that has an undropped line for this computer, whatever
    // that line's standing; the outer one then keeps only lines with an empty standing. If run 7
    // left such lines and run 8 left only lines with a standing, the answer is empty and does not
    // fall back to run 7.
    const PostgresResult rows = m_db.query(
        "SELECT k.directory, k.listed_name, k.computer_name, c.at, c.time_key, c.text "
        "FROM changes c JOIN computers k ON k.id = c.computer_id "
        "WHERE c.computer_id = $1 AND c.dropped = 0 AND c.standing = '' AND c.run_id = "
        "(SELECT max(run_id) FROM changes WHERE computer_id = $1 AND dropped = 0) ORDER BY c.id",
        {std::to_string(computerId)});
    std::vector<ShownLine> lines;
    for (int row = 0; row < rows.rows(); ++row) {
        // writeChanges stores NULL when the line's time alone gives the key back, so NULL is
        // passed on as nullopt for keyOf to rebuild the key from the time.
        const std::optional<std::string> key =
            rows.isNull(row, 4) ? std::nullopt : std::optional<std::string>(utf8ToCp1251(rows.text(row, 4)));
        lines.push_back({utf8ToCp1251(rows.text(row, 0)), utf8ToCp1251(rows.text(row, 1)),
                         utf8ToCp1251(rows.text(row, 2)), HistoryStore::keyOf(rows.text(row, 3), key),
                         utf8ToCp1251(rows.text(row, 5))});
    }
    return lines;
}

// Within the caller's transaction; a line accepted before keeps its first record.
void PostgresHistoryStore::insertAcknowledgements(const std::vector<Acknowledgement>& lines)
{
    // 1200 lines go as 500, 500 and 200. A full statement carries 500 × 9 = 4500 parameters, well
    // under the protocol's limit of 65535, which a larger batch or more columns must respect. An
    // empty list sends nothing.
    for (std::size_t first = 0; first < lines.size(); first += kRowsPerStatement) {
        const std::size_t last = std::min(lines.size(), first + kRowsPerStatement);
        std::string sql = "INSERT INTO acknowledgements(directory, listed_name, computer_name, line_key, text, who, at, "
                          "time_key, comment) VALUES ";
        std::vector<std::optional<std::string>> values;
        for (std::size_t i = first; i < last; ++i) {
            const Acknowledgement& line = lines[i];
            sql += i == first ? "(" : ", (";
            // The fields follow the column list above. A placeholder's number is the size of
            // values just after the push, so the first row takes $1 to $9 and the second starts at
            // $10.
            for (const std::string* field : {&line.directory, &line.listedName, &line.computerName, &line.lineKey,
                                             &line.text, &line.who, &line.at, &line.timeKey, &line.comment}) {
                values.push_back(cp1251ToUtf8(*field));
                sql += (field == &line.directory ? "$" : ", $") + std::to_string(values.size());
            }
            sql += ")";
        }
        // With no conflict target, a clash on any unique constraint skips the row, and so does a
        // duplicate within the same statement.
        m_db.query(sql + " ON CONFLICT DO NOTHING", values);
    }
}

void PostgresHistoryStore::acknowledge(const std::vector<Acknowledgement>& lines)
{
    // A long list takes several statements; the transaction makes them land together or not at
    // all.
    PostgresTransaction transaction(m_db);
    insertAcknowledgements(lines);
    transaction.commit();
}

std::size_t PostgresHistoryStore::withdraw(const std::vector<Acknowledgement>& lines,
                                           const std::vector<Acknowledgement>& stillAccepted)
{
    PostgresTransaction transaction(m_db);
    std::size_t removed = 0;
    for (const Acknowledgement& line : lines) {
        // The report's name compares as the run looks acceptances up: letter case aside.
        const std::string wanted = acknowledgementKey(line.directory, line.listedName, line.timeKey, line.text);
        // The key with no time: a stored acceptance whose time_key is empty matches it and is
        // withdrawn too, whatever time the given line carries.
        const std::string anyKey = acknowledgementKey(line.directory, line.listedName, {}, line.text);
        // The server narrows by exact directory and text; the listed name and the time are
        // compared below through the keys.
        const PostgresResult rows =
            m_db.query("SELECT id, listed_name, time_key FROM acknowledgements WHERE directory = $1 AND text = $2",
                       {cp1251ToUtf8(line.directory), cp1251ToUtf8(line.text)});
        for (int row = 0; row < rows.rows(); ++row) {
            const std::string key = acknowledgementKey(line.directory, utf8ToCp1251(rows.text(row, 1)),
                                                       utf8ToCp1251(rows.text(row, 2)), line.text);
            if (key != wanted && key != anyKey)
                continue;
            // The deletion is visible to the next query of the same transaction, so a line given
            // twice finds nothing the second time and is counted once. One line may still remove
            // several rows.
            m_db.query("DELETE FROM acknowledgements WHERE id = $1", {rows.text(row, 0)});
            ++removed;
        }
    }
    // This must follow the deletions: while an old row stood, ON CONFLICT DO NOTHING would skip
    // the new one, and the deletion would then leave neither.
    insertAcknowledgements(stillAccepted);
    transaction.commit();
    return removed;
}

std::vector<Acknowledgement> PostgresHistoryStore::acknowledgements()
{
    std::vector<Acknowledgement> found;
    const PostgresResult rows = m_db.query("SELECT directory, listed_name, computer_name, line_key, text, who, at, "
                                           "time_key, comment FROM acknowledgements ORDER BY id");
    for (int row = 0; row < rows.rows(); ++row) {
        Acknowledgement& line = found.emplace_back();
        // Column 6 is left out of the pairs because the time is copied below without conversion.
        for (auto [column, field] : {std::pair{0, &line.directory}, {1, &line.listedName}, {2, &line.computerName},
                                     {3, &line.lineKey}, {4, &line.text}, {5, &line.who}, {7, &line.timeKey},
                                     {8, &line.comment}})
            *field = utf8ToCp1251(rows.text(row, column));
        line.at = rows.text(row, 6);
    }
    return found;
}

KnownComputers PostgresHistoryStore::knownComputers()
{
    KnownComputers known;
    // A boolean comes back in text form as "t" or "f".
    known.anyRun = m_db.query("SELECT EXISTS(SELECT 1 FROM runs)").text(0, 0) == "t";
    const PostgresResult rows = m_db.query("SELECT report_print, seen_print, id FROM computers ORDER BY report_print");
    for (int row = 0; row < rows.rows(); ++row)
        known.byReport.add(rows.integer(row, 0), {rows.integer(row, 2), rows.integer(row, 1)});
    known.acknowledged = acknowledgementKeys(acknowledgements());
    return known;
}

IdentityFacts PostgresHistoryStore::identityFacts(const std::string& directory, const std::string& listedName,
                                                  const std::string& mac)
{
    IdentityFacts facts;
    facts.anyRun = true;  // asked only where the run's prints know of runs
    if (const std::optional<HistoryComputerRow> report = computer(directory, listedName))
        facts.reportName = report->computerName;
    // An empty address is no identity: searching by it would tie together computers that merely
    // have none recorded.
    if (!mac.empty()) {
        // Grouping ranks each name by its latest sighting: if A was seen on the 1st and the 5th
        // and B on the 3rd, A is taken.
        const PostgresResult names = m_db.query("SELECT computer_name FROM seen_computers WHERE mac = $1 "
                                                "GROUP BY computer_name ORDER BY max(last_seen) DESC LIMIT 1",
                                                {cp1251ToUtf8(mac)});
        if (names.rows() > 0)
            facts.macName = utf8ToCp1251(names.text(0, 0));
    }
    if (facts.macName) {
        const PostgresResult reports =
            m_db.query("SELECT directory, listed_name FROM computers WHERE mac = $1 AND computer_name = $2",
                       {cp1251ToUtf8(mac), cp1251ToUtf8(*facts.macName)});
        for (int row = 0; row < reports.rows(); ++row)
            facts.macReports.emplace_back(utf8ToCp1251(reports.text(row, 0)), utf8ToCp1251(reports.text(row, 1)));
    }
    return facts;
}

std::optional<HistoryComputerRow> PostgresHistoryStore::computer(const std::string& directory,
                                                                 const std::string& listedName)
{
    // During a run a miss in the map is final: a computer that is not there is reported as unknown
    // without asking the server.
    if (m_forRun) {
        if (!m_computers) {
            m_computers.emplace();
            const PostgresResult rows = m_db.query(kComputerColumns);
            for (int row = 0; row < rows.rows(); ++row) {
                // The key is built from the row's fields before the row is moved from, because
                // std::move only casts and the assignment happens after the subscript.
                HistoryComputerRow computer = computerRow(rows, row);
                (*m_computers)[{computer.directory, computer.listedName}] = std::move(computer);
            }
        }
        const auto found = m_computers->find({directory, listedName});
        return found == m_computers->end() ? std::nullopt : std::optional(found->second);
    }
    const PostgresResult rows = m_db.query(std::string(kComputerColumns) + " WHERE directory = $1 AND listed_name = $2",
                                           {cp1251ToUtf8(directory), cp1251ToUtf8(listedName)});
    if (rows.rows() == 0)
        return std::nullopt;
    return computerRow(rows, 0);
}

std::optional<StoredReading> PostgresHistoryStore::lastReading(std::int64_t computerId, const std::string& disk,
                                                               int attribute)
{
    if (m_forRun) {
        auto known = m_readings.find(computerId);
        if (known == m_readings.end()) {
            // The inner map is added even if no rows follow, so a computer without readings is
            // also asked about once.
            known = m_readings.emplace(computerId, std::map<std::pair<std::string, int>, StoredReading>()).first;
            // DISTINCT ON keeps the first row of each disk and attribute, so the ORDER BY must
            // begin with those two and then put the newest first. Of two readings with the same
            // time, the higher id wins, as in the single query below.
            const PostgresResult rows = m_db.query(
                "SELECT DISTINCT ON (disk, attribute) disk, attribute, value, at FROM smart_readings "
                "WHERE computer_id = $1 ORDER BY disk, attribute, at DESC, id DESC",
                {std::to_string(computerId)});
            for (int row = 0; row < rows.rows(); ++row)
                known->second[{utf8ToCp1251(rows.text(row, 0)), static_cast<int>(rows.integer(row, 1))}] =
                    StoredReading{rows.integer(row, 2), rows.text(row, 3)};
        }
        const auto found = known->second.find({disk, attribute});
        return found == known->second.end() ? std::nullopt : std::optional(found->second);
    }
    const PostgresResult rows = m_db.query("SELECT value, at FROM smart_readings WHERE computer_id = $1 AND disk = $2 "
                                           "AND attribute = $3 ORDER BY at DESC, id DESC LIMIT 1",
                                           {std::to_string(computerId), cp1251ToUtf8(disk), std::to_string(attribute)});
    if (rows.rows() == 0)
        return std::nullopt;
    return StoredReading{rows.integer(0, 0), rows.text(0, 1)};
}

namespace {

// Expects computer id, time and text in that order; both queries that use it must select them so.
std::vector<RecentChange> recentOf(const PostgresResult& rows)
{
    std::vector<RecentChange> found;
    for (int row = 0; row < rows.rows(); ++row)
        found.push_back({rows.integer(row, 0), rows.text(row, 1), utf8ToCp1251(rows.text(row, 2))});
    return found;
}

}  // namespace

// The bound is inclusive, and the rows come in no promised order.
std::vector<RecentChange> PostgresHistoryStore::recentChanges(const std::string& since)
{
    return recentOf(m_db.query(
        "SELECT computer_id, at, text FROM changes WHERE at >= $1 AND dropped = 0 AND standing = ''", {since}));
}

// Leaves out a computer's lines from a run in which one of its lines began with signatureAlarm;
// dropped lines and those with a standing count as alarms too. left() compares a literal prefix,
// so % and _ in it are not wildcards. A new computer's first_seen is its run's start, so the
// strict comparison excludes its first run: started at 09:00 and first seen at 09:00 fails, while
// a run at 10:00 passes.
std::vector<RecentChange> PostgresHistoryStore::rolloutWitnesses(const std::string& since,
                                                                 const std::string& signatureAlarm)
{
    // The alarm is keyed with its run's time, so it lies within the days asked for.
    return recentOf(m_db.query("WITH alarmed AS (SELECT DISTINCT run_id, computer_id FROM changes "
                               "WHERE at >= $1 AND left(text, length($2)) = $2) "
                               "SELECT c.computer_id, c.at, c.text FROM changes c "
                               "JOIN computers k ON k.id = c.computer_id JOIN runs r ON r.id = c.run_id "
                               "WHERE c.at >= $1 AND c.dropped = 0 AND c.standing = '' AND k.first_seen < r.started "
                               "AND (c.run_id, c.computer_id) NOT IN (SELECT run_id, computer_id FROM alarmed)",
                               {since, cp1251ToUtf8(signatureAlarm)}));
}

// A row is created by whichever comes first, a match counted in writeChanges or a telling recorded
// in endRun, so the other column may still hold its default.
std::vector<std::pair<std::string, ExpectedEntryState>> PostgresHistoryStore::expectedEntries()
{
    std::vector<std::pair<std::string, ExpectedEntryState>> found;
    const PostgresResult rows = m_db.query("SELECT entry, matched, told FROM expected_entries");
    for (int row = 0; row < rows.rows(); ++row)
        found.emplace_back(utf8ToCp1251(rows.text(row, 0)), ExpectedEntryState{rows.integer(row, 1), rows.text(row, 2)});
    return found;
}

// nullopt means the note was never set, which differs from a note set to an empty value. Name and
// value go unconverted both here and in setNote, and the two must stay alike.
std::optional<std::string> PostgresHistoryStore::note(const std::string& name)
{
    const PostgresResult rows = m_db.query("SELECT value FROM notes WHERE name = $1", {name});
    if (rows.rows() == 0)
        return std::nullopt;
    return rows.text(0, 0);
}

void PostgresHistoryStore::setNote(const std::string& name, const std::string& value)
{
    // A single upsert needs no transaction of its own. One opened here would break endRun, as its
    // commit would end the run's transaction early.
    m_db.query("INSERT INTO notes(name, value) VALUES ($1, $2) ON CONFLICT (name) DO UPDATE SET value = excluded.value",
               {name, value});
}

}  // namespace corvinax
