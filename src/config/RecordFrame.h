#pragma once

// The frame every instrument record shares, configuration blocks and
// measurement records alike:
//
//   offset 0        u8   sync byte 0xA5
//   offset 1        u8   record id
//   offset 2        u16  record size in 16-bit words, the whole record counted
//   offset 4        ...  body
//   offset size*2-2 u16  checksum = 0xB58C + 16-bit sum of every word before it

#include <cstddef>
#include <cstdint>
#include <span>

namespace rd {

inline constexpr std::uint8_t kRecordSync = 0xA5;
inline constexpr std::uint16_t kRecordChecksumSeed = 0xB58C;

inline constexpr std::size_t kFrameSyncOffset = 0;
inline constexpr std::size_t kFrameIdOffset = 1;
inline constexpr std::size_t kFrameSizeWordsOffset = 2;
inline constexpr std::size_t kFrameHeaderBytes = 4;
inline constexpr std::size_t kFrameChecksumBytes = 2;

// Ids of the configuration blocks.
inline constexpr std::uint8_t kUserConfigId = 0x00;
inline constexpr std::uint8_t kHeadConfigId = 0x04;
inline constexpr std::uint8_t kHardwareConfigId = 0x05;
inline constexpr std::uint8_t kHardwareConfigAltId = 0xFD; // same layout as 0x05
inline constexpr std::uint8_t kVyrProdConfigId = 0x07;
inline constexpr std::uint8_t kDischargeConfigId = 0x08;

// Block sizes in bytes (the size word holds these halved).
inline constexpr std::size_t kUserConfigBytes = 512;
inline constexpr std::size_t kHeadConfigBytes = 224;
inline constexpr std::size_t kHardwareConfigBytes = 48;
inline constexpr std::size_t kVyrProdConfigBytes = 26;
inline constexpr std::size_t kDischargeConfigBytes = 98;

// Record length in bytes of a configuration block id (0x00, 0x04, 0x05, 0xFD,
// 0x07, 0x08); 0 for every other id. Measurement ids are sized in the data
// subsystem.
std::size_t ConfigRecordLength(std::uint8_t id);

// 0xB58C plus the 16-bit sum of the little-endian words of `bytes`, modulo
// 65536. Pass exactly the bytes before the checksum word. An odd trailing byte
// counts as a word with a zero high byte.
std::uint16_t RecordChecksum(std::span<const std::uint8_t> bytes);

// Checksum of a whole record image: over all its words but the last.
// Records shorter than one word give the seed.
std::uint16_t ComputeFrameChecksum(std::span<const std::uint8_t> record);

// The checksum word stored in the last two bytes of a record (0 if shorter).
std::uint16_t StoredFrameChecksum(std::span<const std::uint8_t> record);

// Whether the stored checksum equals the computed one (false below 2 words).
bool FrameChecksumMatches(std::span<const std::uint8_t> record);

// Computes the checksum and stores it in the record's last word.
void SealFrame(std::span<std::uint8_t> record);

// Whether `record` is at least `bytes` long and starts with sync, `id` and a
// size word of bytes/2.
bool HasFrameHeader(std::span<const std::uint8_t> record, std::uint8_t id, std::size_t bytes);

} // namespace rd
