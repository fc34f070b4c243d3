#pragma once

// The program's one vocabulary for dates and times as text: the shown form "DD.MM.YYYY hh:mm:ss"
// (change keys, the log, planned work) read with the calendar checked, and the sortable form
// "yyyy-MM-dd hh:mm:ss" the history keeps.

#include "platform/clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace corvinax {

// "DD.MM.YYYY" (midnight) or "DD.MM.YYYY hh:mm:ss"; whatever follows a whole moment is left aside,
// as a change key may go on. None for any other text and for days or times that are none
// (31.02.2026, 24:00:00).
std::optional<LocalDateTime> parseShownDateTime(std::string_view text);
// "DD.MM.YYYY" alone, the calendar checked.
std::optional<LocalDateTime> parseShownDay(std::string_view text);

// "yyyy-MM-dd hh:mm:ss".
std::string sortableDateTime(const LocalDateTime& moment);
// The sortable form of a change key that starts with a whole moment ("DD.MM.YYYY hh:mm:ss", then
// anything); none for a key that is no moment.
std::optional<std::string> sortableTimeOf(std::string_view key);

// "DD.MM.YYYY" (blanks around it aside) as the sortable start of that day; none when it is no date.
std::optional<std::string> sortableDay(std::string_view shown);

}  // namespace corvinax
