#pragma once

// The instrument's clock: six packed-BCD bytes (tens in the high nibble) in
// the order minute, second, day, hour, year (two digits), month. Used on the
// wire, in the user configuration's deployment start and in records.

#include "platform/CalendarTime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace rd {

inline constexpr std::size_t kBcdClockBytes = 6;
inline constexpr std::size_t kBcdMinuteOffset = 0;
inline constexpr std::size_t kBcdSecondOffset = 1;
inline constexpr std::size_t kBcdDayOffset = 2;
inline constexpr std::size_t kBcdHourOffset = 3;
inline constexpr std::size_t kBcdYearOffset = 4;
inline constexpr std::size_t kBcdMonthOffset = 5;

// A two-digit year below this is 20yy, otherwise 19yy.
inline constexpr int kBcdCenturyPivot = 90;
// The byte for "unreadable" and the ceiling of every field.
inline constexpr std::uint8_t kBcdUnreadable = 0x99;

using BcdClock = std::array<std::uint8_t, kBcdClockBytes>;

// The years two BCD digits and the century pivot can hold. A time outside
// them would be written as another century's date (2100 reads back as 2000).
inline constexpr int kBcdFirstYear = 1900 + kBcdCenturyPivot;    // 1990
inline constexpr int kBcdLastYear = 2000 + kBcdCenturyPivot - 1; // 2089
inline constexpr const char* kClockYearRangeText =
    "The instrument's clock holds dates from 1990 to 2089 only.";
// A real date and time within kBcdFirstYear..kBcdLastYear.
bool BcdClockCanHold(const CalendarTime& time);

// 0..98 packed; 99 or more gives 0x99; a negative value is unreadable (0x99).
std::uint8_t EncodeBcdByte(int value);
// tens*10 + units; a byte of 0x99 or more gives 99.
int DecodeBcdByte(std::uint8_t bcd);

// An invalid calendar time (IsValidCalendarTime false) encodes every byte as
// 0x99. The year is taken modulo 100.
BcdClock EncodeBcdClock(const CalendarTime& time);
// Writes the six bytes at out[0..5]; false (nothing written) when out is short.
bool EncodeBcdClock(const CalendarTime& time, std::span<std::uint8_t> out);

// Reads six bytes (missing bytes read as 0). Day of week and millisecond are 0.
CalendarTime DecodeBcdClock(std::span<const std::uint8_t> bytes);

// Day count of the decoded clock; empty when it is not a real date and time.
std::optional<double> BcdClockToDayCount(std::span<const std::uint8_t> bytes);
// Clock bytes of a day count (milliseconds dropped by rounding to the second).
BcdClock DayCountToBcdClock(double dayCount);

} // namespace rd
