#pragma once

// A run's history, written on a thread of its own while the run reads, so that the run ends about
// when its reading does. The writer opens the file and reads the prints of the known reports while
// the run lists its first directory, then follows the run a batch of rows at a time inside the
// run's one transaction. It holds the file's write lock for at most kFollowFor: a run that takes
// longer (a slow share) lets the lock go, keeps what it saw, and writes it whole at its end, so
// that another run (the window and a scheduled run) never waits long for it. A run that started
// while another one held the lock does the same.

#include "history/run_history_store.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corvinax {

class HistoryWriter {
public:
    static constexpr std::chrono::seconds kFollowFor{15};
    static constexpr std::size_t kBatch = 512;  // rows the writer takes at once

    // run: its start and settings file; the rest is told at finish.
    // location: the history file, or a PostgreSQL connection string.
    HistoryWriter(std::string location, HistoryRun run, std::chrono::milliseconds followFor = kFollowFor);
    // A run not finished leaves the history as it was.
    ~HistoryWriter();
    HistoryWriter(const HistoryWriter&) = delete;
    HistoryWriter& operator=(const HistoryWriter&) = delete;

    // What the history knew before the run; waits until the file has been read. Null when it could
    // not be opened: failure() says why.
    const KnownComputers* known();
    // Why the history could not be opened; none while it could.
    const std::optional<std::string>& failure() const { return m_failure; }
    // What the history knew of a report before the run (the run's own rows are not seen).
    IdentityFacts identityFacts(const std::string& directory, const std::string& listedName, const std::string& mac);
    // The report's computer as the history knew it before the run, and the newest reading of one of
    // its disks' attributes; none when the file cannot answer.
    std::optional<HistoryComputerRow> computer(const std::string& directory, const std::string& listedName);
    std::optional<StoredReading> lastReading(std::int64_t computerId, const std::string& disk, int attribute);
    // The entries of planned work as the history knew them before the run; none when it cannot answer.
    std::optional<std::vector<std::pair<std::string, ExpectedEntryState>>> expectedEntries();
    // The shown findings of the runs before this one since that sortable time; none when it cannot answer.
    std::optional<std::vector<RecentChange>> recentChanges(const std::string& since);
    std::optional<std::vector<RecentChange>> rolloutWitnesses(const std::string& since, const std::string& signatureAlarm);
    std::optional<HistoryComputerRow> computerById(std::int64_t id);
    // A note as the history kept it before the run; none when missing or when it cannot answer.
    std::optional<std::string> note(const std::string& name);
    // Kept with the run, in its transaction.
    void setNote(std::string name, std::string value);

    // Each returns the index the later rows name it by. A computer the history knows exactly as it
    // is seen now is told by its row alone.
    std::size_t addComputer(HistoryComputer computer);
    std::size_t addSighting(std::int64_t knownId);
    std::size_t addChange(HistoryChange change);
    void addReading(SmartReading reading);
    void addStanding(LineStanding standing);

    // Waits until the writer has taken (and, while it follows the run, written) every row added so
    // far: for a caller that needs to know where the file's lock is.
    void waitUntilTaken();

    // Writes the rest with the run's end and commits; throws Error when the file cannot take it.
    // toldEntries: entries of planned work that ended without a match, said by this run.
    void finish(const HistoryRun& run, const std::string& forgetBefore, std::vector<std::string> toldEntries = {});
    // The same in two steps, so that the run writes its other outputs while the history commits:
    // finishLater hands the run's end over and returns at once; awaitFinish waits for the commit
    // and throws Error when the file could not take it. A run handed over is committed even when
    // the writer is destroyed before anyone awaited it.
    void finishLater(const HistoryRun& run, const std::string& forgetBefore, std::vector<std::string> toldEntries);
    void awaitFinish();

private:
    enum class State { Opening, Open, Failed };

    void work();
    bool openStore();
    void follow();
    void openReader();
    void takePending();
    template <typename Row> void queue(std::vector<Row>& rows, Row row);
    std::size_t pendingRows() const;
    RunHistoryStore& reader();
    void end(bool following);

    std::string m_location;
    std::chrono::milliseconds m_followFor;
    RunRecord m_record;  // the writer thread's: everything taken so far
    RunProgress m_progress;
    std::unique_ptr<RunHistoryStore> m_store;
    std::unique_ptr<RunHistoryStore> m_reader;  // the run's thread's, for questions about the past
    KnownComputers m_known;
    std::optional<std::string> m_failure;

    std::mutex m_mutex;
    std::condition_variable m_changed;
    State m_state = State::Opening;
    RunRecord m_pending;  // rows the run added, not yet taken by the writer
    std::size_t m_computers = 0;
    std::size_t m_changes = 0;
    bool m_taking = false;  // waitUntilTaken asked
    bool m_finishing = false;
    bool m_readerSettled = false;  // the writer opened the questions' connection, or left it
    bool m_abandoned = false;
    bool m_done = false;
    HistoryRun m_finalRun;
    std::vector<std::string> m_toldEntries;
    std::string m_forgetBefore;
    std::string m_finishError;

    std::thread m_thread;
};

}  // namespace corvinax
