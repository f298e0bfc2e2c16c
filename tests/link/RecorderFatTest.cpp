// The recorder's file table and download arithmetic, without a line: FAT
// checksum, the counting walk, file sizes along the ring, part sizes and part
// names, the block CRC and the download marks.

#include "config/RecordFrame.h"
#include "link/CPdComm.h"
#include "link/FakeInstrument.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace rec = rd::recorder;

// Recorder size used by the walk and size functions; data wraps from this address back to
// rec::kDataStart.
constexpr std::uint32_t kRecorderBytes = 0x100000; // 1 MB
constexpr std::uint8_t W = rec::kFlagWrapped;
constexpr std::uint8_t O = rec::kFlagOverwritten;

// One row of a test FAT: the slot index, name, flag byte, and the start and end recorder
// addresses.
struct Entry {
    int index;
    const char* name;
    std::uint8_t flags;
    std::uint32_t start;
    std::uint32_t end;
};

// Builds a zero-filled table and writes each entry at its slot; the name is copied without a
// terminator, so the zero fill ends it. The checksum is stored last because it covers the entry
// bytes and would not match if written before them.
Bytes Fat(std::initializer_list<Entry> entries) {
    Bytes fat(rec::kFatBytes, 0);
    for (const Entry& e : entries) {
        std::uint8_t* p = fat.data() + e.index * rec::kFatEntryBytes;
        std::memcpy(p + rec::kEntryNameOffset, e.name, std::strlen(e.name));
        p[rec::kEntryFlagsOffset] = e.flags;
        rd::StoreU32(p + rec::kEntryStartOffset, e.start);
        rd::StoreU32(p + rec::kEntryEndOffset, e.end);
    }
    rd::StoreU16(fat.data() + rec::kFatChecksumOffset, rd::FatChecksum(fat));
    return fat;
}

// The reference adds the 255 words before offset 510 with 16-bit wraparound and then XORs 0x21B7,
// so an all-zero table checksums to 0x21B7. Flipping one bit breaks the match, and a buffer
// shorter than a table never matches.
TEST(RecorderFatTest, ChecksumIsTheWordSumXor21B7) {
    Bytes fat = Fat({{0, "ABC", 0, 0x7000, 0x9000}});
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at < 510; at += 2)
        sum = static_cast<std::uint16_t>(sum + rd::LoadU16(&fat[at]));
    EXPECT_EQ(rd::FatChecksum(fat), sum ^ 0x21B7);
    EXPECT_TRUE(rd::FatChecksumMatches(fat));
    fat[100] ^= 1;
    EXPECT_FALSE(rd::FatChecksumMatches(fat));
    EXPECT_FALSE(rd::FatChecksumMatches(Bytes(100, 0))); // short: never matches
    EXPECT_EQ(rd::FatChecksum(Bytes(rec::kFatBytes, 0)), 0x21B7);
}

// An empty slot, slot 31, and a 20-byte buffer too short for slot 5 all read as unused entries
// rather than failing.
TEST(RecorderFatTest, EntryFieldsAndNames) {
    const Bytes fat = Fat({{3, "SITE-A", W, 0x12345, 0x7100}});
    const rd::FatEntry e = rd::FatEntryAt(fat, 3);
    EXPECT_EQ(e.name, "SITE-A");
    EXPECT_TRUE(e.Wrapped());
    EXPECT_EQ(e.start, 0x12345u);
    EXPECT_EQ(e.end, 0x7100u);
    EXPECT_FALSE(rd::FatEntryAt(fat, 2).InUse());
    EXPECT_FALSE(rd::FatEntryAt(fat, 31).InUse()); // beyond the table
    EXPECT_FALSE(rd::FatEntryAt(Bytes(20, 0xFF), 5).InUse());
}

