#include "check/fleet_notes.h"

#include "findings/result_tree.h"
#include "history/history_store.h"
#include "platform/calendar.h"
#include "platform/text.h"
#include "profile/profile_lines.h"
#include "reports/change_line.h"
#include "platform/date_text.h"

#include <algorithm>

namespace corvinax {

long dayOfTime(const std::string& sortable, long fallback)
{
    if (sortable.size() < 10 || sortable[4] != '-')
        return fallback;
    return dayNumber(std::stoi(sortable.substr(0, 4)), std::stoi(sortable.substr(5, 2)),
                     std::stoi(sortable.substr(8, 2)));
}

std::string foldedDetail(std::string_view detail)
{
    return foldCase(profile_lines::trimBlanks(detail));
}

void FleetNotes::note(std::size_t computer, ResultNode& node, bool vouches)
{
    for (const auto& line : node.children()) {
        if (isReplacement(*line)) {
            // Its lines are parts that came and went, never a rollout of their own.
            for (const auto& part : line->children())
                noteLine(computer, *part, false);
        } else if (!isFleetView(*line)) {
            noteLine(computer, *line, vouches && !(line->data && line->data->alarm));
        }
    }
}

// A line's text is looked up where its node keeps it: the node outlives the notes.
const FleetNotes::TextNote& FleetNotes::textNote(std::string_view text)
{
    const auto [number, added] = m_textIndex.intern(text, [](std::string_view kept) { return kept; });
    if (added)
        m_texts.push_back(describe(text));
    return m_texts[number];
}

// A rollout is the same text many times over: each distinct text is normalised once, and a line
// knows its normalised text by number.
FleetNotes::TextNote FleetNotes::describe(std::string_view text)
{
    TextNote note;
    note.normal = m_normals.intern(normalisedChange(text), [this](std::string_view normal) { return keep(normal); }).first;
    const ChangeParts taken = changeParts(text);
    note.part = !taken.action.empty() && !taken.detail.empty();
    note.removed = taken.action == "REMOVED";
    if (note.part) {
        note.folded = keep(foldedDetail(taken.detail));
        m_shownDetails.try_emplace(note.folded, taken.detail);
    }
    return note;
}

void FleetNotes::noteEarlierSighting(std::size_t computer, std::string_view detail, long day, bool removed)
{
    const std::string_view folded = keep(foldedDetail(detail));
    if (!m_shownDetails.contains(folded))
        m_shownDetails.emplace(folded, keep(detail));
    m_sightings.push_back({static_cast<std::uint32_t>(computer), folded, static_cast<std::int32_t>(day), removed});
}

std::string_view FleetNotes::shownDetail(std::string_view folded) const
{
    const auto found = m_shownDetails.find(folded);
    return found == m_shownDetails.end() ? folded : found->second;
}

void FleetNotes::noteLine(std::size_t computer, ResultNode& line, bool forRollouts)
{
    if (!isFinding(line))
        return;
    const std::string_view text = reportedText(line);
    const std::size_t equals = text.find('=');
    // Identical copies of a report share their broken signature: each is an alarm of its own.
    if (equals == std::string_view::npos || text.substr(equals + 1).starts_with(kSignatureAlarm))
        return;
    const TextNote& note = textNote(text.substr(equals + 1));
    if (forRollouts) {
        m_lines.push_back({static_cast<std::uint32_t>(computer), note.normal});
        m_lineNodes.push_back(&line);
    }
    if (note.part)
        m_sightings.push_back({static_cast<std::uint32_t>(computer), note.folded,
                               static_cast<std::int32_t>(dayOf(text.substr(0, equals))), note.removed});
}

// A report's lines mostly share their date: the last one is asked first.
long FleetNotes::dayOf(std::string_view key)
{
    const std::string_view date = key.substr(0, std::min<std::size_t>(key.size(), 10));
    if (date != m_lastDate) {
        auto [day, added] = m_days.try_emplace(date);
        if (added)
            day->second = dayOfTime(sortableTimeOf(key).value_or(""), m_today);
        m_lastDate = date;
        m_lastDay = day->second;
    }
    return m_lastDay;
}

}  // namespace corvinax
