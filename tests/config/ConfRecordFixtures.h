#pragma once

// Small builders of configuration block images for the configuration tests.

#include "config/RecordFrame.h"
#include "platform/ByteOrder.h"

#include <cstdint>
#include <vector>

namespace conf_test {

// A framed block of `bytes` bytes with the given id, body of zeros, sealed.
inline std::vector<std::uint8_t> SealedBlock(std::uint8_t id, std::size_t bytes) {
    std::vector<std::uint8_t> block(bytes, 0);
    block[rd::kFrameSyncOffset] = rd::kRecordSync;
    block[rd::kFrameIdOffset] = id;
    rd::StoreU16(block.data() + rd::kFrameSizeWordsOffset, static_cast<std::uint16_t>(bytes / 2));
    rd::SealFrame(block);
    return block;
}

// The same with a recognisable body byte pattern (then sealed).
inline std::vector<std::uint8_t> PatternBlock(std::uint8_t id, std::size_t bytes,
                                              std::uint8_t salt) {
    auto block = SealedBlock(id, bytes);
    for (std::size_t i = rd::kFrameHeaderBytes; i + 2 < bytes; ++i)
        block[i] = static_cast<std::uint8_t>(i * 7 + salt);
    rd::SealFrame(block);
    return block;
}

struct BlockKind {
    const char* name;
    std::uint8_t id;
    std::size_t bytes;
};

inline const BlockKind kBlockKinds[] = {
    {"hardware", rd::kHardwareConfigId, rd::kHardwareConfigBytes},
    {"head", rd::kHeadConfigId, rd::kHeadConfigBytes},
    {"user", rd::kUserConfigId, rd::kUserConfigBytes},
    {"vyrprod", rd::kVyrProdConfigId, rd::kVyrProdConfigBytes},
    {"discharge", rd::kDischargeConfigId, rd::kDischargeConfigBytes},
};

} // namespace conf_test
