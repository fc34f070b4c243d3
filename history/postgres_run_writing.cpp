// A run written into a team's PostgreSQL history: whole at its end, in one transaction, the lines
// and readings sent with COPY and the computers a few hundred a statement.

#include "history/postgres_history_store.h"

#include "history/history_store.h"
#include "platform/date_text.h"
#include "platform/error.h"
#include "platform/native_text.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace corvinax {

namespace {

constexpr std::size_t kComputersPerStatement = 500;

// A field of COPY's text format: its four special characters escaped, NULL as \N.
void appendField(std::string& data, const std::optional<std::string>& value, char after)
{
    if (!value) {
        data += "\\N";
    } else {
        for (const char c : *value) {
            switch (c) {
            case '\\': data += "\\\\"; break;
            case '\t': data += "\\t"; break;
            case '\n': data += "\\n"; break;
            case '\r': data += "\\r"; break;
            // A report may hold a NUL byte, which no text on the server can: it is kept as the
            // replacement character, never left to fail the run's write.
            case '\0': data += "\xEF\xBF\xBD"; break;
            default: data += c;
            }
        }
    }
    data += after;
}

void appendRow(std::string& data, const std::vector<std::optional<std::string>>& fields)
{
    for (std::size_t i = 0; i < fields.size(); ++i)
        appendField(data, fields[i], i + 1 == fields.size() ? '\n' : '\t');
}

std::string timeOf(const HistoryChange& line, const HistoryRun& run)
{
    return sortableTimeOf(line.timeKey).value_or(run.started);
}

}  // namespace

bool PostgresHistoryStore::beginRun(const HistoryRun&, Wait wait)
{
    if (wait == Wait::NotAtAll)
        return false;
    m_db.execute("BEGIN");
    m_inRun = true;
    return true;
}

void PostgresHistoryStore::writeRunPart(const RunRecord&, RunProgress&) {}

void PostgresHistoryStore::abandonRun()
{
    if (!m_inRun)
        return;
    m_inRun = false;
    try {
        m_db.execute("ROLLBACK");
    } catch (const Error&) {
        // A connection that is gone has rolled the transaction back itself.
    }
}

std::int64_t PostgresHistoryStore::endRun(const RunRecord& record, RunProgress&, const std::string& forgetBefore)
{
    const HistoryRun& run = record.run;
    const std::int64_t runId =
        m_db.query("INSERT INTO runs(started, ended, settings_file, directories, reports, violators, outcome) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7) RETURNING id",
                   {run.started, run.ended, cp1251ToUtf8(run.settingsFile), std::to_string(run.directories),
                    std::to_string(run.reports), std::to_string(run.violators), run.outcome})
            .integer(0, 0);
    writeChanges(record, runId, writeComputers(record));
    for (const auto& [name, value] : record.notes)
        setNote(name, value);
    for (const std::string& entry : record.toldEntries) {
        m_db.query("INSERT INTO expected_entries(entry, told) VALUES ($1, $2) "
                   "ON CONFLICT (entry) DO UPDATE SET told = excluded.told",
                   {cp1251ToUtf8(entry), run.ended});
    }
    if (!forgetBefore.empty())
        forgetRunsBefore(forgetBefore, runId);
    m_db.execute("COMMIT");
    m_inRun = false;
    return runId;
}

// A computer seen exactly as the history knows it only has its sighting moved; the others are
// written whole, each report's row once however often the run met it.
std::vector<std::int64_t> PostgresHistoryStore::writeComputers(const RunRecord& record)
{
    const std::size_t total = record.knownIds.empty() ? record.computers.size() : record.knownIds.size();
    std::vector<std::int64_t> ids(total, 0);
    std::vector<std::size_t> whole;  // positions in ids of the computers written whole
    std::string sighted;
    for (std::size_t i = 0; i < total; ++i) {
        if (!record.knownIds.empty() && record.knownIds[i] != 0) {
            ids[i] = record.knownIds[i];
            sighted += (sighted.empty() ? "" : ",") + std::to_string(ids[i]);
        } else {
            whole.push_back(i);
        }
    }
    if (!sighted.empty()) {
        // In the order of their ids, as every run takes them: two runs at once never wait on each other
        // in a circle.
        m_db.query("INSERT INTO computer_sightings(computer_id, last_seen) SELECT id, $2 FROM unnest($1::bigint[]) "
                   "AS id GROUP BY id ORDER BY id ON CONFLICT (computer_id) DO UPDATE SET last_seen = excluded.last_seen",
                   {"{" + sighted + "}", record.run.started});
    }
    std::map<std::pair<std::string, std::string>, std::int64_t> byReport;
    for (std::size_t first = 0; first < whole.size(); first += kComputersPerStatement) {
        const std::size_t last = std::min(whole.size(), first + kComputersPerStatement);
        // One statement may touch a row once: the last sighting of a report in the part stands.
        std::map<std::pair<std::string, std::string>, const HistoryComputer*> part;
        for (std::size_t w = first; w < last; ++w) {
            const HistoryComputer& seen = record.computers.at(w);
            part[{seen.directory, seen.listedName}] = &seen;
        }
        std::string sql = "INSERT INTO computers(directory, listed_name, computer_name, mac, \"user\", first_seen, "
                          "last_seen, report_print, seen_print) VALUES ";
        std::vector<std::optional<std::string>> values;
        for (const auto& [key, seen] : part) {
            sql += values.empty() ? "(" : ", (";
            const std::string started = record.run.started;
            for (const std::string& field :
                 {cp1251ToUtf8(seen->directory), cp1251ToUtf8(seen->listedName), cp1251ToUtf8(seen->computerName),
                  cp1251ToUtf8(seen->mac), cp1251ToUtf8(seen->user), started, started,
                  std::to_string(reportPrint(seen->directory, seen->listedName)),
                  std::to_string(seenPrint(seen->computerName, seen->mac, seen->user))}) {
                values.push_back(field);
                sql += (values.size() % 9 == 1 ? "$" : ", $") + std::to_string(values.size());
            }
            sql += ")";
        }
        const PostgresResult rows = m_db.query(
            sql + " ON CONFLICT (directory, listed_name) DO UPDATE SET computer_name = excluded.computer_name, "
                  "mac = excluded.mac, \"user\" = excluded.\"user\", last_seen = excluded.last_seen, "
                  "seen_print = excluded.seen_print RETURNING id, directory, listed_name",
            values);
        for (int row = 0; row < rows.rows(); ++row)
            byReport[{utf8ToCp1251(rows.text(row, 1)), utf8ToCp1251(rows.text(row, 2))}] = rows.integer(row, 0);
    }
    for (std::size_t w = 0; w < whole.size(); ++w) {
        const HistoryComputer& seen = record.computers.at(w);
        ids[whole[w]] = byReport.at({seen.directory, seen.listedName});
    }
    return ids;
}

