/*
 * Checks the firmware image helpers and the instrument code parser against fixed inputs. Images
 * come from ImageWithTrailer, so their last two bytes hold the XMODEM CRC of everything before
 * them, and the tests flip single bits to see which checks notice. The cases pin down the
 * 1024-multiple rule for trailers, the 4096-byte transfer blocks, the progress step count and how
 * short a read-back may be.
 */
#include "link/FirmwareImage.h"
#include "link/CPdComm.h"
#include "link/InstrumentCodes.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fw = rd::firmware;

// fileBytes must be at least 2. The CRC goes low byte first, and the i / 509 term keeps the byte
// pattern from repeating every 256 bytes.
Bytes ImageWithTrailer(std::size_t fileBytes) {
    Bytes file(fileBytes - 2);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 13 + i / 509);
    const std::uint16_t crc = rd::Crc16Xmodem(file);
    file.push_back(static_cast<std::uint8_t>(crc));
    file.push_back(static_cast<std::uint8_t>(crc >> 8));
    return file;
}

// 5000 is not a multiple of 1024, so its trailer is checked and one flipped bit at offset 100
// makes it differ; 8192 is 8 * 1024, so even a wrong last byte is skipped.
TEST(FirmwareImage, TrailerIsCheckedOnlyWhenTheLengthIsNoMultipleOf1024) {
    Bytes good = ImageWithTrailer(5000);
    EXPECT_EQ(fw::CheckTrailer(good), fw::TrailerCheck::Matches);
    good[100] ^= 0x01;
    EXPECT_EQ(fw::CheckTrailer(good), fw::TrailerCheck::Differs);
    // A multiple of 1024 is taken as it is, whatever its last two bytes say.
    Bytes aligned = ImageWithTrailer(8192);
    aligned.back() ^= 0xFF;
    EXPECT_EQ(fw::CheckTrailer(aligned), fw::TrailerCheck::Skipped);
}

// 5000 splits into 4096 and 904. In these cases the step count equals the number of full 4096-byte
// blocks: 1, 2 and 3.
TEST(FirmwareImage, BlocksOf4096ThenTheRest) {
    EXPECT_EQ(fw::TransferBlockSizes(5000), (std::vector<std::size_t>{4096, 904}));
    EXPECT_EQ(fw::TransferBlockSizes(8192), (std::vector<std::size_t>{4096, 4096}));
    EXPECT_EQ(fw::TransferBlockSizes(100), (std::vector<std::size_t>{100}));
    EXPECT_EQ(fw::ProgressSteps(5000), 1);
    EXPECT_EQ(fw::ProgressSteps(8192), 2);
    EXPECT_EQ(fw::ProgressSteps(3 * 4096 + 5), 3);
}

TEST(FirmwareImage, ReadBackComparison) {
    const Bytes image = ImageWithTrailer(5000);
    struct Case {
        const char* what;
        Bytes readBack;
        bool matches;
    };
    // Offset 10 lies in the first 4096-byte block and offset 4500 in the 904-byte remainder.
    Bytes shorterBy2(image.begin(), image.end() - 2);
    Bytes shorterBy3(image.begin(), image.end() - 3);
    Bytes changedInBlock = image;
    changedInBlock[10] ^= 0x40;
    Bytes changedInRest = image;
    changedInRest[4500] ^= 0x40;
    const Case cases[] = {
        {"equal", image, true},
        {"two bytes shorter (no trailer)", shorterBy2, true},
        {"three bytes shorter", shorterBy3, false},
        {"byte differs in a full block", changedInBlock, false},
        {"byte differs in the remainder", changedInRest, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fw::ReadBackMatches(image, c.readBack), c.matches) << c.what;

    // A remainder of two bytes or less is not compared.
    const Bytes aligned = ImageWithTrailer(4096 + 2);
    Bytes otherTail = aligned;
    otherTail.back() ^= 0xFF;
    EXPECT_TRUE(fw::ReadBackMatches(aligned, otherTail));
    EXPECT_TRUE(fw::ReadBackMatches(aligned, Bytes(aligned.begin(), aligned.begin() + 4096)));
}

// Input needs exactly twice as many hex digits as bytes, lowercase included; spaces, a 0x prefix,
// non-hex letters and wrong lengths fail, and formatting writes uppercase.
TEST(InstrumentCodes, HexTextOfExactLength) {
    EXPECT_EQ(rd::ParseHexCode<4>("4552415a"), (std::array<std::uint8_t, 4>{'E', 'R', 'A', 'Z'}));
    EXPECT_EQ(rd::ParseHexCode<6>("524154454F4B"), rd::InstrumentCodes::kDefaultRateProbe);
    for (const char* bad : {"", "4552415", "4552415A0", "45 52 41", "455241ZZ", "0x455241"})
        EXPECT_FALSE(rd::ParseHexCode<4>(bad)) << bad;
    EXPECT_EQ(rd::FormatHexCode(rd::InstrumentCodes::kDefaultFormat), "4552415A");
}

} // namespace
