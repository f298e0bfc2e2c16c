/*
 * Computes an instrument deployment plan, either from user lengths or from instrument counts, and
 * converts it to and from the CPdConf configuration block. Recompute is the central pass. It may
 * restore the advanced defaults, derives counts from lengths (or lengths from counts when
 * useHardwareSettings is set), derives the measurement load from the ping count, validates and
 * clamps, then fills the power, energy, memory and profile figures. NewPlan starts a plan from a
 * frequency and a beam count; FromConfiguration loads one with hardware settings and then sets the
 * direction later passes take; ToConfiguration writes one over the block's defaults. Failures are
 * reported through validationResult, validationMessageId and validationMessage.
 */
#include "config/CConfig.h"

#include "config/CPdConf.h"
#include "platform/CalendarTime.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rd {

double RoundHalfAway(double value) {
    return std::round(value); // std::round rounds halves away from zero
}

double RoundToStep(double value, double step) {
    // Rounds to the nearest multiple of step: 1.234 with step 0.01 gives 1.23.
    return RoundHalfAway(value / step) * step;
}

double AlongBeamToHorizontalM(double alongM) {
    return RoundToStep(alongM * kCosBeamAngle, 0.01);
}

double HorizontalToAlongBeamM(double horizontalM) {
    return RoundToStep(horizontalM / kCosBeamAngle, 0.01);
}

double DeploymentEnergyWh(double durationDays, double powerW) {
    // Example: 30 days at 0.5 W gives 360 Wh.
    return durationDays * 24.0 * powerW;
}

double BatteryUtilizationPct(double energyWh) {
    // Truncated, not rounded: 37.9 Wh gives 75.8, shown as 75.
    return std::trunc(energyWh * 100.0 / 50.0);
}

// The boundaries sit just above the nominal frequencies: 600 kHz falls in Khz600, 1 MHz in Mhz1, 2
// MHz in Mhz2And6.
FrequencyClass ClassOfFrequency(double frequencyHz) {
    if (frequencyHz < 610000.0)
        return FrequencyClass::Khz600;
    if (frequencyHz < 1010000.0)
        return FrequencyClass::Mhz1;
    return FrequencyClass::Mhz2And6;
}

double PulseUnitM(double frequencyHz) {
    // At 2 MHz this is 750 / 125000 = 0.006 m per pulse count.
    return 750.0 / (frequencyHz / 16.0);
}

double ReceiveUnitM(double frequencyHz) {
    // At 2 MHz this is 750 / 31372.5, about 0.0239 m per receive count.
    return 750.0 / (4.0 * frequencyHz / 255.0);
}

} // namespace rd

