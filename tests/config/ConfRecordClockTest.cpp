/*
 * Checks the BCD clock helpers in rd: one-byte BCD conversion with 0x99 as the shared out-of-range
 * mark, the six-byte clock in minute, second, day, hour, year, month order, the two-digit year
 * pivot, refusal of impossible dates, the span encoder, and conversion to and from a fractional
 * day count. Encoding goes from CalendarTime to bytes and decoding comes back, so most tests check
 * both directions against one expected byte array.
 */
#include "config/BcdClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using rd::BcdClock;
using rd::CalendarTime;

TEST(ConfRecordClock, BcdBytesBothWays) {
    const struct {
        int value;
        std::uint8_t bcd;
    } cases[] = {{0, 0x00}, {7, 0x07}, {10, 0x10}, {59, 0x59}, {98, 0x98}};
    for (const auto& c : cases) {
        EXPECT_EQ(rd::EncodeBcdByte(c.value), c.bcd) << c.value;
        EXPECT_EQ(rd::DecodeBcdByte(c.bcd), c.value) << c.value;
    }
}

// Any value outside 0..99 encodes as 0x99, and any byte with a nibble above 9 decodes as 99, so a
// real 99 and the unreadable mark cannot be told apart.
TEST(ConfRecordClock, OutOfRangeBytesAndValuesMeetAt99) {
    EXPECT_EQ(rd::EncodeBcdByte(99), 0x99);
    EXPECT_EQ(rd::EncodeBcdByte(150), 0x99);
    EXPECT_EQ(rd::EncodeBcdByte(-1), 0x99); // unreadable
    EXPECT_EQ(rd::DecodeBcdByte(0x99), 99);
    EXPECT_EQ(rd::DecodeBcdByte(0xA0), 99);
    EXPECT_EQ(rd::DecodeBcdByte(0xFF), 99);
}

TEST(ConfRecordClock, ByteOrderIsMinuteSecondDayHourYearMonth) {
    // CalendarTime lists year, month, a third field left 0, day, hour, minute, second and a last
    // field; this time encodes as minute 0x35, second 0x58, day 0x23, hour 0x14, year 0x24 and
    // month 0x11.
    const CalendarTime time{2024, 11, 0, 23, 14, 35, 58, 0};
    const BcdClock expected = {0x35, 0x58, 0x23, 0x14, 0x24, 0x11};
    EXPECT_EQ(rd::EncodeBcdClock(time), expected);
    const CalendarTime back = rd::DecodeBcdClock(expected);
    EXPECT_EQ(back, (CalendarTime{2024, 11, 0, 23, 14, 35, 58, 0}));
}

// Year bytes 0x00 to 0x89 decode into 2000 to 2089, while 0x90 and 0x98 decode into the 1990s.
TEST(ConfRecordClock, TwoDigitYearsPivotAt90) {
    const struct {
        std::uint8_t yearByte;
        int year;
    } cases[] = {{0x00, 2000}, {0x24, 2024}, {0x89, 2089}, {0x90, 1990}, {0x98, 1998}};
    for (const auto& c : cases) {
        const BcdClock clock = {0x00, 0x00, 0x01, 0x00, c.yearByte, 0x01};
        EXPECT_EQ(rd::DecodeBcdClock(clock).year, c.year) << int(c.yearByte);
    }
}

// Month 13, 29 February of the non-leap 2023, a value-initialised time and a day count of 10^12
// all give six 0x99 bytes rather than a partial clock.
TEST(ConfRecordClock, InvalidTimeEncodesEveryByteUnreadable) {
    const BcdClock unreadable = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
    EXPECT_EQ(rd::EncodeBcdClock(CalendarTime{2024, 13, 0, 1, 0, 0, 0, 0}), unreadable);
    EXPECT_EQ(rd::EncodeBcdClock(CalendarTime{2023, 2, 0, 29, 0, 0, 0, 0}), unreadable);
    EXPECT_EQ(rd::EncodeBcdClock(CalendarTime{}), unreadable);
    EXPECT_EQ(rd::DayCountToBcdClock(1.0e12), unreadable);
}

// With five bytes the encoder writes nothing and returns false; with eight it fills the first six
// in clock order and leaves the last two as they were.
TEST(ConfRecordClock, SpanEncoderRefusesShortBuffers) {
    std::vector<std::uint8_t> out(5, 0xEE);
    EXPECT_FALSE(rd::EncodeBcdClock(CalendarTime{2024, 1, 0, 1, 0, 0, 0, 0}, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(5, 0xEE));
    out.resize(8, 0xEE);
    EXPECT_TRUE(rd::EncodeBcdClock(CalendarTime{2024, 1, 0, 2, 3, 4, 5, 0}, out));
    EXPECT_EQ(out, (std::vector<std::uint8_t>{0x04, 0x05, 0x02, 0x03, 0x24, 0x01, 0xEE, 0xEE}));
}

TEST(ConfRecordClock, DayCountBothWays) {
    // 1 January 2000 12:00 is day 36526.5 counted from 30 December 1899.
    const BcdClock noonY2k = {0x00, 0x00, 0x01, 0x12, 0x00, 0x01};
    ASSERT_TRUE(rd::BcdClockToDayCount(noonY2k).has_value());
    EXPECT_DOUBLE_EQ(*rd::BcdClockToDayCount(noonY2k), 36526.5);
    EXPECT_EQ(rd::DayCountToBcdClock(36526.5), noonY2k);
    // Half a second rounds to the next whole second.
    const BcdClock oneSecondPast = {0x00, 0x01, 0x01, 0x12, 0x00, 0x01};
    // 0.6 s is 0.6 / 86400 of a day added to noon, and it comes back as one whole second.
    EXPECT_EQ(rd::DayCountToBcdClock(36526.5 + 0.6 / 86400.0), oneSecondPast);
}

TEST(ConfRecordClock, UnreadableClockHasNoDayCount) {
    const BcdClock unreadable = {0x99, 0x99, 0x99, 0x99, 0x99, 0x99};
    EXPECT_FALSE(rd::BcdClockToDayCount(unreadable).has_value());
    const std::vector<std::uint8_t> tooShort = {0x00, 0x00, 0x01};
    // Bytes past the end of the three-byte span read as 0, which leaves no valid month and so no
    // day count.
    EXPECT_FALSE(rd::BcdClockToDayCount(tooShort).has_value()); // month reads 0
}

} // namespace
