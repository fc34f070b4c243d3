#pragma once

// Planned work during a run: the entries the settings announce, which lines they expected, and
// the entries whose last day passed without one.

#include "settings/expected_changes.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace corvinax {

class HistoryWriter;
class JsonFindings;
class ResultTree;

class PlannedWork {
public:
    // Entries that cannot be read match nothing; broken() names them.
    explicit PlannedWork(const std::vector<std::string>& entries);

    bool empty() const { return m_entries.empty(); }
    const std::string& broken() const { return m_broken; }
    // The first entry that expects the line, which then counts as met; null when none does.
    const ExpectedChange* expecting(const ExpectedSubject& line);

    struct Unmet {
        std::string line;
        std::string key;
    };
    // Entries whose last day (before today, "YYYY-MM-DD") passed without a line they expected,
    // shown in the tree (and the JSON, when given). Without a history nothing can be said: it
    // remembers the lines of earlier runs. A warehouse run says each once, for the notification.
    std::vector<Unmet> showUnmet(HistoryWriter* history, const std::string& today, bool warehouseMode,
                                 ResultTree& tree, JsonFindings* json) const;

private:
    std::vector<ExpectedChange> m_entries;
    std::unordered_set<std::string> m_met;  // keys of entries that expected a line of this run
    std::string m_broken;
};

}  // namespace corvinax
