#pragma once

// The instrument's five configuration blocks held as byte images: hardware
// (48 bytes), head (224), user (512), VyrProd production (26) and discharge
// (98). Every block carries the record frame of RecordFrame.h. Getters and
// setters work on the images directly, each in its field's own width.

#include "config/BcdClock.h"
#include "config/RecordFrame.h"
#include "config/SoundSpeed.h"
#include "platform/CalendarTime.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rd {

// Hardware configuration (id 0x05), byte offsets.
namespace hardware_offset {
inline constexpr std::size_t kSerialNumber = 4; // char[14]
inline constexpr std::size_t kSerialNumberBytes = 14;
inline constexpr std::size_t kInternalCodeVersion = 22;
inline constexpr std::size_t kRevisionNumber = 24;
inline constexpr std::size_t kRecorderSizeUnits = 26; // units of 65536 bytes
inline constexpr std::size_t kFirmwareVersion = 42;   // char[4]
inline constexpr std::size_t kFirmwareVersionBytes = 4;
inline constexpr std::size_t kChecksum = 46;
} // namespace hardware_offset

// Head configuration (id 0x04), byte offsets.
namespace head_offset {
inline constexpr std::size_t kSensorFlags = 4;
inline constexpr std::size_t kFrequencyKHz = 6;
inline constexpr std::size_t kHeadId = 10; // char[12], the head type string
inline constexpr std::size_t kHeadIdBytes = 12;
inline constexpr std::size_t kSystemDataFirst = 22; // signed words 22..196
inline constexpr std::size_t kSystemDataLast = 196;
inline constexpr std::size_t kTransformationMatrix = 30; // 3x3 s16, row by row
inline constexpr std::size_t kPressureCalibration = 118; // 4 x s16
inline constexpr std::size_t kBeamCount = 220;
inline constexpr std::size_t kChecksum = 222;
} // namespace head_offset

// Head sensor flag bits (head offset 4).
inline constexpr std::uint16_t kSensorPressureBit = 0x0001;
inline constexpr std::uint16_t kSensorCompassBit = 0x0002;
inline constexpr std::uint16_t kSensorTiltBit = 0x0004;
inline constexpr std::uint16_t kSensorSystem1Bit = 0x0008;

// User configuration (id 0x00), byte offsets.
namespace user_offset {
inline constexpr std::size_t kTransmitPulseCount = 4;
inline constexpr std::size_t kBlankingCount = 6;
inline constexpr std::size_t kReceiveLengthCount = 8;
inline constexpr std::size_t kPingIntervalCount = 10;
inline constexpr std::size_t kBurstCount = 12;
inline constexpr std::size_t kPingsPerMeasurement = 14;
inline constexpr std::size_t kAveragingIntervalSeconds = 16;
inline constexpr std::size_t kBeamCount = 18;
inline constexpr std::size_t kTimingFlags = 20;
inline constexpr std::size_t kUpdateIntervalWord = 30;
inline constexpr std::size_t kCoordinateSystem = 32;
inline constexpr std::size_t kCellCount = 34;
inline constexpr std::size_t kCellSizeCount = 36;
inline constexpr std::size_t kMeasurementIntervalSeconds = 38;
inline constexpr std::size_t kDeploymentName = 40; // char[6]
inline constexpr std::size_t kDeploymentNameBytes = 6;
inline constexpr std::size_t kFileWrapping = 46;
inline constexpr std::size_t kDeploymentStart = 48;            // BCD clock
inline constexpr std::size_t kDiagnosticsIntervalSeconds = 54; // u32
inline constexpr std::size_t kModeFlags = 58;
inline constexpr std::size_t kSoundSpeedWord = 60;
inline constexpr std::size_t kDiagnosticsAveragingSeconds = 62;
inline constexpr std::size_t kDiagnosticsBeams = 64;
inline constexpr std::size_t kDiagnosticsPings = 66;
inline constexpr std::size_t kAnalogInputWord = 70;
inline constexpr std::size_t kProgramVersionWord = 72;
inline constexpr std::size_t kSalinityTenthsPpt = 74;
inline constexpr std::size_t kSoundSpeedTable = 76; // u16[90]
inline constexpr std::size_t kComment = 256;        // char[180]
inline constexpr std::size_t kCommentBytes = 180;
inline constexpr std::size_t kLevelFlags = 436;
inline constexpr std::size_t kLevelOffsetMm = 438; // s16
inline constexpr std::size_t kLevelAveragingSeconds = 440;
inline constexpr std::size_t kQualityThreshold = 442;
inline constexpr std::size_t kLevelPings = 444;
inline constexpr std::size_t kLevelBlankingCount = 446;
inline constexpr std::size_t kLevelReceiveLengthCount = 448;
inline constexpr std::size_t kShipFilterThreshold = 450;
inline constexpr std::size_t kShipFilterHoldSeconds = 452;
inline constexpr std::size_t kShipFilterFirstCell = 454; // u8
inline constexpr std::size_t kShipFilterLastCell = 455;  // u8
inline constexpr std::size_t kSystem42Word = 456;
inline constexpr std::size_t kSystem43Word = 458;
inline constexpr std::size_t kCarriedWord = 462;
inline constexpr std::size_t kDeploymentModeWord = 464;
inline constexpr std::size_t kDownloadMarkWord = 466;
inline constexpr std::size_t kFixedCoefficients = 494; // s16[8]
inline constexpr std::size_t kFixedCoefficientCount = 8;
inline constexpr std::size_t kChecksum = 510;
} // namespace user_offset

