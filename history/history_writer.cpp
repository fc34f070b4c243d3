#include "history/history_writer.h"

#include "platform/background_priority.h"
#include "platform/error.h"

#include <exception>
#include <iterator>
#include <pthread.h>

namespace corvinax {

namespace {

template <typename Row> void moveAppend(std::vector<Row>& from, std::vector<Row>& to)
{
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    from.clear();
}

}  // namespace

HistoryWriter::HistoryWriter(std::string location, HistoryRun run, std::chrono::milliseconds followFor)
    : m_location(std::move(location)), m_followFor(followFor)
{
    m_record.run = std::move(run);
    m_thread = std::thread([this] {
        // Named, so that a profiler or top tells the history's time from the reading's.
        ::pthread_setname_np(::pthread_self(), "corvinax-hist");
        work();
    });
}

HistoryWriter::~HistoryWriter()
{
    {
        const std::lock_guard lock(m_mutex);
        m_abandoned = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

const KnownComputers* HistoryWriter::known()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::Opening; });
    return m_state == State::Open ? &m_known : nullptr;
}

// Asked on the run's thread, through a connection of its own: the writer's uncommitted rows would
// make a report seen earlier in this run look known.
IdentityFacts HistoryWriter::identityFacts(const std::string& directory, const std::string& listedName,
                                           const std::string& mac)
{
    try {
        return reader().identityFacts(directory, listedName, mac);
    } catch (const Error&) {
        // Unanswered, the report is called neither new nor renamed; the write says what is wrong.
        return {};
    }
}

std::optional<HistoryComputerRow> HistoryWriter::computer(const std::string& directory, const std::string& listedName)
{
    try {
        return reader().computer(directory, listedName);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<StoredReading> HistoryWriter::lastReading(std::int64_t computerId, const std::string& disk,
                                                        int attribute)
{
    try {
        return reader().lastReading(computerId, disk, attribute);
    } catch (const Error&) {
        // A reading without its past is shown as a first one.
        return std::nullopt;
    }
}

std::optional<std::vector<std::pair<std::string, ExpectedEntryState>>> HistoryWriter::expectedEntries()
{
    try {
        return reader().expectedEntries();
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::vector<RecentChange>> HistoryWriter::recentChanges(const std::string& since)
{
    try {
        return reader().recentChanges(since);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::vector<RecentChange>> HistoryWriter::rolloutWitnesses(const std::string& since,
                                                                      const std::string& signatureAlarm)
{
    try {
        return reader().rolloutWitnesses(since, signatureAlarm);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<HistoryComputerRow> HistoryWriter::computerById(std::int64_t id)
{
    try {
        return reader().computerById(id);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<std::string> HistoryWriter::note(const std::string& name)
{
    try {
        return reader().note(name);
    } catch (const Error&) {
        return std::nullopt;
    }
}

void HistoryWriter::setNote(std::string name, std::string value)
{
    const std::lock_guard lock(m_mutex);
    m_pending.notes.emplace_back(std::move(name), std::move(value));
}

RunHistoryStore& HistoryWriter::reader()
{
    {
        // The writer opens it beside the run; a question asked before that waits for it.
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_state == State::Failed || (m_state == State::Open && m_readerSettled); });
    }
    if (!m_reader) {
        m_reader = openRunHistoryStore(m_location, RunHistoryStore::Open::ExistingOnly);
        m_reader->answerForRun();
    }
    return *m_reader;
}

std::size_t HistoryWriter::addComputer(HistoryComputer computer)
{
    const std::lock_guard lock(m_mutex);
    m_pending.knownIds.push_back(0);
    queue(m_pending.computers, std::move(computer));
    return m_computers++;
}

std::size_t HistoryWriter::addSighting(std::int64_t knownId)
{
    const std::lock_guard lock(m_mutex);
    m_pending.knownIds.push_back(knownId);
    return m_computers++;
}

std::size_t HistoryWriter::addChange(HistoryChange change)
{
    const std::lock_guard lock(m_mutex);
    queue(m_pending.changes, std::move(change));
    return m_changes++;
}

void HistoryWriter::addReading(SmartReading reading)
{
    const std::lock_guard lock(m_mutex);
    queue(m_pending.readings, std::move(reading));
}

void HistoryWriter::addStanding(LineStanding standing)
{
    const std::lock_guard lock(m_mutex);
    queue(m_pending.standings, std::move(standing));
}

// Under the lock. The writer is woken once a batch is waiting, not for every row.
template <typename Row> void HistoryWriter::queue(std::vector<Row>& rows, Row row)
{
    rows.push_back(std::move(row));
    if (pendingRows() >= kBatch)
        m_changed.notify_all();
}

void HistoryWriter::waitUntilTaken()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::Opening; });
    if (m_state == State::Failed)
        return;
    m_taking = true;
    m_changed.notify_all();
    m_changed.wait(lock, [this] { return !m_taking || m_done; });
}

void HistoryWriter::finish(const HistoryRun& run, const std::string& forgetBefore, std::vector<std::string> toldEntries)
{
    finishLater(run, forgetBefore, std::move(toldEntries));
    awaitFinish();
}

void HistoryWriter::finishLater(const HistoryRun& run, const std::string& forgetBefore,
                                std::vector<std::string> toldEntries)
{
    const std::lock_guard lock(m_mutex);
    m_finalRun = run;
    m_toldEntries = std::move(toldEntries);
    m_forgetBefore = forgetBefore;
    m_finishing = true;
    m_changed.notify_all();
}

void HistoryWriter::awaitFinish()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_state != State::Opening; });
    if (m_state == State::Failed)
        throw Error(m_failure.value_or("?"));
    m_changed.wait(lock, [this] { return m_done; });
    if (!m_finishError.empty())
        throw Error(m_finishError);
}

std::size_t HistoryWriter::pendingRows() const
{
    return m_pending.computers.size() + m_pending.changes.size() + m_pending.readings.size();
}

void HistoryWriter::work()
{
    if (!openStore())
        return;
    try {
        follow();
    } catch (const std::exception& error) {
        const std::lock_guard lock(m_mutex);
        m_finishError = error.what();
        m_done = true;
    }
    m_changed.notify_all();
}

bool HistoryWriter::openStore()
{
    std::unique_ptr<RunHistoryStore> store;
    KnownComputers known;
    std::optional<std::string> failure;
    try {
        store = openRunHistoryStore(m_location);
        known = store->knownComputers();
    } catch (const std::exception& error) {
        store.reset();
        failure = error.what();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_store = std::move(store);
        m_known = std::move(known);
        m_failure = std::move(failure);
        m_state = m_store ? State::Open : State::Failed;
    }
    m_changed.notify_all();
    return m_state == State::Open;
}

void HistoryWriter::follow()
{
    try {
        m_store->prepareForRun(m_known.byReport.size());
    } catch (const Error&) {
        // Left for the next run: the log only grows a little longer.
    }
    openReader();
    // The run has what it asks first. From here the rows of a history that knows the computers
    // (some changed, the others only seen) only have to land by the run's end: on a machine of two
    // processors the reading keeps both busy, and such rows written beside it at the same priority
    // took their time from the reading. A first run's rows are every report's: lowered, they would
    // only pile up for its end.
    if (m_known.byReport.size() > 0)
        lowerThisThread(10);
    try {
        m_store->foldLog();
    } catch (const Error&) {
        // Left for a later run: the log only grows longer.
    }
    bool following = false;
    try {
        following = m_store->beginRun(m_record.run, RunHistoryStore::Wait::NotAtAll);
    } catch (const Error&) {
        // The end tries again, and says it if it still cannot.
    }
    const auto followUntil = std::chrono::steady_clock::now() + m_followFor;
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_abandoned || m_finishing || m_taking || pendingRows() >= kBatch; });
        // A run told to finish is written even when its owner goes away before hearing how it went.
        if (m_abandoned && !m_finishing) {
            m_store->abandonRun();
            return;
        }
        takePending();
        const bool finishing = m_finishing;
        const bool taking = m_taking;
        lock.unlock();
        if (following) {
            try {
                m_store->writeRunPart(m_record, m_progress);
                following = finishing || std::chrono::steady_clock::now() < followUntil;
            } catch (const Error&) {
                following = false;
            }
            if (!following) {
                m_store->abandonRun();
                m_progress = {};
            }
        }
        if (finishing) {
            end(following);
            return;
        }
        lock.lock();
        if (taking) {
            m_taking = false;
            m_changed.notify_all();
        }
    }
}

