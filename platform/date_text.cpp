/*
 * Reads shown dates strictly by character position and rewrites them with the year first, so that
 * comparing the results as plain text puts them in order of time. The readers share readDay, which
 * checks the calendar and leaves the time at midnight; a time of day is read only from longer
 * text. An empty optional stands for text that is refused.
 */
#include "platform/date_text.h"

#include "platform/calendar.h"

#include <cstdio>

namespace corvinax {

namespace {

// The caller checks the length first, since text is indexed directly. "12" gives 0 * 10 + 1 = 1,
// then 1 * 10 + 2 = 12.
bool digitsAt(std::string_view text, std::size_t from, std::size_t count, int& value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

std::optional<LocalDateTime> readDay(std::string_view text)
{
    LocalDateTime moment;
    if (text.size() < 10 || text[2] != '.' || text[5] != '.' || !digitsAt(text, 0, 2, moment.day) ||
        !digitsAt(text, 3, 2, moment.month) || !digitsAt(text, 6, 4, moment.year))
        return std::nullopt;
    // The month is tested first, so daysInMonth is asked only about 1 to 12.
    if (moment.month < 1 || moment.month > 12 || moment.day < 1 || moment.day > daysInMonth(moment.year, moment.month))
        return std::nullopt;
    return moment;
}

}  // namespace

std::optional<LocalDateTime> parseShownDay(std::string_view text)
{
    return text.size() == 10 ? readDay(text) : std::nullopt;
}

std::optional<LocalDateTime> parseShownDateTime(std::string_view text)
{
    std::optional<LocalDateTime> moment = readDay(text);
    if (!moment || text.size() == 10)
        return moment;
    // Text of 11 to 18 characters is refused, not cut back to its day: "07.12.2026 09:00" gives
    // nothing.
    if (text.size() < 19 || text[10] != ' ' || text[13] != ':' || text[16] != ':' || !digitsAt(text, 11, 2, moment->hour) ||
        !digitsAt(text, 14, 2, moment->minute) || !digitsAt(text, 17, 2, moment->second))
        return std::nullopt;
    if (moment->hour > 23 || moment->minute > 59 || moment->second > 59)
        return std::nullopt;
    return moment;
}

std::string sortableDateTime(const LocalDateTime& moment)
{
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", moment.year, moment.month, moment.day,
                  moment.hour, moment.minute, moment.second);
    return text;
}

std::optional<std::string> sortableTimeOf(std::string_view key)
{
    // Without this a bare day would pass as midnight.
    if (key.size() < 19)
        return std::nullopt;
    const std::optional<LocalDateTime> moment = parseShownDateTime(key);
    return moment ? std::optional(sortableDateTime(*moment)) : std::nullopt;
}

std::optional<std::string> sortableDay(std::string_view shown)
{
    // Only spaces are dropped; a tab beside the date makes the text longer than 10 and so no day.
    while (!shown.empty() && shown.front() == ' ')
        shown.remove_prefix(1);
    while (!shown.empty() && shown.back() == ' ')
        shown.remove_suffix(1);
    const std::optional<LocalDateTime> day = parseShownDay(shown);
    return day ? std::optional(sortableDateTime(*day)) : std::nullopt;
}


}  // namespace corvinax
