#include "check/fleet_view.h"

#include "check/fleet_changes.h"
#include "findings/node_images.h"
#include "findings/result_tree.h"
#include "history/history_writer.h"
#include "output/json_findings.h"
#include "platform/calendar.h"
#include "platform/clock.h"
#include "platform/date_text.h"
#include "reports/change_line.h"
#include "settings/settings.h"

#include <algorithm>
#include <unordered_set>

namespace corvinax {

void FleetView::beginRun(long today)
{
    m_today = today;
    m_violators.clear();
    m_notes.reset();
}

void FleetView::noteViolator(Violator violator, bool vouches)
{
    m_violators.push_back(std::move(violator));
    if (m_settings.rolloutMin <= 0 && m_settings.moveDays <= 0)
        return;
    if (!m_notes)
        m_notes.emplace(m_today);
    m_notes->note(m_violators.size() - 1, *m_violators.back().computer, vouches);
}

std::size_t FleetView::show(HistoryWriter* history, JsonFindings* json, std::size_t violators, RunOutcome& outcome)
{
    violators = groupRollouts(history, json, violators, outcome);
    showMovedParts(history);
    m_violators.clear();  // their nodes belong to the tree from now on
    m_notes.reset();
    return violators;
}

// How many other computers showed each line (normalised) in the days a rollout spans, as the
// history knew it before the run. A computer of this run that showed the line before (a table
// not written, so the same violators again) is counted once.
std::unordered_map<std::string, std::size_t> FleetView::recentRolloutComputers(HistoryWriter* history)
{
    std::unordered_map<std::string, std::size_t> counts;
    if (!history)
        return counts;
    const std::string since =
        sortableDateTime(midnightDaysBefore(m_clock.now(), std::max(m_settings.rolloutDays, 1) - 1));
    const auto recent = history->rolloutWitnesses(since, std::string(kSignatureAlarm));
    if (!recent || recent->empty())
        return counts;
    const std::vector<std::string_view>& normals = m_notes->normals();
    std::unordered_set<std::string> seen;
    for (const FleetLine& line : m_notes->lines()) {
        if (const std::int64_t id = m_violators[line.computer].historyId; id != 0)
            seen.insert(std::string(normals[line.normal]) + '\0' + std::to_string(id));
    }
    for (const RecentChange& change : *recent) {
        std::string normal = normalisedChange(change.text);
        if (seen.insert(normal + '\0' + std::to_string(change.computer)).second)
            ++counts[std::move(normal)];
    }
    return counts;
}

// The same change on many computers is one finding: a node «Массовые изменения» lists each
// rollout with its computers, its lines under their computers turn grey, and a computer whose
// findings are all in rollouts is no violator by itself.
std::size_t FleetView::groupRollouts(HistoryWriter* history, JsonFindings* json, std::size_t violators,
                                     RunOutcome& outcome)
{
    if (m_settings.rolloutMin <= 0 || m_violators.empty() || !m_notes)
        return violators;
    const std::vector<FleetLine>& lines = m_notes->lines();
    const std::vector<ResultNode*>& nodes = m_notes->lineNodes();
    const std::vector<std::string_view>& normals = m_notes->normals();
    const std::vector<Rollout> rollouts = findRollouts(lines, normals, recentRolloutComputers(history),
                                                       static_cast<std::size_t>(m_settings.rolloutMin));
    if (rollouts.empty())
        return violators;
    ResultNode& group = m_tree.addTopLevel("Массовые изменения");
    group.imageIndex = group.selectedIndex = kImageCounter;
    ensureNodeData(group).fleetView = true;
    constexpr std::size_t kNone = static_cast<std::size_t>(-1);
    std::vector<std::size_t> rolloutOfNormal(normals.size(), kNone);
    for (std::size_t r = 0; r < rollouts.size(); ++r)
        rolloutOfNormal[rollouts[r].normal] = r;
    std::vector<std::vector<const ResultNode*>> linesOf(rollouts.size());  // of each rollout, in order
    std::vector<int> ids(rollouts.size());
    for (int& id : ids)
        id = ++m_lastRollout;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const std::size_t r = rolloutOfNormal[lines[i].normal]; r != kNone) {
            linesOf[r].push_back(nodes[i]);
            nodes[i]->data->rollout = ids[r];
        }
    }
    std::unordered_map<int, std::size_t> totals;
    for (std::size_t r = 0; r < rollouts.size(); ++r) {
        totals.emplace(ids[r], rollouts[r].total);
        showRollout(group, rollouts[r], linesOf[r], ids[r]);
    }
    for (Violator& violator : m_violators) {
        if (json) {
            for (const auto& [line, index] : violator.jsonLines) {
                if (const int id = rolloutOf(*line); id != 0) {
                    json->extendLine(index, "rollout",
                                     "{\"id\":" + std::to_string(id) + ",\"computers\":" +
                                         std::to_string(totals.at(id)) + "}");
                }
            }
        }
        const auto& children = violator.computer->children();
        const bool stillViolator = violator.notRead || std::any_of(children.begin(), children.end(), [](const auto& line) {
                                       return isFinding(*line) && rolloutOf(*line) == 0;
                                   });
        const bool inRollout = std::any_of(children.begin(), children.end(),
                                           [](const auto& line) { return rolloutOf(*line) != 0; });
        if (!stillViolator)
            --violators;
        else if (!inRollout)
            ++outcome.outliers;
    }
    outcome.rollouts = rollouts.size();
    return violators;
}

