/*
 * Converts calendar dates to and from a floating day count whose day 0 is 1899-12-30, with the
 * fraction holding the time of day. Both directions pass through integer day numbers counted from
 * 1970-01-01, computed on a year that starts in March so the leap day falls at its end. Local time
 * comes from the system clock through localtime_r.
 */
#include "platform/CalendarTime.h"

#include <chrono>
#include <cmath>
#include <ctime>

namespace rd {
namespace {

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long DaysFromCivil(long y, unsigned m, unsigned d) {
    // January and February count as months of the previous year, and 400-year eras of 146097 days
    // keep the integer arithmetic exact for negative years too.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long>(doe) - 719468;
}

void CivilFromDays(long z, int& year, int& month, int& day) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(static_cast<long>(yoe) + era * 400 + (month <= 2));
}

// Day number of 1899-12-30, subtracted so ToDayCount measures days from that date.
const long kEpochOffsetDays = DaysFromCivil(1899, 12, 30);

} // namespace

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    // Gregorian rule: 1900 is not a leap year, 2000 is. A month outside 1 to 12 gives 0, which
    // makes IsValidCalendarTime reject any day.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

int DayOfWeek(int year, int month, int day) {
    const long days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
    // Adding 11 keeps the remainder positive for dates before 1970 and maps 1970-01-01 (day 0) to
    // 4, Thursday when 0 is Sunday, as in tm_wday.
    return static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
}

// Year and dayOfWeek are not checked.
bool IsValidCalendarTime(const CalendarTime& t) {
    return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= DaysInMonth(t.year, t.month) &&
           t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 &&
           t.second < 60 && t.millisecond >= 0 && t.millisecond < 1000;
}

double ToDayCount(const CalendarTime& t) {
    const long days =
        DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) -
        kEpochOffsetDays;
    const double secondsOfDay =
        t.hour * 3600.0 + t.minute * 60.0 + t.second + t.millisecond / 1000.0;
    return static_cast<double>(days) + secondsOfDay / 86400.0;
}

CalendarTime FromDayCount(double dayCount) {
    // Rounds to whole milliseconds first. Integer division truncates toward zero, so a negative
    // remainder borrows a day: -0.25 gives -21600000 ms, which becomes day -1 with 64800000 ms,
    // that is 1899-12-29 18:00.
    long long totalMs = std::llround(dayCount * 86400000.0);
    long days = static_cast<long>(totalMs / 86400000LL);
    long long msOfDay = totalMs % 86400000LL;
    if (msOfDay < 0) {
        msOfDay += 86400000LL;
        --days;
    }
    CalendarTime t;
    CivilFromDays(days + kEpochOffsetDays, t.year, t.month, t.day);
    t.dayOfWeek = DayOfWeek(t.year, t.month, t.day);
    t.hour = static_cast<int>(msOfDay / 3600000);
    t.minute = static_cast<int>(msOfDay / 60000 % 60);
    t.second = static_cast<int>(msOfDay / 1000 % 60);
    t.millisecond = static_cast<int>(msOfDay % 1000);
    return t;
}

CalendarTime LocalTimeAt(long long epochSeconds) {
    const std::time_t seconds = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    localtime_r(&seconds, &local);
    CalendarTime t;
    t.year = local.tm_year + 1900;
    t.month = local.tm_mon + 1;
    t.day = local.tm_mday;
    t.dayOfWeek = local.tm_wday;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

CalendarTime LocalNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    CalendarTime t = LocalTimeAt(std::chrono::system_clock::to_time_t(now));
    t.millisecond = static_cast<int>(ms.count());
    return t;
}

} // namespace rd
