#pragma once

// The memory of the runs: every run, every computer ever seen, every change line a run showed or
// the filter table dropped, and the S.M.A.R.T. readings taken from them, in one SQLite file. A run
// is written in one transaction at its end, so that a run killed at any point leaves the history
// as it was or with the whole run, and two runs at once (the window and a scheduled run) each wait
// only for the other's short write. Text is code page 1251 here, as everywhere in the core; the
// file holds it in UTF-8, so that its full-text search and any SQLite tool read it.

#include "history/acceptance_store.h"
#include "history/acknowledgement.h"
#include "history/computer_identity.h"
#include "history/history_search.h"
#include "history/sqlite_connection.h"
#include "platform/file_descriptor.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

// Times are "YYYY-MM-DD hh:mm:ss" (local time), which sorts as it reads.
struct HistoryRun {
    std::string started;
    std::string ended;
    std::string settingsFile;
    std::int64_t directories = 0;
    std::int64_t reports = 0;
    std::int64_t violators = 0;
    std::string outcome;  // "completed", "stopped", "failed"...
};

struct HistoryComputer {
    std::string directory;   // the check directory as listed
    std::string listedName;  // the report's name as shown
    std::string computerName;
    std::string mac;
    std::string user;
};

struct HistoryChange {
    std::size_t computer = 0;  // index into RunRecord::computers
    std::string timeKey;       // the key as the report has it ("dd.MM.yyyy hh:mm:ss")
    std::string text;          // as shown (S.M.A.R.T. names decoded), without its key
    std::string mark;
    int picture = 0;
    bool dropped = false;      // the filter table kept it out of the results
};

// A line shown grey and kept out of the findings: "acknowledged", or "expected" by an entry of
// planned work.
struct LineStanding {
    std::size_t change = 0;  // index into RunRecord::changes
    std::string standing;
    std::string expectedEntry;  // the entry that expected it
};

struct SmartReading {
    std::size_t change = 0;  // index into RunRecord::changes
    std::string disk;        // "Disk 0"
    int attribute = 0;
    std::int64_t value = 0;
};

// A S.M.A.R.T. reading the history keeps; at is sortable.
struct StoredReading {
    std::int64_t value = 0;
    std::string at;
};

struct DiskReading {
    std::string disk;
    int attribute = 0;
    std::int64_t value = 0;
    std::string at;  // sortable
};

struct RunRecord {
    HistoryRun run;
    // The run's computers in the order the lines name them: the row of a computer the history knows
    // exactly as seen now, or 0 for the next one of computers, written whole. Empty: every computer
    // is in computers.
    std::vector<std::int64_t> knownIds;
    std::vector<HistoryComputer> computers;
    std::vector<HistoryChange> changes;
    std::vector<SmartReading> readings;
    std::vector<LineStanding> standings;
    // Entries of planned work that ended without a match, now said.
    std::vector<std::string> toldEntries;
    // Notes to keep (name, value in UTF-8), set with the run.
    std::vector<std::pair<std::string, std::string>> notes;
};

struct RecentChange {
    std::int64_t computer = 0;
    std::string at;  // sortable
    std::string text;
};

// What the history knows of an entry of planned work: how many lines it matched, and when its
// end without a match was said (empty: not yet).
struct ExpectedEntryState {
    std::int64_t matched = 0;
    std::string told;
};

// One check directory's part of the digest of a period.
struct DirectoryDigest {
    std::string directory;
    std::int64_t violators = 0;  // computers with a line shown as a finding
    std::int64_t newComputers = 0;
    std::int64_t renamedComputers = 0;
    std::int64_t criticalReadings = 0;
    std::int64_t silentComputers = 0;  // seen in as many days before the period, by no run of it
    std::int64_t acknowledgements = 0;
    std::int64_t expectedChanges = 0;
    // Parts removed that no computer added within the days a move may take: "computer: detail (day)".
    std::vector<std::string> missingParts;
};

// How much of a run's record a run written in parts has in the file.
struct RunProgress {
    std::vector<std::int64_t> computerIds;  // of the run's computers written, in the lines' order
    std::size_t wholeComputers = 0;         // of RunRecord::computers written
    std::vector<std::int64_t> changeIds;    // of RunRecord::changes written
    std::size_t readings = 0;
    std::size_t standings = 0;
    std::size_t indexed = 0;  // changes in the text index
};

