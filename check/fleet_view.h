#pragma once

// The view over the fleet after all directories: the same change on many computers as one
// rollout, a part that moved from one computer to another. It adds nodes of its own and greys
// what it may; an alarm it never touches (the fleet notes leave alarms out of rollouts).

#include "check/fleet_notes.h"
#include "check/run_outcome.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvinax {

class Clock;
class HistoryWriter;
class JsonFindings;
class ResultNode;
class ResultTree;
struct Rollout;
struct Settings;

class FleetView {
public:
    FleetView(const Settings& settings, ResultTree& tree, const Clock& clock) :
        m_settings(settings), m_tree(tree), m_clock(clock)
    {
    }

    // A run begins on that day (as the fleet notes count days).
    void beginRun(long today);

    // One of the run's violators: its node, whether its report could be read, its row when the
    // history knew it before the run, and its JSON lines (node and index).
    struct Violator {
        ResultNode* computer = nullptr;
        bool notRead = false;
        std::int64_t historyId = 0;
        std::string computerName;
        std::vector<std::pair<const ResultNode*, std::size_t>> jsonLines;
    };
    void noteViolator(Violator violator, bool vouches);

    // After all directories: rollouts and moves shown; the run's violators, less those whose every
    // finding went into a rollout, and the counts of the outcome.
    std::size_t show(HistoryWriter* history, JsonFindings* json, std::size_t violators, RunOutcome& outcome);

private:
    std::size_t groupRollouts(HistoryWriter* history, JsonFindings* json, std::size_t violators, RunOutcome& outcome);
    std::unordered_map<std::string, std::size_t> recentRolloutComputers(HistoryWriter* history);
    void showRollout(ResultNode& group, const Rollout& rollout, const std::vector<const ResultNode*>& lines, int id);
    void showMovedParts(HistoryWriter* history);
    void addHistorySightings(HistoryWriter& history, std::vector<std::string>& names);

    const Settings& m_settings;
    ResultTree& m_tree;
    const Clock& m_clock;
    int m_lastRollout = 0;  // rollouts are numbered across the runs the tree holds
    std::vector<Violator> m_violators;
    std::optional<FleetNotes> m_notes;  // noted while the violators are added
    long m_today = 0;
};

}  // namespace corvinax