namespace {

using rd::FrequencyClass;

// Timing counts are 16-bit words in the instrument: a plan that asks for more
// than a word can hold gets the largest count instead of a wrapped one.
std::uint16_t SaturatedCount(double value) {
    // The negated test also sends NaN to 0; other values are truncated after the caller's own ceil
    // or floor.
    if (!(value > 0.0))
        return 0;
    if (value >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(value);
}

std::int16_t SaturatedS16(double value) {
    if (std::isnan(value))
        return 0;
    // Clamped before the cast so the conversion always has a value in range; the cast then
    // truncates toward zero.
    value = std::clamp(value, -32768.0, 32767.0);
    return static_cast<std::int16_t>(value);
}

// Transmit power by power level 0..3 (mW); out-of-range levels use the ends.
double TransmitPowerMw(int powerLevel) {
    static constexpr double kPower[4] = {20000.0, 10000.0, 2500.0, 1000.0};
    // Example: level -1 reads as 20000 mW and level 7 as 1000 mW.
    return kPower[std::clamp(powerLevel, 0, 3)];
}

std::string Format(const char* format, double a, double b) {
    char text[160];
    // snprintf cuts text longer than 159 characters; the callers pass two doubles for two %
    // conversions.
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

constexpr const char* kInvalidConfiguration = "Invalid configuration!\r\r";

} // namespace

CConfig::CConfig() {
    // The default plan is 2 MHz, two head beams and configuration tag -1.
    NewPlan(2000000.0, 2, -1);
}

void CConfig::NewPlan(double newFrequencyHz, int headBeams, int tag) {
    *this = CConfig(MemberDefaults{});
    configurationTag = tag;
    frequencyHz = newFrequencyHz;
    headBeamCount = static_cast<std::int16_t>(std::clamp(headBeams, 0, 32767));
    numberOfBeams = headBeamCount;

    const FrequencyClass fc = rd::ClassOfFrequency(frequencyHz);
    // Cell and blanking defaults are given horizontally and stored along the beam; at 2 MHz they
    // are a 1 m cell and 0.2 m blanking.
    cellSizeAlongM = rd::HorizontalToAlongBeamM(fc == FrequencyClass::Khz600 ? 2.0 : 1.0);
    const double blankingHorizontalM = fc == FrequencyClass::Khz600 ? 1.0
                                       : fc == FrequencyClass::Mhz1 ? 0.6
                                                                    : 0.2;
    // Blanking is kept in centimetres along the beam, hence the factor 100.
    blankingAlongCm = 100.0 * rd::HorizontalToAlongBeamM(blankingHorizontalM);

    useAdvancedSettings = 0;
    useHardwareSettings = 0;
    ComputeTimingFromLengths();
    // Each new plan resets the start time to now.
    startTimeDayCount = rd::ToDayCount(rd::LocalNow());
    deploymentName.clear();
    comment.clear();
    Recompute();
}

// Returns Validate's result, 0 or -1. ComputeResults runs after a failure too, so the figures
// always match the current fields.
int CConfig::Recompute() {
    if (!useAdvancedSettings)
        ResetAdvancedSettings();
    if (useHardwareSettings)
        ComputeLengthsFromCounts();
    else
        ComputeTimingFromLengths();
    // The load follows whatever ping count the previous step left, in either direction.
    ComputeLoadFromPings();
    const int result = Validate();
    ComputeResults();
    return result;
}

void CConfig::ResetAdvancedSettings() {
    pingsFromAveragingInterval = 1;
    coordinateSystem = 1;
    updateIntervalWord = 2;
    powerLevel = 0;
    fixedSoundSpeed = 0;
    soundSpeedMps = 1525.0;
    salinityPpt = 0.0;
    diagnosticsEnabled = 0;
    diagnosticsIntervalMinutes = 1440;
    diagnosticsAveragingSeconds = 10;
    fileWrapping = 0;
    levelPowerLevel = 3;
    analogInput1 = 0;
    analogInput2 = 0;
    analogPowerOut = 0;
}

double CConfig::PingIntervalLengthCm(double pulseCm, double blankingCm, int cells, double cellM,
                                     int beams) const {
    // Example at 2 MHz with 10 cells of 0.5 m, a 25 cm pulse and 20 cm blanking: g = 500 + 25 + 20
    // + 350 + 35.9 + 20 = 950.9 cm.
    double g = cells * cellM * 100.0 + pulseCm + blankingCm + 350.0 +
               1500.0 * rd::ReceiveUnitM(frequencyHz);
    double floorCm = 0.0;
    if (frequencyHz < 410000.0) {
        g += 160.0;
        floorCm = 8000.0;
    } else if (frequencyHz < 610000.0) {
        g += 80.0;
        floorCm = 6000.0;
    } else if (frequencyHz < 1010000.0) {
        g += 40.0;
        floorCm = 3100.0;
    } else {
        g += 20.0;
        floorCm = 1000.0;
    }
    // The result is the largest of the pulse term, g and the frequency floor. With 2 beams the
    // example's pulse term is (25 + 5) * 15 / 2 = 225 cm, so the 1000 cm floor wins.
    const double byPulse = (pulseCm + 5.0) * 15.0 / std::max(1, beams);
    return std::max(byPulse, std::max(g, floorCm));
}

int CConfig::PingsFromAveragingRule(double pingIntervalCm, int beams) const {
    beams = std::max(1, beams);
    const FrequencyClass fc = rd::ClassOfFrequency(frequencyHz);
    const int k = fc == FrequencyClass::Khz600 ? 8 : fc == FrequencyClass::Mhz1 ? 16 : 48;
    // Integer division: 10 s gives 6, and any averaging interval above 50 s gives 1.
    const int a = 50 / std::max<int>(1, averagingIntervalSeconds) + 1;
    const int q = k / beams;
    const double m = std::floor(74000.0 / (beams * pingIntervalCm));
    // Example at 2 MHz, 2 beams, 10 s averaging and a 1000 cm interval: min(6, 24, floor(74000 /
    // 2000) = 37) = 6 pings, never fewer than 1.
    const double pings =
        std::max(1.0, std::min({static_cast<double>(a), static_cast<double>(q), m}));
    return static_cast<int>(rd::RoundHalfAway(pings));
}

int CConfig::PingsFromLoadRule(double loadPct, double pingIntervalCm, int beams) const {
    beams = std::max(1, beams);
    const FrequencyClass fc = rd::ClassOfFrequency(frequencyHz);
    const double factor = fc == FrequencyClass::Khz600 ? 4.0
                          : fc == FrequencyClass::Mhz1 ? 8.0
                                                       : 24.0;
    const double l = loadPct * factor;
    // Example at 2 MHz, 2 beams and 50 % load: l = 1200 and v = 12 * 2 / 2 = 12 pings, unless the
    // interval cap m is lower.
    const double v = l / 100.0 * 2.0 / beams;
    const double m = std::floor(74000.0 / (beams * pingIntervalCm));
    const double pings = std::max(1.0, std::min(v, m));
    // Capped so the result fits the signed 16-bit pings field it is stored in.
    return static_cast<int>(std::min(32767.0, rd::RoundHalfAway(pings)));
}

void CConfig::ComputeTimingFromLengths() {
    // Every timing pass resets the beam count to the head's.
    numberOfBeams = headBeamCount;
    const int beams = std::max<int>(1, numberOfBeams);
    const double pulseUnit = rd::PulseUnitM(frequencyHz);
    const double receiveUnit = rd::ReceiveUnitM(frequencyHz);

    double cellCm = cellSizeAlongM * 100.0;
    // The longest cell a 16-bit cell size count can express: about 611 cm at 2 MHz. Longer cells
    // are cut to it.
    const double largestCellCm = std::floor(receiveUnit * 65535.0 / 256.0 * 100.0);
    if (cellCm > largestCellCm)
        cellCm = largestCellCm;
    // The pulse is always half the cell.
    const double pulseCm = cellCm / 2.0;
    cellLengthCm = cellCm;
    pulseLengthCm = pulseCm;
    // Everything from here on works with the cell the instrument can hold.
    const double cellM = cellCm * 0.01;
    pingIntervalLengthCm =
        PingIntervalLengthCm(pulseCm, blankingAlongCm, numberOfCells, cellM, beams);
    burstLengthCm = 512.0;

    // Example at 2 MHz with a 50 cm cell: the 25 cm pulse gives ceil(0.25 / 0.006) = 42, and the
    // receive length gives floor(0.5 / 0.0239) = 20.
    pulseCount = SaturatedCount(std::ceil(pulseCm * 0.01 / pulseUnit));
    // The blanking count covers blanking plus pulse; ComputeLevelLengths and
    // ComputeLengthsFromCounts subtract the pulse again when converting back.
    blankingCount = SaturatedCount(std::ceil((blankingAlongCm + pulseCm) * 0.01 / rd::kClockUnitM));
    receiveLengthCount = SaturatedCount(std::floor(cellCm * 0.01 / receiveUnit));
    pingIntervalCount = SaturatedCount(std::ceil(pingIntervalLengthCm * 0.01 / rd::kClockUnitM));
    burstCount = 512;

    // ResetAdvancedSettings selects the averaging rule; with it cleared, the current
    // measurementLoadPct is turned back into pings.
    const int pings = pingsFromAveragingInterval
                          ? PingsFromAveragingRule(pingIntervalLengthCm, beams)
                          : PingsFromLoadRule(measurementLoadPct, pingIntervalLengthCm, beams);
    pingsPerMeasurement = static_cast<std::int16_t>(pings);

    // Equal measurement and averaging intervals mark a continuous profile.
    continuousProfile = measurementIntervalSeconds == averagingIntervalSeconds ? 1 : 0;
    timingFlagB = 1;
    diagnosticsBeams = 4;
    // Diagnostics pings are sized for 4 beams at full load, whatever the plan's beam count.
    const double diagnosticsPingIntervalCm =
        PingIntervalLengthCm(pulseCm, blankingAlongCm, numberOfCells, cellM, 4);
    diagnosticsPings =
        static_cast<std::int16_t>(PingsFromLoadRule(100.0, diagnosticsPingIntervalCm, 4));

    // The level timing counts are fixed values, reset on every pass from lengths.
    levelPulseCount = 12;
    levelBlankingCount = 5;
    levelReceiveLengthCount = 416;
    levelBurstCount = 512;
    levelPings = 40;
    fixedCoefficients = {-246, -51, 139, 229, 238, 11, -124, -195};
    ComputeLevelLengths();
}

void CConfig::ComputeLevelLengths() {
    const double pulseUnit = rd::PulseUnitM(frequencyHz);
    const double receiveUnit = rd::ReceiveUnitM(frequencyHz);
    // Lengths are floored to whole centimetres.
    levelPulseLengthCm = std::floor(pulseUnit * levelPulseCount * 100.0);
    levelBlankingLengthCm =
        std::floor(rd::kClockUnitM * levelBlankingCount * 100.0 - levelPulseLengthCm);
    levelReceiveLengthCm = std::floor(receiveUnit * levelReceiveLengthCount * 100.0);
    // The burst length in cm is the burst count itself: 512 gives 512.
    levelBurstLengthCm = std::floor(static_cast<double>(levelBurstCount));
}

std::uint16_t CConfig::CellSizeCount() const {
    // Example: a 50 cm cell at 2 MHz gives round(0.5 * 256 / 0.0239) = round(5354.25) = 5354.
    return SaturatedCount(
        rd::RoundHalfAway(cellLengthCm * 0.01 * 256.0 / rd::ReceiveUnitM(frequencyHz)));
}

double CConfig::CellSizeAlongFromCountM(std::uint16_t cellSizeCount) const {
    // Floored to whole centimetres: at 2 MHz, a count of 5355 gives 50.007, so 0.50 m.
    return std::floor(rd::ReceiveUnitM(frequencyHz) * cellSizeCount / 256.0 * 100.0) * 0.01;
}

void CConfig::ComputeLengthsFromCounts() {
    const double pulseUnit = rd::PulseUnitM(frequencyHz);
    const double receiveUnit = rd::ReceiveUnitM(frequencyHz);
    pulseLengthCm = std::floor(pulseUnit * pulseCount * 100.0);
    // Blanking is the clock span minus the pulse, because the blanking count includes the pulse.
    blankingAlongCm = std::floor(rd::kClockUnitM * blankingCount * 100.0 - pulseLengthCm);
    cellLengthCm = std::floor(receiveUnit * receiveLengthCount * 100.0);
    pingIntervalLengthCm = std::floor(rd::kClockUnitM * pingIntervalCount * 100.0);
    burstLengthCm = std::floor(static_cast<double>(burstCount));
    // The level lengths are derived here too, since the level counts may have come from a
    // configuration.
    ComputeLevelLengths();
}

void CConfig::ComputeLoadFromPings() {
    const FrequencyClass fc = rd::ClassOfFrequency(frequencyHz);
    const double s = fc == FrequencyClass::Khz600 ? 0.25
                     : fc == FrequencyClass::Mhz1 ? 0.125
                                                  : 1.0 / 24.0;
    measurementLoadPct =
        SaturatedS16(rd::RoundHalfAway(pingsPerMeasurement * numberOfBeams * 100.0 * 0.5 * s));
}

bool CConfig::Fail(MessageId id, const std::string& text) {
    // Fail returns false, while Validate returns validationResult, so callers of Validate see -1.
    validationResult = -1;
    validationMessageId = id;
    validationMessage = text;
    return false;
}

int CConfig::Validate() {
    // Each pass starts clean. Only the first failing check is reported, because each failure
    // returns at once.
    validationResult = 0;
    validationMessageId = kMsgNone;
    validationMessage.clear();

    // Silent clamps: they are part of the plan afterwards.
    if (measurementLoadPct > 100)
        measurementLoadPct = 100;
    // The load checked here is the one ComputeLoadFromPings just derived; clamping it leaves
    // pingsPerMeasurement unchanged.
    if (averagingIntervalSeconds > measurementIntervalSeconds)
        averagingIntervalSeconds = measurementIntervalSeconds;
    if (levelAveragingSeconds > 120)
        levelAveragingSeconds = 120;

    const FrequencyClass fc = rd::ClassOfFrequency(frequencyHz);
    // The blanking and cell size ranges are checked only for plans built from lengths; hardware
    // counts are taken as they are.
    if (!useHardwareSettings) {
        const double blankingM = HorizontalBlankingM();
        const double blankingMin = fc == FrequencyClass::Khz600 ? 0.5
                                   : fc == FrequencyClass::Mhz1 ? 0.3
                                                                : 0.1;
        const double blankingMax = fc == FrequencyClass::Khz600 ? 40.0
                                   : fc == FrequencyClass::Mhz1 ? 15.0
                                                                : 8.0;
        // The negated range test also rejects NaN.
        if (!(blankingM >= blankingMin && blankingM <= blankingMax)) {
            Fail(kMsgBlankingRange,
                 Format("Invalid blanking distance.\r\rValid range is %.2lf - %.1lf m.\r",
                        blankingMin, blankingMax));
            return validationResult;
        }
        const double cellM = HorizontalCellSizeM();
        const double cellMin = fc == FrequencyClass::Khz600 ? 2.0
                               : fc == FrequencyClass::Mhz1 ? 1.0
                                                            : 0.2;
        const double cellMax = fc == FrequencyClass::Khz600 ? 10.0
                               : fc == FrequencyClass::Mhz1 ? 4.0
                                                            : 2.0;
        if (!(cellM >= cellMin && cellM <= cellMax)) {
            Fail(kMsgCellSizeRange,
                 Format("Invalid cell size.\r\rValid range is %.2lf - %.2lf m.\r", cellMin,
                        cellMax));
            return validationResult;
        }
    }

    // Example: 60 s averaging, level on with 30 s and diagnostics on with 10 s need 60 + 35 + 12 =
    // 107 s, so a 100 s interval fails.
    long requiredSeconds = averagingIntervalSeconds;
    if (levelEnabled)
        requiredSeconds += levelAveragingSeconds + 5;
    if (diagnosticsEnabled)
        requiredSeconds += diagnosticsAveragingSeconds + 2;
    if (measurementIntervalSeconds < requiredSeconds) {
        Fail(kMsgIntervalTooShort, std::string(kInvalidConfiguration) +
                                       "Measurement interval too short or\raveraging time(s) "
                                       "too long.");
        return validationResult;
    }

    if (dischargeEnabled) {
        if (!levelEnabled) {
            Fail(kMsgDischargeNeedsLevel, std::string(kInvalidConfiguration) +
                                              "The discharge measurement requires the level "
                                              "measurement");
            return validationResult;
        }
        // The entry count is clamped to the table size before the arrays are indexed.
        const int count = std::clamp(kaCount, 0, rd::kKaTableSize);
        for (int i = 0; i < count; ++i) {
            const double level = kaLevelsM[i];
            const double ka = kaValuesM2[i];
            // Each level must exceed the previous one by more than 1 mm, so 1.0 followed by 1.0005
            // fails. For each entry, order is checked before range.
            if (i > 0 && static_cast<double>(kaLevelsM[i - 1]) + 0.001 >= level) {
                Fail(kMsgKaNotAscending,
                     std::string(kInvalidConfiguration) +
                         "The water levels in the k*A table\rare not sorted in ascending order");
                return validationResult;
            }
            if (!(level >= 0.0 && level <= 65.535)) {
                Fail(kMsgKaLevelRange, std::string(kInvalidConfiguration) +
                                           "One or more water levels in the k*A table\rare not "
                                           "between 0 and 65.535 m");
                return validationResult;
            }
            if (!(ka >= 0.0 && ka <= 6553.5)) {
                Fail(kMsgKaValueRange,
                     std::string(kInvalidConfiguration) +
                         "One or more k*A values\rare not between 0 and 6553.5 m\xc2\xb2");
                return validationResult;
            }
        }
    }
    return validationResult;
}

double CConfig::PowerMilliwatts() const {
    // The intervals and the burst are floored at 1, so none of the divisions below is by zero.
    const double interval = std::max<int>(1, measurementIntervalSeconds);
    const double averaging = std::max<int>(1, averagingIntervalSeconds);
    const double burst = std::max<int>(1, burstCount);
    const double pings = pingsPerMeasurement;
    const double cellM = cellLengthCm * 0.01;
    const double blankingM = blankingAlongCm * 0.01;
    const double profileM = numberOfCells * cellM;
    const double d8 = 8.0 * rd::ReceiveUnitM(frequencyHz);

    const double h = blankingM + cellM;
    const double hc = h * 32768.0 / 750.0;
    // hc is h scaled by 32768 / 750; above 106 the term is held at 105 / 32768.
    const double hTerm = hc <= 106.0 ? (hc + 122.0) / 32768.0 : 105.0 / 32768.0;
    const double e = (d8 + profileM) / 750.0 * 197.0 + (hTerm + profileM / 750.0) * 140.0 +
                     (d8 / 750.0 + (h + profileM) / 750.0 + 0.00372314453125) * 80.0 +
                     cellM / 750.0 * TransmitPowerMw(powerLevel);
    // The per-ping term e is scaled by the pings, by 512 / burst and by 3, fixed terms are added,
    // and the sum is weighted by averaging / interval.
    double pm = (pings * (512.0 / burst) * 3.0 * e + 50.0 + 8596.48 / burst) * averaging / interval;

    // Idle time in the interval adds 50 / interval when it is exactly 1 s. Longer idle time adds
    // 400 plus 1.3 per idle second beyond the first, spread over the interval. No idle time adds
    // nothing.
    if (interval - averaging == 1.0)
        pm += 50.0 / interval;
    else if (interval > averaging)
        pm += ((interval - averaging - 1.0) * 1.3 + 400.0) / interval;

    // Level pings are weighted by the level averaging seconds per interval, and diagnostics by
    // their averaging seconds per diagnostics interval in seconds.
    if (levelEnabled) {
        pm += (TransmitPowerMw(levelPowerLevel) * 0.11 / 750.0 * levelPings + 350.0) *
              levelAveragingSeconds / interval;
        if (diagnosticsEnabled)
            pm += (TransmitPowerMw(powerLevel) * 0.2 / 750.0 * diagnosticsBeams * diagnosticsPings +
                   350.0) *
                  diagnosticsAveragingSeconds /
                  (std::max<int>(1, diagnosticsIntervalMinutes) * 60.0);
    }
    return pm;
}

void CConfig::ComputeResults() {
    if (externalPower) {
        batteryUtilizationPct = 0.0; // power and energy keep their last figures
    } else {
        powerW = PowerMilliwatts() * 0.001;
        energyWh = rd::DeploymentEnergyWh(durationDays, powerW);
        batteryUtilizationPct = rd::BatteryUtilizationPct(energyWh);
    }

    const double interval = std::max<int>(1, measurementIntervalSeconds);
    const double measurements = durationDays * 86400.0 / interval;
    const int beams = std::max<int>(0, numberOfBeams);
    const int cells = std::max<int>(0, numberOfCells);
    // Record size in bytes, rounded up to even: 3 beams of 3 cells give 27 + 30 = 57, stored as
    // 58.
    int recordBytes = 3 * beams * cells + 30;
    recordBytes += recordBytes % 2;
    double bytes = measurements * recordBytes;
    if (levelEnabled)
        bytes += measurements * (cells + 34);
    // Example: 30 days at 600 s is 4320 measurements; at 90 bytes each that is 388800 bytes, 0.37
    // MiB, shown as 0.4.
    memoryRequiredMb = rd::RoundToStep(bytes / 1048576.0, 0.1);

    // Blanking is turned horizontal in centimetres, rounded, then converted to metres, and the
    // cells are added in horizontal metres.
    profileEndM = rd::RoundToStep(blankingAlongCm * rd::kCosBeamAngle, 0.01) * 0.01 +
                  numberOfCells * rd::AlongBeamToHorizontalM(cellSizeAlongM);
    stdDevCmPerS = 0.1 * rd::RoundHalfAway(cellSizeAlongM * 1000.0 / interval);
}

double CConfig::HorizontalCellSizeM() const {
    return rd::AlongBeamToHorizontalM(cellSizeAlongM);
}

double CConfig::HorizontalBlankingM() const {
    return rd::AlongBeamToHorizontalM(blankingAlongCm * 0.01);
}

int CConfig::PowerConsumptionWhPerDay() const {
    // Example: 0.52 W gives 12.48, shown as 12 Wh per day.
    return static_cast<int>(rd::RoundHalfAway(powerW * 24.0));
}

// ---- Conversion with the instrument's configuration blocks -----------------

namespace {

std::uint16_t HeldToU16(long value) {
    // Values are clamped to the target type's range instead of wrapping: 70000 becomes 65535 and
    // -5 becomes 0.
    return static_cast<std::uint16_t>(std::clamp(value, 0L, 65535L));
}

std::int16_t HeldToS16(long value) {
    return static_cast<std::int16_t>(std::clamp(value, -32768L, 32767L));
}

} // namespace

void CConfig::FromConfiguration(const CPdConf& conf, bool useHardwareSettingsAfter) {
    // The block holds kHz; the plan works in Hz.
    frequencyHz = conf.GetHeadFrequencyKHz() * 1000.0;

    pulseCount = conf.GetTransmitPulseCount();
    blankingCount = conf.GetBlankingCount();
    receiveLengthCount = conf.GetReceiveLengthCount();
    pingIntervalCount = conf.GetPingIntervalCount();
    burstCount = conf.GetBurstCount();
    pingsPerMeasurement = HeldToS16(conf.GetPingsPerMeasurement());
    // A head block without a beam count (none read yet) does not cap the user's.
    const int headBeams = conf.GetHeadBeamCount();
    const int userBeams = conf.GetBeamCount();
    // Example: head 4 and user 3 give 3 beams, head 2 and user 4 give 2, and head 0 leaves the
    // user's count.
    headBeamCount = HeldToS16(headBeams > 0 ? headBeams : userBeams);
    numberOfBeams = HeldToS16(headBeams > 0 ? std::min(headBeams, userBeams) : userBeams);
    continuousProfile = conf.GetContinuousProfile() ? 1 : 0;
    timingFlagB = conf.GetTimingFlagB() ? 1 : 0;
    diagnosticsBeams = HeldToS16(conf.GetDiagnosticsBeams());
    diagnosticsPings = HeldToS16(conf.GetDiagnosticsPings());
    levelPings = HeldToS16(conf.GetLevelPings());
    levelBlankingCount = conf.GetLevelBlankingCount();
    levelReceiveLengthCount = conf.GetLevelReceiveLengthCount();
    fileWrapping = HeldToS16(conf.GetFileWrapping());
    // Later passes from lengths then derive pings from the load, not from the averaging interval.
    pingsFromAveragingInterval = 0;
    updateIntervalWord = HeldToS16(conf.GetUpdateIntervalWord());
    coordinateSystem = conf.GetCoordinateSystem();
    powerLevel = conf.GetPowerLevel();
    fixedSoundSpeed = conf.GetFixedSoundSpeed() ? 1 : 0;
    soundSpeedMps = conf.GetSoundSpeedMps();
    salinityPpt = conf.GetSalinityPpt();
    diagnosticsEnabled = conf.GetDiagnosticsEnabled() ? 1 : 0;
    // The block holds seconds and the plan whole minutes: 90 s becomes 1.
    diagnosticsIntervalMinutes = HeldToS16(conf.GetDiagnosticsIntervalSeconds() / 60);
    diagnosticsAveragingSeconds = HeldToS16(conf.GetDiagnosticsAveragingSeconds());
    qualityThreshold = HeldToS16(conf.GetQualityThreshold());
    levelPowerLevel = conf.GetLevelPowerLevel();
    analogInput1 = conf.GetAnalogInput1();
    analogInput2 = conf.GetAnalogInput2();
    analogPowerOut = conf.GetAnalogPowerOutEnabled() ? 1 : 0;
    measurementIntervalSeconds = conf.GetMeasurementIntervalSeconds();
    averagingIntervalSeconds = conf.GetAveragingIntervalSeconds();
    numberOfCells = HeldToS16(conf.GetCellCount());
    cellSizeAlongM = CellSizeAlongFromCountM(conf.GetCellSizeCount());
    levelEnabled = conf.GetLevelEnabled() ? 1 : 0;
    levelAveragingSeconds = conf.GetLevelAveragingSeconds();
    levelOffsetM = conf.GetLevelOffsetM();
    shipFilterEnabled = conf.GetShipFilterEnabled() ? 1 : 0;
    const int threshold = conf.GetShipFilterThreshold();
    // A threshold outside 20..100 leaves the current value in place.
    if (threshold >= 20 && threshold <= 100)
        shipFilterThreshold = threshold;
    shipFilterHoldSeconds = conf.GetShipFilterHoldSeconds();
    shipFilterFirstCell = conf.GetShipFilterFirstCell();
    shipFilterLastCell = conf.GetShipFilterLastCell();
    riverBankRight = conf.GetRiverBankRight() ? 1 : 0;
    carriedWord = conf.GetCarriedWord();

    dischargeEnabled = conf.GetDischargeEnabled() ? 1 : 0;
    const int averagingMinutes = conf.GetDischargeAveragingMinutes();
    // Averaging is held in whole hours, so 90 minutes becomes 1 hour; values outside 60..1440 keep
    // the current hours.
    if (averagingMinutes >= 60 && averagingMinutes <= 1440)
        dischargeAveragingHours = averagingMinutes / 60;
    const int startHour = conf.GetDischargeStartHour();
    // The start hour must be -1 or below the averaging hours just settled; anything else becomes
    // 0.
    dischargeStartHour =
        (startHour == -1 || (startHour >= 0 && startHour < dischargeAveragingHours)) ? startHour
                                                                                     : 0;
    const int firstCell = conf.GetDischargeFirstCell();
    if (firstCell >= 1 && firstCell <= 9)
        dischargeFirstCell = firstCell;
    const int lastCell = conf.GetDischargeLastCell();
    // The last cell is raised to the first cell if it lies below it.
    if (lastCell >= 1 && lastCell <= 9)
        dischargeLastCell = std::max(lastCell, dischargeFirstCell);
    const int storedCount = conf.GetKaEntryCount();
    // The table is read only when its entry count fits the arrays; otherwise the count and the
    // table stay as they were.
    if (storedCount >= 0 && storedCount <= rd::kKaTableSize) {
        kaCount = storedCount;
        conf.GetKaTable(kaLevelsM, kaValuesM2);
    }

    // The header of a data file shows these too.
    deploymentName = conf.GetDeploymentName();
    comment = conf.GetComment();
    const rd::CalendarTime start = conf.GetDeploymentStartTime();
    // An invalid stored start time keeps the plan's current start.
    if (rd::IsValidCalendarTime(start))
        startTimeDayCount = rd::ToDayCount(start);

    // Advanced settings stay as loaded, and lengths are derived from the loaded counts. The
    // caller's choice then decides the direction of later passes.
    useAdvancedSettings = 1;
    useHardwareSettings = 1;
    Recompute();
    useHardwareSettings = useHardwareSettingsAfter ? 1 : 0;
}

void CConfig::ToConfiguration(CPdConf& conf) const {
    // Starts from LoadDefaults(configurationTag), so the plan's fields are written over a fresh
    // block.
    conf.LoadDefaults(configurationTag);

    conf.SetTransmitPulseCount(pulseCount);
    conf.SetBlankingCount(blankingCount);
    conf.SetReceiveLengthCount(receiveLengthCount);
    conf.SetPingIntervalCount(pingIntervalCount);
    conf.SetBurstCount(512); // the instrument always bursts 512
    conf.SetPingsPerMeasurement(HeldToU16(pingsPerMeasurement));
    conf.SetAveragingIntervalSeconds(averagingIntervalSeconds);
    conf.SetBeamCount(HeldToU16(numberOfBeams));
    conf.SetContinuousProfile(continuousProfile);
    conf.SetTimingFlagB(timingFlagB);
    conf.SetPowerLevel(powerLevel);
    conf.SetUpdateIntervalWord(static_cast<std::uint16_t>(updateIntervalWord));
    conf.SetCoordinateSystem(HeldToU16(coordinateSystem));
    conf.SetCellCount(HeldToU16(numberOfCells));
    conf.SetCellSizeCount(CellSizeCount());
    conf.SetMeasurementIntervalSeconds(measurementIntervalSeconds);

    // The name is cut to 6 characters and the comment to 180.
    conf.SetDeploymentName(deploymentName.substr(0, 6));
    conf.SetFileWrapping(HeldToU16(fileWrapping));
    conf.SetDeploymentStartTime(rd::FromDayCount(startTimeDayCount));
    conf.SetDiagnosticsIntervalSeconds(
        static_cast<std::uint32_t>(std::max<int>(0, diagnosticsIntervalMinutes)) * 60u);

    conf.SetFixedSoundSpeed(fixedSoundSpeed);
    conf.SetDiagnosticsEnabled(diagnosticsEnabled);
    conf.SetDischargeEnabled(dischargeEnabled);
    conf.SetLevelEnabled(levelEnabled);
    conf.SetAnalogPowerOutEnabled(analogPowerOut);
    conf.SetRiverBankRight(riverBankRight);
    conf.SetShipFilterEnabled(shipFilterEnabled);

    conf.SetSoundSpeedMps(soundSpeedMps);
    conf.SetSalinityPpt(salinityPpt);
    conf.SetDiagnosticsAveragingSeconds(HeldToU16(diagnosticsAveragingSeconds));
    conf.SetDiagnosticsBeams(HeldToU16(diagnosticsBeams));
    conf.SetDiagnosticsPings(HeldToU16(diagnosticsPings));
    conf.SetAnalogInputs(analogInput1, analogInput2);
    conf.SetComment(comment.substr(0, 180));

    conf.SetLevelPowerLevel(levelPowerLevel);
    conf.SetLevelOffsetM(levelOffsetM);
    conf.SetLevelAveragingSeconds(levelAveragingSeconds);
    conf.SetQualityThreshold(HeldToU16(qualityThreshold));
    conf.SetLevelPings(HeldToU16(levelPings));
    conf.SetLevelBlankingCount(levelBlankingCount);
    conf.SetLevelReceiveLengthCount(levelReceiveLengthCount);

    conf.SetShipFilterThreshold(HeldToU16(shipFilterThreshold));
    conf.SetShipFilterHoldSeconds(HeldToU16(shipFilterHoldSeconds));
    // Ship filter cells are clamped into a byte.
    conf.SetShipFilterFirstCell(static_cast<std::uint8_t>(std::clamp(shipFilterFirstCell, 0, 255)));
    conf.SetShipFilterLastCell(static_cast<std::uint8_t>(std::clamp(shipFilterLastCell, 0, 255)));
    conf.SetCarriedWord(carriedWord);

    conf.SetKaTable(kaLevelsM, kaValuesM2, std::clamp(kaCount, 0, rd::kKaTableSize));
    conf.SetDischargeFirstCell(HeldToU16(dischargeFirstCell));
    conf.SetDischargeLastCell(HeldToU16(dischargeLastCell));
    // Hours back to minutes: 2 hours are written as 120.
    conf.SetDischargeAveragingMinutes(HeldToU16(static_cast<long>(dischargeAveragingHours) * 60));
    conf.SetDischargeStartHour(HeldToS16(dischargeStartHour));
}
