#pragma once

// A change line the administrator has seen and accepted: it stays in the report, and the same line
// (the same key and text on the same report) raises nothing again. The same text under a new key
// is a change that happened again, and a new finding. A line of the same kind with another
// text (a counter that grew again, another printer) is a new finding.

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace corvinax {

struct Acknowledgement {
    std::string directory;   // the check directory as listed
    std::string listedName;  // the report's name as listed
    std::string computerName;
    std::string lineKey;  // the kind of change: the text before its first " : "
    std::string text;     // the line as the report has it, without its time key
    std::string who;      // the local user
    std::string at;       // sortable time
    // The line's time key as the report has it; empty for an acceptance kept before keys were,
    // which covers its text under any key.
    std::string timeKey;
    std::string comment = {};  // why, when the person said it
};

// The kind of a change line's text: "ADDED Printer" of "ADDED Printer : HP LaserJet 1020".
std::string_view lineKindOf(std::string_view text);

// What a run looks acknowledgements up by; the report's name compares letter case aside.
std::string acknowledgementKey(std::string_view directory, std::string_view listedName, std::string_view timeKey,
                               std::string_view text);

// The keys of the acceptances kept.
std::unordered_set<std::string> acknowledgementKeys(const std::vector<Acknowledgement>& accepted);

}  // namespace corvinax