// The lines with the standing each was shown with, then the readings they carry; the lines' ids
// come back in the order they were sent, as the one COPY numbered them.
void PostgresHistoryStore::writeChanges(const RunRecord& record, std::int64_t runId,
                                        const std::vector<std::int64_t>& computers)
{
    if (record.changes.empty())
        return;
    std::vector<std::string> standings(record.changes.size());
    std::map<std::string, std::int64_t> matched;
    for (const LineStanding& line : record.standings) {
        standings.at(line.change) = line.standing;
        if (!line.expectedEntry.empty())
            ++matched[line.expectedEntry];
    }
    std::string data;
    const std::string run = std::to_string(runId);
    for (std::size_t i = 0; i < record.changes.size(); ++i) {
        const HistoryChange& line = record.changes[i];
        const std::string at = timeOf(line, record.run);
        // A key that its time gives back is not kept twice.
        const std::optional<std::string> key = HistoryStore::keyOf(at, std::nullopt) == line.timeKey
                                                   ? std::nullopt
                                                   : std::optional(cp1251ToUtf8(line.timeKey));
        appendRow(data, {run, std::to_string(computers.at(line.computer)), at, key, cp1251ToUtf8(line.text),
                         cp1251ToUtf8(line.mark), std::to_string(line.picture), line.dropped ? "1" : "0",
                         standings[i]});
    }
    m_db.copyIn("COPY changes(run_id, computer_id, at, time_key, text, mark, picture, dropped, standing) FROM STDIN",
           data);
    const PostgresResult ids = m_db.query("SELECT id FROM changes WHERE run_id = $1 ORDER BY id", {run});
    if (static_cast<std::size_t>(ids.rows()) != record.changes.size())
        throw Error("Ошибка базы истории " + m_db.database() + " (строки запуска записаны не все)");
    if (!record.readings.empty()) {
        data.clear();
        for (const SmartReading& smart : record.readings) {
            const HistoryChange& line = record.changes.at(smart.change);
            appendRow(data, {ids.text(static_cast<int>(smart.change), 0), std::to_string(computers.at(line.computer)),
                             cp1251ToUtf8(smart.disk), std::to_string(smart.attribute), std::to_string(smart.value),
                             timeOf(line, record.run)});
        }
        m_db.copyIn("COPY smart_readings(change_id, computer_id, disk, attribute, value, at) FROM STDIN", data);
    }
    for (const auto& [entry, count] : matched) {
        m_db.query("INSERT INTO expected_entries(entry, matched) VALUES ($1, $2) ON CONFLICT (entry) "
                   "DO UPDATE SET matched = expected_entries.matched + excluded.matched",
                   {cp1251ToUtf8(entry), std::to_string(count)});
    }
}

// A line goes with the run that stored it, whatever its key says; computers stay.
void PostgresHistoryStore::forgetRunsBefore(const std::string& forgetBefore, std::int64_t runId)
{
    const std::string run = std::to_string(runId);
    m_db.query("DELETE FROM smart_readings WHERE change_id IN (SELECT id FROM changes WHERE run_id IN "
               "(SELECT id FROM runs WHERE started < $1 AND id <> $2))",
               {forgetBefore, run});
    m_db.query("DELETE FROM changes WHERE run_id IN (SELECT id FROM runs WHERE started < $1 AND id <> $2)",
               {forgetBefore, run});
    m_db.query("DELETE FROM runs WHERE started < $1 AND id <> $2", {forgetBefore, run});
}

}  // namespace corvinax
