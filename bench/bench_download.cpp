// Recorder download throughput over a pseudo-terminal against the simulated
// instrument paced at the real line rate (no speed-up): bytes per second of
// file data as a fraction of the line's capacity (baud / 10 bytes per
// second), and how the time splits:
//   work_pct        the PC thread's own CPU time (CRC, copies, file writes,
//                   system calls); the rest of the wall time is waiting
//   reply_pct       the instrument transmitting its replies
//   turnaround_pct  from the last byte of one reply to the first byte of
//                   the next: the PC's checks, its next command, the
//                   instrument's reaction
//   sim_rate_pct    the rate the simulated instrument actually delivered
//                   while transmitting, as a fraction of the line's capacity
//   exact_line_pct  the throughput on a line paced exactly at its rate with
//                   the measured turnarounds and the command bytes' own
//                   line time: the protocol's share, free of the
//                   simulator's pacing
//
//   build/bin/bench_download                  all cases (about two minutes)
//   build/bin/bench_download --benchmark_filter=Crc/115200

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "link/CPdComm.h"
#include "link/LinkTrace.h"
#include "platform/ScriptedUiHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Arrivals and departures on the PC side of the line, from the wire trace.
struct WireEvent {
    SteadyClock::time_point at;
    bool transmit;
    std::size_t bytes;
};

struct WireSplit {
    double replySeconds = 0;      // first to last byte of each reply
    double turnaroundSeconds = 0; // last byte of a reply to the first of the next
    std::size_t receivedBytes = 0;
    std::size_t sentBytes = 0;
};

WireSplit SplitWireTime(const std::vector<WireEvent>& events, SteadyClock::time_point start) {
    WireSplit split;
    bool inReply = false;
    SteadyClock::time_point replyStart{};
    SteadyClock::time_point lastReceived = start;
    for (const WireEvent& e : events) {
        if (e.transmit) {
            if (inReply)
                split.replySeconds +=
                    std::chrono::duration<double>(lastReceived - replyStart).count();
            inReply = false;
            split.sentBytes += e.bytes;
            continue;
        }
        if (!inReply) {
            split.turnaroundSeconds += std::chrono::duration<double>(e.at - lastReceived).count();
            replyStart = e.at;
            inReply = true;
        }
        lastReceived = e.at;
        split.receivedBytes += e.bytes;
    }
    if (inReply)
        split.replySeconds += std::chrono::duration<double>(lastReceived - replyStart).count();
    return split;
}

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec * 1e-9;
}

// About 20 to 35 seconds of line time per case.
std::uint32_t FileBytesFor(std::uint32_t baud) {
    return baud >= 100000 ? 256 * 1024 : 32 * 1024;
}

void RunDownload(benchmark::State& state, bool withCrc) {
    const auto baud = static_cast<std::uint32_t>(state.range(0));
    rd::sim::Options options;
    options.baudRate = baud;
    options.speedUp = 1.0;
    CSimInstrument sim(options);
    std::vector<std::uint8_t> data(FileBytesFor(baud));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + i / 997);
    sim.Recorder().AddFile("BENCH", CSimRecorder::ConfigOf(sim.Config()), data);
    sim.Recorder().SetCrcReadAvailable(withCrc);
    std::string error;
    if (!sim.Start(error)) {
        state.SkipWithError(error.c_str());
        return;
    }

    rd::ScriptedUiHost host;
    CPdComm link;
    link.SetOwner(&host);
    link.SetShowMessages(0);
    if (!link.Open(sim.DevicePath()) || !link.SetBaudRate(baud)) {
        state.SkipWithError("cannot open the line");
        return;
    }
    link.SetNominalBaudRate(baud);
    if (!link.Connect() || link.BuildFileList(false, false) != 1) {
        state.SkipWithError(link.LastMessage().c_str());
        return;
    }
    // Ask once whether the firmware has the CRC read, outside the timing.
    std::uint32_t next = 0;
    link.ReadRange(
        CSimRecorder::kDataStart, CSimRecorder::kDataStart + 16, next,
        [](std::span<const std::uint8_t>) { return true; }, withCrc, true);

    const std::string path = "/tmp/riverdesk-bench-download.qrv";
    const rd::FatEntry entry = link.FatEntryOf(0);
    double wallSeconds = 0;
    double cpuSeconds = 0;
    std::size_t bytes = 0;
    std::vector<WireEvent> events;
    std::mutex eventsLock;
    events.reserve(1 << 16);
    const auto traceStart = SteadyClock::now();
    rd::SetWireTraceSink([&](const std::string& line) {
        // "TX 41 42 ...": three characters a byte.
        std::lock_guard guard(eventsLock);
        events.push_back({SteadyClock::now(), line.rfind("TX", 0) == 0, line.size() / 3});
    });
    for (auto _ : state) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const rd::RangeSink sink = [&](std::span<const std::uint8_t> block) {
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size()));
            return static_cast<bool>(out);
        };
        const double cpuStart = ThreadCpuSeconds();
        const auto wallStart = std::chrono::steady_clock::now();
        const int ok = link.ReadRange(entry.start, entry.end, next, sink, withCrc, true);
        out.flush();
        const auto wallEnd = std::chrono::steady_clock::now();
        cpuSeconds += ThreadCpuSeconds() - cpuStart;
        wallSeconds += std::chrono::duration<double>(wallEnd - wallStart).count();
        if (!ok) {
            state.SkipWithError(link.LastMessage().c_str());
            break;
        }
        bytes += data.size();
        state.SetIterationTime(std::chrono::duration<double>(wallEnd - wallStart).count());
    }
    rd::SetWireTraceSink({});
    std::remove(path.c_str());
    link.Disconnect();
    sim.Stop();
    if (wallSeconds <= 0)
        return;

    const double bytesPerSecond = bytes / wallSeconds;
    const double lineBytesPerSecond = baud / 10.0;
    state.counters["file_bytes"] = static_cast<double>(data.size());
    state.counters["bytes_per_s"] = bytesPerSecond;
    state.counters["line_pct"] = 100.0 * bytesPerSecond / lineBytesPerSecond;
    state.counters["work_pct"] = 100.0 * cpuSeconds / wallSeconds;
    state.counters["wait_pct"] = 100.0 * (wallSeconds - cpuSeconds) / wallSeconds;
    state.counters["retries"] = static_cast<double>(link.Health().retries);

    const WireSplit split = SplitWireTime(events, traceStart);
    state.counters["reply_pct"] = 100.0 * split.replySeconds / wallSeconds;
    state.counters["turnaround_pct"] = 100.0 * split.turnaroundSeconds / wallSeconds;
    if (split.replySeconds > 0)
        state.counters["sim_rate_pct"] =
            100.0 * split.receivedBytes / split.replySeconds / lineBytesPerSecond;
    const double exactSeconds =
        (split.receivedBytes + split.sentBytes) / lineBytesPerSecond + split.turnaroundSeconds;
    state.counters["exact_line_pct"] = 100.0 * bytes / exactSeconds / lineBytesPerSecond;
}

void BM_CrcDownload(benchmark::State& state) {
    RunDownload(state, true);
}
void BM_PlainDownload(benchmark::State& state) {
    RunDownload(state, false);
}

BENCHMARK(BM_CrcDownload)
    ->Arg(115200)
    ->Arg(9600)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_PlainDownload)->Arg(115200)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
