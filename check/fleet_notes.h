#pragma once

// The finding lines of a run's violators as the fleet view groups them, noted as each computer is
// added, while its lines are fresh in memory: a second walk over a tree of half a million lines at
// the end of the run costs more than the grouping itself.

#include "check/fleet_changes.h"
#include "platform/string_index.h"
#include "platform/text_arena.h"

#include <cstddef>
#include <cstdint>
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

    // The lines of the run's computer of that index (in the order of the run's violators). Only a
    // computer that vouches (known before the run, its signature sound) lends its lines to rollouts,
    // and never its alarms.
    void note(std::size_t computer, ResultNode& node, bool vouches);

    // Each shown finding line right under its computer, for the rollouts, with its node.
    const std::vector<FleetLine>& lines() const { return m_lines; }
    const std::vector<ResultNode*>& lineNodes() const { return m_lineNodes; }
    const std::vector<std::string_view>& normals() const { return m_normals.texts(); }

    // Each finding line that names a part, a replacement's included, for the moves.
    const std::vector<PartSighting>& sightings() const { return m_sightings; }
    // A part another computer lost or gained lately, as the history knew it.
    void noteEarlierSighting(std::size_t computer, std::string_view detail, long day, bool removed);
    // A part's detail (folded, as sightings have it) as the first line that named it wrote it.
    std::string_view shownDetail(std::string_view folded) const;

private:
    // What a line's text (after its key) tells, worked out once per distinct text.
    struct TextNote {
        std::uint32_t normal = 0;  // into m_normals
        bool part = false;         // names a part removed or added
        bool removed = false;
        std::string_view folded;
    };

    const TextNote& textNote(std::string_view text);
    TextNote describe(std::string_view text);
    void noteLine(std::size_t computer, ResultNode& line, bool forRollouts);
    long dayOf(std::string_view key);
    std::string_view keep(std::string_view text) { return m_kept.keep(text); }

    long m_today;
    std::vector<FleetLine> m_lines;
    std::vector<ResultNode*> m_lineNodes;
    TextArena m_kept;  // the normalised texts and details
    StringIndex m_normals;
    StringIndex m_textIndex;  // the lines' texts, as their nodes hold them
    std::vector<TextNote> m_texts;  // by m_textIndex's number
    std::vector<PartSighting> m_sightings;
    std::unordered_map<std::string_view, std::string_view> m_shownDetails;  // folded -> as first written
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