class HistoryStore final : public AcceptanceStore {
public:
    static constexpr int kSchemaVersion = 5;
    // Two runs at once: the other's write is waited for this long.
    static constexpr int kBusyTimeoutMs = 60'000;

    // Opens the file, creating it (0600) and its missing folders (0700), under the link rule of
    // every output file: a link on the way is followed only when the running user or the folder's
    // owner made it. SQLite opens the file and its journals by name, so the folder that holds them
    // must be the user's (or root's) and closed to other writers. Throws Error with a message for the person when the file cannot be opened, is
    // no history file, is another user's, or has a newer schema than this program knows (it is
    // then left exactly as it is).
    enum class Open { CreateIfMissing, ExistingOnly };
    explicit HistoryStore(const std::string& path, Open open = Open::CreateIfMissing);

    // Writes the run whole, or nothing of it. Rows of changes whose time is before forgetBefore
    // (sortable time, empty: none) go in the same transaction; the file then gives the room back
    // a little at a time. Throws Error when the file cannot take it.
    std::int64_t record(const RunRecord& record, const std::string& forgetBefore = {});

    // The same write in parts, for a writer that follows the run as it reads: beginRun takes the
    // write lock (NotAtAll: false when another run holds it) and starts the run's transaction;
    // writeRunPart writes what the record gained since; endRun writes the rest with the run's end
    // and commits; abandonRun leaves the file as before beginRun.
    enum class Wait { NotAtAll, AsLongAsBusyTimeout };
    bool beginRun(const HistoryRun& run, Wait wait);
    void writeRunPart(const RunRecord& record, RunProgress& progress);
    std::int64_t endRun(const RunRecord& record, RunProgress& progress, const std::string& forgetBefore);
    void abandonRun();
    // For the connection of a run's writer, never folding the log when it closes. expectedRows
    // sizes the page cache, so that a run's pages stay in memory until its commit without a flat
    // cache for a small run.
    void prepareForRun(std::size_t expectedRows);
    // The log the runs before left, folded into the file and emptied once it holds more than
    // kFoldLogAbove: at the start of a run, on the writer's thread, after the run has what it asks
    // first and while it reads; a page the runs rewrite is written into the file once for several
    // runs. Someone else reading or writing is not waited for: a later run folds it.
    static constexpr std::int64_t kFoldLogAbove = 4 << 20;
    void foldLog();

    // Every computer seen so far, in prints, for telling the reports that changed during a run.
    KnownComputers knownComputers();
    // What the history knows of one report and of its MAC address.
    IdentityFacts identityFacts(const std::string& directory, const std::string& listedName, const std::string& mac);
    std::optional<HistoryComputerRow> computer(const std::string& directory, const std::string& listedName);
    // The computer names the history knows for that MAC address, most recently seen first.
    std::vector<std::string> namesOfMac(const std::string& mac);
    // The newest reading of that attribute of that disk of the computer.
    std::optional<StoredReading> lastReading(std::int64_t computerId, const std::string& disk, int attribute);
    // Every S.M.A.R.T. reading of the computer's disks, oldest first.
    std::vector<DiskReading> readings(std::int64_t computerId);
    // The lines the newest run that showed the computer anything showed as findings (neither
    // dropped by the filter table, accepted nor expected then), in the order shown.
    std::vector<ShownLine> newestFindingLines(std::int64_t computerId) override;
    // The changes of one computer, newest first.
    std::vector<ChangeHit> timeline(std::int64_t computerId);
    std::int64_t count(const char* table);

