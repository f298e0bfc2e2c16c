// Firmware transfer throughput over a pseudo-terminal against the simulated
// boot loader paced at the real line rate (no speed-up), as a share of the
// line's capacity (baud / 10 bytes per second). The transfer is timed on the
// wire trace: from the UG command to the boot loader's closing ACK ACK. The
// simulated boot loader ends an image after 300 ms of silence; that wait is
// the simulator's, so the figure is also given without it.
//
//   build/bin/bench_firmware [KB]     (default 256 KB, about 23 s of line time)

#include "CSimInstrument.h"
#include "link/CPdComm.h"
#include "link/LinkTrace.h"
#include "platform/ScriptedUiHost.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr std::uint32_t kBaud = 115200;
constexpr double kSimQuietSeconds = 0.3;
} // namespace

int main(int argc, char** argv) {
    const std::size_t kilobytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 256;
    std::vector<std::uint8_t> image(kilobytes * 1024 + 1000 - 2);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 131 + i / 997);
    const std::uint16_t crc = rd::Crc16Xmodem(image);
    image.push_back(static_cast<std::uint8_t>(crc));
    image.push_back(static_cast<std::uint8_t>(crc >> 8));
    const std::string path = "/tmp/riverdesk-bench-firmware.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));

    rd::sim::Options options;
    options.baudRate = kBaud;
    options.speedUp = 1.0;
    CSimInstrument sim(options);
    std::string error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    rd::ScriptedUiHost host;
    CPdComm link;
    link.SetOwner(&host);
    link.SetShowMessages(0);
    if (!link.Open(sim.DevicePath()) || !link.SetBaudRate(kBaud)) {
        std::fprintf(stderr, "cannot open the line\n");
        return 1;
    }
    link.SetNominalBaudRate(kBaud);
    if (!link.Connect()) {
        std::fprintf(stderr, "%s\n", link.LastMessage().c_str());
        return 1;
    }

    std::mutex lock;
    SteadyClock::time_point commandAt{}, ackAt{};
    bool inTransfer = false;
    rd::SetWireTraceSink([&](const std::string& line) {
        std::lock_guard guard(lock);
        const auto now = SteadyClock::now();
        if (line.rfind("TX 55 47", 0) == 0 && commandAt == SteadyClock::time_point{}) {
            commandAt = now;
            inTransfer = true;
        } else if (inTransfer && line.rfind("RX", 0) == 0) {
            ackAt = now;
            inTransfer = false;
        }
    });
    const bool ok = link.UpgradeFirmware(path, kBaud, false) != 0;
    rd::SetWireTraceSink({});
    link.Disconnect();
    sim.Stop();
    std::remove(path.c_str());
    if (!ok || ackAt <= commandAt) {
        std::fprintf(stderr, "upgrade failed: %s\n", link.LastMessage().c_str());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(ackAt - commandAt).count();
    const double lineBytesPerSecond = kBaud / 10.0;
    const double share = 100.0 * image.size() / seconds / lineBytesPerSecond;
    const double shareWithoutSimWait =
        100.0 * image.size() / (seconds - kSimQuietSeconds) / lineBytesPerSecond;
    std::printf("image_bytes=%zu baud=%u transfer_s=%.3f line_pct=%.1f "
                "line_pct_without_sim_quiet_wait=%.1f\n",
                image.size(), kBaud, seconds, share, shareWithoutSimWait);
    return 0;
}
