#pragma once

// The finding lines of a run's violators as the fleet view groups them, noted as each computer is
// added, while its lines are fresh in memory: a second walk over a tree of half a million lines at
// the end of the run costs more than the grouping itself.

#include "check/fleet_changes.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvinax {

class ResultNode;

class FleetNotes {
public:
    // today: the day of the run, for a line whose key tells none.
    explicit FleetNotes(long today) : m_today(today), m_lastDay(today) {}

    // The lines of the run's computer of that index (in the order of the run's violators).
    void note(std::size_t computer, ResultNode& node);

    // Each shown finding line right under its computer, for the rollouts, with its node.
    const std::vector<FleetLine>& lines() const { return m_lines; }
    const std::vector<ResultNode*>& lineNodes() const { return m_lineNodes; }
    const std::vector<std::string>& normals() const { return m_normals; }

    // Each finding line that names a part, a replacement's included, for the moves; details: the
    // part as the line has it, by sighting.
    std::vector<PartSighting>& sightings() { return m_sightings; }
    std::vector<std::string_view>& details() { return m_details; }
    // Keeps a text that a sighting points into.
    std::string_view keep(std::string text) { return m_kept.emplace_back(std::move(text)); }

private:
    // What a line's text (after its key) tells, worked out once per distinct text.
    struct TextNote {
        std::size_t normal = 0;  // into m_normals
        bool part = false;       // names a part removed or added
        bool removed = false;
        std::string_view detail;
        std::string_view folded;
    };

    std::size_t textNote(std::string_view text);
    TextNote describe(std::string_view text);
    void noteLine(std::size_t computer, ResultNode& line, bool forRollouts);
    long dayOf(std::string_view key);

    long m_today;
    std::vector<FleetLine> m_lines;
    std::vector<ResultNode*> m_lineNodes;
    std::vector<std::string> m_normals;
    std::vector<TextNote> m_texts;
    std::unordered_map<std::string_view, std::size_t> m_textIndex;  // into m_texts
    // The texts of most lines are few and repeat: the last one of each hash slot is asked first,
    // before the map, whose nodes are all over memory.
    std::vector<std::pair<std::string_view, std::size_t>> m_recentTexts = decltype(m_recentTexts)(4096);
    std::unordered_map<std::string, std::size_t> m_normalIndex;
    std::vector<PartSighting> m_sightings;
    std::vector<std::string_view> m_details;
    std::deque<std::string> m_kept;
    std::unordered_map<std::string_view, long> m_days;  // by the key's date
    std::string_view m_lastDate;
    long m_lastDay;
};

// The day of a "dd.MM.yyyy hh:mm:ss" key or a sortable time (as a day number); fallback when it
// is neither.
long dayOfTime(const std::string& sortable, long fallback);
// A part's detail as moves compare it.
std::string foldedDetail(std::string_view detail);

}  // namespace corvinax
