// Writes a synthetic recorded data file for the conversion benchmark: the
// configuration blocks of a two-beam, nine-cell instrument, then one velocity
// profile and one short stage record per measurement, a long stage record
// every tenth measurement and a diagnostics record every sixtieth, until the
// file reaches the requested size.
//
//   gen_qrv OUTPUT [MEGABYTES]   (default 200)
//   gen_qrv OUTPUT --measurements N

#include "config/BcdClock.h"
#include "config/CPdConf.h"
#include "config/RecordFrame.h"
#include "data/RecordBuilder.h"
#include "platform/ByteOrder.h"
#include "platform/CalendarTime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Builds one CPdConf with fixed instrument settings, writes its hardware, head and user images,
// then loops over measurement numbers n, writing the records built from fields derived from n.
// Every write goes through Put, which adds to one byte counter. The loop stops at whichever limit
// main set, the byte target or the measurement count. The other limit is set to the largest 64-bit
// value so that it never ends the loop.
constexpr int kBeams = 2;
constexpr int kCells = 9;
// The clock is advanced as a day count, so one minute is 60 / 86400 of a day, about 0.000694.
constexpr double kMeasurementIntervalDays = 60.0 / 86400.0;

// Needs bytes of at least 4, since indices 0 to 3 are written. The rest stays zero, and the length
// field holds the size in 16-bit words: 48 bytes stores 24, and an odd size is rounded down.
std::vector<std::uint8_t> FramedBlock(std::uint8_t id, std::size_t bytes) {
    std::vector<std::uint8_t> block(bytes, 0);
    block[0] = rd::kRecordSync;
    block[1] = id;
    rd::StoreU16(block.data() + 2, static_cast<std::uint16_t>(bytes / 2));
    return block;
}

// Checksum verification is turned off before the zero-bodied blocks are loaded. The head and
// hardware settings come before LoadDefaults, the user settings come after it, and the three
// Finalise calls run last, after every setter.
CPdConf Configuration(const rd::CalendarTime& start) {
    CPdConf conf;
    conf.SetVerifyChecksums(false);
    conf.LoadHardwareConfig(FramedBlock(rd::kHardwareConfigId, rd::kHardwareConfigBytes));
    conf.LoadHeadConfig(FramedBlock(rd::kHeadConfigId, rd::kHeadConfigBytes));
    conf.SetSerialNumber("VNX0001");
    conf.SetFirmwareVersion("3.41");
    conf.SetRecorderSizeUnits(64);
    conf.SetSensorFlags(0x0007);
    conf.SetHeadFrequencyKHz(2000);
    conf.SetHeadId("QSS-2000");
    conf.SetHeadBeamCount(kBeams);
    conf.LoadDefaults(0, start);
    conf.SetBeamCount(kBeams);
    conf.SetCellCount(kCells);
    conf.SetMeasurementIntervalSeconds(60);
    conf.SetComment("synthetic benchmark file");
    conf.SetLevelEnabled(1);
    conf.SetDiagnosticsEnabled(1);
    conf.FinaliseHardwareConfig();
    conf.FinaliseHeadConfig();
    conf.FinaliseUserConfig();
    return conf;
}

