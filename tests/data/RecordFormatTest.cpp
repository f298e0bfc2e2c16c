/*
 * Checks the record-format tables and helpers. RecordLengthBytes gives a record's byte length from
 * its id, beam count and cell count, and CellsFromLength inverts it for the profile kinds. The
 * checksum is the seeded 16-bit word sum, and IsRecordChecksumValid also checks the frame.
 * RecordClock decodes the BCD clock of any record, and VelocityScaleFromModeFlags chooses between
 * the two velocity units.
 */
#include "data/RecordFormat.h"
#include "data/RecordBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace rd;

// Both table tests share this row layout. For CellsFromLength, cells is the expected result and
// bytes the input length.
struct LengthCase {
    int id;
    int beams;
    int cells;
    int bytes;
};

TEST(RecordFormat, LengthByIdBeamsAndCells) {
    // The expected lengths fit a fixed part plus bytes per beam and cell, rounded up to even.
    // Velocity profile: 30 + 3 × 2 × 9 = 84. Attitude: 32 + 3 × 3 × 9 = 113, rounded to 114.
    // Diagnostics: 34 + 3 × 5 = 49, rounded to 50. Stage: 34 + cells, with beams ignored. Unknown
    // ids give 0.
    const LengthCase cases[] = {
        {record_id::kUserConfig, 3, 9, 512},
        {record_id::kSensor, 3, 9, 32},
        {record_id::kRawBlock, 3, 9, 6148},
        {record_id::kHeadConfig, 3, 9, 224},
        {record_id::kHardwareConfig, 3, 9, 48},
        {record_id::kHardwareConfigAlt, 3, 9, 48},
        {record_id::kVyrProdConfig, 3, 9, 26},
        {record_id::kDischargeConfig, 3, 9, 98},
        {record_id::kDischarge, 3, 9, 24},
        {record_id::kAttitudeProfile, 2, 9, 86},
        {record_id::kAttitudeProfileAlt, 2, 9, 86},
        {record_id::kAttitudeProfile, 3, 9, 114}, // 113 rounded up
        {record_id::kThreeCell, 2, 50, 80},       // always three cells
        {record_id::kThreeCell, 3, 1, 92},
        {record_id::kVelocityProfile, 2, 9, 84},
        {record_id::kVelocityProfile, 3, 9, 112}, // 111 rounded up
        {record_id::kDiagnostics, 3, 5, 50},      // 49 rounded up
        {record_id::kDiagnostics, 4, 100, 434},
        {record_id::kStage, 4, 6, 40},
        {record_id::kStage, 0, 7, 42},
        {record_id::kStage, 2, 0, 34},
        {0x01, 3, 9, 0},
        {0x55, 3, 9, 0},
        {0xFF, 3, 9, 0},
        {record_id::kVelocityProfile, -1, 9, 30}, // negative counts count as none
    };
    for (const auto& c : cases)
        EXPECT_EQ(RecordLengthBytes(c.id, c.beams, c.cells), c.bytes)
            << "id 0x" << std::hex << c.id << std::dec << " beams " << c.beams << " cells "
            << c.cells;
}

