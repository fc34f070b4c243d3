#include "check/planned_work.h"

#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "history/history_writer.h"
#include "output/json_findings.h"

#include <unordered_map>

namespace corvinax {

PlannedWork::PlannedWork(const std::vector<std::string>& entries)
{
    for (const std::string& entry : entries) {
        if (std::optional<ExpectedChange> parsed = parseExpectedChange(entry))
            m_entries.push_back(std::move(*parsed));
        else
            m_broken += (m_broken.empty() ? "" : "; ") + entry;
    }
}

const ExpectedChange* PlannedWork::expecting(const ExpectedSubject& line)
{
    const ExpectedChange* entry = findExpected(m_entries, line);
    if (entry)
        m_met.insert(entry->key());
    return entry;
}

// Planned work whose last day has passed without one line it expected: the work did not happen,
// or not where it was announced. The window says it at every run until the entry is changed or
// removed, whether a scheduled run told it or not.
std::vector<PlannedWork::Unmet> PlannedWork::showUnmet(HistoryWriter* history, const std::string& today,
                                                       bool warehouseMode, ResultTree& tree, JsonFindings* json) const
{
    std::vector<Unmet> unmet;
    if (!history || m_entries.empty())
        return unmet;
    const std::optional<std::vector<std::pair<std::string, ExpectedEntryState>>> entries = history->expectedEntries();
    if (!entries)
        return unmet;  // a history that cannot answer must not make planned work look missed
    const std::unordered_map<std::string, ExpectedEntryState> known(entries->begin(), entries->end());
    for (const ExpectedChange& expected : m_entries) {
        std::string entry = expected.key();
        const auto state = known.find(entry);
        const bool matched = state != known.end() && state->second.matched > 0;
        const bool told = state != known.end() && !state->second.told.empty();
        if (expected.until >= today || m_met.contains(entry) || matched || (told && warehouseMode))
            continue;
        std::string line = "Ожидаемое изменение не произошло: " + expected.comment + " (" + expected.computerPattern +
                           " | " + expected.textPattern + ", " + ExpectedChange::shownDay(expected.from) + " - " +
                           ExpectedChange::shownDay(expected.until) + ")";
        ResultNode& node = tree.addTopLevel(line);
        node.imageIndex = node.selectedIndex = kImageExpected;
        if (json)
            json->addLine("unmet_expectation", "", line);
        unmet.push_back({std::move(line), std::move(entry)});
    }
    return unmet;
}

}  // namespace corvinax
