/*
 * Turns announced work from its one-line text form into patterns and a range of days, and finds
 * the entry that covers a given change line. Days are held as "YYYY-MM-DD" because texts of that
 * form sort in date order, so plain string comparison checks the range; shownDay() turns them back
 * for entry() and key(). parseExpectedChange() lets in only entries with both patterns filled and
 * the dates in order, and findExpected() then tests the dates before the slower patterns.
 */
#include "settings/expected_changes.h"

#include "platform/date_text.h"
#include "platform/text.h"

namespace corvinax {

namespace {

// "DD.MM.YYYY" as "YYYY-MM-DD"; none when it is no such date (31.02 included, as --since refuses it).
std::optional<std::string> sortableDate(std::string_view day)
{
    std::optional<std::string> start = sortableDay(day);
    // Cut to the ten characters of "YYYY-MM-DD": a longer text would sort after the same day in
    // ExpectedSubject::day, and findExpected would miss the entry's first day.
    if (start)
        start->resize(10);
    return start;
}

// Empty fields are kept, so "a||b" gives three parts, and a text without a bar gives one. The
// parts are views into the entry and live no longer than its text.
std::vector<std::string_view> fields(std::string_view entry)
{
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t bar = entry.find('|');
        parts.push_back(entry.substr(0, bar));
        // Must come before the prefix is removed: npos + 1 wraps to 0, nothing would be cut off
        // and the loop would not end.
        if (bar == std::string_view::npos)
            return parts;
        entry.remove_prefix(bar + 1);
    }
}

}  // namespace

std::string ExpectedChange::shownDay(const std::string& day)
{
    // A text of another length is handed back as it is, so an empty day stays empty and the substr
    // calls below stay in range.
    if (day.size() != 10)
        return day;
    return day.substr(8, 2) + "." + day.substr(5, 2) + "." + day.substr(0, 4);
}

// Changing the order of the fields or the form of the dates here would cut entries off from what
// the history already knows them by.
std::string ExpectedChange::key() const
{
    return computerPattern + "|" + textPattern + "|" + shownDay(from) + "|" + shownDay(until);
}

std::string ExpectedChange::entry() const
{
    return computerPattern + "|" + textPattern + "|" + shownDay(from) + "|" + shownDay(until) + "|" + comment;
}

std::optional<ExpectedChange> parseExpectedChange(std::string_view entry)
{
    std::vector<std::string_view> parts = fields(entry);
    // The comment is free text: a bar in it stays part of it.
    if (parts.size() < 5)
        return std::nullopt;
    const std::optional<std::string> from = sortableDate(parts[2]);
    const std::optional<std::string> until = sortableDate(parts[3]);
    if (!from || !until)
        return std::nullopt;
    // The comment starts after the first four fields and their four bars. In
    // "PC*|disk|01.03.2024|05.03.2024|a|b" that is 3 + 4 + 10 + 10 + 4 = 31, which leaves "a|b".
    ExpectedChange change{
        std::string(parts[0]), std::string(parts[1]), *from, *until,
        std::string(entry.substr(parts[0].size() + parts[1].size() + parts[2].size() + parts[3].size() + 4))};
    if (change.computerPattern.empty() || change.textPattern.empty() || change.until < change.from)
        return std::nullopt;
    return change;
}

// Backtracks to the last '*' only: linear in practice, and never deeper than one level, whatever
// the pattern.
bool matchesPattern(std::string_view pattern, std::string_view text)
{
    const std::string folded = foldCase(text);
    const std::string wanted = foldCase(pattern);
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < folded.size()) {
        // The star is tested before the plain comparison, or a '*' in the text itself would use it
        // up as an ordinary character.
        if (p < wanted.size() && wanted[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < wanted.size() && (wanted[p] == '?' || wanted[p] == folded[t])) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            // Lets the last star take one more character and tries again. With "a*c" and "abcbc"
            // the c at index 2 leaves "bc" over, so the star grows until the c at index 4 ends the
            // text.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over stand for an empty run, so "srv*" matches "srv".
    while (p < wanted.size() && wanted[p] == '*')
        ++p;
    return p == wanted.size();
}

const ExpectedChange* findExpected(const std::vector<ExpectedChange>& entries, const ExpectedSubject& line)
{
    for (const ExpectedChange& entry : entries) {
        if (line.day < entry.from || line.day > entry.until)
            continue;
        // Lets the pattern "PC1" match the report "PC1.ini". A name that is nothing but ".ini" is
        // left whole.
        std::string_view bareName = line.reportName;
        if (bareName.size() > 4 && foldCase(bareName.substr(bareName.size() - 4)) == ".ini")
            bareName.remove_suffix(4);
        const bool computer = matchesPattern(entry.computerPattern, line.computerName) ||
                              matchesPattern(entry.computerPattern, line.reportName) ||
                              matchesPattern(entry.computerPattern, bareName);
        if (computer && matchesPattern(entry.textPattern, line.text))
            return &entry;
    }
    return nullptr;
}

}  // namespace corvinax
