/*
 * Pure functions behind the on-line views. They cover the text of the cell table and the status
 * panel, the titles and axis labels of the charts, and the numbers of the range-check, level-check
 * and test probe views. Each takes decoded values or a raw record span and returns text, points or
 * an optional result, with no state shared between calls. Record parsers accept a span only when
 * it starts with the sync byte and its size word covers the fixed overhead. Samples are read from
 * byte 32 onward, so the last two bytes of a record lie past the samples.
 */
#include "app/OnlineDisplayCalc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rd::online {

namespace {

constexpr std::uint8_t kSync = 0xA5;
// The sample count of a record is its length minus these 34 bytes: a 32-byte head before the
// samples and 2 bytes after them.
constexpr std::size_t kRecordOverheadBytes = 34;
constexpr double kDegPerRad = 57.29577951308232;

template <typename... Args> std::string Printf(const char* format, Args... args) {
    // Text longer than 255 characters is cut off by snprintf.
    char text[256];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Little-endian: the byte at offset is the low byte.
std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

std::int16_t SignedWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::int16_t>(Word(bytes, offset));
}

// The record's own length (its size word), never beyond the bytes held.
std::size_t RecordLength(std::span<const std::uint8_t> record) {
    if (record.size() < 4)
        return 0;
    // The size word counts 16-bit words. For example, a word of 50 means 100 bytes, but only 80 if
    // the span holds just 80.
    return std::min<std::size_t>(static_cast<std::size_t>(Word(record, 2)) * 2, record.size());
}

} // namespace

// ---- Cell table -------------------------------------------------------------

double TableCellDistanceM(double blankingM, double cellSizeM, int rowIndex) {
    // This is three quarters of the way into the cell. For example, blanking 0.5 and cell 1.0 give
    // 1.25 m for row 0, while ProfileCellDistanceM gives 1.5 m for the same cell.
    return blankingM + cellSizeM * (rowIndex + 0.75);
}

std::string TableCellDistanceText(double blankingM, double cellSizeM, int rowIndex) {
    return Printf("%5.1f", TableCellDistanceM(blankingM, cellSizeM, rowIndex));
}

std::array<std::string, 2> VelocityColumnTitles(int coordinateSystem) {
    // Coordinate system 0 gives East/North and 1 gives X/Y. Any other value falls through to beam
    // numbering.
    if (coordinateSystem == 0)
        return {"      VelE", "      VelN"};
    if (coordinateSystem == 1)
        return {"      VelX", "      VelY"};
    return {"      Vel1", "      Vel2"};
}

std::string CellNumberText(int rowIndex) {
    // Width 2 with at least one digit, so row 0 prints as " 1".
    return Printf("%2.1d", rowIndex + 1);
}

std::string VelocityText(double velocityMps) {
    return Printf("%7.3f", velocityMps);
}

std::string AmplitudeText(int counts) {
    return Printf("%4d", counts);
}

// ---- Status panel -----------------------------------------------------------

std::string LowByteBinary(std::uint16_t word) {
    std::string digits;
    // Only bits 7 to 0 are shown, highest first. For example, 0x0105 gives "00000101".
    for (int bit = 7; bit >= 0; --bit)
        digits += (word >> bit) & 1 ? '1' : '0';
    return digits;
}

std::string VelocityTimeText(const rd::CalendarTime& time) {
    // The year is shown as its last two digits.
    return Printf("%2.2d/%2.2d/%2.2d  %2.2d:%2.2d:%2.2d", time.year % 100, time.month, time.day,
                  time.hour, time.minute, time.second);
}

std::string DischargeTimeText(const rd::CalendarTime& time) {
    return Printf("%2.2d/%2.2d %2.2d:%2.2d:%2.2d", time.month, time.day, time.hour, time.minute,
                  time.second);
}

std::string FormatNumber(const char* format, double value) {
    return Printf(format, value);
}

std::string VolumeLabel(int averagingHours) {
    return Printf("%d h volume (m^3):", averagingHours);
}

std::optional<double> PanelPressureDbar(std::uint16_t deploymentModeWord, bool levelPlanned,
                                        double sensorPressureDbar, double velocityPressureDbar) {
    // A deployment mode word of zero always uses the sensor pressure. Otherwise, pressure is shown
    // only when a level is planned.
    if (deploymentModeWord == 0)
        return sensorPressureDbar;
    if (levelPlanned)
        return velocityPressureDbar;
    return std::nullopt;
}

