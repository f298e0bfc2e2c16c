// Bytes from the line or a damaged file must never crash a decoder or make it
// write past its storage: truncated, oversized and random records go through
// every decoder under every kind of configuration (the sanitizer build runs
// this too).

#include "data/CCoordTrans.h"
#include "data/CCurrentData.h"
#include "data/CSensorData.h"
#include "data/RecordBuilder.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using namespace rd;

// One valid record of each builder kind. The 4-beam, 150-cell profile is the longest of them at 30
// + 600 × 3 = 1830 bytes, apart from the fixed 6148-byte raw block.
std::vector<std::vector<std::uint8_t>> ValidRecords() {
    VelocityProfileRecordFields profile;
    profile.beams = 4;
    profile.cells = 150;
    profile.velocityMmPerSecond.assign(600, -1);
    profile.amplitude.assign(600, 200);
    AttitudeProfileRecordFields attitude;
    attitude.beams = 3;
    attitude.cells = 9;
    ThreeCellRecordFields threeCell;
    threeCell.beams = 4;
    DiagnosticsRecordFields diagnostics;
    diagnostics.beams = 4;
    diagnostics.samplesPerBeam = 40;
    StageRecordFields stage;
    stage.samples.assign(100, 9);
    return {BuildSensorRecord({}),
            BuildRawBlockRecord({}),
            BuildDischargeRecord({}),
            BuildAttitudeProfileRecord(attitude),
            BuildThreeCellRecord(threeCell),
            BuildVelocityProfileRecord(profile),
            BuildDiagnosticsRecord(diagnostics),
            BuildStageRecord(stage)};
}

// One pair decodes every record in a test, so each decode starts from whatever the decode before
// it left behind.
struct Decoders {
    CSensorData sensor;
    CCurrentData current;

    // Counts include -1 as well as large values, so the decoders also meet configurations that no
    // recorder writes.
    void Configure(std::mt19937& random) {
        std::uniform_int_distribution<int> beams(-1, 7);
        std::uniform_int_distribution<int> cells(-1, 400);
        std::uniform_int_distribution<int> setting(-1, 4);
        current.Configure(beams(random), cells(random),
                          random() % 2 ? kVelocityScaleMillimetre : kVelocityScaleTenthMillimetre);
        sensor.Configure(setting(random), setting(random), random() % 40);
    }

    // Every record goes to both decoders whatever its id. Each must still mark its values decoded
    // and keep the cell count between 0 and kMaxCells.
    void Decode(std::span<const std::uint8_t> record) {
        sensor.Decode(record);
        current.Decode(record, CalendarTime{});
        ASSERT_TRUE(sensor.Values().decoded);
        ASSERT_TRUE(current.Values().decoded);
        ASSERT_GE(current.Values().cells, 0);
        ASSERT_LE(current.Values().cells, kMaxCells);
        // What a reader does with the values must stay inside the arrays.
        for (int j = 0; j < current.Values().cells; ++j)
            (void)current.Values().cell[static_cast<std::size_t>(j)].meanAmplitudeDb;
    }
};

TEST(RecordRandom, TruncatedRecordsOfEveryKind) {
    std::mt19937 random(1);
    Decoders decoders;
    for (const auto& record : ValidRecords())
        for (std::size_t length = 0; length <= record.size(); ++length) {
            decoders.Configure(random);
            // A copy of exactly `length` bytes so that the sanitizer sees any read past it.
            const std::vector<std::uint8_t> cut(record.begin(),
                                                record.begin() + static_cast<long>(length));
            decoders.Decode(cut);
        }
}

TEST(RecordRandom, OversizedSizeWordsAndCounts) {
    std::mt19937 random(2);
    Decoders decoders;
    for (auto record : ValidRecords())
        for (std::uint16_t sizeWords : {0, 1, 2, 3, 17, 0x7FFF, 0xFFFF}) {
            StoreU16(record.data() + kFrameSizeWordsOffset, sizeWords);
            // Eight configurations per size word, so one bad size meets several beam and cell
            // settings.
            for (int i = 0; i < 8; ++i) {
                decoders.Configure(random);
                decoders.Decode(record);
            }
        }
}

TEST(RecordRandom, RandomBodiesUnderEveryId) {
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> length(0, 700);
    // Every known record kind plus 0x00 and 0x77, which no decoder expects.
    const std::uint8_t ids[] = {record_id::kSensor,
                                record_id::kRawBlock,
                                record_id::kDischarge,
                                record_id::kAttitudeProfile,
                                record_id::kAttitudeProfileAlt,
                                record_id::kThreeCell,
                                record_id::kVelocityProfile,
                                record_id::kDiagnostics,
                                record_id::kStage,
                                0x00,
                                0x77};
    Decoders decoders;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> record(static_cast<std::size_t>(length(random)));
        for (auto& b : record)
            b = static_cast<std::uint8_t>(byte(random));
        // Records of 4 bytes or more get a valid sync byte and an id, so the decoders get past the
        // frame check. On odd rounds the size word also matches the real length, while even rounds
        // keep random size bytes.
        if (record.size() >= 4) {
            record[0] = kRecordSync;
            record[1] = ids[round % std::size(ids)];
            if (round % 2)
                StoreU16(record.data() + 2, static_cast<std::uint16_t>(record.size() / 2));
        }
        // A new configuration every 50 rounds, so several records run under the same one.
        if (round % 50 == 0)
            decoders.Configure(random);
        decoders.Decode(record);

        // The tilt compensation is fed nine words from the random bytes plus the decoded pitch,
        // roll, status bit and magnetometer counts, so it too sees values that no sensor gives.
        CCoordTrans trans;
        std::array<std::int16_t, 9> words{};
        for (std::size_t i = 0; i < words.size(); ++i)
            words[i] = S16At(record, 4 + 2 * i);
        MagnetometerCounts counts{decoders.sensor.Values().magnetometerX,
                                  decoders.sensor.Values().magnetometerY,
                                  decoders.sensor.Values().magnetometerZ};
        TiltCompensateMagnetometer(trans, words, decoders.sensor.Values().status & 1,
                                   decoders.sensor.Values().pitchDeg,
                                   decoders.sensor.Values().rollDeg, counts);
    }
}

TEST(RecordRandom, LengthTablesTakeAnyCounts) {
    std::mt19937 random(4);
    // Counts span the whole int range, including its extremes, where a product of counts could
    // overflow.
    std::uniform_int_distribution<int> any(std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max());
    for (int i = 0; i < 20000; ++i) {
        // Every id from 0 to 255 in turn. The lengths and cell counts must never come out
        // negative.
        const int id = i % 256;
        EXPECT_GE(RecordLengthBytes(id, any(random), any(random)), 0);
        EXPECT_GE(CellsFromLength(id, any(random), any(random)), 0);
    }
}

} // namespace
