#pragma once

// What a change line says, taken apart: the same change on many computers reads alike once the
// parts that differ from one computer to the next are out, and a part removed and one added of
// the same kind are one replacement.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvinax {

// "ADDED Printer : HP LaserJet 1020" is action "ADDED", kind "Printer", detail "HP LaserJet 1020".
// A line that starts with neither ADDED nor REMOVED has no action; one without " : " no detail.
struct ChangeParts {
    std::string_view action;
    std::string_view kind;
    std::string_view detail;
};
// text: the line without its key.
ChangeParts changeParts(std::string_view text);

// The change line a run adds to a report whose signature is missing or wrong, before the signature
// it computed: an alarm about that one report, which no change shared by many computers may hide.
inline constexpr std::string_view kSignatureAlarm = "Corvinax : нет или неверна подпись файла ";

// The line as lines of other computers are compared with it: without its key, dates and times in
// it taken out, blanks run together, letter case folded. Numbers stay, S.M.A.R.T. values, drive
// letters and ports with them: a disk at 12 and one at 40 are not the same change.
std::string normalisedChange(std::string_view line);

// Within one report's lines (without keys), each REMOVED line and an ADDED line of the same kind
// and another detail that follows or precedes it, paired in their order: (removed, added) indices.
// A line is in one pair at most; the same part removed and added again is no pair.
std::vector<std::pair<std::size_t, std::size_t>> replacementPairs(const std::vector<std::string_view>& texts);

}  // namespace corvinax
