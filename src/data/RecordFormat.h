#pragma once

// Measurement record layouts shared by the on-line stream, the recorded data
// files and the simulated instrument: record ids, the length of each record
// for a beam and cell count, the record checksum and the record clock.
//
// Every record is framed alike (little-endian words):
//   offset 0  u8   sync 0xA5
//   offset 1  u8   record id
//   offset 2  u16  size of the whole record in 16-bit words (0 is invalid)
//   offset 4  ...  body
//   size*2-2  u16  checksum = 0xB58C + sum of the size-1 words before it

#include "config/BcdClock.h"
#include "config/RecordFrame.h"
#include "platform/CalendarTime.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace rd {

// The frame constants (kRecordSync, kFrameIdOffset, kFrameSizeWordsOffset,
// kFrameHeaderBytes, kFrameChecksumBytes, kRecordChecksumSeed) are shared with
// the configuration blocks in config/RecordFrame.h.

// The same offsets under the names the record readers use.
inline constexpr std::size_t kRecordIdOffset = kFrameIdOffset;
inline constexpr std::size_t kRecordSizeWordsOffset = kFrameSizeWordsOffset;
inline constexpr std::size_t kRecordHeaderBytes = kFrameHeaderBytes;
inline constexpr std::size_t kRecordChecksumBytes = kFrameChecksumBytes;

// Records that carry a time hold the six-byte BCD clock here.
inline constexpr std::size_t kRecordClockOffset = 4;
inline constexpr std::size_t kRecordClockBytes = 6;

// Decoder storage: profile records are decoded for at most this many cells
// and beams; anything a record carries beyond them is ignored.
inline constexpr int kMaxCells = 128;
inline constexpr int kMaxBeams = 4;

namespace record_id {
inline constexpr std::uint8_t kUserConfig = 0x00;
inline constexpr std::uint8_t kSensor = 0x02;
inline constexpr std::uint8_t kRawBlock = 0x03;
inline constexpr std::uint8_t kHeadConfig = 0x04;
inline constexpr std::uint8_t kHardwareConfig = 0x05;
inline constexpr std::uint8_t kVyrProdConfig = 0x07;
inline constexpr std::uint8_t kDischargeConfig = 0x08;
inline constexpr std::uint8_t kDischarge = 0x09;
inline constexpr std::uint8_t kAttitudeProfile = 0x21;
inline constexpr std::uint8_t kAttitudeProfileAlt = 0x28; // decoded like 0x21
inline constexpr std::uint8_t kThreeCell = 0x2A;
inline constexpr std::uint8_t kVelocityProfile = 0x40;
inline constexpr std::uint8_t kDiagnostics = 0x41;
inline constexpr std::uint8_t kStage = 0x42;
inline constexpr std::uint8_t kHardwareConfigAlt = 0xFD;
} // namespace record_id

// The three-cell record always carries three cells.
inline constexpr int kThreeCellRecordCells = 3;

// Expected record length in bytes for a record id, beam count and cell count
// (samples per beam for the diagnostics record, samples for the stage record).
// Odd lengths are rounded up to even; an unknown id gives 0. Negative counts
// count as 0.
int RecordLengthBytes(int id, int beams, int cells);

// The inverse: cells (or samples) a record of the given length carries.
// Stage records ignore the beam count; unknown ids give 1. A beam count of 0
// or less, or a length shorter than the fixed part, gives 0 cells.
int CellsFromLength(int id, int lengthBytes, int beams);

// 0xB58C plus the 16-bit sum of the first wordCount little-endian words of
// the record (words beyond the span count as 0).
std::uint16_t RecordChecksumOfWords(std::span<const std::uint8_t> record, std::size_t wordCount);

// Size word of a record times two, or 0 when the span is shorter than the header.
std::size_t RecordSizeBytes(std::span<const std::uint8_t> record);

// Whether the record's sync, size word (not 0, not past the span) and checksum
// word agree. The id is not judged here.
bool IsRecordChecksumValid(std::span<const std::uint8_t> record);

// The clock of a record (offsets 4..9) decoded as config/BcdClock.h does:
// a BCD byte of 0x99 or more decodes as 99; a two-digit year below 90 is
// 20yy, else 19yy; day of week and milliseconds are 0; missing bytes read as 0.
CalendarTime RecordClock(std::span<const std::uint8_t> record);

// Velocity units of the three-cell record (id 0x2A): 0.1 mm/s when bit 4 of
// the user configuration's mode flags word is set, else 1 mm/s. Profile
// records 0x21, 0x28 and 0x40 are always in 1 mm/s.
inline constexpr double kVelocityScaleMillimetre = 0.001;
inline constexpr double kVelocityScaleTenthMillimetre = 0.0001;
inline constexpr std::uint16_t kModeFlagVelocityScaleBit = 0x0010;
double VelocityScaleFromModeFlags(std::uint16_t modeFlags);

} // namespace rd
