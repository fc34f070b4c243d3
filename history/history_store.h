#pragma once

// The memory of the runs: every run, every computer ever seen, every change line a run showed or
// the filter table dropped, and the S.M.A.R.T. readings taken from them, in one SQLite file. A run
// is written in one transaction at its end, so that a run killed at any point leaves the history
// as it was or with the whole run, and two runs at once (the window and a scheduled run) each wait
// only for the other's short write. Text is code page 1251 here, as everywhere in the core; the
// file holds it in UTF-8, so that its full-text search and any SQLite tool read it.

#include "history/run_history_store.h"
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

class HistoryStore final : public RunHistoryStore {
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
    explicit HistoryStore(const std::string& path, Open open = Open::CreateIfMissing);

    // Writes the run whole, or nothing of it. Rows of changes whose time is before forgetBefore
    // (sortable time, empty: none) go in the same transaction; the file then gives the room back
    // a little at a time. Throws Error when the file cannot take it.
    std::int64_t record(const RunRecord& record, const std::string& forgetBefore = {});

    // The same write in parts, for a writer that follows the run as it reads: beginRun takes the
    // write lock (NotAtAll: false when another run holds it) and starts the run's transaction;
    // writeRunPart writes what the record gained since; endRun writes the rest with the run's end
    // and commits; abandonRun leaves the file as before beginRun.
    bool beginRun(const HistoryRun& run, Wait wait) override;
    void writeRunPart(const RunRecord& record, RunProgress& progress) override;
    std::int64_t endRun(const RunRecord& record, RunProgress& progress, const std::string& forgetBefore) override;
    void abandonRun() override;
    // For the connection of a run's writer, never folding the log when it closes. expectedRows
    // sizes the page cache, so that a run's pages stay in memory until its commit without a flat
    // cache for a small run.
    void prepareForRun(std::size_t expectedRows) override;
    // The log the runs before left, folded into the file and emptied once it holds more than
    // kFoldLogAbove: at the start of a run, on the writer's thread, after the run has what it asks
    // first and while it reads; a page the runs rewrite is written into the file once for several
    // runs. Someone else reading or writing is not waited for: a later run folds it.
    static constexpr std::int64_t kFoldLogAbove = 4 << 20;
    void foldLog() override;

    // Every computer seen so far, in prints, for telling the reports that changed during a run.
    KnownComputers knownComputers() override;
    // What the history knows of one report and of its MAC address.
    IdentityFacts identityFacts(const std::string& directory, const std::string& listedName, const std::string& mac) override;
    std::optional<HistoryComputerRow> computer(const std::string& directory, const std::string& listedName) override;
    // The computer names the history knows for that MAC address, most recently seen first.
    std::vector<std::string> namesOfMac(const std::string& mac);
    // The newest reading of that attribute of that disk of the computer.
    std::optional<StoredReading> lastReading(std::int64_t computerId, const std::string& disk, int attribute) override;
    // Every S.M.A.R.T. reading of the computer's disks, oldest first.
    std::vector<DiskReading> readings(std::int64_t computerId);
    // The lines the newest run that showed the computer anything showed as findings (neither
    // dropped by the filter table, accepted nor expected then), in the order shown.
    std::vector<ShownLine> newestFindingLines(std::int64_t computerId) override;
    // The changes of one computer, newest first.
    std::vector<ChangeHit> timeline(std::int64_t computerId);
    std::int64_t count(const char* table);

    // Every shown finding line since that sortable time.
    std::vector<RecentChange> recentChanges(const std::string& since) override;
    // The same, only from reports that can vouch for a rollout: known before the run that stored
    // the line, and without the run's alarm about their signature (the line that begins with
    // signatureAlarm) in that run. A report planted for the occasion counts for nothing.
    std::vector<RecentChange> rolloutWitnesses(const std::string& since, const std::string& signatureAlarm) override;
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
    std::vector<std::pair<std::string, ExpectedEntryState>> expectedEntries() override;
    // Small values the program keeps beside the runs (when the last digest went, say).
    std::optional<std::string> note(const std::string& name) override;
    void setNote(const std::string& name, const std::string& value) override;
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
