#pragma once

// What a check run needs of its history, the same on the history file of one desk and on a team's
// PostgreSQL database: what the history knew before the run, and the run written whole or not at
// all.

#include "history/acceptance_store.h"
#include "history/computer_identity.h"
#include "history/run_record.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

class RunHistoryStore : public AcceptanceStore {
public:
    enum class Open { CreateIfMissing, ExistingOnly };
    enum class Wait { NotAtAll, AsLongAsBusyTimeout };

    // The run's write, in parts or at its end: beginRun starts the run's transaction (NotAtAll:
    // false when it cannot follow the run now, and the run is then written whole at its end);
    // writeRunPart writes what the record gained since; endRun writes the rest with the run's end
    // and commits (throws Error when the history cannot take it); abandonRun leaves the history as
    // before beginRun. Rows of runs started before forgetBefore (sortable, empty: none) go with it.
    virtual bool beginRun(const HistoryRun& run, Wait wait) = 0;
    virtual void writeRunPart(const RunRecord& record, RunProgress& progress) = 0;
    virtual std::int64_t endRun(const RunRecord& record, RunProgress& progress, const std::string& forgetBefore) = 0;
    virtual void abandonRun() = 0;
    // For the connection of a run's writer: expectedRows sizes what the store keeps in memory; the
    // store's housekeeping (folding its log) is done here, beside the run's reading.
    virtual void prepareForRun(std::size_t expectedRows) = 0;
    virtual void foldLog() = 0;
    // For the connection that answers a run's questions, which are about the history as it was
    // when the run began: a store far from the run may read ahead what the questions will need.
    virtual void answerForRun() {}

    // Every computer seen so far, in prints, and the acceptances, for telling the reports that
    // changed during a run.
    virtual KnownComputers knownComputers() = 0;
    // What the history knows of one report and of its MAC address.
    virtual IdentityFacts identityFacts(const std::string& directory, const std::string& listedName,
                                        const std::string& mac) = 0;
    virtual std::optional<HistoryComputerRow> computer(const std::string& directory, const std::string& listedName) = 0;
    // The newest reading of that attribute of that disk of the computer.
    virtual std::optional<StoredReading> lastReading(std::int64_t computerId, const std::string& disk,
                                                     int attribute) = 0;
    // Every shown finding line since that sortable time.
    virtual std::vector<RecentChange> recentChanges(const std::string& since) = 0;
    // The same, only from reports that can vouch for a rollout: known before the run that stored
    // the line, and without the run's alarm about their signature (the line that begins with
    // signatureAlarm) in that run. A report planted for the occasion counts for nothing.
    virtual std::vector<RecentChange> rolloutWitnesses(const std::string& since, const std::string& signatureAlarm) = 0;
    // Every entry of planned work the history has heard of.
    virtual std::vector<std::pair<std::string, ExpectedEntryState>> expectedEntries() = 0;
    // Small values the program keeps beside the runs (when the last digest went, say).
    virtual std::optional<std::string> note(const std::string& name) = 0;
    virtual void setNote(const std::string& name, const std::string& value) = 0;
};

// The history at that place: a PostgreSQL connection string, or the path of a history file.
// Throws Error when it cannot be opened or is no history of this program.
std::unique_ptr<RunHistoryStore> openRunHistoryStore(const std::string& location,
                                                     RunHistoryStore::Open open = RunHistoryStore::Open::CreateIfMissing);

}  // namespace corvinax
