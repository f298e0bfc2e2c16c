/*
 * Computes and checks the frame that instrument records share: a sync byte, an id, a size word and
 * a trailing 16-bit checksum. ComputeFrameChecksum sums every word but the last through
 * RecordChecksum, and StoredFrameChecksum reads that last word. FrameChecksumMatches compares the
 * two, and SealFrame writes the computed one into place.
 */
#include "config/RecordFrame.h"

#include "platform/ByteOrder.h"

namespace rd {

std::size_t ConfigRecordLength(std::uint8_t id) {
    switch (id) {
    case kUserConfigId:
        return kUserConfigBytes;
    case kHeadConfigId:
        return kHeadConfigBytes;
    case kHardwareConfigId:
    case kHardwareConfigAltId:
        return kHardwareConfigBytes;
    case kVyrProdConfigId:
        return kVyrProdConfigBytes;
    case kDischargeConfigId:
        return kDischargeConfigBytes;
    default:
        return 0;
    }
}

std::uint16_t RecordChecksum(std::span<const std::uint8_t> bytes) {
    std::uint16_t sum = kRecordChecksumSeed;
    const std::size_t wholeWords = bytes.size() / 2;
    for (std::size_t i = 0; i < wholeWords; ++i)
        sum = static_cast<std::uint16_t>(sum + LoadU16(bytes.data() + 2 * i));
    if (bytes.size() % 2 != 0)
        sum = static_cast<std::uint16_t>(sum + bytes.back());
    return sum;
}

std::uint16_t ComputeFrameChecksum(std::span<const std::uint8_t> record) {
    if (record.size() < kFrameChecksumBytes)
        return kRecordChecksumSeed;
    return RecordChecksum(record.first(record.size() - kFrameChecksumBytes));
}

std::uint16_t StoredFrameChecksum(std::span<const std::uint8_t> record) {
    if (record.size() < kFrameChecksumBytes)
        return 0;
    return U16At(record, record.size() - kFrameChecksumBytes);
}

bool FrameChecksumMatches(std::span<const std::uint8_t> record) {
    if (record.size() < 2 * kFrameChecksumBytes)
        return false;
    return ComputeFrameChecksum(record) == StoredFrameChecksum(record);
}

void SealFrame(std::span<std::uint8_t> record) {
    if (record.size() < kFrameChecksumBytes)
        return;
    StoreU16(record.data() + record.size() - kFrameChecksumBytes, ComputeFrameChecksum(record));
}

bool HasFrameHeader(std::span<const std::uint8_t> record, std::uint8_t id, std::size_t bytes) {
    // The header length check keeps the reads at offsets 0 to 3 in range even when bytes is
    // smaller. The size word counts words, so a 98-byte discharge block must store 49.
    if (record.size() < bytes || record.size() < kFrameHeaderBytes)
        return false;
    return record[kFrameSyncOffset] == kRecordSync && record[kFrameIdOffset] == id &&
           U16At(record, kFrameSizeWordsOffset) == bytes / 2;
}

} // namespace rd
