// Feeds outside bytes to the deployment file reader. A 3466-byte input is
// also tried resealed (format word and checksum made right), so that every
// field reaches the planning calculations, the saver and the conversion into
// configuration blocks, whatever numbers it holds.

#include "config/CConfig.h"
#include "config/CPdConf.h"
#include "config/DeploymentFile.h"
#include "platform/ByteOrder.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace {

volatile std::size_t g_sink = 0;

void Exercise(std::span<const std::uint8_t> bytes) {
    CConfig plan;
    const rd::DeploymentLoadResult result = rd::ParseDeploymentFile(bytes, plan);
    if (!result.Loaded())
        return;
    const auto saved = rd::BuildDeploymentFile(plan);
    plan.Recompute();
    CPdConf conf;
    plan.ToConfiguration(conf);
    CConfig back;
    back.FromConfiguration(conf, false);
    g_sink = g_sink + saved[7] + static_cast<std::size_t>(plan.validationResult) +
             static_cast<std::size_t>(back.pingsPerMeasurement) + plan.validationMessage.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    Exercise(input);
    if (size == rd::kDeploymentFileBytes) {
        std::vector<std::uint8_t> sealed(input.begin(), input.end());
        rd::StoreS16(sealed.data() + rd::dep_offset::kFormatWord, rd::kDeploymentFormatWord);
        rd::StoreU16(sealed.data() + rd::kDeploymentChecksumOffset,
                     rd::DeploymentFileChecksum(sealed));
        Exercise(sealed);
    }
    return 0;
}