// Which entries the walk counts and where their data now starts.
TEST(RecorderFatTest, CountingWalk) {
    struct Case {
        const char* what;
        Bytes fat;
        bool includeUnchanged;
        int counted;
        int filesInUse;
        std::vector<std::pair<int, std::uint32_t>> starts; // taken entries and their starts
    };
    const Case cases[] = {
        {"empty", Fat({}), false, 0, 0, {}},
        {"three plain files",
         Fat({{0, "A", 0, 0x7000, 0x8000},
              {1, "B", 0, 0x8000, 0x9000},
              {2, "C", 0, 0x9000, 0xA000}}),
         false,
         3,
         3,
         {{0, 0x7000}, {1, 0x8000}, {2, 0x9000}}},
        {"a free entry between files is skipped",
         Fat({{0, "A", 0, 0x7000, 0x8000}, {2, "C", 0, 0x8000, 0x9000}}),
         false,
         2,
         3,
         {{0, 0x7000}, {2, 0x8000}}},
        {"an unchanged file counts only when asked for",
         Fat({{0, "A", 0, 0x7000, 0x8000}, {1, "B", 0, 0x8000, 0x8000}}),
         false,
         1,
         2,
         {{0, 0x7000}}},
        {"unchanged included",
         Fat({{0, "A", 0, 0x7000, 0x8000}, {1, "B", 0, 0x8000, 0x8000}}),
         true,
         2,
         2,
         {{0, 0x7000}, {1, 0x8000}}},
        {"a wrapped newest file cuts the oldest one at the ring mark",
         Fat({{0, "A", 0, 0x7000, 0x20000},
              {1, "B", 0, 0x20000, 0xF0000},
              {2, "C", W, 0xF0000, 0x10000}}),
         false,
         3,
         3,
         {{0, 0x10000}, {1, 0x20000}, {2, 0xF0000}}},
        {"files wholly overwritten are not counted",
         Fat({{0, "A", 0, 0x7000, 0x9000},
              {1, "B", 0, 0x9000, 0x20000},
              {2, "C", 0, 0x20000, 0xF0000},
              {3, "D", W, 0xF0000, 0x10000}}),
         false,
         3,
         4,
         {{1, 0x10000}, {2, 0x20000}, {3, 0xF0000}}},
        {"the surviving part of a file the ring ran into",
         Fat({{0, "A", 0, 0x7000, 0x20000}, {1, "B", W, 0x20000, 0x9000}}),
         false,
         2,
         2,
         {{0, 0x9000}, {1, 0x20000}}},
        {"a file that ran over itself starts at its own end",
         Fat({{0, "A", 0, 0x7000, 0x20000}, {1, "B", W | O, 0x20000, 0x30000}}),
         false,
         1,
         2,
         {{1, 0x30000}}},
        {"a wrapped file that ends at its start holds the whole ring",
         Fat({{0, "A", 0, 0x7000, 0x8000}, {1, "B", W, 0x20000, 0x20000}}),
         false,
         1,
         2,
         {{1, 0x20000}}},
        {"a ring mark at the recorder's end means the data start",
         Fat({{0, "A", W, 0x80000, kRecorderBytes}, {1, "B", W | O, 0x9000, kRecorderBytes}}),
         false,
         1,
         2,
         {{1, rec::kDataStart}}},
    };
    // Worked case for "files wholly overwritten": D wraps from 0xF0000 round to 0x10000, which
    // covers all of A's 0x7000–0x9000. A is still in use, so filesInUse is 4, but it is not taken,
    // so counted is 3. B's start moves up to 0x10000, where D's data ends.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The walk's entries hold one copy per slot with the adjusted starts; slots the walk does
        // not take read as not in use.
        const rd::FatWalk walk = rd::WalkFat(c.fat, c.includeUnchanged, kRecorderBytes);
        EXPECT_EQ(walk.counted, c.counted);
        EXPECT_EQ(walk.filesInUse, c.filesInUse);
        int taken = 0;
        for (std::size_t i = 0; i < rec::kFatEntries; ++i)
            taken += walk.entries[i].InUse() ? 1 : 0;
        EXPECT_EQ(taken, static_cast<int>(c.starts.size()));
        for (const auto& [index, start] : c.starts) {
            EXPECT_TRUE(walk.entries[index].InUse()) << index;
            EXPECT_EQ(walk.entries[index].start, start) << index;
        }
    }
}

