#pragma once

// Planned work the person announced: a change line on a matching computer, inside the entry's
// dates, is expected and raises no alarm. Kept in the settings file as [Expected] Entry_N values,
// "computer pattern|text pattern|from DD.MM.YYYY|until DD.MM.YYYY|comment".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvinax {

struct ExpectedChange {
    std::string computerPattern;  // '*' and '?', letter case aside
    std::string textPattern;
    std::string from;   // "YYYY-MM-DD", sortable
    std::string until;  // "YYYY-MM-DD", the last day included
    std::string comment;

    // The entry as the settings file keeps it.
    std::string entry() const;
    // What the history knows the entry by: all but its comment, which the person may reword.
    std::string key() const;
    // "DD.MM.YYYY" of a sortable day.
    static std::string shownDay(const std::string& day);
};

// The entry read back; none when it is not five fields with two dates, the first not after the second.
std::optional<ExpectedChange> parseExpectedChange(std::string_view entry);

// '*' stands for any run of characters, '?' for one; letters compare without regard to case,
// Cyrillic included.
bool matchesPattern(std::string_view pattern, std::string_view text);

// Who a change line belongs to, and when it was made.
struct ExpectedSubject {
    std::string_view computerName;
    std::string_view reportName;  // as listed
    std::string_view text;        // the line as shown, without its key
    std::string_view day;         // "YYYY-MM-DD"
};

// The first entry that expects the line; null when none does.
const ExpectedChange* findExpected(const std::vector<ExpectedChange>& entries, const ExpectedSubject& line);

}  // namespace corvinax