// Mode flags word bits (user offset 58).
inline constexpr std::uint16_t kModeFixedSoundSpeedBit = 1u << 0;
inline constexpr std::uint16_t kModeDiagnosticsBit = 1u << 1;
inline constexpr std::uint16_t kModeDischargeBit = 1u << 3;
inline constexpr std::uint16_t kModeVelocityScaleBit = 1u << 4;
inline constexpr std::uint16_t kModeOnlineBit = 1u << 5;
inline constexpr std::uint16_t kModeLevelBit = 1u << 7;
inline constexpr std::uint16_t kModeAnalogPowerBit = 1u << 8;
inline constexpr std::uint16_t kModeRiverBankLeftBit = 1u << 12;
inline constexpr std::uint16_t kModeShipFilterBit = 1u << 13;

// VyrProd production configuration (id 0x07), byte offsets.
namespace vyrprod_offset {
inline constexpr std::size_t kSerialNumber = 4; // char[6]
inline constexpr std::size_t kSerialNumberBytes = 6;
inline constexpr std::size_t kChargeNumber = 10;
inline constexpr std::size_t kConsecutiveNumber = 12;
inline constexpr std::size_t kLayoutVersion = 14;     // u8
inline constexpr std::size_t kBomVersion = 15;        // u8
inline constexpr std::size_t kTransducerSerials = 16; // u16[4]
inline constexpr std::size_t kTransducerCount = 4;
inline constexpr std::size_t kChecksum = 24;
} // namespace vyrprod_offset

// Discharge configuration (id 0x08), byte offsets.
namespace discharge_offset {
inline constexpr std::size_t kKaLevelsMm = 4;       // u16[20]
inline constexpr std::size_t kKaValuesTenthM2 = 44; // u16[20]
inline constexpr std::size_t kKaEntryCount = 84;
inline constexpr std::size_t kFirstCell = 88;
inline constexpr std::size_t kLastCell = 90;
inline constexpr std::size_t kAveragingMinutes = 92;
inline constexpr std::size_t kStartHour = 94; // s16, -1 immediately
inline constexpr std::size_t kChecksum = 96;
} // namespace discharge_offset

inline constexpr std::size_t kKaTableCapacity = 20;

} // namespace rd

class CPdConf {
public:
    CPdConf();
    // Copying takes the five images and the tag; the copy's verify-checksums
    // flag is its own (set on construction).
    CPdConf(const CPdConf& other);
    CPdConf& operator=(const CPdConf& other);
    virtual ~CPdConf();

    // --- Container state -------------------------------------------------
    int GetConfigTag() const { return m_configTag; }
    void SetConfigTag(int tag) { m_configTag = tag; }
    // When false the loaders accept blocks whose checksum does not match.
    bool GetVerifyChecksums() const { return m_verifyChecksums; }
    void SetVerifyChecksums(bool verify) { m_verifyChecksums = verify; }

