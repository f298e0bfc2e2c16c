#pragma once

// Calendar time as the instrument and its files carry it, and the day count
// used for comparisons: days since 30 December 1899 00:00 with the time of
// day as the fraction (so 1.5 is 31 December 1899 12:00).

namespace rd {

struct CalendarTime {
    int year = 0;
    int month = 0;     // 1..12
    int dayOfWeek = 0; // 0 Sunday .. 6 Saturday
    int day = 0;       // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool operator==(const CalendarTime&) const = default;
};

// Whether year/month/day/hour/minute/second form a real date and time.
bool IsValidCalendarTime(const CalendarTime& t);

double ToDayCount(const CalendarTime& t);
// Milliseconds are rounded to the nearest; the day of week is filled in.
CalendarTime FromDayCount(double dayCount);

int DayOfWeek(int year, int month, int day);
int DaysInMonth(int year, int month);

// The PC's local time now, to the millisecond.
CalendarTime LocalNow();
// The local time of a moment in seconds since 1970 (whole seconds).
CalendarTime LocalTimeAt(long long epochSeconds);

} // namespace rd
