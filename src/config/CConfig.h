#pragma once

// CConfig: the deployment planning record. It holds the settings a user
// chooses (frequency, intervals, cell size, blanking, level and discharge
// options, duration) together with everything derived from them (the
// instrument's timing counts, pings per measurement, measurement load, power,
// battery use, memory need, profile range). It converts in both directions
// with the user and discharge configuration blocks of CPdConf and validates a
// plan with the system's own messages.
//
// Fields are public: the planning pages, the deployment file and the header
// writer read and set them directly, and Recompute() brings the derived
// figures back in line. Widths follow the deployment file (see
// DeploymentFile.h), so a value always fits where it is stored.

#include <array>
#include <cstdint>
#include <string>

class CPdConf;

namespace rd {

// Horizontal = along-beam * cos 25 deg (the beams look 25 deg off the normal).
inline constexpr double kBeamAngleRad = 0.4363323129985824;
inline constexpr double kCosBeamAngle = 0.90630778703664994; // cos(25 deg)

inline constexpr int kKaTableSize = 20;

// The program's version word (version * 10000) written into deployment files.
inline constexpr std::uint16_t kProgramVersionWord = 20200;

// Half away from zero, as every real stored in an integer field.
double RoundHalfAway(double value);
// Rounded half away from zero to a multiple of step (0.01 for metres).
double RoundToStep(double value, double step);

// Both directions rounded half away from zero to 0.01 m.
double AlongBeamToHorizontalM(double alongM);
double HorizontalToAlongBeamM(double horizontalM);

// Energy for a deployment and the share of the 50 Wh battery it takes
// (truncated to a whole percent).
double DeploymentEnergyWh(double durationDays, double powerW);
double BatteryUtilizationPct(double energyWh);

// The three frequency classes of all planning rules.
enum class FrequencyClass { Khz600, Mhz1, Mhz2And6 };
FrequencyClass ClassOfFrequency(double frequencyHz);

// Unit lengths of the timing counts, in metres per count.
double PulseUnitM(double frequencyHz);   // 750 / (f / 16)
double ReceiveUnitM(double frequencyHz); // 750 / (4 f / 255)
inline constexpr double kClockUnitM = 750.0 / 32768.0;

} // namespace rd

class CConfig {
public:
    // Which validation message is kept (0 when the plan is valid).
    enum MessageId {
        kMsgNone = 0,
        kMsgBlankingRange,
        kMsgCellSizeRange,
        kMsgIntervalTooShort,
        kMsgDischargeNeedsLevel,
        kMsgKaNotAscending,
        kMsgKaLevelRange,
        kMsgKaValueRange,
    };

    // A new 2 MHz plan for a two-beam head.
    CConfig();

    // ---- Operations ------------------------------------------------------
    // The defaults of a new plan for the frequency (Hz) and the head's beam
    // count, with both steering flags clear; start time now, no name, no
    // comment; then Recompute().
    void NewPlan(double frequencyHz, int headBeams, int tag);

    // Fills the plan from the user and discharge blocks of conf, sets both
    // steering flags, recomputes, then sets useHardwareSettings to the
    // caller's value. Fields whose stored value is out of range keep the
    // plan's value (ship filter threshold, discharge averaging, cells, k*A
    // count).
    void FromConfiguration(const CPdConf& conf, bool useHardwareSettingsAfter);

    // Builds the defaults in conf (with the plan's tag) and writes every
    // stored field of the plan, name, comment and start time.
    void ToConfiguration(CPdConf& conf) const;

    // Advanced reset (unless useAdvancedSettings), timing or lengths,
    // measurement load, validation, then power, battery, memory, profile end
    // and standard deviation whatever the validation result. Returns 0 for
    // a valid plan, -1 otherwise (message in validationMessage).
    int Recompute();

    // The steps of Recompute, for the pages that need one alone.
    void ResetAdvancedSettings();
    void ComputeTimingFromLengths();
    void ComputeLengthsFromCounts();
    void ComputeLoadFromPings();
    void ComputeLevelLengths();
    int Validate();
    void ComputeResults();

    // The user configuration's cell-size count for the plan's cell length,
    // and the along-beam cell size (m) such a count stands for.
    std::uint16_t CellSizeCount() const;
    double CellSizeAlongFromCountM(std::uint16_t cellSizeCount) const;

    // ---- Derived figures for the pages -----------------------------------
    double HorizontalCellSizeM() const;   // rounded to 0.01 m
    double HorizontalBlankingM() const;   // rounded to 0.01 m
    int PowerConsumptionWhPerDay() const; // power * 24, rounded
    rd::FrequencyClass FrequencyClassOfPlan() const { return rd::ClassOfFrequency(frequencyHz); }
    bool IsValid() const { return validationResult == 0; }

