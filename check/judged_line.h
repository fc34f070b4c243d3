#pragma once

// The values that flow from stage to stage of a run: a report that changed (a violation) and each
// of its change lines as judged. A stage reads them and adds what it decides; none changes what an
// earlier stage decided.

#include "check/smart_rules.h"
#include "findings/result_tree.h"
#include "settings/expected_changes.h"
#include "settings/filter_table.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

class Report;

// A report whose newest key differs from the stored one, with the lines of its newest batch.
struct Violation {
    const Report& report;
    const std::string& directory;  // as listed
    const std::string& fileName;
    const std::string& listedName;
    std::vector<std::string_view> batch;
    std::string notRead;  // why the report could not be read, or empty
    std::optional<std::size_t> seen = std::nullopt;  // the report's computer in the run's history
    std::string identity = {};  // a new or renamed computer's line, or empty
    // Known before this run and, with the test on, signed as it should be: only such a report may
    // count toward a rollout. A report planted for the occasion is neither.
    bool vouches = false;
    std::int64_t historyId = 0;  // the computer's row when the history knew the report before the run
};

// Whether a line is a finding, or grey: accepted before, or expected by an entry of planned work.
struct LineStandingOf {
    NodeStanding standing = NodeStanding::Finding;
    const ExpectedChange* expectedBy = nullptr;
};

struct SmartJudgement {
    std::unique_ptr<SmartNote> note;
    SmartVerdict verdict;
};

// A change line judged, then placed.
struct JudgedLine {
    std::string_view line;  // "key=text" as the report has it
    int picture = 0;
    std::string decoded;
    std::optional<SmartJudgement> smart;
    FilterOutcome outcome;
    LineStandingOf standing;
    int order = 0;  // among the report's lines as judged
    // No grouping or planned work hides it: a critical or warning reading, a new or renamed
    // computer, a broken signature, a line a filter row marks.
    bool alarm = false;
    // A reading the dictionary says to ignore: only remembered, never shown.
    bool ignored = false;

    // What the placement made of it: its node (none when dropped) and the picture it earned, which
    // the history keeps rather than the grey one of an accepted line.
    const ResultNode* node = nullptr;
    int earnedPicture = 0;
};

}  // namespace corvinax
