// Feeds outside bytes to every configuration block loader, with and without
// checksum verification, and reads every field of whatever was taken. The
// input is tried whole as each block, and split as hardware | head | user |
// discharge for the combined loader.

#include "config/BcdClock.h"
#include "config/CPdConf.h"
#include "config/RecordFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace {

// Results are added into a volatile global so the compiler cannot drop getter calls whose values
// are otherwise unused.
volatile std::size_t g_sink = 0;

// Every getter runs against whatever state the outside bytes left behind; the values only feed the
// sum.
void ReadEverything(const CPdConf& conf) {
    std::size_t sum = 0;
    sum += conf.GetSerialNumber().size() + conf.GetFirmwareVersion().size();
    sum += static_cast<std::size_t>(conf.GetFirmwareVersionNumber() != 0.0);
    sum += conf.GetHeadId().size() + conf.GetDeploymentName().size() + conf.GetComment().size();
    sum += conf.GetVyrSerialNumber().size();
    sum += static_cast<std::size_t>(conf.GetHeadFrequencyKHz());
    sum += conf.HeadCanMeasureLevel() + conf.IsSupportedFamily() + conf.IsSingleCellHead();
    sum += static_cast<std::size_t>(conf.GetAnalogInput1() + conf.GetAnalogInput2());
    sum += static_cast<std::size_t>(conf.GetPowerLevel() + conf.GetLevelPowerLevel());
    sum += static_cast<std::size_t>(conf.GetSoundSpeedMps());
    sum += static_cast<std::size_t>(conf.GetRecorderSizeMB());
    sum += conf.GetTransformationMatrixWords()[4] & 1;
    const auto start = conf.GetDeploymentStartBcd();
    sum += rd::BcdClockToDayCount(start).has_value();
    std::array<float, 20> levels{}, ka{};
    sum += static_cast<std::size_t>(conf.GetKaTable(levels, ka));
    g_sink = g_sink + sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    // Each pass builds a fresh CPdConf, so state taken in the verified pass does not carry into
    // the unverified one.
    for (bool verify : {true, false}) {
        CPdConf conf;
        conf.SetVerifyChecksums(verify);
        // The whole input goes to each loader in turn on one object, so each later load runs on
        // top of whatever the earlier ones took.
        conf.LoadHardwareConfig(input);
        conf.LoadHeadConfig(input);
        conf.LoadUserConfig(input);
        conf.LoadVyrProdConfig(input);
        conf.LoadDischargeConfig(input);
        ReadEverything(conf);

        // Only an input long enough for the three fixed-size blocks is split. The discharge part
        // is whatever remains and may be empty; an input exactly the three sizes long gives an
        // empty rest.
        if (size >= rd::kHardwareConfigBytes + rd::kHeadConfigBytes + rd::kUserConfigBytes) {
            CPdConf combined;
            combined.SetVerifyChecksums(verify);
            auto rest = input;
            const auto hardware = rest.first(rd::kHardwareConfigBytes);
            rest = rest.subspan(rd::kHardwareConfigBytes);
            const auto head = rest.first(rd::kHeadConfigBytes);
            rest = rest.subspan(rd::kHeadConfigBytes);
            const auto user = rest.first(rd::kUserConfigBytes);
            rest = rest.subspan(rd::kUserConfigBytes);
            combined.LoadConfig(hardware, head, user, rest);
            ReadEverything(combined);
            // A container that took outside blocks must still seal them.
            g_sink = g_sink + combined.FinaliseUserConfig().size();
        }
    }
    // The checksum helpers run once on the raw input, independent of either pass.
    g_sink = g_sink + rd::RecordChecksum(input) + rd::FrameChecksumMatches(input);
    return 0;
}