std::string DiagnosticsFirstSamplesText(std::span<const std::uint8_t> record) {
    const std::size_t length = RecordLength(record);
    if (length < kRecordOverheadBytes || record[0] != kSync)
        return {};
    const int beams = Word(record, 10);
    if (beams < 1)
        return {};
    // The bytes between head and tail are split evenly among the beams. For example, a length of
    // 434 with 4 beams gives 100 per beam, so the first samples are at bytes 32, 132, 232 and 332.
    const std::size_t perBeam = (length - kRecordOverheadBytes) / static_cast<std::size_t>(beams);
    std::array<int, 4> first{};
    for (std::size_t k = 0; k < first.size(); ++k) {
        const std::size_t at = 32 + k * perBeam;
        // Beams past the beam count, and offsets reaching the last two bytes, show 0 instead.
        if (static_cast<int>(k) < beams && perBeam > 0 && at < length - 2)
            first[k] = record[at];
    }
    return Printf("%3d %3d %3d %3d", first[0], first[1], first[2], first[3]);
}

ShipState ShipStateOf(std::uint16_t dischargeStatus) {
    // Bit 0x10 is tested first, so it wins when both bits are set.
    if (dischargeStatus & 0x10)
        return {"Ship/vessel detected", 0xFFFFFF, 0x0000FF};
    if (dischargeStatus & 0x20)
        return {"Ship filter holding", 0x000000, 0x0080FF};
    return {"No ship/vessel", 0x000000, 0x00FFFF};
}

// ---- Charts ---------------------------------------------------------------

std::string ChartAxisText(int chartType) {
    switch (chartType) {
    case kChartVelocity:
        return "Velocity (m/s)";
    case kChartAmplitude:
        return "Amplitude (counts)";
    case kChartSnr:
        return "SNR (dB)";
    case kChartCorrelation:
        return "Correlation (%)";
    case kChartBattery:
        return "Battery (V)";
    case kChartSoundSpeed:
        return "Sound speed (m/s)";
    case kChartTemperature:
        return "Temperature (deg C)";
    case kChartPressure:
        return "Pressure (dbar)";
    case kChartHeading:
        return "Heading (deg)";
    case kChartPitch:
        return "Pitch (deg)";
    case kChartRoll:
        return "Roll (deg)";
    case kChartLevel:
        return "Level (m)";
    case kChartAnalogInputs:
        return "Counts";
    case kChartSpeedDirection:
        return "Direction (deg)";
    case kChartDischarge:
        return "Discharge (m^3/s)";
    default:
        return "Unknown ()";
    }
}

std::vector<ChartTab> ChartTabs(bool expert) {
    // Profile and Vel/Dir carry no single chart type (-1). Every other tab names the chart whose
    // axis text ChartAxisText gives.
    std::vector<ChartTab> tabs = {
        {"Level", false, kChartLevel},
        {"Profile", true, -1},
        {"Vel/Dir", true, -1},
        {"Velocity", false, kChartVelocity},
        {"Discharge", false, kChartDischarge},
        {"Amplitude", false, kChartAmplitude},
        {"Correlation", false, kChartCorrelation},
        {"Sound speed", false, kChartSoundSpeed},
        {"Temperature", false, kChartTemperature},
        {"Pressure", false, kChartPressure},
        {"Pitch", false, kChartPitch},
        {"Roll", false, kChartRoll},
    };
    // Only expert mode keeps the Correlation tab.
    if (!expert)
        std::erase_if(tabs, [](const ChartTab& tab) { return tab.chartType == kChartCorrelation; });
    return tabs;
}

std::vector<std::string> TimeSeriesTitles(int chartType, int coordinateSystem, int beams) {
    static const std::array<const char*, 4> kEnu = {"East", "North", "Up", "Up2"};
    static const std::array<const char*, 4> kXyz = {"X", "Y", "Z", "Z2"};
    static const std::array<const char*, 4> kBeam = {"Beam 1", "Beam 2", "Beam 3", "Beam 4"};
    // Non-velocity charts always use beam names. Velocity uses ENU or XYZ names for systems 0 and
    // 1.
    const auto& names = chartType != kChartVelocity ? kBeam
                        : coordinateSystem == 0     ? kEnu
                        : coordinateSystem == 1     ? kXyz
                                                    : kBeam;
    // The beam count is clamped to 1..4. For example, 0 gives one title and 6 gives four.
    const int count = std::clamp(beams, 1, 4);
    return {names.begin(), names.begin() + count};
}

std::vector<std::string> ProfileVelocityTitles(int coordinateSystem, int beams) {
    // Systems 0 and 1 always give two titles whatever the beam count. Beam titles are limited to
    // three.
    if (coordinateSystem == 0)
        return {"East", "North"};
    if (coordinateSystem == 1)
        return {"X", "Y"};
    std::vector<std::string> titles;
    for (int beam = 1; beam <= std::clamp(beams, 1, 3); ++beam)
        titles.push_back("Beam " + std::to_string(beam));
    return titles;
}

double ProfileCellDistanceM(double blankingM, double cellSizeM, int cellIndex) {
    return blankingM + cellSizeM * (cellIndex + 1);
}

