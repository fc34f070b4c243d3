#pragma once

// How a run went, as its callers (the window, the unattended run, the exit status) read it.

#include "output/warehouse_export.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corvinax {

struct RunOutcome {
    bool ran = false;
    std::optional<ExportResult> exported;  // warehouse mode: whether the export could write the table
    int stoppedBy = 0;  // the signal that stopped an unattended run, which then changed nothing
    std::size_t violators = 0;
    bool stoppedByPerson = false;            // the person stopped the run in the middle
    bool jsonFailed = false;                 // the JSON file could not be written
    std::size_t interruptedDirectories = 0;  // directories whose server stopped answering
    std::size_t unreadReports = 0;           // reports that could not be read
    bool historyFailed = false;              // the history could not take the run
    std::size_t criticalReadings = 0;        // shown S.M.A.R.T. readings that tell a failing disk
    std::size_t invalidDirectories = 0;      // directories listed with no report in them
    // The findings as JSON Lines, kept for a notification as well as the JSON file.
    std::string findingsJson;
    std::size_t quietLines = 0;  // lines shown grey: accepted, or expected by planned work
    std::size_t rollouts = 0;    // the same change on many computers, each counted once
    std::size_t outliers = 0;    // violators none of whose findings is in a rollout
    // Planned work that ended without the change it announced, as the run said it.
    std::vector<std::string> unmetExpectations;
    // The keys of those entries (ExpectedChange::key), for the page that lists them.
    std::vector<std::string> unmetExpectedKeys;
};

}  // namespace corvinax
