/*
 * Checks the word-sum checksum and the frame header helpers on blocks built by the fixtures. The
 * checksum starts from a fixed seed and adds each 16-bit word with its low byte first, dropping
 * carries. It covers every word before the last, and SealFrame stores the result in that last
 * word. Matching fails whenever any byte changes or the record is too short to frame anything.
 * HasFrameHeader checks the sync byte, the id, the size word and the span length together.
 */
#include "ConfRecordFixtures.h"

#include "config/RecordFrame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using conf_test::kBlockKinds;
using conf_test::SealedBlock;

// A zero body adds nothing, so the sum is the seed plus the first header word (sync low, id high)
// plus the size word; for a 48-byte block the size word adds 24.
TEST(ConfRecordFrame, ChecksumOfZeroBodyIsSeedPlusHeaderWords) {
    for (const auto& kind : kBlockKinds) {
        SCOPED_TRACE(kind.name);
        const auto block = SealedBlock(kind.id, kind.bytes);
        const unsigned expected = (0xB58Cu + (0x00A5u + kind.id * 256u) + kind.bytes / 2) & 0xFFFF;
        EXPECT_EQ(rd::StoredFrameChecksum(block), expected);
        EXPECT_TRUE(rd::FrameChecksumMatches(block));
    }
}

// Two bytes 0xFF 0xFF are the word 0xFFFF and 0x75 0x4A are 0x4A75, which shows that the low byte
// comes first.
TEST(ConfRecordFrame, ChecksumSumsWordsModulo65536) {
    // The sum carries out of 16 bits and the carry is dropped.
    const std::vector<std::uint8_t> words = {0xFF, 0xFF, 0x75, 0x4A};
    EXPECT_EQ(rd::RecordChecksum(words), (0xB58C + 0xFFFF + 0x4A75) & 0xFFFF);
    EXPECT_EQ(rd::RecordChecksum({}), 0xB58C);
    // A trailing odd byte is the low byte of a last word.
    const std::vector<std::uint8_t> odd = {0x01, 0x00, 0x02};
    EXPECT_EQ(rd::RecordChecksum(odd), 0xB58C + 1 + 2);
}

// Flipping each byte in turn, the checksum word included, must break the match; the flip is undone
// before the next byte so only one byte differs at a time.
TEST(ConfRecordFrame, SealedRecordDetectsAnyChangedByte) {
    auto block = conf_test::PatternBlock(rd::kHeadConfigId, rd::kHeadConfigBytes, 3);
    ASSERT_TRUE(rd::FrameChecksumMatches(block));
    for (std::size_t i = 0; i < block.size(); ++i) {
        block[i] ^= 0x10;
        EXPECT_FALSE(rd::FrameChecksumMatches(block)) << "byte " << i;
        block[i] ^= 0x10;
    }
}

// The two-byte record is the seed stored low byte first, so a bare sum of nothing would agree with
// it; matching must still refuse it.
TEST(ConfRecordFrame, TooShortRecordsNeverMatchOrOverrun) {
    const std::vector<std::uint8_t> one = {0xA5};
    const std::vector<std::uint8_t> two = {0x8C, 0xB5};
    EXPECT_FALSE(rd::FrameChecksumMatches({}));
    EXPECT_FALSE(rd::FrameChecksumMatches(one));
    EXPECT_FALSE(rd::FrameChecksumMatches(two)); // a lone checksum word frames nothing
    // A one-byte record has no room for a stored checksum, so 0 is reported.
    EXPECT_EQ(rd::StoredFrameChecksum(one), 0);
    std::vector<std::uint8_t> tiny = {0xA5};
    // Sealing a record too short to hold a checksum word leaves its byte alone.
    rd::SealFrame(tiny);
    EXPECT_EQ(tiny[0], 0xA5);
}

// Each listed id gives its block length, and any id not in the table gives 0.
TEST(ConfRecordFrame, ConfigRecordLengthsById) {
    const struct {
        std::uint8_t id;
        std::size_t bytes;
    } cases[] = {{0x00, 512}, {0x04, 224}, {0x05, 48}, {0xFD, 48}, {0x07, 26},
                 {0x08, 98},  {0x02, 0},   {0x09, 0},  {0x40, 0},  {0xFF, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(rd::ConfigRecordLength(c.id), c.bytes) << "id " << int(c.id);
}

TEST(ConfRecordFrame, HeaderCheckNamesSyncIdSizeAndLength) {
    const auto block = SealedBlock(rd::kUserConfigId, rd::kUserConfigBytes);
    EXPECT_TRUE(rd::HasFrameHeader(block, rd::kUserConfigId, 512));
    EXPECT_FALSE(rd::HasFrameHeader(block, rd::kHeadConfigId, 512));
    EXPECT_FALSE(rd::HasFrameHeader(block, rd::kUserConfigId, 224));
    // The header bytes are intact, but a span one byte short of the declared 512 is still refused.
    EXPECT_FALSE(rd::HasFrameHeader(std::span(block).first(511), rd::kUserConfigId, 512));
}

} // namespace