double SpeedMps(double v1, double v2) {
    return std::sqrt(v1 * v1 + v2 * v2);
}

double DirectionDeg(double v1, double v2) {
    // atan2(v1, v2) measures the angle from the second component toward the first. For example,
    // (1, 0) gives 90 and (0, -1) gives 180. Adding 360 to negative results keeps them in [0,
    // 360).
    double degrees = std::atan2(v1, v2) * kDegPerRad;
    if (degrees < 0.0)
        degrees += 360.0;
    return degrees;
}

// ---- Range check ------------------------------------------------------------

double RangeSampleSpacingM(double frequencyHz) {
    // The spacing steps down at about 610 kHz and 1010 kHz. For example, 2 MHz gives 0.2 m.
    if (frequencyHz < 610000.0)
        return 1.25;
    if (frequencyHz < 1010000.0)
        return 0.4;
    return 0.2;
}

double RangeThresholdDb(double pulseLengthM, double spacingM, double frequencyHz) {
    const double frequencyMhz = frequencyHz / 1e6;
    // Values that are zero or negative would break the logarithm or the division, so the fixed 5
    // dB is used instead.
    if (pulseLengthM <= 0.0 || spacingM <= 0.0 || frequencyMhz <= 0.0)
        return 5.0;
    // The result is never below 2 dB. For example, pulse 0.4 m and spacing 0.4 m give log10(1) =
    // 0, so 5 dB. Pulse 1.0 m, spacing 0.2 m at 2 MHz give 5 − 6.99/2 = 1.51, raised to 2.0.
    return std::max(2.0, 5.0 - 10.0 * std::log10(pulseLengthM / spacingM) / frequencyMhz);
}

double RangeThresholdCounts(double thresholdDb) {
    // For example, 5 dB becomes about 11.63 counts.
    return thresholdDb / 0.43;
}

std::optional<RangeCheck> ComputeRangeCheck(std::span<const std::uint8_t> record,
                                            double frequencyHz, double pulseLengthM,
                                            double lastCellEndM) {
    const std::size_t length = RecordLength(record);
    if (length < kRecordOverheadBytes || record[0] != kSync)
        return std::nullopt;
    const int beams = Word(record, 10);
    // Beam counts outside 1..4 are rejected, so the beam arrays and the lambda's indexing stay
    // bounded.
    if (beams < 1 || beams > 4)
        return std::nullopt;
    RangeCheck check;
    check.beams = beams;
    check.samplesPerBeam = static_cast<int>((length - kRecordOverheadBytes) / beams);
    check.spacingM = RangeSampleSpacingM(frequencyHz);
    const int n = check.samplesPerBeam;
    // The highest index reached is 32 + beams·n − 1, which is at most length − 3, so sample never
    // touches the tail bytes.
    auto sample = [&](int beam, int i) { return record[32 + beam * n + i]; };

    check.beamPoints.resize(beams);
    for (int k = 0; k < beams; ++k) {
        check.beamPoints[k].reserve(n);
        for (int i = 0; i < n; ++i)
            check.beamPoints[k].push_back({(i + 1) * check.spacingM + 0.2, double(sample(k, i))});
    }

    const double aboveNoise =
        RangeThresholdCounts(RangeThresholdDb(pulseLengthM, check.spacingM, frequencyHz));
    // Only the first two beams decide the range. The per-beam noise bytes are at offsets 14 and
    // 15.
    for (int k = 0; k < std::min(beams, 2); ++k) {
        const double limit = record[14 + k] + aboveNoise;
        for (int i = 0; i < n; ++i) {
            // The first sample below noise plus the threshold ends that beam's search, and the
            // smaller index over the beams is kept. For example, noise 30 gives a limit of 41.63;
            // beams dropping below it at 40 and 35 give index 35, which at 0.4 m spacing is 14.0
            // m.
            if (sample(k, i) < limit) {
                if (!check.rangeIndex || i < *check.rangeIndex)
                    check.rangeIndex = i;
                break;
            }
        }
    }
    // If no sample drops below its limit, there is no range index, and the threshold distance and
    // colour keep their defaults.
    if (check.rangeIndex) {
        check.thresholdM = *check.rangeIndex * check.spacingM;
        check.thresholdColor =
            lastCellEndM > check.thresholdM ? kThresholdShortColor : kThresholdReachedColor;
    }
    return check;
}

double RangeCheckXMaxM(int samplesPerBeam, double spacingM, double profileEndM) {
    return std::max(samplesPerBeam * spacingM, profileEndM);
}

// ---- Level check ------------------------------------------------------------

