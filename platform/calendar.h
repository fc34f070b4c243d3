#pragma once

#include "platform/clock.h"

#include <ctime>

namespace corvinax {

// The local date-time of a moment in universal time.
LocalDateTime toLocal(std::time_t moment);

// 00:00 of the given day minus days, in the local calendar.
LocalDateTime midnightDaysBefore(const LocalDateTime& today, int days);

// The day's number in the proleptic Gregorian calendar (1970-01-01 is 0): days apart subtract.
long dayNumber(int year, int month, int day);

// The days of that month (1 to 12) in the proleptic Gregorian calendar: 29 for February 2028.
int daysInMonth(int year, int month);

// Compares two local date-times field by field.
bool isEarlier(const LocalDateTime& a, const LocalDateTime& b);

}  // namespace corvinax
