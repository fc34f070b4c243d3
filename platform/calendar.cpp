/*
 * Turns dates into day numbers and back by integer arithmetic, so that stepping back some days
 * crosses month ends and leap days correctly. midnightDaysBefore goes through a day number and
 * returns by civilFromDays, which leaves the time at 00:00:00. Only toLocal depends on the
 * system's time zone; the other functions work from their arguments alone.
 */
#include "platform/calendar.h"

#include <tuple>

namespace corvinax {

namespace {

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar, and back.
long daysFromCivil(long year, long month, long day)
{
    year -= month <= 2;
    // Division cuts toward zero, so a negative year is shifted first to round down: -1 gives (-1 -
    // 399) / 400 = -1, not 0.
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yearOfEra = year - era * 400;
    const long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

LocalDateTime civilFromDays(long days)
{
    days += 719468;
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long dayOfEra = days - era * 146097;
    const long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Inverts the month formula of daysFromCivil. Day 306 counted from 1 March gives (1530 + 2) /
    // 153 = 10, January, and its day is 306 - 306 + 1 = 1.
    const long monthIndex = (5 * dayOfYear + 2) / 153;
    const long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long year = yearOfEra + era * 400 + (month <= 2);
    return LocalDateTime{static_cast<int>(year), static_cast<int>(month), static_cast<int>(day), 0, 0, 0};
}

}  // namespace

LocalDateTime toLocal(std::time_t moment)
{
    std::tm local{};
    ::localtime_r(&moment, &local);
    return LocalDateTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
}

LocalDateTime midnightDaysBefore(const LocalDateTime& today, int days)
{
    return civilFromDays(daysFromCivil(today.year, today.month, today.day) - days);
}

bool isEarlier(const LocalDateTime& a, const LocalDateTime& b)
{
    return std::tie(a.year, a.month, a.day, a.hour, a.minute, a.second) <
           std::tie(b.year, b.month, b.day, b.hour, b.minute, b.second);
}

// Days from civil: whole 400-year eras, then the year of the era counted from March, so that the
// leap day falls at the end.
int daysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // So February has 28 days in 1900 but 29 in 2000.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

long dayNumber(int year, int month, int day)
{
    const long y = static_cast<long>(year) - (month <= 2 ? 1 : 0);
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yearOfEra = y - era * 400;
    const long dayOfYear = (153L * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // For 1970-01-01, y is 1969: era 4, day 135080 of it, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace corvinax
