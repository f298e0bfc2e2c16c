#pragma once

// Builders of measurement records as the instrument sends and stores them:
// the inverse of the decoders, for the simulated instrument and for tests.
// Each builder takes a plain struct of the record's raw fields (the integers
// as stored, units in the names) and returns the whole framed record: sync,
// id, size word, body and checksum. Array fields shorter than the record
// needs are padded with zeros, longer ones are cut. A record too long for its
// 16-bit size word comes back empty.
//
// The Scaled* and SplitPressure helpers and rd::EncodeBcdClock turn
// engineering values into those raw fields.

#include "data/RecordFormat.h"

#include <array>
#include <cstdint>
#include <vector>

namespace rd {

// Clock fields take the six BCD bytes of rd::EncodeBcdClock (config/BcdClock.h).
using RecordClockBytes = BcdClock;

// Sensor record, id 0x02, 32 bytes. No clock.
struct SensorRecordFields {
    std::uint16_t batteryDecivolts = 0;       // offset 4, 0.1 V
    std::int16_t headingDecidegrees = 0;      // offset 6, 0.1 deg
    std::int16_t pitchDecidegrees = 0;        // offset 8
    std::int16_t rollDecidegrees = 0;         // offset 10
    std::uint8_t pressureHighByte = 0;        // offset 12; the decoder reads the status here too
    std::uint8_t byte13 = 0;                  // offset 13, not read
    std::uint16_t pressureLowWord = 0;        // offset 14; (high*65536 + low) * 0.001 dbar
    std::int16_t temperatureCentidegrees = 0; // offset 16, 0.01 degC
    std::int16_t magnetometerX = 0;           // offset 18, counts
    std::int16_t magnetometerY = 0;           // offset 20
    std::int16_t magnetometerZ = 0;           // offset 22
};

// Raw block record, id 0x03, 6148 bytes; carried whole, never decoded.
struct RawBlockRecordFields {
    std::vector<std::uint8_t> body; // offsets 4..6145
};

// Discharge record, id 0x09, 24 bytes. Multi-word values most significant word first.
struct DischargeRecordFields {
    RecordClockBytes clock{};                  // offset 4
    std::int32_t dischargeLitresPerSecond = 0; // offsets 10, 12: 0.001 m3/s
    std::uint64_t totalVolumeLitres = 0;       // offsets 14, 16, 18: 48 bits, 0.001 m3
    std::uint16_t status = 0;                  // offset 20
};

// Attitude profile record, id 0x21 or 0x28, 3*beams*cells + 32 bytes.
struct AttitudeProfileRecordFields {
    std::uint8_t id = record_id::kAttitudeProfile;
    RecordClockBytes clock{};                   // offset 4
    std::uint16_t errorCode = 0;                // offset 10
    std::uint16_t analogInput1 = 0;             // offset 12, counts
    std::uint16_t batteryDecivolts = 0;         // offset 14
    std::uint16_t soundSpeedOrAnalogInput2 = 0; // offset 16: 0.1 m/s, or counts
    std::int16_t headingDecidegrees = 0;        // offset 18
    std::int16_t pitchDecidegrees = 0;          // offset 20
    std::int16_t rollDecidegrees = 0;           // offset 22
    std::uint8_t pressureHighByte = 0;          // offset 24
    std::uint8_t status = 0;                    // offset 25
    std::uint16_t pressureLowWord = 0;          // offset 26
    std::int16_t temperatureCentidegrees = 0;   // offset 28
    int beams = 2;
    int cells = 1;
    std::vector<std::int16_t> velocityMmPerSecond; // offset 30, beam-major (beam*cells + cell)
    std::vector<std::uint8_t> amplitude;           // offset 30 + 2n, beam-major
};

// Three-cell record, id 0x2A, 4*beams*3 + 56 bytes.
struct ThreeCellRecordFields {
    RecordClockBytes clock{};                 // offset 4
    std::uint16_t word10 = 0;                 // offset 10, not read
    std::uint16_t errorCode = 0;              // offset 12
    std::uint16_t batteryDecivolts = 0;       // offset 14
    std::uint16_t soundSpeedDecimetres = 0;   // offset 16, 0.1 m/s
    std::int16_t headingDecidegrees = 0;      // offset 18
    std::int16_t pitchDecidegrees = 0;        // offset 20
    std::int16_t rollDecidegrees = 0;         // offset 22
    std::uint8_t pressureHighByte = 0;        // offset 24
    std::uint8_t status = 0;                  // offset 25
    std::uint16_t pressureLowWord = 0;        // offset 26
    std::int16_t temperatureCentidegrees = 0; // offset 28
    std::uint16_t analogInput1 = 0;           // offset 30
    std::uint16_t analogInput2 = 0;           // offset 32
    int beams = 2;
    std::vector<std::int16_t> velocityCounts; // offset 54, beam-major, in the configured scale
    std::vector<std::uint8_t> amplitude;      // offset 54 + 2n
    std::vector<std::uint8_t> correlationPct; // offset 54 + 3n
};

// Velocity profile record, id 0x40, 3*beams*cells + 30 bytes.
struct VelocityProfileRecordFields {
    RecordClockBytes clock{};                 // offset 4
    std::uint16_t errorCode = 0;              // offset 10
    std::int16_t temperatureCentidegrees = 0; // offset 12
    std::uint16_t batteryDecivolts = 0;       // offset 14
    std::uint16_t soundSpeedDecimetres = 0;   // offset 16, 0.1 m/s
    std::uint8_t status = 0;                  // offset 19
    std::uint16_t analogInput1 = 0;           // offset 20
    std::uint16_t analogInput2 = 0;           // offset 22
    int beams = 2;
    int cells = 1;
    std::vector<std::int16_t> velocityMmPerSecond; // offset 28, beam-major
    std::vector<std::uint8_t> amplitude;           // offset 28 + 2n, beam-major
};

// Diagnostics record, id 0x41, beams*samplesPerBeam + 34 bytes.
struct DiagnosticsRecordFields {
    RecordClockBytes clock{};                     // offset 4
    std::uint16_t beams = 2;                      // offset 10; also sizes the record
    std::uint16_t blankingMm = 0;                 // offset 12
    std::array<std::uint8_t, 4> noiseAmplitude{}; // offsets 14..17, beams 1..4
    int samplesPerBeam = 0;
    std::vector<std::uint8_t> samples; // offset 32, beam-major
};

// Stage record, id 0x42, samples + 34 bytes. No clock.
struct StageRecordFields {
    std::uint16_t blankingMm = 0;               // offset 4
    std::int16_t pitchDecidegrees = 0;          // offset 6
    std::int16_t rollDecidegrees = 0;           // offset 8
    std::uint16_t pressureMillidbar = 0;        // offset 10
    std::int16_t stageMm = 0;                   // offset 12
    std::uint16_t stageQuality = 0;             // offset 14
    std::uint16_t soundSpeedDecimetres = 0;     // offset 16
    std::int16_t pressureStageMm = 0;           // offset 18
    std::uint16_t pressureStageQuality = 0;     // offset 20
    std::int16_t stageAboveThresholdPct = 0;    // offset 22
    std::int16_t pressureAboveThresholdPct = 0; // offset 24
    std::int16_t temperatureCentidegrees = 0;   // offset 26
    std::int16_t spare1 = 0;                    // offset 28
    std::int16_t spare2 = 0;                    // offset 30
    std::vector<std::uint8_t> samples;          // offset 32; its size sets the record length
};

std::vector<std::uint8_t> BuildSensorRecord(const SensorRecordFields& fields);
std::vector<std::uint8_t> BuildRawBlockRecord(const RawBlockRecordFields& fields);
std::vector<std::uint8_t> BuildDischargeRecord(const DischargeRecordFields& fields);
std::vector<std::uint8_t> BuildAttitudeProfileRecord(const AttitudeProfileRecordFields& fields);
std::vector<std::uint8_t> BuildThreeCellRecord(const ThreeCellRecordFields& fields);
std::vector<std::uint8_t> BuildVelocityProfileRecord(const VelocityProfileRecordFields& fields);
std::vector<std::uint8_t> BuildDiagnosticsRecord(const DiagnosticsRecordFields& fields);
std::vector<std::uint8_t> BuildStageRecord(const StageRecordFields& fields);

// Writes sync, id, size word (length/2) and the checksum into a record image
// whose length is even and at least 6 bytes; the body is left as it is.
void SealRecord(std::vector<std::uint8_t>& record, std::uint8_t id);

// Engineering value to raw counts: value / unit rounded half away from zero,
// limited to the field's range.
std::int16_t ScaledS16(double value, double unit);
std::uint16_t ScaledU16(double value, double unit);

// Pressure in dbar to the high byte and low word of the 24-bit 0.001 dbar field.
struct PressureFields {
    std::uint8_t highByte = 0;
    std::uint16_t lowWord = 0;
};
PressureFields SplitPressure(double pressureDbar);

} // namespace rd
