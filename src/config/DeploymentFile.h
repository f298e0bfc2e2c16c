#pragma once

// The deployment file (".dep"): the planning record's stored image of exactly
// 3466 bytes, little-endian, sealed by a checksum over offsets 0..3445. The
// stretches the plan does not interpret are carried from load to save byte
// for byte (CConfig::fileImage).
//
// These are the document's load and save: the bytes are built and checked
// here, without I/O, and the two file functions wrap them.

#include "config/CConfig.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rd {

inline constexpr std::size_t kDeploymentFileBytes = 3466;
inline constexpr std::int16_t kDeploymentFormatWord = 122;
inline constexpr std::uint32_t kDeploymentLeadWord = 0x004D0990; // written at offset 0
inline constexpr std::size_t kDeploymentChecksumOffset = 3464;
inline constexpr std::size_t kDeploymentChecksummedBytes = 3446; // offsets 0..3445

inline constexpr const char* kInvalidDeploymentFileText =
    "Invalid configuration file!\rUsing default settings";
inline constexpr const char* kOtherVersionDeploymentFileText =
    "Warning!\r\rThe configuration file was made\rwith a different software version.\rPlease "
    "check your settings.";

// Field offsets of the deployment file.
namespace dep_offset {
inline constexpr std::size_t kLeadWord = 0; // u32, summed but not read
inline constexpr std::size_t kFormatWord = 4;
inline constexpr std::size_t kConfigurationTag = 6;
inline constexpr std::size_t kFrequencyHz = 10;
inline constexpr std::size_t kVersionWord = 18;
inline constexpr std::size_t kUseAdvancedSettings = 536;
inline constexpr std::size_t kUseHardwareSettings = 540;
inline constexpr std::size_t kMeasurementInterval = 544;
inline constexpr std::size_t kCellSizeAlongM = 588;
inline constexpr std::size_t kNumberOfCells = 596;
inline constexpr std::size_t kLevelEnabled = 598;
inline constexpr std::size_t kLevelAuxiliary = 610;
inline constexpr std::size_t kLevelOffsetM = 618;
inline constexpr std::size_t kExternalPower = 626;
inline constexpr std::size_t kEstimatedMaxDepthM = 630;
inline constexpr std::size_t kAnalogInput1 = 638;
inline constexpr std::size_t kAnalogInput2 = 642;
inline constexpr std::size_t kAnalogPowerOut = 646;
inline constexpr std::size_t kShipFilterEnabled = 676;
inline constexpr std::size_t kShipFilterThreshold = 680;
inline constexpr std::size_t kShipFilterHoldSeconds = 684;
inline constexpr std::size_t kRiverBankRight = 688;
inline constexpr std::size_t kDischargeEnabled = 692;
inline constexpr std::size_t kDischargeAveragingHours = 696;
inline constexpr std::size_t kDischargeStartHour = 700;
inline constexpr std::size_t kDischargeFirstCell = 704;
inline constexpr std::size_t kDischargeLastCell = 708;
inline constexpr std::size_t kKaCount = 712;
inline constexpr std::size_t kKaLevelsM = 716;  // f32[20]
inline constexpr std::size_t kKaValuesM2 = 796; // f32[20]
inline constexpr std::size_t kShipFilterFirstCell = 876;
inline constexpr std::size_t kShipFilterLastCell = 880;
inline constexpr std::size_t kAveragingInterval = 1052;
inline constexpr std::size_t kBlankingAlongCm = 1054;
inline constexpr std::size_t kMeasurementLoad = 1062;
inline constexpr std::size_t kPingsFromAveraging = 1064;
inline constexpr std::size_t kCoordinateSystem = 1068;
inline constexpr std::size_t kUpdateIntervalWord = 1072;
inline constexpr std::size_t kPowerLevel = 1074;
inline constexpr std::size_t kFixedSoundSpeed = 1078;
inline constexpr std::size_t kSoundSpeedMps = 1082;
inline constexpr std::size_t kSalinityPpt = 1090;
inline constexpr std::size_t kDiagnosticsEnabled = 1098;
inline constexpr std::size_t kDiagnosticsIntervalMinutes = 1100;
inline constexpr std::size_t kDiagnosticsAveraging = 1102;
inline constexpr std::size_t kFileWrapping = 1104;
inline constexpr std::size_t kLevelAveraging = 1138;
inline constexpr std::size_t kQualityThreshold = 1140;
inline constexpr std::size_t kLevelPowerLevel = 1142;
// u16[6]: pulse, carried word, blanking, receive length, ping interval, burst.
inline constexpr std::size_t kCounts = 1614;
// f64[5]: pulse, (not interpreted), cell, ping interval, burst (cm).
inline constexpr std::size_t kLengthsCm = 1626;
inline constexpr std::size_t kPingsPerMeasurement = 1666;
inline constexpr std::size_t kNumberOfBeams = 1668;
inline constexpr std::size_t kContinuousProfile = 1670;
inline constexpr std::size_t kTimingFlagB = 1674;
inline constexpr std::size_t kDiagnosticsBeams = 1690;
inline constexpr std::size_t kDiagnosticsPings = 1692;
// u16[4]: level pulse, blanking, receive length, burst; then f64[4] lengths.
inline constexpr std::size_t kLevelCounts = 1730;
inline constexpr std::size_t kLevelLengthsCm = 1738;
inline constexpr std::size_t kLevelPings = 1770;
inline constexpr std::size_t kHeadBeamCount = 1772;
inline constexpr std::size_t kZeroBytes = 1898; // 8 bytes, always zero
inline constexpr std::size_t kZeroBytesLength = 8;
inline constexpr std::size_t kFixedCoefficients = 1906; // s16[8]
inline constexpr std::size_t kProfileEndM = 1988;
inline constexpr std::size_t kStartTimeDayCount = 2208;
inline constexpr std::size_t kDeploymentName = 2216; // char[7]
inline constexpr std::size_t kDeploymentNameBytes = 7;
inline constexpr std::size_t kComment = 2223; // char[181]
inline constexpr std::size_t kCommentBytes = 181;
inline constexpr std::size_t kDurationDays = 2404;
inline constexpr std::size_t kBatteryUtilizationPct = 2908;
inline constexpr std::size_t kFurtherPowerFigures = 2916; // f64[4], carried
inline constexpr std::size_t kMemoryRequiredMb = 2948;
inline constexpr std::size_t kPowerW = 2960;
inline constexpr std::size_t kEnergyWh = 2968;
inline constexpr std::size_t kMeasurementLoadCopy = 2976;
inline constexpr std::size_t kStdDevCmPerS = 2978;
} // namespace dep_offset