TEST(RecordFormat, CellsFromLength) {
    // Worked inversions: (84 - 30) / (3 × 2) = 9 cells, and a diagnostics record gives (54 - 34) /
    // 2 = 10. Rounded-up lengths still give whole cells, as (112 - 30) / 9 = 9.1 gives 9.
    const LengthCase cases[] = {
        {record_id::kVelocityProfile, 2, 9, 84},
        {record_id::kVelocityProfile, 3, 9, 112},
        {record_id::kAttitudeProfile, 2, 9, 86},
        {record_id::kAttitudeProfileAlt, 4, 2, 56},
        {record_id::kThreeCell, 3, 3, 92},
        {record_id::kDiagnostics, 2, 10, 54},
        {record_id::kStage, 3, 6, 40}, // beams ignored
        {record_id::kStage, 0, 6, 40},
        {record_id::kSensor, 2, 1, 32}, // other ids: 1
        {0x77, 2, 1, 1000},
        // No beam count known: no division by zero, no cells.
        {record_id::kVelocityProfile, 0, 0, 84},
        {record_id::kAttitudeProfile, 0, 0, 86},
        {record_id::kDiagnostics, -2, 0, 54},
        // Shorter than the fixed part: no cells rather than a negative count.
        {record_id::kVelocityProfile, 2, 0, 20},
        {record_id::kStage, 2, 0, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellsFromLength(c.id, c.bytes, c.beams), c.cells)
            << "id 0x" << std::hex << c.id << std::dec << " length " << c.bytes << " beams "
            << c.beams;
}

TEST(RecordFormat, CellsFromLengthInvertsLengthForProfiles) {
    // Covers odd raw lengths as well, so the padding byte added by the rounding must never be read
    // back as an extra cell.
    for (int id : {record_id::kAttitudeProfile, record_id::kVelocityProfile})
        for (int beams = 1; beams <= 4; ++beams)
            for (int cells = 0; cells <= 200; ++cells)
                ASSERT_EQ(CellsFromLength(id, RecordLengthBytes(id, beams, cells), beams), cells)
                    << "id " << id << " beams " << beams << " cells " << cells;
}

TEST(RecordFormat, ChecksumOfAllZeroBodyIsSeedPlusHeaderWords) {
    // A 24-byte discharge record is 12 words. The checksum covers the first 11 and the last word
    // holds it.
    std::vector<std::uint8_t> record(24, 0);
    record[0] = kRecordSync;
    record[1] = record_id::kDischarge;
    record[2] = 12;
    // Only the two header words are non-zero: sync in the low byte and the id in the high byte of
    // the first, then the size word 12. Here that is 0xB58C + 0x09A5 + 12 = 0xBF3D.
    const std::uint16_t expected = 0xB58C + (0x00A5 + 0x09 * 256) + 12;
    EXPECT_EQ(RecordChecksumOfWords(record, 11), expected);
    // Words beyond the given bytes count as nothing.
    EXPECT_EQ(RecordChecksumOfWords(std::span(record).first(4), 11), expected);
    // With no words counted the sum is the bare seed.
    EXPECT_EQ(RecordChecksumOfWords(record, 0), kRecordChecksumSeed);
}

TEST(RecordFormat, ChecksumValidity) {
    VelocityProfileRecordFields fields;
    fields.beams = 2;
    fields.cells = 9;
    fields.velocityMmPerSecond.assign(18, 1234);
    const auto good = BuildVelocityProfileRecord(fields);
    // 30 + 3 × 2 × 9 = 84 bytes, with the checksum in the last word.
    ASSERT_EQ(good.size(), 84u);
    EXPECT_TRUE(IsRecordChecksumValid(good));

    struct Case {
        const char* what;
        std::size_t offset;
        std::uint8_t value;
    };
    // Each change breaks the record in a different way: a body byte, the stored checksum, the sync
    // byte, a zero size word, and a size word of 43 words, which is 86 bytes and past the 84
    // present.
    const Case damaged[] = {
        {"body byte", 40, 0x01},
        {"checksum byte", 82, static_cast<std::uint8_t>(good[82] + 1)},
        {"sync", 0, 0xA4},
        {"size word zero", 2, 0},
        {"size word past the bytes", 2, 43},
    };
    for (const auto& c : damaged) {
        auto record = good;
        record[c.offset] = c.value;
        EXPECT_FALSE(IsRecordChecksumValid(record)) << c.what;
    }
    // Three bytes hold no full header, and 83 bytes cut into the checksum word.
    EXPECT_FALSE(IsRecordChecksumValid(std::span(good).first(3)));
    EXPECT_FALSE(IsRecordChecksumValid(std::span(good).first(83)));
    // Bytes after the record do not matter: the size word bounds it.
    auto longer = good;
    longer.resize(200, 0x5A);
    EXPECT_TRUE(IsRecordChecksumValid(longer));
}

TEST(RecordFormat, ClockOfRecord) {
    DischargeRecordFields fields;
    // The clock bytes are BCD in the order minute, second, day, hour, year, month, as the expected
    // time below shows. The year byte sits at record offset 8.
    fields.clock = {0x59, 0x58, 0x31, 0x23, 0x24, 0x12};
    auto record = BuildDischargeRecord(fields);
    CalendarTime expected{.year = 2024,
                          .month = 12,
                          .dayOfWeek = 0,
                          .day = 31,
                          .hour = 23,
                          .minute = 59,
                          .second = 58,
                          .millisecond = 0};
    EXPECT_EQ(RecordClock(record), expected);

    struct YearCase {
        std::uint8_t bcd;
        int year;
    };
    for (const auto& c :
         {YearCase{0x89, 2089}, YearCase{0x90, 1990}, YearCase{0x00, 2000}, YearCase{0xA0, 1999}}) {
        record[8] = c.bcd;
        EXPECT_EQ(RecordClock(record).year, c.year) << std::hex << int(c.bcd);
    }
    // A record cut inside its clock reads the missing bytes as 0.
    EXPECT_EQ(RecordClock(std::span(record).first(6)).minute, 59);
    EXPECT_EQ(RecordClock(std::span(record).first(6)).month, 0);
    EXPECT_EQ(RecordClock(std::span(record).first(2)).year, 2000);
}

TEST(RecordFormat, VelocityScaleFromModeFlags) {
    // Bit 0x0010 alone selects 0.1 mm/s. 0x0020 lacks it and keeps 1 mm/s, while 0xFFFF has it.
    EXPECT_EQ(VelocityScaleFromModeFlags(0x0000), 0.001);
    EXPECT_EQ(VelocityScaleFromModeFlags(0x0020), 0.001);
    EXPECT_EQ(VelocityScaleFromModeFlags(0x0010), 0.0001);
    EXPECT_EQ(VelocityScaleFromModeFlags(0xFFFF), 0.0001);
}

} // namespace
