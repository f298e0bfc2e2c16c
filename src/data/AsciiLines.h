#pragma once

// The lines of the ASCII data files, one builder per record kind. Each takes
// the record's bytes (already framed and checked by the reader) and appends
// its text to an AsciiLine without the line end; fields beyond a short record
// read as 0. Values are separated by the separator string (a single space).
//
// Record byte offsets used here:
//   velocity profile 0x40: 4 clock, 10 error, 12 temperature (0.01 C),
//     14 battery (0.1 V), 16 sound speed (0.1 m/s), 19 status, 20/22 analog
//     inputs, 28 velocities (mm/s, beam-major), 28+2n amplitudes
//   attitude profile 0x21: 4 clock, 10 error, 12 analog 1, 14 battery,
//     16 sound speed / analog 2, 18/20/22 heading, pitch, roll (0.1 deg),
//     24 pressure high byte, 25 status, 26 pressure low word (0.001 dbar),
//     28 temperature, 30 velocities, 30+2n amplitudes
//   discharge 0x09: 4 clock, 10/12 discharge (high word first, 0.001 m3/s),
//     14/16/18 total volume (most significant word first, 0.001 m3), 20 status
//   stage 0x42: 4 blanking ... 30 spare 2, 32 amplitude samples
//   diagnostics 0x41: 4 clock, 10 beams, 12 blanking, 14 noise x4, 32 samples

#include "data/AsciiFormat.h"
#include "platform/CalendarTime.h"

#include <cstdint>
#include <span>
#include <string_view>

namespace rd {

using RecordBytes = std::span<const std::uint8_t>;

inline constexpr std::string_view kAsciiSeparator = " ";

// Short stage records are at most this long; longer ones carry samples.
inline constexpr std::size_t kShortStageRecordBytes = 34;
// Fixed part of a stage record before its amplitude samples.
inline constexpr std::size_t kStageSamplesOffset = 32;
inline constexpr std::size_t kStageFixedBytes = 34;
inline constexpr std::size_t kDiagnosticsBeamsOffset = 10;
inline constexpr std::size_t kDiagnosticsSamplesOffset = 32;
inline constexpr std::size_t kDiagnosticsFixedBytes = 34;
// Only four range files exist, one per beam.
inline constexpr int kRangeFileCount = 4;

// Month, day, year, hour, minute, second; "%2.2d" and "%4.4d" joined by the
// separator (no separator before the first).
void AppendTimeFields(AsciiLine& line, const CalendarTime& time);

// Velocity file line of a velocity profile record (0x40), without line end.
void AppendVelocityLine(AsciiLine& line, RecordBytes record, int beams, int cells);

// Velocity file line of an attitude profile record (0x21), without line end.
void AppendAttitudeLine(AsciiLine& line, RecordBytes record, int beams, int cells);

// Discharge part of a discharge record (0x09): every field preceded by the
// separator.
void AppendDischargePart(AsciiLine& line, RecordBytes record);

// The fourteen stage fields of a stage record (0x42), joined by the separator.
void AppendStageFields(AsciiLine& line, RecordBytes record);

// Sensor file line: the time fields of the given clock, then the stage fields.
void AppendSensorLine(AsciiLine& line, const CalendarTime& clock, RecordBytes record);

// Stage file line of a long stage record: stage fields, then its samples.
void AppendStageLine(AsciiLine& line, RecordBytes record);

// Beams a diagnostics record announces (word 10).
int DiagnosticsBeams(RecordBytes record);
// Samples per beam of a diagnostics record (0 when it announces no beam).
int DiagnosticsSamplesPerBeam(RecordBytes record);

// Range file line for beam beamIndex (0-based) of a diagnostics record.
void AppendRangeLine(AsciiLine& line, RecordBytes record, int beamIndex);

} // namespace rd