// 0xB58C plus the 16-bit sum of the 1723 words at offsets 0..3445.
std::uint16_t DeploymentFileChecksum(std::span<const std::uint8_t> image);

enum class DeploymentLoadStatus {
    Ok,
    OtherVersion, // loaded; the file was written by another program version
    Invalid,      // not loaded; the plan is unchanged
};

struct DeploymentLoadResult {
    DeploymentLoadStatus status = DeploymentLoadStatus::Invalid;
    std::uint16_t versionWord = 0;
    std::string message; // the system's text to show, "" when Ok
    bool Loaded() const { return status != DeploymentLoadStatus::Invalid; }
};

// Checks size (exactly 3466 bytes), format word and checksum, then fills
// plan from the bytes and keeps the image for the next save. An invalid file
// leaves plan untouched; the caller puts its defaults in force.
DeploymentLoadResult ParseDeploymentFile(std::span<const std::uint8_t> bytes, CConfig& plan,
                                         std::uint16_t programVersionWord = kProgramVersionWord);

// The 3466 bytes of plan: its carried image with every interpreted field, the
// lead word, the version word and the checksum written over it.
std::array<std::uint8_t, kDeploymentFileBytes>
BuildDeploymentFile(const CConfig& plan, std::uint16_t programVersionWord = kProgramVersionWord);

// File forms. Loading a file that cannot be read gives path + "\rFile not
// found." as an invalid result. Saving writes a temporary file next to the
// target and renames it over the target, so a failed save never leaves a
// half-written plan; false with error set on failure.
DeploymentLoadResult LoadDeploymentFile(const std::string& path, CConfig& plan,
                                        std::uint16_t programVersionWord = kProgramVersionWord);
bool SaveDeploymentFile(const std::string& path, const CConfig& plan, std::string& error,
                        std::uint16_t programVersionWord = kProgramVersionWord);

} // namespace rd
