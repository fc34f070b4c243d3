#pragma once

// The part of a history that accepting lines needs, the same on the history file of one desk and on
// a team's PostgreSQL database: the computers by name, the lines their newest run showed, and the
// acceptances kept.

#include "history/acknowledgement.h"
#include "history/history_search.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

// A line a run showed as a finding, with what accepting it records.
struct ShownLine {
    std::string directory;
    std::string listedName;
    std::string computerName;
    std::string timeKey;  // as the report had it
    std::string text;
};

class AcceptanceStore {
public:
    virtual ~AcceptanceStore() = default;

    // The computers of that name (or report name, with or without ".ini"), letter case aside, or of
    // that MAC address; an empty name or MAC is no condition.
    virtual std::vector<std::int64_t> computersNamed(const std::string& name, const std::string& mac) = 0;
    virtual std::optional<HistoryComputerRow> computerById(std::int64_t id) = 0;
    // The lines the newest run that showed the computer anything showed as findings (neither
    // dropped by the filter table, accepted nor expected then), in the order shown.
    virtual std::vector<ShownLine> newestFindingLines(std::int64_t computerId) = 0;
    // Accepted lines: kept all in one transaction, a line accepted before keeps its first record.
    virtual void acknowledge(const std::vector<Acknowledgement>& lines) = 0;
    // Takes acceptances back, all in one transaction: for each line, the records that cover it (its
    // own key, or none kept). A record kept without a key covers other lines of its text too: those
    // in stillAccepted are kept accepted by records of their own keys. The number removed.
    virtual std::size_t withdraw(const std::vector<Acknowledgement>& lines,
                                 const std::vector<Acknowledgement>& stillAccepted = {}) = 0;
    virtual std::vector<Acknowledgement> acknowledgements() = 0;
};

// The history at that place: a PostgreSQL connection string, or the path of a history file that
// must exist. Throws Error when it cannot be opened or is no history of this program.
std::unique_ptr<AcceptanceStore> openAcceptanceStore(const std::string& location);

}  // namespace corvinax
