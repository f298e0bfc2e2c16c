/*
 * Turns the raw bytes of each record kind into text for the ASCII data files. It reads fixed
 * offsets through the byte-order helpers and takes times from the record clock. Each builder
 * appends to an AsciiLine owned by the caller and never writes a line end, so the caller decides
 * where lines stop. The profile and sample loops size themselves from the beam and cell counts or
 * from the record length.
 */
#include "data/AsciiLines.h"

#include "data/RecordFormat.h"
#include "platform/ByteOrder.h"

namespace rd {
namespace {

CalendarTime ClockOf(RecordBytes record) {
    return RecordClock(record);
}

void Separator(AsciiLine& line) {
    line.Append(kAsciiSeparator);
}

// Beam-major profile arrays: beam k, cell j is element k*cells + j.
void AppendProfile(AsciiLine& line, RecordBytes record, std::size_t velocityOffset, int beams,
                   int cells) {
    // Velocities take 2 bytes each, so the amplitudes begin after beams*cells words. With 3 beams
    // and 2 cells, the velocities fill offsets 28..39 of a velocity record and the amplitudes
    // start at 40. Beam 2, cell 1 is index 5, read as a velocity at 38 and an amplitude at 45.
    const std::size_t values = static_cast<std::size_t>(beams) * static_cast<std::size_t>(cells);
    const std::size_t amplitudeOffset = velocityOffset + 2 * values;
    // The output is cell-major although the storage is beam-major: each cell gives the velocities
    // of all its beams, then the amplitudes of all its beams.
    for (int cell = 0; cell < cells; ++cell) {
        for (int beam = 0; beam < beams; ++beam) {
            const std::size_t index = static_cast<std::size_t>(beam * cells + cell);
            Separator(line);
            line.AppendFixed(S16At(record, velocityOffset + 2 * index), 3, 8);
        }
        for (int beam = 0; beam < beams; ++beam) {
            const std::size_t index = static_cast<std::size_t>(beam * cells + cell);
            Separator(line);
            line.AppendInt(U8At(record, amplitudeOffset + index), 5);
        }
    }
}

} // namespace

// No separator goes before the month or after the second; each caller adds the one that follows.
void AppendTimeFields(AsciiLine& line, const CalendarTime& time) {
    line.AppendZeroPadded(time.month, 2);
    Separator(line);
    line.AppendZeroPadded(time.day, 2);
    Separator(line);
    line.AppendZeroPadded(time.year, 4);
    Separator(line);
    line.AppendZeroPadded(time.hour, 2);
    Separator(line);
    line.AppendZeroPadded(time.minute, 2);
    Separator(line);
    line.AppendZeroPadded(time.second, 2);
}

// Fields follow the file's column order, not byte order: the error word at 10 comes before the
// status byte at 19, and the temperature at 12 comes after battery and sound speed. AppendProfile
// puts a separator before each value, so none is added here before it.
void AppendVelocityLine(AsciiLine& line, RecordBytes record, int beams, int cells) {
    AppendTimeFields(line, ClockOf(record));
    Separator(line);
    line.AppendBinary8(U16At(record, 10)); // error code
    Separator(line);
    line.AppendBinary8(U8At(record, 19)); // status
    Separator(line);
    line.AppendFixed(U16At(record, 14), 1, 5); // battery, 0.1 V
    Separator(line);
    line.AppendFixed(U16At(record, 16), 1, 6); // sound speed, 0.1 m/s
    Separator(line);
    line.AppendFixed(S16At(record, 12), 2, 6); // temperature, 0.01 C
    Separator(line);
    line.AppendInt(U16At(record, 20), 5); // analog input 1
    Separator(line);
    line.AppendInt(U16At(record, 22), 5); // analog input 2
    AppendProfile(line, record, 28, beams, cells);
}

void AppendAttitudeLine(AsciiLine& line, RecordBytes record, int beams, int cells) {
    // Every field is followed by the separator and every profile value is
    // preceded by one, so two separators stand before the first velocity.
    AppendTimeFields(line, ClockOf(record));
    Separator(line);
    line.AppendBinary8(U16At(record, 10)); // error code
    Separator(line);
    line.AppendBinary8(U8At(record, 25)); // status
    Separator(line);
    line.AppendFixed(U16At(record, 14), 1, 5); // battery, 0.1 V
    Separator(line);
    line.AppendFixed(U16At(record, 16), 1, 6); // sound speed, 0.1 m/s
    Separator(line);
    line.AppendFixed(S16At(record, 18), 1, 5); // heading, 0.1 deg
    Separator(line);
    line.AppendFixed(S16At(record, 20), 1, 5); // pitch
    Separator(line);
    line.AppendFixed(S16At(record, 22), 1, 5); // roll
    Separator(line);
    // The pressure is split around the status byte: the high byte at 24 and the low word at 26
    // form a 24-bit count. A high byte of 1 and a low word of 34464 give 65536 + 34464 = 100000,
    // which is 100.000 dbar.
    const long long pressure = U8At(record, 24) * 65536LL + U16At(record, 26);
    line.AppendFixed(pressure, 3, 7); // 0.001 dbar
    Separator(line);
    line.AppendFixed(S16At(record, 28), 2, 6); // temperature, 0.01 C
    Separator(line);
    line.AppendInt(U16At(record, 12), 5); // analog input 1
    Separator(line);
    line.AppendInt(U16At(record, 16), 5); // analog input 2 (same word as the sound speed)
    Separator(line);
    AppendProfile(line, record, 30, beams, cells);
}

// Every field here, the month included, is preceded by the separator, so the part can follow a
// velocity line's last value directly.
void AppendDischargePart(AsciiLine& line, RecordBytes record) {
    const CalendarTime clock = ClockOf(record);
    for (int value : {clock.month, clock.day}) {
        Separator(line);
        line.AppendZeroPadded(value, 2);
    }
    Separator(line);
    line.AppendZeroPadded(clock.year, 4);
    for (int value : {clock.hour, clock.minute, clock.second}) {
        Separator(line);
        line.AppendZeroPadded(value, 2);
    }
    // Both values store their most significant word first.
    const auto discharge = static_cast<std::int32_t>(
        (static_cast<std::uint32_t>(U16At(record, 10)) << 16) | U16At(record, 12));
    // The total volume is 48 bits wide, built from three words: words 1, 0, 0 give 4294967296,
    // which is 4294967.296 m3.
    const std::uint64_t volume = (static_cast<std::uint64_t>(U16At(record, 14)) << 32) |
                                 (static_cast<std::uint64_t>(U16At(record, 16)) << 16) |
                                 U16At(record, 18);
    Separator(line);
    // The discharge is cast to a signed 32-bit value, so words 0xFFFF and 0xFFFE read as -2, a
    // discharge of -0.002 m3/s.
    line.AppendFixed(discharge, 3, 10); // 0.001 m3/s
    Separator(line);
    line.AppendFixed(static_cast<long long>(volume), 3, 14); // 0.001 m3
    Separator(line);
    line.AppendHex02(U16At(record, 20));
}

void AppendStageFields(AsciiLine& line, RecordBytes record) {
    line.AppendFixed(U16At(record, 4), 3, 7); // blanking, 0.001 m
    Separator(line);
    line.AppendFixed(S16At(record, 6), 1, 5); // pitch, 0.1 deg
    Separator(line);
    line.AppendFixed(S16At(record, 8), 1, 5); // roll
    Separator(line);
    line.AppendFixed(U16At(record, 10), 3, 7); // pressure, 0.001 dbar
    Separator(line);
    line.AppendFixed(S16At(record, 12), 3, 7); // stage, 0.001 m
    Separator(line);
    line.AppendInt(U16At(record, 14), 5); // quality
    Separator(line);
    line.AppendFixed(S16At(record, 18), 3, 7); // stage from pressure
    Separator(line);
    line.AppendInt(U16At(record, 20), 5); // quality of the pressure stage
    Separator(line);
    line.AppendFixed(U16At(record, 16), 1, 6); // sound speed, 0.1 m/s
    Separator(line);
    line.AppendInt(S16At(record, 22), 5); // stage measurements above threshold, %
    Separator(line);
    line.AppendInt(S16At(record, 24), 5); // pressure measurements above threshold, %
    Separator(line);
    line.AppendFixed(S16At(record, 26), 2, 6); // temperature, 0.01 C
    Separator(line);
    line.AppendInt(S16At(record, 28), 5); // spare 1
    Separator(line);
    line.AppendInt(S16At(record, 30), 5); // spare 2
}

void AppendSensorLine(AsciiLine& line, const CalendarTime& clock, RecordBytes record) {
    AppendTimeFields(line, clock);
    Separator(line);
    AppendStageFields(line, record);
}

void AppendStageLine(AsciiLine& line, RecordBytes record) {
    AppendStageFields(line, record);
    // Records of 34 bytes or fewer yield no samples; a 40-byte record yields 6, read from offset
    // 32 on.
    const std::size_t samples =
        record.size() > kStageFixedBytes ? record.size() - kStageFixedBytes : 0;
    for (std::size_t i = 0; i < samples; ++i) {
        Separator(line);
        line.AppendInt(U8At(record, kStageSamplesOffset + i), 5);
    }
}

int DiagnosticsBeams(RecordBytes record) {
    return U16At(record, kDiagnosticsBeamsOffset);
}

int DiagnosticsSamplesPerBeam(RecordBytes record) {
    const int beams = DiagnosticsBeams(record);
    // Guards against a division by zero and against a record with no sample area; the remainder of
    // an uneven division is dropped. A 234-byte record that announces 4 beams gives (234 - 34) / 4
    // = 50 samples per beam.
    if (beams <= 0 || record.size() <= kDiagnosticsFixedBytes)
        return 0;
    return static_cast<int>(record.size() - kDiagnosticsFixedBytes) / beams;
}

// All four noise amplitudes appear on every beam's line, whatever beam count the record announces;
// only the sample block depends on beamIndex.
void AppendRangeLine(AsciiLine& line, RecordBytes record, int beamIndex) {
    AppendTimeFields(line, ClockOf(record));
    Separator(line);
    line.AppendFixed(U16At(record, 12), 3, 7); // blanking, 0.001 m
    for (std::size_t beam = 0; beam < 4; ++beam) {
        Separator(line);
        line.AppendInt(U8At(record, 14 + beam), 5); // noise amplitude
    }
    const int samples = DiagnosticsSamplesPerBeam(record);
    // Samples are stored beam after beam, so with 50 samples per beam the block for beamIndex 2
    // starts at 32 + 2*50 = 132.
    const std::size_t first = kDiagnosticsSamplesOffset + static_cast<std::size_t>(beamIndex) *
                                                              static_cast<std::size_t>(samples);
    for (int j = 0; j < samples; ++j) {
        Separator(line);
        line.AppendInt(U8At(record, first + static_cast<std::size_t>(j)), 5);
    }
}

} // namespace rd
