// The history store's reading side: what the window's history page and the command line ask.

#include "history/history_store.h"

#include "platform/native_text.h"
#include "platform/text.h"

namespace corvinax {

namespace {

// Reads the columns by position, so its order must match kComputerColumns. Names, user and MAC are
// stored as UTF-8 and handed out in CP1251; the two times pass through unconverted.
HistoryComputerRow computerRow(const SqliteStatement& row)
{
    return {row.integer(0),
            utf8ToCp1251(row.text(1)),
            utf8ToCp1251(row.text(2)),
            utf8ToCp1251(row.text(3)),
            utf8ToCp1251(row.text(4)),
            utf8ToCp1251(row.text(5)),
            row.text(6),
            row.text(7)};
}

// The shared start of each query whose rows go to computerRow; callers append their own WHERE or
// ORDER BY. Moving a column here means moving it there too.
constexpr const char* kComputerColumns =
    "SELECT id, directory, listed_name, computer_name, user, mac, first_seen, last_seen FROM seen_computers";

// Conditions are added only when asked, so that SQLite picks the index of the one that narrows.
std::string changeConditions(const ChangeQuery& query)
{
    // A condition that is true for every row, so that each one added below can begin with AND,
    // whichever of them are present.
    std::string where = " WHERE 1";
    // The ids travel as one JSON array in a single parameter, so the statement's text doesn't
    // depend on how many there are.
    if (!query.computers.empty())
        where += " AND c.computer_id IN (SELECT value FROM json_each(:computers))";
    if (!query.directory.empty())
        where += " AND c.computer_id IN (SELECT id FROM computers WHERE directory = :directory)";
    if (!query.since.empty())
        where += " AND c.at >= :since";
    // Together with since this makes a half-open span: a change exactly at since is found, one
    // exactly at before is not.
    if (!query.before.empty())
        where += " AND c.at < :before";
    if (!query.text.empty())
        where += " AND changes_text MATCH :text";
    return where;
}

// Repeats the tests of changeConditions one for one: a parameter is bound only when its condition
// put the name into the SQL. A condition added there needs its binding here.
void bindConditions(SqliteStatement& statement, const ChangeQuery& query)
{
    if (!query.computers.empty()) {
        std::string list = "[";
        // The list's length tells whether a comma is due: "[" alone has size 1, so ids 3 and 7
        // give "[3", then "[3,7", and the bracket below closes it.
        for (const std::int64_t id : query.computers)
            list += (list.size() > 1 ? "," : "") + std::to_string(id);
        statement.bind(":computers", list + "]");
    }
    if (!query.directory.empty())
        statement.bind(":directory", cp1251ToUtf8(query.directory));
    if (!query.since.empty())
        statement.bind(":since", query.since);
    if (!query.before.empty())
        statement.bind(":before", query.before);
    if (!query.text.empty())
        statement.bind(":text", fullTextQuery(query.text));
}

// With words the full-text index leads, newest row first, so that the first hundreds of two hundred
// thousand hits come without sorting them all.
std::string changesFrom(const ChangeQuery& query)
{
    // SQLite doesn't reorder the tables of a CROSS JOIN, which keeps the full-text index as the
    // outer loop. The index's rowid is the change's id.
    std::string from =
        query.text.empty() ? " FROM changes c" : " FROM changes_text CROSS JOIN changes c ON c.id = changes_text.rowid";
    return from + " JOIN computers m ON m.id = c.computer_id JOIN runs r ON r.id = c.run_id";
}

std::string changeOrder(const ChangeQuery& query)
{
    // Without words the newest time comes first, and the id settles equal times. With words the
    // order is by id alone, which the index can deliver by itself.
    return query.text.empty() ? " ORDER BY c.at DESC, c.id DESC" : " ORDER BY changes_text.rowid DESC";
}

}  // namespace

// Filters here rather than in SQL, since foldCase works on the converted CP1251 text. An empty
// part returns every computer, the last seen first. The directory is not searched.
std::vector<HistoryComputerRow> HistoryStore::computers(const std::string& part)
{
    std::vector<HistoryComputerRow> found;
    const std::string folded = foldCase(part);
    // Both the part asked for and the stored MAC go through normalMac before they are compared, so
    // a difference in notation that it evens out doesn't hide a match.
    const std::string foldedMac = foldCase(normalMac(part));
    SqliteStatement query(m_db, (std::string(kComputerColumns) + " ORDER BY last_seen DESC, id DESC").c_str());
    while (query.step()) {
        HistoryComputerRow row = computerRow(query);
        const auto holds = [&folded](const std::string& field) {
            return foldCase(field).find(folded) != std::string::npos;
        };
        if (folded.empty() || holds(row.computerName) || holds(row.listedName) || holds(row.user) ||
            foldCase(normalMac(row.mac)).find(foldedMac) != std::string::npos)
            found.push_back(std::move(row));
    }
    return found;
}

// An exact match on both names, unlike the search in computers(). They are turned back into UTF-8
// because that is how the table holds them.
std::optional<HistoryComputerRow> HistoryStore::computer(const std::string& directory, const std::string& listedName)
{
    SqliteStatement query(m_db, (std::string(kComputerColumns) + " WHERE directory = ? AND listed_name = ?").c_str());
    query.bind(1, cp1251ToUtf8(directory)).bind(2, cp1251ToUtf8(listedName));
    if (!query.step())
        return std::nullopt;
    return computerRow(query);
}

std::vector<std::string> HistoryStore::directories()
{
    std::vector<std::string> found;
    SqliteStatement query(m_db, "SELECT DISTINCT directory FROM computers ORDER BY directory");
    while (query.step())
        found.push_back(utf8ToCp1251(query.text(0)));
    return found;
}

std::optional<HistoryComputerRow> HistoryStore::computerById(std::int64_t id)
{
    SqliteStatement query(m_db, (std::string(kComputerColumns) + " WHERE id = ?").c_str());
    query.bind(1, id);
    if (!query.step())
        return std::nullopt;
    return computerRow(query);
}

// Goes through every row because isComputerNamed decides on the converted fields. More than one id
// may come back, or none.
std::vector<std::int64_t> HistoryStore::computersNamed(const std::string& name, const std::string& mac)
{
    std::vector<std::int64_t> ids;
    SqliteStatement query(m_db, kComputerColumns);
    while (query.step()) {
        const HistoryComputerRow row = computerRow(query);
        if (isComputerNamed(row, name, mac))
            ids.push_back(row.id);
    }
    return ids;
}

namespace {

// Positions follow the SELECT in walkChanges. A NULL time_key reaches keyOf as nullopt, kept apart
// from a key that is an empty text.
ChangeHit hitOf(const SqliteStatement& row)
{
    return {row.integer(0),
            row.text(1),
            HistoryStore::keyOf(row.text(1), row.isNull(2) ? std::nullopt : std::optional(utf8ToCp1251(row.text(2)))),
            utf8ToCp1251(row.text(3)),
            utf8ToCp1251(row.text(4)),
            static_cast<int>(row.integer(5)),
            row.integer(6) != 0,
            row.integer(7),
            row.text(8)};
}

// True when the full-text index can count the hits without joining the other tables. The limit is
// not looked at, since a count ignores it.
bool wordsOnly(const ChangeQuery& query)
{
    return !query.text.empty() && query.computers.empty() && query.directory.empty() && query.since.empty() &&
           query.before.empty();
}

}  // namespace

// Returns the rows stepped through, not the rows delivered. With limit 2 and five matches,
// countAll delivers two and returns 5; without it the SQL stops at two and returns 2. When found
// answers false delivery ends, and without countAll the walk ends too.
std::int64_t HistoryStore::walkChanges(const ChangeQuery& query, bool countAll,
                                       const std::function<bool(const ChangeHit&)>& found)
{
    // Text that leaves nothing to search for matches nothing; found is not called and no statement
    // is run.
    if (!query.text.empty() && fullTextQuery(query.text).empty())
        return 0;
    std::string sql = "SELECT c.computer_id, c.at, c.time_key, c.text, c.mark, c.picture, c.dropped, c.run_id, "
                      "r.started";
    sql += changesFrom(query) + changeConditions(query) + changeOrder(query);
    // A limit of 0 means no limit. When counting all, LIMIT would cut the count short, so the loop
    // below holds back the surplus rows instead.
    if (query.limit != 0 && !countAll)
        sql += " LIMIT " + std::to_string(query.limit);
    SqliteStatement statement(m_db, sql.c_str());
    bindConditions(statement, query);
    std::int64_t walked = 0;
    bool delivering = true;
    while (statement.step()) {
        ++walked;
        if (query.limit != 0 && static_cast<std::size_t>(walked) > query.limit)
            delivering = false;
        if (delivering && !found(hitOf(statement)))
            delivering = false;
        if (!delivering && !countAll)
            break;
    }
    return walked;
}

void HistoryStore::findChanges(const ChangeQuery& query, const std::function<bool(const ChangeHit&)>& found)
{
    walkChanges(query, false, found);
}

// Words with other conditions are counted in the pass that lists them: a count of its own would walk
// the same two hundred thousand index entries again. Otherwise the count is a query of its own.
std::int64_t HistoryStore::searchChanges(const ChangeQuery& query, const std::function<void(const ChangeHit&)>& shown)
{
    // The caller of searchChanges can't stop the listing, so walkChanges is always told to go on.
    const auto deliver = [&shown](const ChangeHit& hit) {
        shown(hit);
        return true;
    };
    if (!query.text.empty() && !wordsOnly(query))
        return walkChanges(query, true, deliver);
    // The total disregards the limit: with 250 matches and a limit of 100, shown gets 100 hits and
    // the caller gets 250.
    const std::int64_t total = countChanges(query);
    walkChanges(query, false, deliver);
    return total;
}

std::int64_t HistoryStore::countChanges(const ChangeQuery& query)
{
    if (!query.text.empty() && fullTextQuery(query.text).empty())
        return 0;
    // Words alone are counted by the index alone.
    const std::string sql = wordsOnly(query)
                                ? std::string("SELECT count(*) FROM changes_text WHERE changes_text MATCH :text")
                                : "SELECT count(*)" + changesFrom(query) + changeConditions(query);
    SqliteStatement statement(m_db, sql.c_str());
    bindConditions(statement, query);
    // count(*) without GROUP BY yields one row even when nothing matches, so there is no empty
    // result to handle.
    statement.step();
    return statement.integer(0);
}

std::vector<ShownLine> HistoryStore::newestFindingLines(std::int64_t computerId)
{
    // The newest run that showed the computer a line at all: one whose lines are all grey by now
    // leaves nothing to accept, rather than reaching back to an older run.
    SqliteStatement query(m_db, "SELECT k.directory, k.listed_name, k.computer_name, c.at, c.time_key, c.text "
                                "FROM changes c JOIN computers k ON k.id = c.computer_id "
                                "WHERE c.computer_id = ?1 AND c.dropped = 0 AND c.standing = '' AND c.run_id = "
                                "(SELECT max(run_id) FROM changes WHERE computer_id = ?1 AND dropped = 0) ORDER BY c.id");
    // One binding fills both uses of ?1. If the computer has no undropped change, max(run_id) is
    // NULL, equals no run, and the list stays empty.
    query.bind(1, computerId);
    std::vector<ShownLine> lines;
    while (query.step()) {
        const std::optional<std::string> key =
            query.isNull(4) ? std::nullopt : std::optional<std::string>(utf8ToCp1251(query.text(4)));
        lines.push_back({utf8ToCp1251(query.text(0)), utf8ToCp1251(query.text(1)), utf8ToCp1251(query.text(2)),
                         keyOf(query.text(3), key), utf8ToCp1251(query.text(5))});
    }
    return lines;
}

}  // namespace corvinax
