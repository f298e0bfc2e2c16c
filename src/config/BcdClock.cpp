/*
 * Converts between calendar times, day counts and the six-byte packed-BCD clock, using 0x99 as the
 * unreadable byte for out-of-range values. Encoding takes the year modulo 100, and decoding
 * restores the century with kBcdCenturyPivot, so only kBcdFirstYear..kBcdLastYear round-trip.
 */
#include "config/BcdClock.h"

#include <cmath>

namespace rd {

std::uint8_t EncodeBcdByte(int value) {
    if (value < 0 || value >= 99)
        return kBcdUnreadable;
    // Tens in the high nibble: 47 packs to 0x47.
    return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10));
}

int DecodeBcdByte(std::uint8_t bcd) {
    // Any byte at or above 0x99 decodes as 99, whatever its low nibble.
    if (bcd >= kBcdUnreadable)
        return 99;
    return (bcd >> 4) * 10 + (bcd & 0x0F);
}

BcdClock EncodeBcdClock(const CalendarTime& time) {
    BcdClock clock;
    if (!IsValidCalendarTime(time) || time.year < 0) {
        clock.fill(kBcdUnreadable);
        return clock;
    }
    clock[kBcdMinuteOffset] = EncodeBcdByte(time.minute);
    clock[kBcdSecondOffset] = EncodeBcdByte(time.second);
    clock[kBcdDayOffset] = EncodeBcdByte(time.day);
    clock[kBcdHourOffset] = EncodeBcdByte(time.hour);
    clock[kBcdYearOffset] = EncodeBcdByte(time.year % 100);
    clock[kBcdMonthOffset] = EncodeBcdByte(time.month);
    return clock;
}

bool EncodeBcdClock(const CalendarTime& time, std::span<std::uint8_t> out) {
    if (out.size() < kBcdClockBytes)
        return false;
    const BcdClock clock = EncodeBcdClock(time);
    for (std::size_t i = 0; i < kBcdClockBytes; ++i)
        out[i] = clock[i];
    return true;
}

CalendarTime DecodeBcdClock(std::span<const std::uint8_t> bytes) {
    auto field = [&](std::size_t offset) {
        return DecodeBcdByte(offset < bytes.size() ? bytes[offset] : 0);
    };
    CalendarTime time;
    time.minute = field(kBcdMinuteOffset);
    time.second = field(kBcdSecondOffset);
    time.day = field(kBcdDayOffset);
    time.hour = field(kBcdHourOffset);
    const int twoDigitYear = field(kBcdYearOffset);
    // Example: 0x89 decodes to 89, below the pivot, giving 2089; 0x90 gives 1990.
    time.year = twoDigitYear < kBcdCenturyPivot ? 2000 + twoDigitYear : 1900 + twoDigitYear;
    time.month = field(kBcdMonthOffset);
    return time;
}

std::optional<double> BcdClockToDayCount(std::span<const std::uint8_t> bytes) {
    const CalendarTime time = DecodeBcdClock(bytes);
    if (!IsValidCalendarTime(time))
        return std::nullopt;
    return ToDayCount(time);
}

BcdClock DayCountToBcdClock(double dayCount) {
    // Beyond a few thousand years the day count is no clock at all.
    constexpr double kLargestDayCount = 1.0e6;
    // NaN, infinity and counts beyond a million days give an all-0x99 clock instead of an
    // out-of-range calendar time.
    if (!std::isfinite(dayCount) || std::fabs(dayCount) > kLargestDayCount) {
        BcdClock clock;
        clock.fill(kBcdUnreadable);
        return clock;
    }
    // Whole seconds: the clock has no finer field.
    const double seconds = std::round(dayCount * 86400.0);
    return EncodeBcdClock(FromDayCount(seconds / 86400.0));
}

bool BcdClockCanHold(const CalendarTime& time) {
    // Unlike EncodeBcdClock, this also rejects years that would wrap into the other century.
    return IsValidCalendarTime(time) && time.year >= kBcdFirstYear && time.year <= kBcdLastYear;
}

} // namespace rd