// The counter grows by the size asked for, whether or not the stream accepted it. A failed stream
// is only noticed by the final state check in main.
void Put(std::ofstream& out, std::span<const std::uint8_t> bytes, std::uint64_t& written) {
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    written += bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    constexpr const char* kUsage =
        "usage: gen_qrv OUTPUT [MEGABYTES]\n"
        "       gen_qrv OUTPUT --measurements N\n"
        "Writes a raw data file of recorded-looking records for the benchmarks,\n"
        "one measurement a minute (default 200 MB; N measurements: a year is 525600).\n";
    // Help is recognised only as the first argument.
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // An option where the file name goes would become a 200 MB file named so.
    if (argc < 2 || argc > 4 || argv[1][0] == '-' || argv[1][0] == '\0') {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // A four-argument line is accepted only in the form "OUTPUT --measurements N". Any other
    // second word is a usage error.
    const bool byCount = argc == 4 && std::strcmp(argv[2], "--measurements") == 0;
    if (argc == 4 && !byCount) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    char* end = nullptr;
    // The amount is argv[3] in count mode and argv[2] when given in size mode. Otherwise it is
    // null and the 200 MB default applies.
    const char* amount = byCount ? argv[3] : argc > 2 ? argv[2] : nullptr;
    // In count mode megabytes stays 200.0, and in size mode measurements stays -1, so the range
    // checks below meant for the other mode always pass.
    const double megabytes = amount && !byCount ? std::strtod(amount, &end) : 200.0;
    const long long measurements = byCount ? std::strtoll(amount, &end, 10) : -1;
    // Rejects text with no number or with trailing characters, such as "12x" or "". With no
    // amount, end stays null and nothing is checked.
    const bool badAmount = amount && (end == amount || *end != '\0');
    // Size must lie in (0, 65536] MB, and !(megabytes > 0.0) also rejects NaN. A count must lie in
    // 1..100000000.
    if (badAmount || !(megabytes > 0.0) || megabytes > 65536.0 || (byCount && measurements < 1) ||
        measurements > 100000000) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // For example, 200 MB gives 200 × 1048576 = 209715200 bytes.
    const auto target =
        byCount ? ~std::uint64_t{0} : static_cast<std::uint64_t>(megabytes * 1048576.0);
    const auto count = byCount ? static_cast<std::uint64_t>(measurements) : ~std::uint64_t{0};
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    if (!out) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    const rd::CalendarTime start{2026, 6, 0, 1, 0, 0, 0, 0};
    const CPdConf conf = Configuration(start);
    std::uint64_t written = 0;
    // The configuration images count toward the target, so the measurements get what is left of
    // it.
    Put(out, conf.HardwareImage(), written);
    Put(out, conf.HeadImage(), written);
    Put(out, conf.UserImage(), written);

    // Each clock is start plus n minutes. For example, n = 90 adds 0.0625 day, which is 1 h 30
    // min.
    const double startDays = rd::ToDayCount(start);
    // The byte check happens only before each measurement, so the file can pass the target by up
    // to one measurement's records.
    for (std::uint64_t n = 0; written < target && n < count; ++n) {
        const auto clock = rd::EncodeBcdClock(
            rd::FromDayCount(startDays + static_cast<double>(n) * kMeasurementIntervalDays));
        rd::VelocityProfileRecordFields velocity;
        velocity.clock = clock;
        // Battery cycles through 120..126 and temperature through 800..899, so the values vary
        // between records.
        velocity.batteryDecivolts = static_cast<std::uint16_t>(120 + n % 7);
        velocity.soundSpeedDecimetres = 14800;
        velocity.temperatureCentidegrees = static_cast<std::int16_t>(800 + n % 100);
        velocity.beams = kBeams;
        velocity.cells = kCells;
        // There are 2 × 9 = 18 cells. Velocity stays in -1000..1000 (n = 1, i = 2 gives 33 - 1000
        // = -967) and amplitude in 60..179.
        for (int i = 0; i < kBeams * kCells; ++i) {
            velocity.velocityMmPerSecond.push_back(
                static_cast<std::int16_t>((n * 7 + i * 13) % 2001 - 1000));
            velocity.amplitude.push_back(static_cast<std::uint8_t>(60 + (n + i) % 120));
        }
        Put(out, rd::BuildVelocityProfileRecord(velocity), written);

        rd::StageRecordFields stage;
        stage.blankingMm = 100;
        stage.stageMm = static_cast<std::int16_t>(1500 + n % 300);
        stage.stageQuality = 180;
        stage.soundSpeedDecimetres = 14800;
        // Only n = 9, 19, 29 … get 40 samples. Every other stage record carries none.
        if (n % 10 == 9)
            stage.samples.assign(40, static_cast<std::uint8_t>(n % 200));
        Put(out, rd::BuildStageRecord(stage), written);

        // This runs for n = 59, 119 …, and its 200 samples equal beams × samplesPerBeam.
        if (n % 60 == 59) {
            rd::DiagnosticsRecordFields diagnostics;
            diagnostics.clock = clock;
            diagnostics.beams = kBeams;
            diagnostics.blankingMm = 500;
            diagnostics.noiseAmplitude = {25, 26, 0, 0};
            diagnostics.samplesPerBeam = 100;
            diagnostics.samples.assign(kBeams * 100, static_cast<std::uint8_t>(n % 250));
            Put(out, rd::BuildDiagnosticsRecord(diagnostics), written);
        }
    }
    std::printf("%s: %llu bytes\n", argv[1], static_cast<unsigned long long>(written));
    // Exit 1 when any write left the stream failed, even though the byte count was already
    // printed.
    return out ? 0 : 1;
}