// The run's questions get a connection of their own, opened here while the run lists and reads
// rather than on the run's thread when its first changed report asks; a run that already ended
// (nothing was read) asks nothing.
void HistoryWriter::openReader()
{
    std::unique_ptr<RunHistoryStore> reader;
    bool ended = false;
    {
        const std::lock_guard lock(m_mutex);
        ended = m_finishing;
    }
    try {
        if (!ended) {
            reader = openRunHistoryStore(m_location, RunHistoryStore::Open::ExistingOnly);
            reader->answerForRun();
        }
    } catch (const std::exception&) {
        // Asked again by the first question, which says what is wrong.
    }
    {
        const std::lock_guard lock(m_mutex);
        m_reader = std::move(reader);
        m_readerSettled = true;
    }
    m_changed.notify_all();
}

void HistoryWriter::takePending()
{
    moveAppend(m_pending.knownIds, m_record.knownIds);
    moveAppend(m_pending.computers, m_record.computers);
    moveAppend(m_pending.changes, m_record.changes);
    moveAppend(m_pending.readings, m_record.readings);
    moveAppend(m_pending.standings, m_record.standings);
    moveAppend(m_pending.notes, m_record.notes);
    if (m_finishing) {
        m_record.run = m_finalRun;
        m_record.toldEntries = m_toldEntries;
    }
}

// A run that could not follow writes everything now, waiting for another run's write as long as
// the busy timeout allows.
void HistoryWriter::end(bool following)
{
    std::string error;
    try {
        if (!following)
            m_store->beginRun(m_record.run, RunHistoryStore::Wait::AsLongAsBusyTimeout);
        m_store->endRun(m_record, m_progress, m_forgetBefore);
    } catch (const Error& failure) {
        m_store->abandonRun();
        error = failure.what();
    }
    {
        const std::lock_guard lock(m_mutex);
        m_finishError = std::move(error);
        m_done = true;
    }
    m_changed.notify_all();
    m_record = {};
}

}  // namespace corvinax
