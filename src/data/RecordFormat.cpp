/*
 * Knows the length of each record type and recovers cell counts from lengths. It also validates
 * framed records and reads their clock. RecordLengthBytes and CellsFromLength share the fixed-part
 * constants, so one edit keeps both directions consistent. IsRecordChecksumValid reads the size
 * word through RecordSizeBytes and compares the stored last word with RecordChecksumOfWords over
 * the words before it.
 */
#include "data/RecordFormat.h"

#include "platform/ByteOrder.h"

#include <algorithm>

namespace rd {
namespace {

// Fixed part (frame, header fields and checksum) of each sized record.
constexpr int kAttitudeProfileFixedBytes = 32;
constexpr int kThreeCellFixedBytes = 56;
constexpr int kVelocityProfileFixedBytes = 30;
constexpr int kDiagnosticsFixedBytes = 34;
constexpr int kStageFixedBytes = 34;

// Lengths are counted in words, so an odd length gains one pad byte; 39 becomes 40.
constexpr long long RoundUpToEven(long long bytes) {
    return bytes + (bytes & 1);
}

// Lengths are reported up to this; real records end far below it (the size
// word counts at most 65535 words), but counts from outside may be anything.
constexpr long long kLargestLength = 0x7FFFFFFE;

} // namespace

int RecordLengthBytes(int id, int beams, int cells) {
    // Negative counts become zero. The cell limit keeps b*c at or below kLargestLength, so even
    // 4*b*c fits in long long.
    const long long b = std::max(beams, 0);
    // Held so that 4*b*c cannot overflow; the result is limited below anyway.
    const long long c =
        std::min<long long>(std::max(cells, 0), b > 0 ? kLargestLength / b : kLargestLength);
    long long bytes = 0;
    switch (id) {
    case record_id::kUserConfig:
        bytes = 512;
        break;
    case record_id::kSensor:
        bytes = 32;
        break;
    case record_id::kRawBlock:
        bytes = 6148;
        break;
    case record_id::kHeadConfig:
        bytes = 224;
        break;
    case record_id::kHardwareConfig:
    case record_id::kHardwareConfigAlt:
        bytes = 48;
        break;
    case record_id::kVyrProdConfig:
        bytes = 26;
        break;
    case record_id::kDischargeConfig:
        bytes = 98;
        break;
    case record_id::kDischarge:
        bytes = 24;
        break;
    case record_id::kAttitudeProfile:
    case record_id::kAttitudeProfileAlt:
        bytes = 3 * b * c + kAttitudeProfileFixedBytes;
        break;
    case record_id::kThreeCell:
        // The cell argument is ignored for this id; the cell count is fixed.
        bytes = 4 * b * kThreeCellRecordCells + kThreeCellFixedBytes;
        break;
    case record_id::kVelocityProfile:
        bytes = 3 * b * c + kVelocityProfileFixedBytes;
        break;
    case record_id::kDiagnostics:
        bytes = b * c + kDiagnosticsFixedBytes;
        break;
    case record_id::kStage:
        bytes = c + kStageFixedBytes;
        break;
    default:
        // Unknown ids give 0, which builders treat as no record.
        return 0;
    }
    // kLargestLength is even, so a clamped result stays even after rounding.
    bytes = RoundUpToEven(bytes);
    return static_cast<int>(std::min(bytes, kLargestLength));
}

int CellsFromLength(int id, int lengthBytes, int beams) {
    // A beam count of 0 (no configuration known) must not divide by zero, and
    // a length shorter than the fixed part carries no cells.
    auto perBeam = [&](int fixedBytes, int bytesPerValue) {
        if (beams <= 0 || lengthBytes <= fixedBytes)
            return 0;
        // Integer division drops any trailing pad byte. For example, a 122-byte attitude profile
        // with 3 beams gives (122 - 32) / 9 = 10 cells.
        return static_cast<int>((static_cast<long long>(lengthBytes) - fixedBytes) /
                                (static_cast<long long>(bytesPerValue) * beams));
    };
    switch (id) {
    case record_id::kAttitudeProfile:
    case record_id::kAttitudeProfileAlt:
        return perBeam(kAttitudeProfileFixedBytes, 3);
    case record_id::kThreeCell:
        return perBeam(kThreeCellFixedBytes, 4);
    case record_id::kVelocityProfile:
        return perBeam(kVelocityProfileFixedBytes, 3);
    case record_id::kDiagnostics:
        return perBeam(kDiagnosticsFixedBytes, 1);
    case record_id::kStage:
        // A pad byte counts as a sample here: a stage record built from 5 samples is 40 bytes and
        // reads back as 6.
        return std::max(lengthBytes - kStageFixedBytes, 0);
    default:
        // Records without a cell array count as one cell.
        return 1;
    }
}

std::uint16_t RecordChecksumOfWords(std::span<const std::uint8_t> record, std::size_t wordCount) {
    // The word count is capped at the whole words present, so a short span is never read past its
    // end.
    const std::size_t available = std::min(wordCount, record.size() / 2);
    return RecordChecksum(record.first(available * 2));
}

std::size_t RecordSizeBytes(std::span<const std::uint8_t> record) {
    return static_cast<std::size_t>(U16At(record, kFrameSizeWordsOffset)) * 2;
}

bool IsRecordChecksumValid(std::span<const std::uint8_t> record) {
    if (record.size() < kFrameHeaderBytes || record[0] != kRecordSync)
        return false;
    const std::size_t bytes = RecordSizeBytes(record);
    if (bytes < kFrameHeaderBytes + kFrameChecksumBytes || bytes > record.size())
        return false;
    const std::size_t words = bytes / 2;
    // The checksum covers every word except the last, which holds it. For a 32-byte record, the
    // first 15 words (30 bytes) are summed and compared with the word at offset 30.
    return RecordChecksumOfWords(record, words - 1) == U16At(record, bytes - 2);
}

CalendarTime RecordClock(std::span<const std::uint8_t> record) {
    // A record too short to reach the clock is decoded as an empty span instead of reading past
    // its end.
    if (record.size() <= kRecordClockOffset)
        return DecodeBcdClock({});
    return DecodeBcdClock(record.subspan(kRecordClockOffset));
}

double VelocityScaleFromModeFlags(std::uint16_t modeFlags) {
    return (modeFlags & kModeFlagVelocityScaleBit) ? kVelocityScaleTenthMillimetre
                                                   : kVelocityScaleMillimetre;
}

} // namespace rd
