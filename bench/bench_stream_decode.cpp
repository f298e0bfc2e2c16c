// Decoding throughput of the on-line stream reader: framing, checksum and
// decoding of a synthetic record stream, as records per second and as a
// multiple of what a 115200 baud line delivers (11520 bytes/s).

#include "data/RecordBuilder.h"
#include "link/CPdComm.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr double kLineBytesPerSecond = 115200.0 / 10.0;

struct Stream {
    std::vector<std::uint8_t> bytes;
    std::size_t records = 0;
};

// One measurement as the instrument sends it: sensor, velocity profile and
// stage record; every tenth measurement also a diagnostics record.
Stream MakeStream(int beams, int cells, int measurements) {
    Stream s;
    auto add = [&](const std::vector<std::uint8_t>& r) {
        s.bytes.insert(s.bytes.end(), r.begin(), r.end());
        ++s.records;
    };
    for (int m = 0; m < measurements; ++m) {
        rd::SensorRecordFields sensor;
        sensor.batteryDecivolts = static_cast<std::uint16_t>(120 + m % 5);
        sensor.temperatureCentidegrees = static_cast<std::int16_t>(1200 + m % 50);
        add(rd::BuildSensorRecord(sensor));
        rd::VelocityProfileRecordFields profile;
        profile.beams = beams;
        profile.cells = cells;
        const int n = beams * cells;
        for (int i = 0; i < n; ++i) {
            profile.velocityMmPerSecond.push_back(
                static_cast<std::int16_t>((i * 37 + m) % 2000 - 1000));
            profile.amplitude.push_back(static_cast<std::uint8_t>(60 + (i + m) % 120));
        }
        add(rd::BuildVelocityProfileRecord(profile));
        rd::StageRecordFields stage;
        stage.stageMm = static_cast<std::int16_t>(1500 + m % 20);
        add(rd::BuildStageRecord(stage));
        if (m % 10 == 0) {
            rd::DiagnosticsRecordFields diag;
            diag.beams = static_cast<std::uint16_t>(beams);
            diag.samplesPerBeam = 16;
            diag.samples.assign(static_cast<std::size_t>(beams) * 16, 50);
            add(rd::BuildDiagnosticsRecord(diag));
        }
    }
    return s;
}

// The reader hands the decoder whatever one wake of the port delivered; at
// the line rates here that is a few hundred bytes. Chunks are cut at fixed
// sizes, so records straddle chunks and take the direct-read path too.
void BM_StreamDecode(benchmark::State& state) {
    const int beams = static_cast<int>(state.range(0));
    const int cells = static_cast<int>(state.range(1));
    const auto chunkBytes = static_cast<std::size_t>(state.range(2));
    const Stream stream = MakeStream(beams, cells, 200);
    CPdComm link;
    link.ConfigureDecoders(beams, cells, 0.001, 1, 1, 35.0);

    std::size_t position = 0;
    const CPdComm::ReadMoreFn readMore = [&](std::uint8_t* out, std::uint32_t count) {
        const std::size_t n = std::min<std::size_t>(count, stream.bytes.size() - position);
        std::copy_n(stream.bytes.begin() + static_cast<std::ptrdiff_t>(position), n, out);
        position += n;
        return static_cast<std::uint32_t>(n);
    };
    for (auto _ : state) {
        position = 0;
        while (position < stream.bytes.size()) {
            const std::size_t n = std::min(chunkBytes, stream.bytes.size() - position);
            const std::span<const std::uint8_t> chunk(stream.bytes.data() + position, n);
            position += n;
            link.ProcessStreamChunk(chunk, rd::CalendarTime{}, readMore);
        }
    }
    const double iterations = static_cast<double>(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(iterations * stream.bytes.size()));
    state.counters["records/s"] = benchmark::Counter(
        iterations * static_cast<double>(stream.records), benchmark::Counter::kIsRate);
    state.counters["line_multiple"] = benchmark::Counter(
        iterations * static_cast<double>(stream.bytes.size()) / kLineBytesPerSecond,
        benchmark::Counter::kIsRate);
    if (link.Health().checksumErrors != 0)
        state.SkipWithError("the synthetic stream should decode without checksum errors");
}

BENCHMARK(BM_StreamDecode)
    ->ArgNames({"beams", "cells", "chunk"})
    ->Args({2, 9, 256})
    ->Args({3, 40, 1024})
    ->Args({4, 128, 4096});

} // namespace

BENCHMARK_MAIN();