int QualityFilter(std::span<const std::uint8_t, 8> samples) {
    // An 8-tap weighted sum of the samples.
    static constexpr std::array<int, 8> kTaps = {-246, -51, 139, 229, 238, 11, -124, -195};
    int sum = 0;
    for (std::size_t i = 0; i < kTaps.size(); ++i)
        sum += kTaps[i] * samples[i];
    // Integer division truncates toward zero, so any negative sum clamps to 0.
    return std::clamp(sum / 256, 0, 255);
}

double TiltDeg(int pitchRaw, int rollRaw) {
    // Raw pitch and roll are in tenths of a degree. For example, 20 and 21 give √841 = 29, so 2.9
    // deg.
    return 0.1 * std::sqrt(double(pitchRaw) * pitchRaw + double(rollRaw) * rollRaw);
}

std::string TiltText(int pitchRaw, int rollRaw) {
    const double tilt = TiltDeg(pitchRaw, rollRaw);
    // Tilt passes below 3.0 degrees. Exactly 3.0 fails.
    return Printf(tilt < 3.0 ? "Tilt: OK (%.1lf deg)||" : "Tilt: FAIL (%.1lf deg)||", tilt);
}

std::optional<LevelCheck> ComputeLevelCheck(std::span<const std::uint8_t> record,
                                            double levelOffsetM, int qualityThreshold) {
    const std::size_t length = RecordLength(record);
    if (length < kRecordOverheadBytes || record[0] != kSync)
        return std::nullopt;
    LevelCheck check;
    check.samples = static_cast<int>(length - kRecordOverheadBytes);
    const double soundSpeedMps = Word(record, 16) * 0.1;
    // The spacing comes from the sound speed word at offset 16 (tenths of m/s), halved and divided
    // by the fixed constant.
    check.spacingM = soundSpeedMps * 0.5 / 31372.549019607843;
    check.blankingM = Word(record, 4) * 0.001;

    const int pitch = SignedWord(record, 6);
    const int roll = SignedWord(record, 8);
    const double pressure = Word(record, 10) * 0.001;
    const double stage = SignedWord(record, 12) * 0.001;
    const int stageQuality = Word(record, 14);
    const double pressureStage = SignedWord(record, 18) * 0.001;
    const int pressureStageQuality = Word(record, 20);
    const double temperature = SignedWord(record, 26) * 0.01;

    check.pressureM = pressure;
    check.pressureLowM = pressure - 0.4;
    // The pressure band is ±0.4 m around the reading, with its top never below 0.8 m.
    check.pressureHighM = std::max(pressure + 0.4, 0.8);
    // Plotted levels have the offset removed. The text below shows the raw stage values without
    // it.
    check.levelM = stage - levelOffsetM;
    check.pressureLevelM = pressureStage - levelOffsetM;
    check.qualityThreshold = qualityThreshold;
    check.textLines[0] =
        Printf("Roll: %.1lf deg|Level: %.3lf m (Q=%d)|Level(P): %.3lf m (Q=%d)", roll * 0.1, stage,
               stageQuality, pressureStage, pressureStageQuality);
    check.textLines[1] = Printf("Pitch: %.1lf deg|Temperature: %.2lf degC|Pressure: %.3lf m",
                                pitch * 0.1, temperature, pressure);
    check.textLines[2] = TiltText(pitch, roll);

    const int s = check.samples;
    check.amplitude.reserve(s);
    for (int i = 0; i < s; ++i) {
        const double distance = i * check.spacingM + check.blankingM;
        check.amplitude.push_back({double(record[32 + i]), distance});
        // The filter reads samples i−3 to i+4. Limiting i to 3..s−9 keeps that window inside the
        // samples. For example, 100 samples give quality points for i = 3..91.
        if (i >= 3 && i <= s - 9) {
            const std::span<const std::uint8_t, 8> taps(record.data() + 32 + i - 3, 8);
            check.quality.push_back({double(QualityFilter(taps)), distance});
        }
    }
    return check;
}

// ---- Test ---------------------------------------------------------------------

std::vector<Point> TestPoints(std::span<const std::uint8_t> record) {
    std::vector<Point> points;
    if (record.size() < 6 || record[0] != kSync)
        return points;
    const std::size_t sizeWords = Word(record, 2);
    if (sizeWords < 2)
        return points;
    // After two words of head, each point uses a three-word group, and only its first two words
    // are read. For example, a size word of 11 gives three groups, at bytes 6, 12 and 18.
    const std::size_t triples = (sizeWords - 2) / 3;
    points.reserve(triples);
    for (std::size_t t = 0; t < triples; ++t) {
        const std::size_t at = 6 + 6 * t;
        // Groups that extend past the bytes held end the list early rather than reading beyond the
        // span.
        if (at + 4 > record.size())
            break;
        points.push_back({double(SignedWord(record, at)), double(SignedWord(record, at + 2))});
    }
    return points;
}

} // namespace rd::online