    // --- Loading ----------------------------------------------------------
    // Each loader checks sync, id and size word (and the checksum while the
    // verify flag is set) of the first block-size bytes of `image`; on
    // success it copies them in, otherwise the held block stays untouched.
    bool LoadHardwareConfig(std::span<const std::uint8_t> image); // id 0x05 or 0xFD
    bool LoadHeadConfig(std::span<const std::uint8_t> image);
    bool LoadUserConfig(std::span<const std::uint8_t> image);
    bool LoadVyrProdConfig(std::span<const std::uint8_t> image);
    bool LoadDischargeConfig(std::span<const std::uint8_t> image);
    // Hardware, head, user and, when not empty, discharge, in that order;
    // stops at the first refusal (blocks before it stay loaded).
    bool LoadConfig(std::span<const std::uint8_t> hardware, std::span<const std::uint8_t> head,
                    std::span<const std::uint8_t> user,
                    std::span<const std::uint8_t> discharge = {});

    // --- Finalising: checksum into the last word, then the image --------
    std::span<const std::uint8_t> FinaliseHardwareConfig();
    std::span<const std::uint8_t> FinaliseHeadConfig();
    std::span<const std::uint8_t> FinaliseUserConfig();
    std::span<const std::uint8_t> FinaliseVyrProdConfig();
    std::span<const std::uint8_t> FinaliseDischargeConfig();
    // Copy forms; false (nothing copied) when `out` is shorter than the block.
    bool FinaliseUserConfig(std::span<std::uint8_t> out);
    bool FinaliseDischargeConfig(std::span<std::uint8_t> out);

    // --- Images as held (read only) --------------------------------------
    std::span<const std::uint8_t> HardwareImage() const { return m_hardware; }
    std::span<const std::uint8_t> HeadImage() const { return m_head; }
    std::span<const std::uint8_t> UserImage() const { return m_user; }
    std::span<const std::uint8_t> VyrProdImage() const { return m_vyrProd; }
    std::span<const std::uint8_t> DischargeImage() const { return m_discharge; }

    // --- Presence (sync 0xA5 and the block's id) -------------------------
    bool HasHardwareConfig() const;
    bool HasHeadConfig() const;
    bool HasUserConfig() const;
    bool HasVyrProdConfig() const;
    bool HasDischargeConfig() const;

    // --- Defaults ---------------------------------------------------------
    // Sets the tag, rebuilds the user block with its defaults (start time =
    // the PC's local time now) and the discharge block; hardware, head and
    // VyrProd stay. No checksums are computed here.
    void LoadDefaults(int configTag);
    void LoadDefaults(int configTag, const rd::CalendarTime& startTime);

    // --- Hardware block ---------------------------------------------------
    std::string GetSerialNumber() const; // 14 characters at most
    void SetSerialNumber(const std::string& serial);
    std::uint16_t GetInternalCodeVersion() const;
    void SetInternalCodeVersion(std::uint16_t version);
    std::uint16_t GetRevisionNumber() const;
    void SetRevisionNumber(std::uint16_t revision);
    std::uint16_t GetRecorderSizeUnits() const; // units of 65536 bytes
    void SetRecorderSizeUnits(std::uint16_t units);
    std::uint64_t GetRecorderSizeBytes() const; // units * 65536; 0: no recorder
    double GetRecorderSizeMB() const;           // bytes / 1048576
    std::string GetFirmwareVersion() const;     // 4 characters at most
    void SetFirmwareVersion(const std::string& version);
    // The firmware text with its second character read as the decimal point.
    double GetFirmwareVersionNumber() const;