    // Every shown finding line since that sortable time.
    std::vector<RecentChange> recentChanges(const std::string& since);
    // The same, only from reports that can vouch for a rollout: known before the run that stored
    // the line, and without the run's alarm about their signature (the line that begins with
    // signatureAlarm) in that run. A report planted for the occasion counts for nothing.
    std::vector<RecentChange> rolloutWitnesses(const std::string& since, const std::string& signatureAlarm);
    // How long a write waits for another run's (kBusyTimeoutMs unless set).
    void setBusyTimeout(int milliseconds);
    // Accepted lines: kept all in one transaction, a line accepted before keeps its first record.
    void acknowledge(const std::vector<Acknowledgement>& lines) override;
    // Takes acceptances back, all in one transaction: for each line, the records that cover it (its
    // own key, or none kept). A record kept without a key covers other lines of its text too: those
    // in stillAccepted are kept accepted by records of their own keys. The number removed.
    std::size_t withdraw(const std::vector<Acknowledgement>& lines,
                         const std::vector<Acknowledgement>& stillAccepted = {}) override;
    std::vector<Acknowledgement> acknowledgements() override;
    // Every entry of planned work the history has heard of.
    std::vector<std::pair<std::string, ExpectedEntryState>> expectedEntries();
    // Small values the program keeps beside the runs (when the last digest went, say).
    std::optional<std::string> note(const std::string& name);
    void setNote(const std::string& name, const std::string& value);
    // Per check directory, what the runs since that sortable time found; silent are the computers
    // last seen between silentSince and since. The picture tells a critical S.M.A.R.T. reading.
    // A part removed is missing when no computer added it within moveDays.
    std::vector<DirectoryDigest> digest(const std::string& since, const std::string& silentSince, int criticalPicture,
                                        int moveDays = 7);

    // The directories the history knows computers of, in order.
    std::vector<std::string> directories();
    // Computers whose name, report name, user or MAC address holds part (letter case aside; empty:
    // all), most recently seen first.
    std::vector<HistoryComputerRow> computers(const std::string& part = {});
    std::optional<HistoryComputerRow> computerById(std::int64_t id) override;
    // The computers of that name (or report name, with or without ".ini"), letter case aside, or of
    // that MAC address; an empty name or MAC is no condition.
    std::vector<std::int64_t> computersNamed(const std::string& name, const std::string& mac) override;
    // Each change the query finds, newest first, until found returns false.
    void findChanges(const ChangeQuery& query, const std::function<bool(const ChangeHit&)>& found);
    std::int64_t countChanges(const ChangeQuery& query);
    // The number of changes the query finds, and each of the first query.limit of them given to
    // shown, each part the cheapest way the query allows.
    std::int64_t searchChanges(const ChangeQuery& query, const std::function<void(const ChangeHit&)>& shown);

    // The key as the report had it: kept when the line's time does not give it back.
    static std::string keyOf(const std::string& at, const std::optional<std::string>& storedKey);

private:
    static std::string prepareFile(const std::string& path, Open open);
    static std::string timeOf(const HistoryChange& line, const HistoryRun& run);
    void refuseForeignOrNewer(Open open);
    void createSchemaIfStillEmpty();
    std::int64_t schemaVersion();
    void refuseUnknownVersions();
    void upgradeOlderSchema();
    void recordComputers(const RunRecord& record, RunProgress& progress);
    void indexChanges(RunProgress& progress);
    void writeStandings(const RunRecord& record, RunProgress& progress);
    void addMissingParts(const std::string& since, int moveDays, std::map<std::string, DirectoryDigest>& digests);
    void useWriteAheadLog();
    void seeComputersWithSightings();
    std::int64_t logSize() const;
    void keyChecksOn();
    std::int64_t tableCount();
    // Gives found the query's changes, the first query.limit of them (0: all) until it says false;
    // with countAll walks on to the end. The number walked.
    std::int64_t walkChanges(const ChangeQuery& query, bool countAll, const std::function<bool(const ChangeHit&)>& found);

    // The run's statements, prepared once for all its parts and let go with its end.
    struct RunStatements {
        std::optional<SqliteStatement> upsertComputer;
        std::optional<SqliteStatement> sighted;
        std::optional<SqliteStatement> change;
        std::optional<SqliteStatement> reading;
        std::optional<SqliteStatement> standing;
        std::optional<SqliteStatement> matched;
        std::optional<SqliteStatement> index;
        void clear();
    };
    SqliteStatement& statement(std::optional<SqliteStatement>& kept, const char* sql);

    std::string m_path;
    SqliteConnection m_db;
    std::optional<SqliteTransaction> m_transaction;
    std::int64_t m_runId = 0;
    RunStatements m_statements;  // after m_db: finalized before the connection closes
    std::optional<SqliteStatement> m_lastReading;
};

}  // namespace corvinax