TEST(RecorderFatTest, FileBytesAndAddressesAlongTheRing) {
    // Case B: wrapped from 0xF0000, it holds 0x10000 bytes up to the recorder's end plus 0x8000 −
    // kDataStart after the wrap. If start equals end, an unwrapped file holds 0 bytes and a
    // wrapped one holds the whole ring.
    const std::uint32_t ring = kRecorderBytes - rec::kDataStart;
    struct Case {
        rd::FatEntry entry;
        std::uint32_t bytes;
    } const cases[] = {
        {{"A", 0, 0x7000, 0x9000}, 0x2000},
        {{"B", W, 0xF0000, 0x8000}, (kRecorderBytes - 0xF0000) + (0x8000 - rec::kDataStart)},
        {{"C", 0, 0x9000, 0x9000}, 0},    // nothing stored yet
        {{"D", W, 0x9000, 0x9000}, ring}, // the whole ring
    };
    for (const Case& c : cases)
        EXPECT_EQ(rd::RecorderFileBytes(c.entry, kRecorderBytes), c.bytes) << c.entry.name;

    // Offset 0x100 lands at 0xF0100. Offset 0x10000 reaches the recorder's end exactly: the flag
    // true keeps that end address, while false gives kDataStart, where the data continues. 0x10400
    // is therefore kDataStart + 0x400.
    const rd::FatEntry wrapped{"B", W, 0xF0000, 0x8000};
    EXPECT_EQ(rd::RecorderAddressAt(wrapped, 0x100, kRecorderBytes, false), 0xF0100u);
    EXPECT_EQ(rd::RecorderAddressAt(wrapped, 0x10000, kRecorderBytes, true), kRecorderBytes);
    EXPECT_EQ(rd::RecorderAddressAt(wrapped, 0x10000, kRecorderBytes, false), rec::kDataStart);
    EXPECT_EQ(rd::RecorderAddressAt(wrapped, 0x10400, kRecorderBytes, false),
              rec::kDataStart + 0x400);
}

// Requested sizes are rounded down to whole multiples of 1024, with 1024 as the floor and
// 0xFFFFFC00 as the cap. So 3000 gives 2048, 1447034 gives 1413 × 1024 = 1446912, and both 0 and
// 100 give 1024.
TEST(RecorderFatTest, PartSizesAndCounts) {
    struct Case {
        std::uint64_t requested;
        std::uint32_t bytes;
    } const sizes[] = {
        {100, 1024},        {3000, 2048},
        {1447034, 1446912}, // 1.38 MB
        {0, 1024},          {1ull << 40, 0xFFFFFC00u},
    };
    for (const Case& c : sizes)
        EXPECT_EQ(rd::DownloadPartBytes(c.requested), c.bytes) << c.requested;
    // The count rounds up: 5000 bytes in 2048-byte parts is 3. An exact 4096 stays at 2, and 0
    // bytes still needs one part.
    EXPECT_EQ(rd::DownloadPartCount(5000, 2048), 3);
    EXPECT_EQ(rd::DownloadPartCount(4096, 2048), 2); // never an empty last part
    EXPECT_EQ(rd::DownloadPartCount(0, 2048), 1);
    EXPECT_EQ(rd::DownloadPartCount(100, 2048), 1);
}

// Only a dot in the file's own name counts, so "run.2024" in a directory is passed over. A name
// whose only dot is its first character, like ".qrv", gets the number at the end.
TEST(RecorderFatTest, PartPathsPutTheNumberBeforeTheLastDotOfTheName) {
    struct Case {
        const char* path;
        int part;
        const char* expected;
    } const cases[] = {
        {"data.qrv", 1, "data_1.qrv"},
        {"data.x.qrv", 3, "data.x_3.qrv"},
        {"data", 2, "data_2"},
        {".qrv", 1, ".qrv_1"},
        {"/tmp/run.2024/data", 1, "/tmp/run.2024/data_1"},
        {"/tmp/run.2024/site.qrv", 12, "/tmp/run.2024/site_12.qrv"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rd::DownloadPartPath(c.path, c.part), c.expected) << c.path;
}

// "123456789" gives 0x31C3, and empty input gives 0, so the register starts at zero.
TEST(RecorderFatTest, BlockCrcIsXmodem) {
    const std::string check = "123456789";
    EXPECT_EQ(rd::Crc16Xmodem(Bytes(check.begin(), check.end())), 0x31C3);
    EXPECT_EQ(rd::Crc16Xmodem(Bytes{}), 0);
}

// After SetDownloadMarks, the low two bits of the word at offset 466 read 0x2 without CRC and 0x3
// with it. The frame checksum still matches afterwards, so the record is resealed.
TEST(RecorderFatTest, DownloadMarksAndAResealedUserRecord) {
    for (const bool crc : {false, true}) {
        Bytes user = test::UserBlock();
        ASSERT_TRUE(rd::FrameChecksumMatches(user));
        rd::SetDownloadMarks(user, crc);
        EXPECT_EQ(rd::U16At(user, 466) & 0x3, crc ? 0x3 : 0x2);
        EXPECT_TRUE(rd::FrameChecksumMatches(user));
    }
}

} // namespace