    // --- Head block -------------------------------------------------------
    std::uint16_t GetSensorFlags() const;
    void SetSensorFlags(std::uint16_t flags);
    bool HasPressureSensor() const;
    bool HasCompass() const;
    bool HasTiltSensor() const;
    bool GetSystem1Flag() const;
    // A stored 200 kHz is a 190 kHz head: the non-const form also writes 190
    // back into the image, the const form only reports it.
    int GetHeadFrequencyKHz();
    int GetHeadFrequencyKHz() const;
    void SetHeadFrequencyKHz(std::uint16_t frequencyKHz);
    std::string GetHeadId() const; // the head type string, 12 characters at most
    void SetHeadId(const std::string& headId);
    // Signed system data words at even byte offsets 22..196; other offsets
    // read 0 and are refused by the setter.
    std::int16_t GetHeadSystemWord(std::size_t byteOffset) const;
    std::uint16_t GetHeadSystemWordUnsigned(std::size_t byteOffset) const;
    bool SetHeadSystemWord(std::size_t byteOffset, std::int16_t value);
    std::array<std::int16_t, 9> GetTransformationMatrixWords() const; // row by row
    std::uint16_t GetHeadBeamCount() const;
    void SetHeadBeamCount(std::uint16_t beams);

    // Head classification by the head type string and hardware serial.
    bool HeadCanMeasureLevel() const; // character 2 is 'S' or 'Q'
    bool IsAdcHead() const;           // characters 0..2 are "ADC"
    bool IsSHead() const;             // head string begins "S"
    bool IsArpHead() const;           // head string begins "ARP"
    bool HasVnxSerialNumber() const;  // hardware serial begins "VNX"
    bool IsSupportedFamily() const;   // VNX with S or ARP head, or ADC head
    bool IsSingleCellHead() const;    // character 2 'V' and character 1 not '3'

    // --- User block: timing -----------------------------------------------
    std::uint16_t GetTransmitPulseCount() const;
    void SetTransmitPulseCount(std::uint16_t count);
    std::uint16_t GetBlankingCount() const;
    void SetBlankingCount(std::uint16_t count);
    std::uint16_t GetReceiveLengthCount() const;
    void SetReceiveLengthCount(std::uint16_t count);
    std::uint16_t GetPingIntervalCount() const;
    void SetPingIntervalCount(std::uint16_t count);
    std::uint16_t GetBurstCount() const;
    void SetBurstCount(std::uint16_t count);
    std::uint16_t GetPingsPerMeasurement() const;
    void SetPingsPerMeasurement(std::uint16_t pings);
    std::uint16_t GetAveragingIntervalSeconds() const;
    void SetAveragingIntervalSeconds(std::uint16_t seconds);
    std::uint16_t GetBeamCount() const; // as stored; the head's count caps it
    void SetBeamCount(std::uint16_t beams);

    // Timing flags word (offset 20): bit 1 continuous profile, bit 3 (flag B,
    // inverted), bits 5-6 power level.
    std::uint16_t GetTimingFlags() const;
    void SetTimingFlags(std::uint16_t flags);
    bool GetContinuousProfile() const;
    void SetContinuousProfile(int continuous); // clears bits 0-1, bit 1 only for 1
    bool GetTimingFlagB() const;               // true while bit 3 is clear
    void SetTimingFlagB(int flagB);            // clears bits 2-3, bit 3 only for 0
    int GetPowerLevel() const;                 // 0 HIGH, 1 HIGH-, 2 LOW+, 3 LOW
    void SetPowerLevel(int level);             // 1..3 stored, anything else 0

    std::uint16_t GetUpdateIntervalWord() const;
    void SetUpdateIntervalWord(std::uint16_t word);
    std::uint16_t GetCoordinateSystem() const; // 0 ENU, 1 XYZ, 2 BEAM
    void SetCoordinateSystem(std::uint16_t system);
    std::uint16_t GetCellCount() const;
    void SetCellCount(std::uint16_t cells);
    std::uint16_t GetCellSizeCount() const;
    void SetCellSizeCount(std::uint16_t count);
    std::uint16_t GetMeasurementIntervalSeconds() const;
    void SetMeasurementIntervalSeconds(std::uint16_t seconds);

    // --- User block: deployment --------------------------------------------
    std::string GetDeploymentName() const; // 6 characters at most
    void SetDeploymentName(const std::string& name);
    std::uint16_t GetFileWrapping() const;
    void SetFileWrapping(std::uint16_t wrapping);
    rd::BcdClock GetDeploymentStartBcd() const;
    void SetDeploymentStartBcd(const rd::BcdClock& clock);
    rd::CalendarTime GetDeploymentStartTime() const;
    void SetDeploymentStartTime(const rd::CalendarTime& time);
    std::uint32_t GetDiagnosticsIntervalSeconds() const;
    void SetDiagnosticsIntervalSeconds(std::uint32_t seconds);

