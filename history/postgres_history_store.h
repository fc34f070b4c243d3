#pragma once

// The history in a team's PostgreSQL database: the same questions and answers as the history file,
// asked of a server that every desk and the scheduled runs share. Text is code page 1251 here, as
// everywhere in the core; the database holds it in UTF-8. Who accepted is kept twice: the local
// user the program names, and the database role the server knows the connection by.

#include "history/run_history_store.h"
#include "history/postgres_connection.h"

#include <map>
#include <optional>

namespace corvinax {

class PostgresHistoryStore final : public RunHistoryStore {
public:
    // Connects and checks the schema; throws Error when the database cannot be reached, has no
    // history's tables (naming --init-history), or a newer schema (left as it is).
    explicit PostgresHistoryStore(const std::string& connectionString);

    std::vector<std::int64_t> computersNamed(const std::string& name, const std::string& mac) override;
    std::optional<HistoryComputerRow> computerById(std::int64_t id) override;
    std::vector<ShownLine> newestFindingLines(std::int64_t computerId) override;
    void acknowledge(const std::vector<Acknowledgement>& lines) override;
    std::size_t withdraw(const std::vector<Acknowledgement>& lines,
                         const std::vector<Acknowledgement>& stillAccepted = {}) override;
    std::vector<Acknowledgement> acknowledgements() override;

    // A run is written whole at its end, in one transaction, its rows in a few statements: on a link
    // of milliseconds a run that followed the reading row by row would wait on every row. So
    // beginRun(NotAtAll) declines to follow and writeRunPart writes nothing; endRun writes it all.
    bool beginRun(const HistoryRun& run, Wait wait) override;
    void writeRunPart(const RunRecord& record, RunProgress& progress) override;
    std::int64_t endRun(const RunRecord& record, RunProgress& progress, const std::string& forgetBefore) override;
    void abandonRun() override;
    // The server keeps its own memory and log.
    void prepareForRun(std::size_t) override {}
    void foldLog() override {}
    // A run asks about a computer for every report that changed, and about the readings of each
    // S.M.A.R.T. line: over a link of milliseconds, a question each would cost the run more than its
    // reading. So the computers are read at the first question, all at once, and a computer's
    // newest readings at the first question about it.
    void answerForRun() override { m_forRun = true; }

    KnownComputers knownComputers() override;
    IdentityFacts identityFacts(const std::string& directory, const std::string& listedName,
                                const std::string& mac) override;
    std::optional<HistoryComputerRow> computer(const std::string& directory, const std::string& listedName) override;
    std::optional<StoredReading> lastReading(std::int64_t computerId, const std::string& disk, int attribute) override;
    std::vector<RecentChange> recentChanges(const std::string& since) override;
    std::vector<RecentChange> rolloutWitnesses(const std::string& since, const std::string& signatureAlarm) override;
    std::vector<std::pair<std::string, ExpectedEntryState>> expectedEntries() override;
    std::optional<std::string> note(const std::string& name) override;
    void setNote(const std::string& name, const std::string& value) override;

private:
    void insertAcknowledgements(const std::vector<Acknowledgement>& lines);
    // The run's computers in the order its lines name them.
    std::vector<std::int64_t> writeComputers(const RunRecord& record);
    void writeChanges(const RunRecord& record, std::int64_t runId, const std::vector<std::int64_t>& computers);
    void forgetRunsBefore(const std::string& forgetBefore, std::int64_t runId);

    bool m_inRun = false;
    bool m_forRun = false;
    // Read ahead for a run's questions (answerForRun).
    std::optional<std::map<std::pair<std::string, std::string>, HistoryComputerRow>> m_computers;
    std::map<std::int64_t, std::map<std::pair<std::string, int>, StoredReading>> m_readings;

    PostgresConnection m_db;
};

}  // namespace corvinax
