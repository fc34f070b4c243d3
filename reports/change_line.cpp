/*
 * Takes change lines apart and brings them to a form in which they can be compared. changeParts
 * splits a line into views of the caller's text, and replacementPairs matches removals with
 * additions by those parts. normalisedChange works apart from them and uses the shape tests to
 * find dates and times.
 */
#include "reports/change_line.h"

#include "platform/text.h"
#include "profile/profile_lines.h"

namespace corvinax {

namespace {

constexpr std::string_view kAdded = "ADDED ";
constexpr std::string_view kRemoved = "REMOVED ";

bool digitAt(std::string_view text, std::size_t at)
{
    return at < text.size() && text[at] >= '0' && text[at] <= '9';
}

// Whether text holds, at `at`, digits and separators in the shape given ('9' a digit).
bool shapeAt(std::string_view text, std::size_t at, std::string_view shape)
{
    // The position must not lie past the end of the text, or the unsigned subtraction would wrap.
    // normalisedChange asks only where digitAt has found a digit.
    if (text.size() - at < shape.size())
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == '9' ? !digitAt(text, at + i) : text[at + i] != shape[i])
            return false;
    }
    // A digit on either side makes this a slice of a longer number: "12:30" inside "112:30" is no
    // time.
    return !digitAt(text, at + shape.size()) && (at == 0 || !digitAt(text, at - 1));
}

// The length of a date or a time of day at `at`, 0 when there is none.
std::size_t momentAt(std::string_view text, std::size_t at)
{
    // The time with seconds comes before the one without; otherwise "12:30:45" would match as
    // "12:30" and leave ":45" in the text.
    for (const std::string_view shape : {"99.99.9999", "9999-99-99", "99/99/9999", "99:99:99", "99:99"}) {
        if (shapeAt(text, at, shape))
            return shape.size();
    }
    return 0;
}

}  // namespace

ChangeParts changeParts(std::string_view text)
{
    ChangeParts parts;
    text = profile_lines::trimBlanks(text);
    for (const std::string_view action : {kAdded, kRemoved}) {
        if (text.starts_with(action)) {
            parts.action = text.substr(0, action.size() - 1);
            text.remove_prefix(action.size());
            break;
        }
    }
    const std::size_t separator = text.find(" : ");
    // Without a separator the position is npos, and the whole remaining text becomes the kind.
    parts.kind = profile_lines::trimBlanks(text.substr(0, separator));
    if (separator != std::string_view::npos)
        parts.detail = profile_lines::trimBlanks(text.substr(separator + 3));
    return parts;
}

std::string normalisedChange(std::string_view line)
{
    if (const std::size_t equals = line.find('='); equals != std::string_view::npos)
        line.remove_prefix(equals + 1);
    std::string normal;
    normal.reserve(line.size());
    bool blank = true;  // no blank at the start
    // For example "k=Disk C: 12.03.2024  10:15 OK" comes out as "disk c: # # ok": the key goes,
    // each moment becomes one "#", and the two blanks become one.
    for (std::size_t at = 0; at < line.size();) {
        if (const std::size_t moment = digitAt(line, at) ? momentAt(line, at) : 0; moment > 0) {
            normal += '#';
            at += moment;
            blank = false;
            continue;
        }
        const char c = line[at++];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!blank)
                normal += ' ';
            blank = true;
            continue;
        }
        normal += c;
        blank = false;
    }
    if (!normal.empty() && normal.back() == ' ')
        normal.pop_back();
    return foldCase(normal);
}

std::vector<std::pair<std::size_t, std::size_t>> replacementPairs(const std::vector<std::string_view>& texts)
{
    std::vector<ChangeParts> parts;
    parts.reserve(texts.size());
    for (const std::string_view text : texts)
        parts.push_back(changeParts(text));
    std::vector<bool> paired(texts.size(), false);
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t removed = 0; removed < parts.size(); ++removed) {
        // Lines with an empty kind stay out, as they would otherwise pair with each other while
        // naming nothing in common.
        if (parts[removed].action != "REMOVED" || parts[removed].kind.empty())
            continue;
        // The first free match wins. With "REMOVED Disk : A", "ADDED Disk : A" and "ADDED Disk :
        // B" the result is (0, 2), since index 1 has the same detail.
        for (std::size_t added = 0; added < parts.size(); ++added) {
            // The same part removed and added again (a driver reinstalled) was not replaced.
            if (paired[added] || parts[added].action != "ADDED" ||
                foldCase(parts[added].kind) != foldCase(parts[removed].kind) ||
                foldCase(parts[added].detail) == foldCase(parts[removed].detail))
                continue;
            paired[added] = paired[removed] = true;
            pairs.emplace_back(removed, added);
            break;
        }
    }
    return pairs;
}

}  // namespace corvinax