    // ---- Settings ----------------------------------------------------------
    std::int32_t configurationTag = -1;
    double frequencyHz = 2000000.0;
    std::uint16_t measurementIntervalSeconds = 300;
    std::uint16_t averagingIntervalSeconds = 120;
    double cellSizeAlongM = 0.0;
    std::int16_t numberOfCells = 9;
    double blankingAlongCm = 0.0;
    std::int32_t levelEnabled = 1;
    double levelAuxiliary = 0.0; // carried; 0 in a new plan
    double levelOffsetM = 0.0;
    std::int32_t externalPower = 0;
    double estimatedMaxDepthM = 10.0;
    std::int32_t analogInput1 = 0; // 0 NONE, 1 STANDARD
    std::int32_t analogInput2 = 0;
    std::int32_t analogPowerOut = 0;
    std::int32_t shipFilterEnabled = 0;
    std::int32_t shipFilterThreshold = 50;
    std::int32_t shipFilterHoldSeconds = 300;
    std::int32_t shipFilterFirstCell = 1;
    std::int32_t shipFilterLastCell = 9;
    std::int32_t riverBankRight = 1;
    std::int32_t dischargeEnabled = 0;
    std::int32_t dischargeAveragingHours = 1;
    std::int32_t dischargeStartHour = 0; // -1 immediately
    std::int32_t dischargeFirstCell = 1;
    std::int32_t dischargeLastCell = 9;
    std::int32_t kaCount = 0;
    std::array<float, rd::kKaTableSize> kaLevelsM{};
    std::array<float, rd::kKaTableSize> kaValuesM2{};

    // Advanced settings (reset at every recompute unless useAdvancedSettings).
    std::int16_t measurementLoadPct = 0;
    std::int32_t pingsFromAveragingInterval = 1;
    std::int32_t coordinateSystem = 1; // 0 ENU, 1 XYZ, 2 BEAM
    std::int16_t updateIntervalWord = 2;
    std::int32_t powerLevel = 0; // 0 HIGH, 1 HIGH-, 2 LOW+, 3 LOW
    std::int32_t fixedSoundSpeed = 0;
    double soundSpeedMps = 1525.0;
    double salinityPpt = 0.0;
    std::int16_t diagnosticsEnabled = 0;
    std::int16_t diagnosticsIntervalMinutes = 1440;
    std::int16_t diagnosticsAveragingSeconds = 10;
    std::int16_t fileWrapping = 0;
    std::uint16_t levelAveragingSeconds = 60;
    std::int16_t qualityThreshold = 150;
    std::int32_t levelPowerLevel = 3;

    std::string deploymentName;     // at most 6 characters are stored
    std::string comment;            // at most 180 characters are stored
    double startTimeDayCount = 0.0; // days since 30 Dec 1899, local time
    double durationDays = 30.0;

    // Steering flags.
    std::int32_t useAdvancedSettings = 0;
    std::int32_t useHardwareSettings = 0;

    // ---- Timing (counts and lengths) ---------------------------------------
    std::uint16_t pulseCount = 0;
    std::uint16_t carriedWord = 0; // user configuration offset 462, carried unchanged
    std::uint16_t blankingCount = 0;
    std::uint16_t receiveLengthCount = 0;
    std::uint16_t pingIntervalCount = 0;
    std::uint16_t burstCount = 512;
    double pulseLengthCm = 0.0;
    double cellLengthCm = 0.0;
    double pingIntervalLengthCm = 0.0;
    double burstLengthCm = 0.0;
    std::int16_t pingsPerMeasurement = 1;
    std::int16_t numberOfBeams = 2;
    std::int32_t continuousProfile = 0;
    std::int32_t timingFlagB = 1;
    std::int16_t diagnosticsBeams = 4;
    std::int16_t diagnosticsPings = 1;
    std::uint16_t levelPulseCount = 12;
    std::uint16_t levelBlankingCount = 5;
    std::uint16_t levelReceiveLengthCount = 416;
    std::uint16_t levelBurstCount = 512;
    double levelPulseLengthCm = 0.0;
    double levelBlankingLengthCm = 0.0;
    double levelReceiveLengthCm = 0.0;
    double levelBurstLengthCm = 0.0;
    std::int16_t levelPings = 40;
    std::int16_t headBeamCount = 2;
    std::array<std::int16_t, 8> fixedCoefficients{-246, -51, 139, 229, 238, 11, -124, -195};

    // ---- Results -------------------------------------------------------------
    double powerW = 0.0;
    double energyWh = 0.0;
    double batteryUtilizationPct = 0.0;
    double memoryRequiredMb = 0.0;
    double profileEndM = 0.0;
    double stdDevCmPerS = 0.0;

    // ---- Validation ------------------------------------------------------------
    int validationResult = 0; // 0 valid, -1 invalid
    MessageId validationMessageId = kMsgNone;
    std::string validationMessage; // "" when valid

    // The deployment file image this plan was last loaded from (zeros for a
    // new plan). Saving writes the stretches that the plan does not interpret
    // back from here, byte for byte.
    std::array<std::uint8_t, 3466> fileImage{};

private:
    struct MemberDefaults {};
    explicit CConfig(MemberDefaults) {}

    double PingIntervalLengthCm(double pulseCm, double blankingCm, int cells, double cellM,
                                int beams) const;
    int PingsFromAveragingRule(double pingIntervalCm, int beams) const;
    int PingsFromLoadRule(double loadPct, double pingIntervalCm, int beams) const;
    double PowerMilliwatts() const;
    bool Fail(MessageId id, const std::string& text);
};
