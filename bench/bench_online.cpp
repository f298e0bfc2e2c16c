// On-line collection through a pseudo-terminal: how many records a second the
// link's reader thread frames, checks, decodes, records to disk (.qrv and
// .tra) and announces when the instrument side writes as fast as the line
// takes it, and how long a record takes from its last byte on the line to its
// record notification.
//
// Counters: records_per_s (throughput), lost (records written but never
// announced), and for the latency benchmark the time per iteration is the
// last-byte-to-notification time of one record.

#include "CSimPty.h"
#include "data/RecordBuilder.h"
#include "link/CPdComm.h"
#include "platform/ScriptedUiHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBeams = 2;
constexpr int kCells = 9;
constexpr std::uint32_t kBaud = 115200;
constexpr int kMeasurementsPerBatch = 500;
constexpr auto kNotificationWait = std::chrono::seconds(10);

// Counts record notifications and when the last one came.
class CountingHost : public rd::ScriptedUiHost {
public:
    void PostNotification(int message, std::int64_t, std::int64_t) override {
        if (message != rd::kWmRecordArrived)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_count;
        m_last = Clock::now();
        m_changed.notify_all();
    }
    // Waits until `count` notifications have come; the time of the last, or
    // nothing on time-out.
    std::optional<Clock::time_point> WaitFor(std::uint64_t count) {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_changed.wait_for(guard, kNotificationWait, [&] { return m_count >= count; }))
            return std::nullopt;
        return m_last;
    }
    std::uint64_t Count() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_count;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::uint64_t m_count = 0;
    Clock::time_point m_last{};
};

// One measurement: a sensor record and a velocity profile.
std::vector<std::uint8_t> Measurement(int serial, int& records) {
    std::vector<std::uint8_t> bytes;
    rd::SensorRecordFields sensor;
    sensor.batteryDecivolts = static_cast<std::uint16_t>(120 + serial % 5);
    sensor.temperatureCentidegrees = static_cast<std::int16_t>(1200 + serial % 50);
    const auto s = rd::BuildSensorRecord(sensor);
    bytes.insert(bytes.end(), s.begin(), s.end());
    rd::VelocityProfileRecordFields profile;
    profile.beams = kBeams;
    profile.cells = kCells;
    for (int i = 0; i < kBeams * kCells; ++i) {
        profile.velocityMmPerSecond.push_back(static_cast<std::int16_t>((i * 37 + serial) % 2000));
        profile.amplitude.push_back(static_cast<std::uint8_t>(60 + (i + serial) % 120));
    }
    const auto p = rd::BuildVelocityProfileRecord(profile);
    bytes.insert(bytes.end(), p.begin(), p.end());
    records = 2;
    return bytes;
}

// Writes everything to the instrument's end, waiting while the line is full.
bool WriteAll(CSimPty& pty, const std::vector<std::uint8_t>& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const long n = pty.Write(std::span(bytes).subspan(sent));
        if (n < 0)
            return false;
        sent += static_cast<std::size_t>(n);
        if (n == 0) {
            pollfd fd{pty.MasterFd(), POLLOUT, 0};
            ::poll(&fd, 1, 100);
        }
    }
    return true;
}

// A link attached to a streaming line, recording both formats.
struct OnlineRig {
    CSimPty pty;
    CountingHost host;
    CPdComm link;
    std::filesystem::path folder;
    bool ok = false;

    explicit OnlineRig(const std::string& name) {
        std::string error;
        folder = std::filesystem::temp_directory_path() / ("rd_bench_online_" + name);
        std::filesystem::create_directories(folder);
        if (!pty.Open(kBaud, error))
            return;
        link.SetOwner(&host);
        link.SetShowMessages(0);
        if (!link.Open(pty.DevicePath()) || !link.SetBaudRate(kBaud))
            return;
        link.Conf().LoadDefaults(0);
        link.ConfigureDecoders(kBeams, kCells, 0.001, 0, 0, 35.0);
        link.SetRecordingOptions({true, true, false});
        if (!link.StartFileRecording((folder / "bench").string(), false))
            return;
        link.SetState(CPdComm::kStateMeasuring);
        ok = link.StartMeasurement(CPdComm::kStartAttach) != 0;
    }
    ~OnlineRig() {
        link.StopMeasurement(true);
        link.StopFileRecording();
        link.Disconnect();
        std::filesystem::remove_all(folder);
    }
};

void BM_OnlineThroughput(benchmark::State& state) {
    OnlineRig rig("throughput");
    if (!rig.ok) {
        state.SkipWithError("could not attach the link to a pseudo-terminal");
        return;
    }
    std::vector<std::vector<std::uint8_t>> measurements;
    int recordsPerMeasurement = 0;
    for (int m = 0; m < kMeasurementsPerBatch; ++m)
        measurements.push_back(Measurement(m, recordsPerMeasurement));
    // The instrument side writes as soon as the reader has taken what is in
    // flight: never more than a few kilobytes, so the reader's buffer never
    // overflows and the figure is what the link sustains without loss.
    const auto inFlight = static_cast<std::uint64_t>(state.range(0));
    std::uint64_t written = 0;
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (const auto& bytes : measurements) {
            if (written >= inFlight && !rig.host.WaitFor(written - inFlight + 1))
                break;
            if (!WriteAll(rig.pty, bytes)) {
                state.SkipWithError("write to the pseudo-terminal failed");
                return;
            }
            written += static_cast<std::uint64_t>(recordsPerMeasurement);
        }
        const auto last = rig.host.WaitFor(written);
        const auto end = last.value_or(Clock::now());
        seconds += std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    const std::uint64_t announced = rig.host.Count();
    state.counters["records_per_s"] = seconds > 0 ? static_cast<double>(announced) / seconds : 0;
    state.counters["lost"] = static_cast<double>(written - std::min(written, announced));
    state.counters["qrv_bytes"] =
        static_cast<double>(std::filesystem::file_size(rig.folder / "bench.qrv"));
    state.SetItemsProcessed(static_cast<std::int64_t>(announced));
}
BENCHMARK(BM_OnlineThroughput)
    ->Arg(16)
    ->Arg(64)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

void BM_RecordToNotificationLatency(benchmark::State& state) {
    OnlineRig rig("latency");
    if (!rig.ok) {
        state.SkipWithError("could not attach the link to a pseudo-terminal");
        return;
    }
    int records = 0;
    const auto measurement = Measurement(1, records);
    // One velocity profile at a time: the time from its last byte leaving
    // the instrument's end to the notification.
    const std::vector<std::uint8_t> profile(measurement.end() - (3 * kBeams * kCells + 30),
                                            measurement.end());
    for (auto _ : state) {
        const std::uint64_t before = rig.host.Count();
        if (!WriteAll(rig.pty, profile)) {
            state.SkipWithError("write to the pseudo-terminal failed");
            break;
        }
        const auto lastByte = Clock::now();
        const auto notified = rig.host.WaitFor(before + 1);
        if (!notified) {
            state.SkipWithError("a record was never announced");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*notified - lastByte).count());
    }
}
BENCHMARK(BM_RecordToNotificationLatency)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
