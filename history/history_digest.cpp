// What the history keeps beside the runs' lines (acknowledgements, planned work, notes), and the
// digest of a period drawn from all of it.

#include "history/history_store.h"

#include "platform/error.h"
#include "platform/calendar.h"
#include "platform/native_text.h"
#include "platform/text.h"
#include "reports/change_line.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <sqlite3.h>

namespace corvinax {

namespace {

// Each query gives a directory and a count.
void countInto(SqliteConnection& db, const char* sql, const std::string& since,
               std::map<std::string, DirectoryDigest>& digests, std::int64_t DirectoryDigest::*field)
{
    // The query must take the start of the period as its only parameter. A count is assigned, not
    // added, so a later call for the same field overwrites what an earlier one left.
    SqliteStatement query(db, sql);
    query.bind(1, since);
    while (query.step()) {
        const std::string directory = utf8ToCp1251(query.text(0));
        DirectoryDigest& digest = digests[directory];
        digest.directory = directory;
        digest.*field = query.integer(1);
    }
}

}  // namespace

// Lines with a standing are left out together with dropped ones, so what comes back is neither
// expected nor otherwise set aside. The query asks for no order, so a caller that needs one must
// sort.
std::vector<RecentChange> HistoryStore::recentChanges(const std::string& since)
{
    std::vector<RecentChange> found;
    SqliteStatement query(m_db,
                          "SELECT computer_id, at, text FROM changes WHERE at >= ? AND dropped = 0 AND standing = ''");
    query.bind(1, since);
    while (query.step())
        found.push_back({query.integer(0), query.text(1), utf8ToCp1251(query.text(2))});
    return found;
}

// Collects pairs of run and computer that showed a line beginning with the alarm's text, then
// returns the other lines of the period. The test on first_seen leaves out the run that first met
// a computer, because that run's start is what first_seen was set to. The alarm itself counts even
// when its line was dropped or has a standing.
std::vector<RecentChange> HistoryStore::rolloutWitnesses(const std::string& since, const std::string& signatureAlarm)
{
    std::vector<RecentChange> found;
    // The alarm is keyed with its run's time, so it lies within the days asked for.
    SqliteStatement query(m_db, "WITH alarmed AS (SELECT DISTINCT run_id, computer_id FROM changes "
                                "WHERE at >= ?1 AND substr(text, 1, length(?2)) = ?2) "
                                "SELECT c.computer_id, c.at, c.text FROM changes c "
                                "JOIN computers k ON k.id = c.computer_id JOIN runs r ON r.id = c.run_id "
                                "WHERE c.at >= ?1 AND c.dropped = 0 AND c.standing = '' AND k.first_seen < r.started "
                                "AND (c.run_id, c.computer_id) NOT IN alarmed");
    // The file's text is UTF-8, so the alarm is converted before its length is taken: length and
    // substr both count characters, and the comparison is exact, with no wildcards.
    query.bind(1, since).bind(2, cp1251ToUtf8(signatureAlarm));
    while (query.step())
        found.push_back({query.integer(0), query.text(1), utf8ToCp1251(query.text(2))});
    return found;
}

// Holds for the whole connection until changed again: beginRun without waiting, and foldLog when
// it folds, both put kBusyTimeoutMs back.
void HistoryStore::setBusyTimeout(int milliseconds)
{
    ::sqlite3_busy_timeout(m_db.handle(), milliseconds);
}

// Removed in the period, and added on no computer from the removal to moveDays after it.
void HistoryStore::addMissingParts(const std::string& since, int moveDays,
                                   std::map<std::string, DirectoryDigest>& digests)
{
    // A removal waits here until all rows are read, since the addition that explains it may come
    // later in the result.
    struct Sighting {
        std::string directory;
        std::string computer;
        std::string at;
        std::string detail;  // as the line has it
        long day = 0;
    };
    std::vector<Sighting> removed;
    // Keyed by the detail alone, with no computer or directory, so a part that turns up anywhere
    // in the fleet counts as moved.
    std::unordered_map<std::string, std::vector<long>> addedOn;  // folded detail -> days
    SqliteStatement query(m_db, "SELECT c.directory, c.computer_name, x.at, x.text FROM changes x JOIN computers c "
                                "ON c.id = x.computer_id WHERE x.at >= ? AND x.dropped = 0 AND "
                                "(x.text LIKE 'REMOVED %' OR x.text LIKE 'ADDED %')");
    query.bind(1, since);
    while (query.step()) {
        const std::string text = utf8ToCp1251(query.text(3));
        const ChangeParts parts = changeParts(text);
        const std::string at = query.text(2);
        // The date takes the first ten characters of the time; a shorter one cannot be cut into
        // year, month and day.
        if (parts.detail.empty() || at.size() < 10)
            continue;
        // "2024-03-05 10:20:00" gives 2024, 3 and 5. Whole days are compared from here on, so the
        // hour of a removal or an addition plays no part.
        const long day = dayNumber(std::stoi(at.substr(0, 4)), std::stoi(at.substr(5, 2)), std::stoi(at.substr(8, 2)));
        if (parts.action == "ADDED")
            addedOn[foldCase(parts.detail)].push_back(day);
        else
            removed.push_back({utf8ToCp1251(query.text(0)), utf8ToCp1251(query.text(1)), at, std::string(parts.detail), day});
    }
    for (const Sighting& part : removed) {
        const auto added = addedOn.find(foldCase(part.detail));
        // With moveDays 7 and a removal on day 100, an addition on days 100 to 107 explains it,
        // while one on day 99 or 108 does not. An addition on the day of the removal counts even
        // if its hour is earlier.
        const bool found = added != addedOn.end() &&
                           std::any_of(added->second.begin(), added->second.end(),
                                       [&](long day) { return day >= part.day && day - part.day <= moveDays; });
        if (found)
            continue;
        // A directory whose only news is a missing part gets its entry here.
        DirectoryDigest& digest = digests[part.directory];
        digest.directory = part.directory;
        // Turns the sortable date round for reading: "2024-03-05" is shown as (05.03.2024).
        digest.missingParts.push_back(part.computer + ": " + part.detail + " (" + part.at.substr(8, 2) + "." +
                                      part.at.substr(5, 2) + "." + part.at.substr(0, 4) + ")");
    }
}

namespace {

// Within the caller's transaction; a line accepted before keeps its first record.
void insertAcknowledgements(SqliteConnection& db, const std::vector<Acknowledgement>& lines)
{
    // Uniqueness is by directory, listed name, time key and text. A second acceptance differing
    // only in who gave it, when or with what comment is therefore ignored without an error.
    SqliteStatement insert(db, "INSERT OR IGNORE INTO acknowledgements(directory, listed_name, computer_name, "
                               "line_key, text, who, at, time_key, comment) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
    for (const Acknowledgement& line : lines) {
        insert.bind(1, cp1251ToUtf8(line.directory))
            .bind(2, cp1251ToUtf8(line.listedName))
            .bind(3, cp1251ToUtf8(line.computerName))
            .bind(4, cp1251ToUtf8(line.lineKey))
            .bind(5, cp1251ToUtf8(line.text))
            .bind(6, cp1251ToUtf8(line.who))
            .bind(7, line.at)
            .bind(8, cp1251ToUtf8(line.timeKey))
            .bind(9, cp1251ToUtf8(line.comment))
            .run();
    }
}

}  // namespace

// One transaction for the whole list, so either all its lines are stored or none. It must not be
// called between beginRun and endRun, whose transaction is open on the same connection: SQLite
// does not nest them.
void HistoryStore::acknowledge(const std::vector<Acknowledgement>& lines)
{
    SqliteTransaction transaction(m_db);
    insertAcknowledgements(m_db, lines);
    transaction.commit();
}

// Deletes the acceptances of the given lines and stores those that must remain, in one
// transaction, so no other process sees the state between. The result counts deleted rows only;
// what stillAccepted puts back is not subtracted.
std::size_t HistoryStore::withdraw(const std::vector<Acknowledgement>& lines,
                                   const std::vector<Acknowledgement>& stillAccepted)
{
    SqliteTransaction transaction(m_db);
    SqliteStatement select(m_db, "SELECT id, listed_name, time_key FROM acknowledgements WHERE directory = ? AND text = ?");
    SqliteStatement remove(m_db, "DELETE FROM acknowledgements WHERE id = ?");
    std::size_t removed = 0;
    for (const Acknowledgement& line : lines) {
        // The report's name compares as the run looks acceptances up: letter case aside.
        const std::string wanted = acknowledgementKey(line.directory, line.listedName, line.timeKey, line.text);
        // An acceptance with an empty time key covers its text under any key, so withdrawing a
        // single line has to delete it too. The lines it covered besides that one stay accepted
        // only if the caller names them in stillAccepted.
        const std::string anyKey = acknowledgementKey(line.directory, line.listedName, {}, line.text);
        std::vector<std::int64_t> ids;
        // SQL narrows by exact directory and text; the listed name is compared below through the
        // key.
        select.bind(1, cp1251ToUtf8(line.directory)).bind(2, cp1251ToUtf8(line.text));
        while (select.step()) {
            const std::string key = acknowledgementKey(line.directory, utf8ToCp1251(select.text(1)),
                                                       utf8ToCp1251(select.text(2)), line.text);
            if (key == wanted || key == anyKey)
                ids.push_back(select.integer(0));
        }
        // The ids are gathered and the query is reset before anything is deleted, so no row is
        // removed under a cursor still reading the table.
        select.reset();
        for (const std::int64_t id : ids)
            remove.bind(1, id).run();
        // A line given twice is not counted twice: its rows are already gone when the second one
        // is looked up.
        removed += ids.size();
    }
    // Must follow the deletions: put in earlier, a line equal to a stored one would be ignored as
    // a duplicate and then deleted with it.
    insertAcknowledgements(m_db, stillAccepted);
    transaction.commit();
    return removed;
}

// Returned in the order of their ids. knownComputers builds its acceptance keys from this list, so
// a field left unfilled here could change which lines a run takes as accepted.
std::vector<Acknowledgement> HistoryStore::acknowledgements()
{
    std::vector<Acknowledgement> found;
    SqliteStatement query(m_db, "SELECT directory, listed_name, computer_name, line_key, text, who, at, time_key, "
                                "comment FROM acknowledgements ORDER BY id");
    while (query.step()) {
        Acknowledgement& line = found.emplace_back();
        line.directory = utf8ToCp1251(query.text(0));
        line.listedName = utf8ToCp1251(query.text(1));
        line.computerName = utf8ToCp1251(query.text(2));
        line.lineKey = utf8ToCp1251(query.text(3));
        line.text = utf8ToCp1251(query.text(4));
        line.who = utf8ToCp1251(query.text(5));
        // The time is stored and read without conversion, unlike the text fields around it.
        line.at = query.text(6);
        line.timeKey = utf8ToCp1251(query.text(7));
        line.comment = utf8ToCp1251(query.text(8));
    }
    return found;
}

// The count grows by one in writeStandings for each line an entry matched, and the time is the end
// of the run that last told of the entry. An entry known from only one of the two has 0 or an
// empty time for the other.
std::vector<std::pair<std::string, ExpectedEntryState>> HistoryStore::expectedEntries()
{
    std::vector<std::pair<std::string, ExpectedEntryState>> found;
    SqliteStatement query(m_db, "SELECT entry, matched, told FROM expected_entries");
    while (query.step())
        found.emplace_back(utf8ToCp1251(query.text(0)), ExpectedEntryState{query.integer(1), query.text(2)});
    return found;
}

// No value means the note was never set, which differs from a note set to empty text. The value
// comes back as stored, with no change of code page.
std::optional<std::string> HistoryStore::note(const std::string& name)
{
    SqliteStatement query(m_db, "SELECT value FROM notes WHERE name = ?");
    query.bind(1, name);
    if (!query.step())
        return std::nullopt;
    return query.text(0);
}

// Opens no transaction of its own, because endRun calls it inside the run's, where the notes are
// kept or lost with the run.
void HistoryStore::setNote(const std::string& name, const std::string& value)
{
    SqliteStatement(m_db, "INSERT INTO notes(name, value) VALUES (?1, ?2) ON CONFLICT(name) DO UPDATE SET value = ?2")
        .bind(1, name)
        .bind(2, value)
        .run();
}

// Runs one query per figure over the same period and merges the answers by directory. A directory
// appears once any of them names it, and figures that found nothing there keep their initial
// value.
std::vector<DirectoryDigest> HistoryStore::digest(const std::string& since, const std::string& silentSince,
                                                  int criticalPicture, int moveDays)
{
    // The queries below need columns and tables that older schemas lack, such as standing, and a
    // file opened only for reading is not upgraded.
    if (schemaVersion() < kSchemaVersion)
        throw Error("Файл истории " + m_path + " ещё старой схемы: его обновит следующая проверка");
    std::map<std::string, DirectoryDigest> digests;
    // The zero is deliberate: it gives an entry to each directory with a computer seen in the
    // period, even if nothing changed there. The next query then writes the real count over it.
    countInto(m_db, "SELECT directory, 0 FROM seen_computers WHERE last_seen >= ?1 OR first_seen >= ?1 GROUP BY directory",
              since, digests, &DirectoryDigest::violators);
    countInto(m_db,
              "SELECT c.directory, count(DISTINCT x.computer_id) FROM changes x JOIN computers c "
              "ON c.id = x.computer_id WHERE x.at >= ? AND x.dropped = 0 AND x.standing = '' GROUP BY c.directory",
              since, digests, &DirectoryDigest::violators);
    // Patterns are matched inside the file, whose text is UTF-8, so they are converted once here.
    const std::string newLike = cp1251ToUtf8("Новый компьютер%");
    const std::string renamedLike = cp1251ToUtf8("Компьютер переименован:%");
    const std::string byText = "SELECT c.directory, count(DISTINCT x.computer_id) FROM changes x JOIN computers c "
                               "ON c.id = x.computer_id WHERE x.at >= ?1 AND x.text LIKE ?2 GROUP BY c.directory";
    // Both figures count computers, not lines, and unlike the violators they include dropped lines
    // and lines with a standing.
    for (const auto& [like, field] : {std::pair{newLike, &DirectoryDigest::newComputers},
                                      std::pair{renamedLike, &DirectoryDigest::renamedComputers}}) {
        SqliteStatement query(m_db, byText.c_str());
        query.bind(1, since).bind(2, like);
        while (query.step()) {
            DirectoryDigest& digest = digests[utf8ToCp1251(query.text(0))];
            digest.directory = utf8ToCp1251(query.text(0));
            digest.*field = query.integer(1);
        }
    }
    {
        SqliteStatement query(
            m_db, "SELECT c.directory, count(*) FROM changes x JOIN computers c "
                  "ON c.id = x.computer_id WHERE x.at >= ?1 AND x.picture = ?2 AND x.dropped = 0 AND x.standing = '' "
                  "GROUP BY c.directory");
        // Lines are counted here, not computers: two such lines of one computer make 2.
        query.bind(1, since).bind(2, std::int64_t{criticalPicture});
        while (query.step()) {
            DirectoryDigest& digest = digests[utf8ToCp1251(query.text(0))];
            digest.directory = utf8ToCp1251(query.text(0));
            digest.criticalReadings = query.integer(1);
        }
    }
    {
        // Gone quiet in the period: seen in as many days before it, and by no run of it.
        SqliteStatement query(m_db, "SELECT directory, count(*) FROM seen_computers WHERE last_seen < ?1 AND last_seen >= ?2 "
                                    "GROUP BY directory");
        // With since 2024-03-08 and silentSince 2024-03-01, a computer last seen on 2024-03-05
        // counts; one last seen on 2024-02-20 or 2024-03-09 does not. The view matters: an
        // unchanged computer has only its narrow sighting row moved, so the computers table alone
        // would show it as silent.
        query.bind(1, since).bind(2, silentSince);
        while (query.step()) {
            DirectoryDigest& digest = digests[utf8ToCp1251(query.text(0))];
            digest.directory = utf8ToCp1251(query.text(0));
            digest.silentComputers = query.integer(1);
        }
    }
    // Only acceptances still in the table are counted; a withdrawn one leaves the figure.
    countInto(m_db, "SELECT directory, count(*) FROM acknowledgements WHERE at >= ? GROUP BY directory", since, digests,
              &DirectoryDigest::acknowledgements);
    // These are lines the violators' count passed over because of their standing.
    countInto(m_db,
              "SELECT c.directory, count(*) FROM changes x JOIN computers c ON c.id = x.computer_id "
              "WHERE x.at >= ? AND x.standing = 'expected' GROUP BY c.directory",
              since, digests, &DirectoryDigest::expectedChanges);
    addMissingParts(since, moveDays, digests);
    std::vector<DirectoryDigest> ordered;
    // The map is walked in key order, so the result is sorted by the directory's bytes in code
    // page 1251. Each digest is moved out, and the map is not used afterwards.
    for (auto& [directory, digest] : digests)
        ordered.push_back(std::move(digest));
    return ordered;
}

}  // namespace corvinax
