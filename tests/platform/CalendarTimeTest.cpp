/*
 * Checks the conversion between CalendarTime and a day count in which 1899-12-30 00:00 is day 0
 * and the time of day is the fraction. The conversion back also fills in the day of the week. The
 * file also covers validity checks and bounds-checked little-endian reads. CalendarTime fields run
 * year, month, day of week, day, hour, minute, second, millisecond.
 */
#include "platform/CalendarTime.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <array>

using rd::CalendarTime;

TEST(DayCount, KnownDates) {
    struct Case {
        CalendarTime time;
        double dayCount;
    };
    // Worked cases: 1899-12-31 12:00 is one day and a half, 1.5, and 1900-01-01 06:00 is 2.25.
    const Case cases[] = {
        {{1899, 12, 0, 30, 0, 0, 0, 0}, 0.0},       {{1899, 12, 0, 31, 12, 0, 0, 0}, 1.5},
        {{1900, 1, 0, 1, 6, 0, 0, 0}, 2.25},        {{2000, 1, 0, 1, 0, 0, 0, 0}, 36526.0},
        {{2026, 12, 0, 12, 18, 0, 0, 0}, 46368.75},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(rd::ToDayCount(c.time), c.dayCount) << c.time.year;
        // The table leaves day of week at 0, so the expected value gets it from DayOfWeek before
        // comparing.
        CalendarTime back = rd::FromDayCount(c.dayCount);
        CalendarTime expected = c.time;
        expected.dayOfWeek = rd::DayOfWeek(expected.year, expected.month, expected.day);
        EXPECT_EQ(back, expected) << c.time.year;
    }
}

TEST(DayCount, RoundTripKeepsMilliseconds) {
    // 23:59:59.999 is the last millisecond of the day, so rounding in the fraction would show up
    // as a wrong day or millisecond.
    const CalendarTime t{2024, 2, 4, 29, 23, 59, 59, 999};
    EXPECT_EQ(rd::FromDayCount(rd::ToDayCount(t)), t);
    EXPECT_EQ(rd::DayOfWeek(2024, 2, 29), 4); // a Thursday
}

TEST(DayCount, Validity) {
    EXPECT_TRUE(rd::IsValidCalendarTime({2024, 2, 0, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(rd::IsValidCalendarTime({2023, 2, 0, 29, 0, 0, 0, 0}));
    EXPECT_FALSE(rd::IsValidCalendarTime({2023, 13, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(rd::IsValidCalendarTime({2023, 1, 0, 1, 24, 0, 0, 0}));
}

TEST(ByteOrder, BoundsCheckedReadsNeverPassTheEnd) {
    // 0x34 then 0x12 reads as 0x1234. Any read needing bytes past the end gives 0: two bytes at
    // offset 2, four bytes at offset 0, one byte at offset 3.
    const std::array<std::uint8_t, 3> bytes{0x34, 0x12, 0xFF};
    EXPECT_EQ(rd::U16At(bytes, 0), 0x1234);
    EXPECT_EQ(rd::U16At(bytes, 2), 0);
    EXPECT_EQ(rd::U16At(bytes, 1000), 0);
    EXPECT_EQ(rd::S16At(bytes, 1), static_cast<std::int16_t>(0xFF12));
    EXPECT_EQ(rd::U32At(bytes, 0), 0u);
    EXPECT_EQ(rd::U8At(bytes, 3), 0);
}
