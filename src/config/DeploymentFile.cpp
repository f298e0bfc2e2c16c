/*
 * Converts between a CConfig plan and the fixed-size deployment image, in both directions. Parsing
 * checks size, format word and checksum, reads every interpreted field into a copy of the plan,
 * rejects non-finite reals, and only then replaces the caller's plan and keeps the raw bytes as
 * its fileImage. Building starts from that kept image, overwrites each interpreted field at the
 * same offset and width the reader uses, and stores the checksum last. The load and save functions
 * only add file I/O around these; saving goes through a temporary file that is then renamed over
 * the target.
 */
#include "config/DeploymentFile.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace rd {
namespace {

namespace off = dep_offset;
using Image = std::array<std::uint8_t, kDeploymentFileBytes>;

// The fixed-width text fields hold at most width - 1 characters and a zero.
std::string TextField(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    // Stops at the first zero byte or after width - 1 characters, whichever comes first, so the
    // last byte of the field is never read. For the 7-byte name field at most 6 characters come
    // back, even if no zero is stored.
    std::string text;
    for (std::size_t i = 0; i + 1 < width; ++i) {
        const std::uint8_t c = U8At(bytes, offset + i);
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

// The whole width is zeroed first, so a shorter text leaves no bytes of the carried image behind
// it. The copy is capped at width - 1, so the last byte always stays zero and TextField reads the
// same text back: "ABCDEFGH" into a width of 7 is stored as "ABCDEF" followed by a zero.
void StoreText(Image& image, std::size_t offset, std::size_t width, const std::string& text) {
    std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(offset), width, std::uint8_t{0});
    const std::size_t n = std::min(text.size(), width - 1);
    std::copy_n(text.begin(), n, image.begin() + static_cast<std::ptrdiff_t>(offset));
}

// Checks each f64 field that ReadFields fills, plus every entry of both ka tables. A NaN or
// infinity in any of them rejects the file.
bool AllRealsFinite(const CConfig& p) {
    const double reals[] = {p.frequencyHz,
                            p.cellSizeAlongM,
                            p.levelAuxiliary,
                            p.levelOffsetM,
                            p.estimatedMaxDepthM,
                            p.blankingAlongCm,
                            p.soundSpeedMps,
                            p.salinityPpt,
                            p.pulseLengthCm,
                            p.cellLengthCm,
                            p.pingIntervalLengthCm,
                            p.burstLengthCm,
                            p.levelPulseLengthCm,
                            p.levelBlankingLengthCm,
                            p.levelReceiveLengthCm,
                            p.levelBurstLengthCm,
                            p.profileEndM,
                            p.startTimeDayCount,
                            p.durationDays,
                            p.batteryUtilizationPct,
                            p.memoryRequiredMb,
                            p.powerW,
                            p.energyWh,
                            p.stdDevCmPerS};
    for (double v : reals)
        if (!std::isfinite(v))
            return false;
    // The full tables are checked, not just the first kaCount entries, because all entries are
    // read and written back.
    for (int i = 0; i < kKaTableSize; ++i)
        if (!std::isfinite(p.kaLevelsM[i]) || !std::isfinite(p.kaValuesM2[i]))
            return false;
    return true;
}

// Each field is read with the same offset and width that BuildDeploymentFile stores it with; if
// the two sides disagree, a load and save round trip changes the value. Plan fields not listed
// here keep whatever value p already held.
void ReadFields(std::span<const std::uint8_t> b, CConfig& p) {
    p.configurationTag = S32At(b, off::kConfigurationTag);
    p.frequencyHz = F64At(b, off::kFrequencyHz);
    p.useAdvancedSettings = S32At(b, off::kUseAdvancedSettings);
    p.useHardwareSettings = S32At(b, off::kUseHardwareSettings);
    p.measurementIntervalSeconds = U16At(b, off::kMeasurementInterval);
    p.cellSizeAlongM = F64At(b, off::kCellSizeAlongM);
    p.numberOfCells = S16At(b, off::kNumberOfCells);
    p.levelEnabled = S32At(b, off::kLevelEnabled);
    p.levelAuxiliary = F64At(b, off::kLevelAuxiliary);
    p.levelOffsetM = F64At(b, off::kLevelOffsetM);
    p.externalPower = S32At(b, off::kExternalPower);
    p.estimatedMaxDepthM = F64At(b, off::kEstimatedMaxDepthM);
    p.analogInput1 = S32At(b, off::kAnalogInput1);
    p.analogInput2 = S32At(b, off::kAnalogInput2);
    p.analogPowerOut = S32At(b, off::kAnalogPowerOut);
    p.shipFilterEnabled = S32At(b, off::kShipFilterEnabled);
    p.shipFilterThreshold = S32At(b, off::kShipFilterThreshold);
    p.shipFilterHoldSeconds = S32At(b, off::kShipFilterHoldSeconds);
    p.riverBankRight = S32At(b, off::kRiverBankRight);
    p.dischargeEnabled = S32At(b, off::kDischargeEnabled);
    p.dischargeAveragingHours = S32At(b, off::kDischargeAveragingHours);
    p.dischargeStartHour = S32At(b, off::kDischargeStartHour);
    p.dischargeFirstCell = S32At(b, off::kDischargeFirstCell);
    p.dischargeLastCell = S32At(b, off::kDischargeLastCell);
    // A stored count outside 0..kKaTableSize is clamped into range. For example, 99 becomes
    // kKaTableSize, and a save then writes the clamped value.
    p.kaCount = std::clamp(S32At(b, off::kKaCount), 0, kKaTableSize);
    for (int i = 0; i < kKaTableSize; ++i) {
        // Entries are 4-byte f32 values, so entry i sits at base + 4 * i in each table. Every slot
        // is read, including slots beyond kaCount.
        p.kaLevelsM[i] = F32At(b, off::kKaLevelsM + 4 * static_cast<std::size_t>(i));
        p.kaValuesM2[i] = F32At(b, off::kKaValuesM2 + 4 * static_cast<std::size_t>(i));
    }
    p.shipFilterFirstCell = S32At(b, off::kShipFilterFirstCell);
    p.shipFilterLastCell = S32At(b, off::kShipFilterLastCell);

    p.averagingIntervalSeconds = U16At(b, off::kAveragingInterval);
    p.blankingAlongCm = F64At(b, off::kBlankingAlongCm);
    p.measurementLoadPct = S16At(b, off::kMeasurementLoad);
    p.pingsFromAveragingInterval = S32At(b, off::kPingsFromAveraging);
    p.coordinateSystem = S32At(b, off::kCoordinateSystem);
    p.updateIntervalWord = S16At(b, off::kUpdateIntervalWord);
    p.powerLevel = S32At(b, off::kPowerLevel);
    p.fixedSoundSpeed = S32At(b, off::kFixedSoundSpeed);
    p.soundSpeedMps = F64At(b, off::kSoundSpeedMps);
    p.salinityPpt = F64At(b, off::kSalinityPpt);
    p.diagnosticsEnabled = S16At(b, off::kDiagnosticsEnabled);
    p.diagnosticsIntervalMinutes = S16At(b, off::kDiagnosticsIntervalMinutes);
    p.diagnosticsAveragingSeconds = S16At(b, off::kDiagnosticsAveraging);
    p.fileWrapping = S16At(b, off::kFileWrapping);
    p.levelAveragingSeconds = U16At(b, off::kLevelAveraging);
    p.qualityThreshold = S16At(b, off::kQualityThreshold);
    p.levelPowerLevel = S32At(b, off::kLevelPowerLevel);

    // The six counts are consecutive u16 words 2 bytes apart. The word at +2 goes into carriedWord
    // and is stored back at the same place.
    p.pulseCount = U16At(b, off::kCounts + 0);
    p.carriedWord = U16At(b, off::kCounts + 2);
    p.blankingCount = U16At(b, off::kCounts + 4);
    p.receiveLengthCount = U16At(b, off::kCounts + 6);
    p.pingIntervalCount = U16At(b, off::kCounts + 8);
    p.burstCount = U16At(b, off::kCounts + 10);
    // The lengths are f64 values 8 bytes apart, but the slot at +8 is skipped. That slot survives
    // only through fileImage.
    p.pulseLengthCm = F64At(b, off::kLengthsCm + 0);
    p.cellLengthCm = F64At(b, off::kLengthsCm + 16);
    p.pingIntervalLengthCm = F64At(b, off::kLengthsCm + 24);
    p.burstLengthCm = F64At(b, off::kLengthsCm + 32);
    p.pingsPerMeasurement = S16At(b, off::kPingsPerMeasurement);
    p.numberOfBeams = S16At(b, off::kNumberOfBeams);
    p.continuousProfile = S32At(b, off::kContinuousProfile);
    p.timingFlagB = S32At(b, off::kTimingFlagB);
    p.diagnosticsBeams = S16At(b, off::kDiagnosticsBeams);
    p.diagnosticsPings = S16At(b, off::kDiagnosticsPings);
    p.levelPulseCount = U16At(b, off::kLevelCounts + 0);
    p.levelBlankingCount = U16At(b, off::kLevelCounts + 2);
    p.levelReceiveLengthCount = U16At(b, off::kLevelCounts + 4);
    p.levelBurstCount = U16At(b, off::kLevelCounts + 6);
    p.levelPulseLengthCm = F64At(b, off::kLevelLengthsCm + 0);
    p.levelBlankingLengthCm = F64At(b, off::kLevelLengthsCm + 8);
    p.levelReceiveLengthCm = F64At(b, off::kLevelLengthsCm + 16);
    p.levelBurstLengthCm = F64At(b, off::kLevelLengthsCm + 24);
    p.levelPings = S16At(b, off::kLevelPings);
    p.headBeamCount = S16At(b, off::kHeadBeamCount);
    // Coefficient i sits at base + 2 * i. How many are read follows the size of fixedCoefficients,
    // the same count the writer uses.
    for (std::size_t i = 0; i < p.fixedCoefficients.size(); ++i)
        p.fixedCoefficients[i] = S16At(b, off::kFixedCoefficients + 2 * i);
    p.profileEndM = F64At(b, off::kProfileEndM);
    p.startTimeDayCount = F64At(b, off::kStartTimeDayCount);
    p.deploymentName = TextField(b, off::kDeploymentName, off::kDeploymentNameBytes);
    p.comment = TextField(b, off::kComment, off::kCommentBytes);
    p.durationDays = F64At(b, off::kDurationDays);
    p.batteryUtilizationPct = F64At(b, off::kBatteryUtilizationPct);
    p.memoryRequiredMb = F64At(b, off::kMemoryRequiredMb);
    p.powerW = F64At(b, off::kPowerW);
    p.energyWh = F64At(b, off::kEnergyWh);
    p.stdDevCmPerS = F64At(b, off::kStdDevCmPerS);
}

} // namespace

// Each little-endian word at an even offset is added with 16-bit wraparound; for example, 0xFFFF +
// 2 gives 0x0001. The end is capped at the span size, so a short span is never read past its end,
// and an odd trailing byte is left out. The stored checksum at offset 3464 lies beyond the summed
// range, so it does not feed into itself.
std::uint16_t DeploymentFileChecksum(std::span<const std::uint8_t> image) {
    std::uint16_t sum = 0xB58C;
    const std::size_t end = std::min(image.size(), kDeploymentChecksummedBytes);
    for (std::size_t i = 0; i + 1 < end; i += 2)
        sum = static_cast<std::uint16_t>(sum + U16At(image, i));
    return sum;
}

DeploymentLoadResult ParseDeploymentFile(std::span<const std::uint8_t> bytes, CConfig& plan,
                                         std::uint16_t programVersionWord) {
    // The result starts as Invalid with the invalid-file text. Every early return below therefore
    // reports an invalid file and leaves plan as it was.
    DeploymentLoadResult result;
    result.message = kInvalidDeploymentFileText;
    if (bytes.size() != kDeploymentFileBytes)
        return result;
    // The checksum is recomputed over the received bytes and compared with the word stored at its
    // offset.
    if (S16At(bytes, off::kFormatWord) != kDeploymentFormatWord ||
        U16At(bytes, kDeploymentChecksumOffset) != DeploymentFileChecksum(bytes))
        return result;

    // Fields are read into a copy, so a file rejected after reading still leaves plan unchanged.
    // Anything the file does not hold keeps the current plan's value.
    CConfig loaded = plan;
    ReadFields(bytes, loaded);
    // A sealed file with a real that is not a number was not written by a
    // planner; computing with it would give nonsense counts.
    if (!AllRealsFinite(loaded))
        return result;
    // The whole image is kept, so that BuildDeploymentFile can write back the stretches that are
    // not interpreted.
    std::copy(bytes.begin(), bytes.end(), loaded.fileImage.begin());
    // The validation state is reset to its empty values, so no result or message from the previous
    // plan stays attached to the loaded one.
    loaded.validationResult = 0;
    loaded.validationMessageId = CConfig::kMsgNone;
    loaded.validationMessage.clear();
    plan = loaded;

    result.versionWord = U16At(bytes, off::kVersionWord);
    // A version mismatch still counts as loaded: the status is OtherVersion with the warning text.
    // Only a matching version gives Ok with an empty message.
    if (result.versionWord != programVersionWord) {
        result.status = DeploymentLoadStatus::OtherVersion;
        result.message = kOtherVersionDeploymentFileText;
    } else {
        result.status = DeploymentLoadStatus::Ok;
        result.message.clear();
    }
    return result;
}

std::array<std::uint8_t, kDeploymentFileBytes>
BuildDeploymentFile(const CConfig& p, std::uint16_t programVersionWord) {
    // Bytes that no store below touches, such as the skipped length slot or the further power
    // figures, come out exactly as they were in fileImage.
    Image image = p.fileImage;
    std::uint8_t* b = image.data();
    // The lead word is written on every save although the parser never reads it. It lies inside
    // the summed range, so it does affect the checksum.
    StoreU32(b + off::kLeadWord, kDeploymentLeadWord);
    StoreS16(b + off::kFormatWord, kDeploymentFormatWord);
    StoreS32(b + off::kConfigurationTag, p.configurationTag);
    StoreF64(b + off::kFrequencyHz, p.frequencyHz);
    StoreU16(b + off::kVersionWord, programVersionWord);
    StoreS32(b + off::kUseAdvancedSettings, p.useAdvancedSettings);
    StoreS32(b + off::kUseHardwareSettings, p.useHardwareSettings);
    StoreU16(b + off::kMeasurementInterval, p.measurementIntervalSeconds);
    StoreF64(b + off::kCellSizeAlongM, p.cellSizeAlongM);
    StoreS16(b + off::kNumberOfCells, p.numberOfCells);
    StoreS32(b + off::kLevelEnabled, p.levelEnabled);
    StoreF64(b + off::kLevelAuxiliary, p.levelAuxiliary);
    StoreF64(b + off::kLevelOffsetM, p.levelOffsetM);
    StoreS32(b + off::kExternalPower, p.externalPower);
    StoreF64(b + off::kEstimatedMaxDepthM, p.estimatedMaxDepthM);
    StoreS32(b + off::kAnalogInput1, p.analogInput1);
    StoreS32(b + off::kAnalogInput2, p.analogInput2);
    StoreS32(b + off::kAnalogPowerOut, p.analogPowerOut);
    StoreS32(b + off::kShipFilterEnabled, p.shipFilterEnabled);
    StoreS32(b + off::kShipFilterThreshold, p.shipFilterThreshold);
    StoreS32(b + off::kShipFilterHoldSeconds, p.shipFilterHoldSeconds);
    StoreS32(b + off::kRiverBankRight, p.riverBankRight);
    StoreS32(b + off::kDischargeEnabled, p.dischargeEnabled);
    StoreS32(b + off::kDischargeAveragingHours, p.dischargeAveragingHours);
    StoreS32(b + off::kDischargeStartHour, p.dischargeStartHour);
    StoreS32(b + off::kDischargeFirstCell, p.dischargeFirstCell);
    StoreS32(b + off::kDischargeLastCell, p.dischargeLastCell);
    StoreS32(b + off::kKaCount, p.kaCount);
    for (std::size_t i = 0; i < static_cast<std::size_t>(kKaTableSize); ++i) {
        StoreF32(b + off::kKaLevelsM + 4 * i, p.kaLevelsM[i]);
        StoreF32(b + off::kKaValuesM2 + 4 * i, p.kaValuesM2[i]);
    }
    StoreS32(b + off::kShipFilterFirstCell, p.shipFilterFirstCell);
    StoreS32(b + off::kShipFilterLastCell, p.shipFilterLastCell);

    StoreU16(b + off::kAveragingInterval, p.averagingIntervalSeconds);
    StoreF64(b + off::kBlankingAlongCm, p.blankingAlongCm);
    StoreS16(b + off::kMeasurementLoad, p.measurementLoadPct);
    StoreS32(b + off::kPingsFromAveraging, p.pingsFromAveragingInterval);
    StoreS32(b + off::kCoordinateSystem, p.coordinateSystem);
    StoreS16(b + off::kUpdateIntervalWord, p.updateIntervalWord);
    StoreS32(b + off::kPowerLevel, p.powerLevel);
    StoreS32(b + off::kFixedSoundSpeed, p.fixedSoundSpeed);
    StoreF64(b + off::kSoundSpeedMps, p.soundSpeedMps);
    StoreF64(b + off::kSalinityPpt, p.salinityPpt);
    StoreS16(b + off::kDiagnosticsEnabled, p.diagnosticsEnabled);
    StoreS16(b + off::kDiagnosticsIntervalMinutes, p.diagnosticsIntervalMinutes);
    StoreS16(b + off::kDiagnosticsAveraging, p.diagnosticsAveragingSeconds);
    StoreS16(b + off::kFileWrapping, p.fileWrapping);
    StoreU16(b + off::kLevelAveraging, p.levelAveragingSeconds);
    StoreS16(b + off::kQualityThreshold, p.qualityThreshold);
    StoreS32(b + off::kLevelPowerLevel, p.levelPowerLevel);

    StoreU16(b + off::kCounts + 0, p.pulseCount);
    StoreU16(b + off::kCounts + 2, p.carriedWord);
    StoreU16(b + off::kCounts + 4, p.blankingCount);
    StoreU16(b + off::kCounts + 6, p.receiveLengthCount);
    StoreU16(b + off::kCounts + 8, p.pingIntervalCount);
    StoreU16(b + off::kCounts + 10, p.burstCount);
    StoreF64(b + off::kLengthsCm + 0, p.pulseLengthCm); // slot 8 is carried
    StoreF64(b + off::kLengthsCm + 16, p.cellLengthCm);
    StoreF64(b + off::kLengthsCm + 24, p.pingIntervalLengthCm);
    StoreF64(b + off::kLengthsCm + 32, p.burstLengthCm);
    StoreS16(b + off::kPingsPerMeasurement, p.pingsPerMeasurement);
    StoreS16(b + off::kNumberOfBeams, p.numberOfBeams);
    StoreS32(b + off::kContinuousProfile, p.continuousProfile);
    StoreS32(b + off::kTimingFlagB, p.timingFlagB);
    StoreS16(b + off::kDiagnosticsBeams, p.diagnosticsBeams);
    StoreS16(b + off::kDiagnosticsPings, p.diagnosticsPings);
    StoreU16(b + off::kLevelCounts + 0, p.levelPulseCount);
    StoreU16(b + off::kLevelCounts + 2, p.levelBlankingCount);
    StoreU16(b + off::kLevelCounts + 4, p.levelReceiveLengthCount);
    StoreU16(b + off::kLevelCounts + 6, p.levelBurstCount);
    StoreF64(b + off::kLevelLengthsCm + 0, p.levelPulseLengthCm);
    StoreF64(b + off::kLevelLengthsCm + 8, p.levelBlankingLengthCm);
    StoreF64(b + off::kLevelLengthsCm + 16, p.levelReceiveLengthCm);
    StoreF64(b + off::kLevelLengthsCm + 24, p.levelBurstLengthCm);
    StoreS16(b + off::kLevelPings, p.levelPings);
    StoreS16(b + off::kHeadBeamCount, p.headBeamCount);
    // These 8 bytes are forced to zero whatever the carried image held at that place.
    std::fill_n(b + off::kZeroBytes, off::kZeroBytesLength, std::uint8_t{0});
    for (std::size_t i = 0; i < p.fixedCoefficients.size(); ++i)
        StoreS16(b + off::kFixedCoefficients + 2 * i, p.fixedCoefficients[i]);
    StoreF64(b + off::kProfileEndM, p.profileEndM);
    StoreF64(b + off::kStartTimeDayCount, p.startTimeDayCount);
    StoreText(image, off::kDeploymentName, off::kDeploymentNameBytes, p.deploymentName);
    StoreText(image, off::kComment, off::kCommentBytes, p.comment);
    StoreF64(b + off::kDurationDays, p.durationDays);
    StoreF64(b + off::kBatteryUtilizationPct, p.batteryUtilizationPct);
    StoreF64(b + off::kMemoryRequiredMb, p.memoryRequiredMb);
    StoreF64(b + off::kPowerW, p.powerW);
    StoreF64(b + off::kEnergyWh, p.energyWh);
    // The measurement load is stored a second time at its copy offset. Parsing reads only the
    // first one.
    StoreS16(b + off::kMeasurementLoadCopy, p.measurementLoadPct);
    StoreF64(b + off::kStdDevCmPerS, p.stdDevCmPerS);

    // The checksum must be stored last, because it sums everything written above. A store placed
    // after this line would make the file fail the parser's checksum test.
    StoreU16(b + kDeploymentChecksumOffset, DeploymentFileChecksum(image));
    return image;
}

DeploymentLoadResult LoadDeploymentFile(const std::string& path, CConfig& plan,
                                        std::uint16_t programVersionWord) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        // errno is saved right after the failed open, before the exists() check can change it. An
        // existing but unreadable file reports the system error text; a missing one reports "File
        // not found.". Both keep the default Invalid status.
        const int error = errno;
        DeploymentLoadResult result;
        std::error_code ignored;
        result.message = std::filesystem::exists(path, ignored)
                             ? path + "\rUnable to read the file: " + std::strerror(error)
                             : path + "\rFile not found.";
        return result;
    }
    // One byte more than a deployment file is enough to see that it is not one.
    std::vector<std::uint8_t> bytes(kDeploymentFileBytes + 1);
    // The read asks for one byte more than a deployment file has. A longer file therefore yields
    // 3467 bytes, and gcount trims a shorter file to its real length; Parse then rejects either
    // one on size.
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // A short file only sets eof and failbit, which are left to the size check. Only bad(), a
    // failure of the stream itself, stops here.
    if (in.bad()) {
        DeploymentLoadResult result;
        result.message = kInvalidDeploymentFileText;
        return result;
    }
    return ParseDeploymentFile(bytes, plan, programVersionWord);
}

bool SaveDeploymentFile(const std::string& path, const CConfig& plan, std::string& error,
                        std::uint16_t programVersionWord) {
    // The image is built before any file is touched. The process id in the temporary name keeps
    // two processes saving to the same path from sharing one temporary file.
    const auto image = BuildDeploymentFile(plan, programVersionWord);
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    {
        // Truncation replaces any leftover temporary file of the same name. If the open fails, the
        // write is skipped and the failure shows at the check after close.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(reinterpret_cast<const char*>(image.data()),
                      static_cast<std::streamsize>(image.size()));
        // Closed here so that a write refused at the last flush is seen
        // before the old file is replaced.
        out.close();
        // A failed open, write or final flush all end up here. The temporary file is removed and
        // the target is not touched.
        if (!out) {
            std::remove(temporary.c_str());
            error = path + "\rUnable to write file.";
            return false;
        }
    }
    // The target is replaced only by a complete temporary file that closed without error. If the
    // rename fails, the temporary file is removed and the error is reported.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        error = path + "\rUnable to write file.";
        return false;
    }
    return true;
}

} // namespace rd