// One rollout under «Массовые изменения»: its line and how many computers, then each computer of
// the run that has it, reaching its report as the computer's own node does.
void FleetView::showRollout(ResultNode& group, const Rollout& rollout, const std::vector<const ResultNode*>& lines,
                            int id)
{
    const std::string_view text = reportedText(*lines.front());
    const std::size_t equals = text.find('=');
    ResultNode& node = m_tree.addChild(group, std::string(text.substr(equals + 1)) + " \x97 " +
                                                  std::to_string(rollout.total) + " компьютеров");
    node.imageIndex = node.selectedIndex = lines.front()->imageIndex;
    NodeData& data = ensureNodeData(node);
    data.fleetView = true;
    data.rollout = id;
    // A rollout to tens of thousands of computers lists its first ones: the rest are found by the
    // search, and a view that doubles the tree would double the run.
    constexpr std::size_t kListed = 1000;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i == kListed) {
            ResultNode& more = m_tree.addChild(node, "... ещё " + std::to_string(lines.size() - kListed) + " компьютеров");
            ensureNodeData(more).fleetView = true;
            break;
        }
        const ResultNode& computer = *computerOf(*lines[i]);
        ResultNode& member = m_tree.addChild(node, computer.text);
        member.imageIndex = member.selectedIndex = kImageComputer;
        NodeData& memberData = ensureNodeData(member);
        memberData.fleetView = true;
        memberData.rollout = id;
        memberData.standsFor = &computer;
    }
}

// What other computers lost and gained in the days a move may take, as the history knew it.
void FleetView::addHistorySightings(HistoryWriter& history, std::vector<std::string>& names)
{
    const std::string since = sortableDateTime(midnightDaysBefore(m_clock.now(), m_settings.moveDays));
    const auto recent = history.recentChanges(since);
    if (!recent)
        return;
    std::unordered_map<std::int64_t, std::size_t> index;  // the history's computer -> names index
    for (std::size_t c = 0; c < m_violators.size(); ++c) {
        if (m_violators[c].historyId != 0)
            index.emplace(m_violators[c].historyId, c);
    }
    for (const RecentChange& change : *recent) {
        const ChangeParts parts = changeParts(change.text);
        if (parts.action.empty() || parts.detail.empty())
            continue;
        auto [at, added] = index.try_emplace(change.computer, names.size());
        if (added) {
            const std::optional<HistoryComputerRow> row = history.computerById(change.computer);
            names.push_back(row ? row->computerName : "?");
        }
        m_notes->noteEarlierSighting(at->second, parts.detail, dayOfTime(change.at, 0), parts.action == "REMOVED");
    }
}

// A part removed from one computer and added to another within MoveDays is one event: each of the
// run's two computers gets «Перемещено: A -> B : part», a line of the window only.
void FleetView::showMovedParts(HistoryWriter* history)
{
    if (m_settings.moveDays <= 0 || m_violators.empty() || !m_notes || m_notes->sightings().empty())
        return;
    std::vector<std::string> names;
    for (const Violator& violator : m_violators)
        names.push_back(violator.computerName);
    if (history)
        addHistorySightings(*history, names);
    const std::vector<Move> moves = findMoves(m_notes->sightings(), m_settings.moveDays);
    for (const Move& move : moves) {
        const std::string text = "Перемещено: " + names[move.from] + " -> " + names[move.to] + " : " +
                                 std::string(m_notes->shownDetail(move.detail));
        for (const std::size_t computer : {move.from, move.to}) {
            if (computer >= m_violators.size())
                continue;  // a computer of an earlier run: not in this tree
            ResultNode& node = m_tree.addChild(*m_violators[computer].computer, text);
            node.imageIndex = node.selectedIndex = kImageRemote;
            ensureNodeData(node).fleetView = true;
        }
    }
}

}  // namespace corvinax
