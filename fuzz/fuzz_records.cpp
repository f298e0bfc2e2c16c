// Measurement records from the line or a file through every decoder. The
// first two bytes choose the decoder configuration (beam count, cell count,
// velocity scale, analog input settings); the rest is the record.

#include "data/CCoordTrans.h"
#include "data/CCurrentData.h"
#include "data/CSensorData.h"
#include "data/RecordFormat.h"
#include "platform/ByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    constexpr std::size_t kConfigBytes = 2;
    if (input.size() < kConfigBytes)
        return 0;
    const std::uint8_t beamsAndFlags = input[0];
    const std::uint8_t cells = input[1];
    const std::span<const std::uint8_t> record = input.subspan(kConfigBytes);

    const int beams = beamsAndFlags & 0x07; // 0..7, beyond the storage on purpose
    CCurrentData current;
    current.Configure(beams, cells,
                      (beamsAndFlags & 0x08) ? rd::kVelocityScaleTenthMillimetre
                                             : rd::kVelocityScaleMillimetre);
    CSensorData sensor;
    sensor.Configure((beamsAndFlags >> 4) & 0x03, (beamsAndFlags >> 6) & 0x03);

    // The stream reader checks the frame before decoding; decode regardless,
    // as a damaged file may hand over anything.
    (void)rd::IsRecordChecksumValid(record);
    const int id = rd::U8At(record, rd::kFrameIdOffset);
    (void)rd::CellsFromLength(id, static_cast<int>(rd::RecordSizeBytes(record)), beams);
    (void)rd::RecordLengthBytes(id, beams, cells);
    current.Decode(record);
    sensor.Decode(record);
    if (current.Values().cells > rd::kMaxCells)
        __builtin_trap();

    // Magnetometer tilt compensation with head words taken from the record.
    std::array<std::int16_t, 9> headWords{};
    for (std::size_t i = 0; i < headWords.size(); ++i)
        headWords[i] = rd::S16At(record, 4 + 2 * i);
    rd::MagnetometerCounts counts{sensor.Values().magnetometerX, sensor.Values().magnetometerY,
                                  sensor.Values().magnetometerZ};
    CCoordTrans transformer;
    rd::TiltCompensateMagnetometer(transformer, headWords, sensor.Values().status & 1,
                                   sensor.Values().pitchDeg, sensor.Values().rollDeg, counts);
    for (int target = 0; target < 3; ++target) {
        std::array<double, 3> out{};
        if (transformer.SetMatrixFromHead(beamsAndFlags % 3, target, headWords, cells & 1) &&
            transformer.Compute(sensor.Values().headingDeg, sensor.Values().pitchDeg,
                                sensor.Values().rollDeg))
            transformer.Transform({1.0, 2.0, 3.0}, out);
    }
    return 0;
}