    // --- User block: mode flags (offset 58) ------------------------------
    // Each one-bit setter clears its bit and sets it only when passed
    // exactly 1; the river bank is the exception (see below).
    std::uint16_t GetModeFlags() const;
    void SetModeFlags(std::uint16_t flags);
    bool GetFixedSoundSpeed() const; // clear: "MEASURED", salinity used
    void SetFixedSoundSpeed(int fixed);
    bool GetDiagnosticsEnabled() const;
    void SetDiagnosticsEnabled(int enabled);
    bool GetDischargeEnabled() const;
    void SetDischargeEnabled(int enabled);
    bool GetVelocityScaleTenthMm() const; // record 0x2A velocities in 0.1 mm/s
    void SetVelocityScaleTenthMm(int tenthMm);
    bool GetOnlineModeFlag() const; // bit 5
    void SetOnlineModeFlag(int set);
    bool GetLevelEnabled() const;
    void SetLevelEnabled(int enabled);
    bool GetAnalogPowerOutEnabled() const;
    void SetAnalogPowerOutEnabled(int enabled);
    // Bit 12 set means the left bank: the setter sets it when passed 0.
    bool GetRiverBankRight() const;
    void SetRiverBankRight(int right);
    bool GetShipFilterEnabled() const;
    void SetShipFilterEnabled(int enabled);

    // --- User block: sound speed, salinity, diagnostics, analog ----------
    std::uint16_t GetSoundSpeedWord() const; // m/s * 16384/1500
    void SetSoundSpeedWord(std::uint16_t word);
    int GetSoundSpeedMps() const; // rounded to whole m/s
    void SetSoundSpeedMps(double metresPerSecond);
    std::uint16_t GetDiagnosticsAveragingSeconds() const;
    void SetDiagnosticsAveragingSeconds(std::uint16_t seconds);
    std::uint16_t GetDiagnosticsBeams() const;
    void SetDiagnosticsBeams(std::uint16_t beams);
    std::uint16_t GetDiagnosticsPings() const;
    void SetDiagnosticsPings(std::uint16_t pings);

    // Analog inputs, each 0 NONE, 1 STANDARD (2 and 3 also encodable).
    std::uint16_t GetAnalogInputWord() const;
    void SetAnalogInputWord(std::uint16_t word);
    void SetAnalogInputs(int input1, int input2);
    int GetAnalogInput1() const;
    int GetAnalogInput2() const;

    std::uint16_t GetProgramVersionWord() const; // version * 10000
    void SetProgramVersionWord(std::uint16_t word);

    std::uint16_t GetSalinityTenthsPpt() const;
    double GetSalinityPpt() const;
    // Stores the salinity in 0.1 ppt and rebuilds the sound-speed table.
    void SetSalinityPpt(double salinityPpt);
    std::uint16_t GetSoundSpeedTableEntry(std::size_t index) const; // 0 past 89
    rd::SoundSpeedTable GetSoundSpeedTable() const;
    void RebuildSoundSpeedTable(); // from the stored salinity

    std::string GetComment() const; // 180 characters at most
    void SetComment(const std::string& comment);

    // --- User block: level (stage) -----------------------------------------
    std::uint16_t GetLevelFlags() const;
    void SetLevelFlags(std::uint16_t flags);
    int GetLevelPowerLevel() const; // bits 5-6 of the level flags, 0..3
    void SetLevelPowerLevel(int level);
    std::int16_t GetLevelOffsetMm() const;
    void SetLevelOffsetMm(std::int16_t millimetres);
    double GetLevelOffsetM() const;
    void SetLevelOffsetM(double metres); // rounded to mm, held to the s16 range
    std::uint16_t GetLevelAveragingSeconds() const;
    void SetLevelAveragingSeconds(std::uint16_t seconds);
    std::uint16_t GetQualityThreshold() const;
    void SetQualityThreshold(std::uint16_t threshold);
    std::uint16_t GetLevelPings() const;
    void SetLevelPings(std::uint16_t pings);
    std::uint16_t GetLevelBlankingCount() const;
    void SetLevelBlankingCount(std::uint16_t count);
    std::uint16_t GetLevelReceiveLengthCount() const;
    void SetLevelReceiveLengthCount(std::uint16_t count);

    // --- User block: ship/vessel filter and remaining words ---------------
    std::uint16_t GetShipFilterThreshold() const;
    void SetShipFilterThreshold(std::uint16_t threshold);
    std::uint16_t GetShipFilterHoldSeconds() const;
    void SetShipFilterHoldSeconds(std::uint16_t seconds);
    std::uint8_t GetShipFilterFirstCell() const;
    void SetShipFilterFirstCell(std::uint8_t cell);
    std::uint8_t GetShipFilterLastCell() const;
    void SetShipFilterLastCell(std::uint8_t cell);
    std::uint16_t GetSystem42Word() const; // offset 456
    void SetSystem42Word(std::uint16_t word);
    std::uint16_t GetSystem43Word() const; // offset 458
    void SetSystem43Word(std::uint16_t word);
    std::uint16_t GetCarriedWord() const;
    void SetCarriedWord(std::uint16_t word);
    std::uint16_t GetDeploymentModeWord() const;
    void SetDeploymentModeWord(std::uint16_t word);
    // Offset 466: bit 1 downloaded, bit 0 downloaded with CRC checks.
    std::uint16_t GetDownloadMarkWord() const;
    void SetDownloadMarkWord(std::uint16_t word);
    std::array<std::int16_t, rd::user_offset::kFixedCoefficientCount> GetFixedCoefficients() const;

    // --- VyrProd block ----------------------------------------------------
    std::string GetVyrSerialNumber() const; // 6 characters at most
    void SetVyrSerialNumber(const std::string& serial);
    std::uint16_t GetVyrChargeNumber() const;
    void SetVyrChargeNumber(std::uint16_t number);
    std::uint16_t GetVyrConsecutiveNumber() const;
    void SetVyrConsecutiveNumber(std::uint16_t number);
    std::uint8_t GetVyrLayoutVersion() const;
    void SetVyrLayoutVersion(std::uint8_t version);
    std::uint8_t GetVyrBomVersion() const;
    void SetVyrBomVersion(std::uint8_t version);
    std::uint16_t GetVyrTransducerSerial(std::size_t transducer) const; // 0..3, else 0
    bool SetVyrTransducerSerial(std::size_t transducer, std::uint16_t serial);

    // --- Discharge block --------------------------------------------------
    // Stores min(count, 20) pairs (also bounded by the spans), levels as mm
    // and k*A as 0.1 m2, truncated toward zero and held to 0..65535; the
    // slots after them are zeroed.
    void SetKaTable(std::span<const float> levelsM, std::span<const float> kaM2, int count);
    // Fills the caller's slots with the stored pairs (levels to 0.001 m, k*A
    // to 0.1 m2) and zeroes the slots from the stored count on. Returns the
    // stored count, held to 0..20.
    int GetKaTable(std::span<float> levelsM, std::span<float> kaM2) const;
    std::uint16_t GetKaEntryCount() const;                    // as stored
    std::uint16_t GetKaLevelMm(std::size_t index) const;      // 0 past 19
    std::uint16_t GetKaValueTenthM2(std::size_t index) const; // 0 past 19
    std::uint16_t GetDischargeFirstCell() const;
    void SetDischargeFirstCell(std::uint16_t cell);
    std::uint16_t GetDischargeLastCell() const;
    void SetDischargeLastCell(std::uint16_t cell);
    std::uint16_t GetDischargeAveragingMinutes() const;
    void SetDischargeAveragingMinutes(std::uint16_t minutes);
    std::int16_t GetDischargeStartHour() const; // -1 "Immediately"
    void SetDischargeStartHour(std::int16_t hour);

private:
    int m_configTag = -1;
    bool m_verifyChecksums = true;
    std::array<std::uint8_t, rd::kHardwareConfigBytes> m_hardware{};
    std::array<std::uint8_t, rd::kHeadConfigBytes> m_head{};
    std::array<std::uint8_t, rd::kUserConfigBytes> m_user{};
    std::array<std::uint8_t, rd::kVyrProdConfigBytes> m_vyrProd{};
    std::array<std::uint8_t, rd::kDischargeConfigBytes> m_discharge{};
};
