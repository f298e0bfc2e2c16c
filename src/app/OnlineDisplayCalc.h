#pragma once

// What the on-line displays compute and print, apart from drawing: cell
// distances, column and series titles, panel texts, the ship/vessel state,
// the range check's threshold, the level check's markers, text lines and
// quality filter, and the test's sine/cosine points. The Qt views call these
// and only draw the results.

#include "platform/CalendarTime.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rd::online {

// Colours as 0x00BBGGRR.
using Colorref = std::uint32_t;

// ---- Cell table -------------------------------------------------------------

// Distance column of table row `rowIndex` (from 0): blanking + cell size x
// (row + 0.75), both horizontal metres.
double TableCellDistanceM(double blankingM, double cellSizeM, int rowIndex);
// "%5.1f" of the distance.
std::string TableCellDistanceText(double blankingM, double cellSizeM, int rowIndex);
// The two velocity column titles for a coordinate system (0 ENU, 1 XYZ, else BEAM).
std::array<std::string, 2> VelocityColumnTitles(int coordinateSystem);
// Row texts: "%2.1d" cell number, "%7.3f" velocity, "%4d" amplitude.
std::string CellNumberText(int rowIndex);
std::string VelocityText(double velocityMps);
std::string AmplitudeText(int counts);

// ---- Status panel -----------------------------------------------------------

// Eight binary digits of the low byte, most significant first.
std::string LowByteBinary(std::uint16_t word);
// "%2.2d/%2.2d/%2.2d  %2.2d:%2.2d:%2.2d": two-digit year, month, day, time.
std::string VelocityTimeText(const rd::CalendarTime& time);
// "%2.2d/%2.2d %2.2d:%2.2d:%2.2d": month, day, time.
std::string DischargeTimeText(const rd::CalendarTime& time);
// printf of one double with the panel's formats ("%8.1lf" and so on).
std::string FormatNumber(const char* format, double value);
// "%d h volume (m^3):".
std::string VolumeLabel(int averagingHours);
// The pressure shown: the sensor data's when the deployment mode word is 0,
// else the velocity data's when level measurement is planned, else none.
std::optional<double> PanelPressureDbar(std::uint16_t deploymentModeWord, bool levelPlanned,
                                        double sensorPressureDbar, double velocityPressureDbar);
// "%3d %3d %3d %3d": the first amplitude sample of each of the four beams
// of a diagnostics record; empty when the record is not one.
std::string DiagnosticsFirstSamplesText(std::span<const std::uint8_t> record);

struct ShipState {
    std::string text;
    Colorref textColor;
    Colorref backColor;
};
// From the discharge status word: 0x10 detected, else 0x20 holding, else none.
ShipState ShipStateOf(std::uint16_t dischargeStatus);

// ---- Charts ---------------------------------------------------------------

// Time chart types.
enum ChartType {
    kChartVelocity = 0,
    kChartAmplitude = 1,
    kChartSnr = 2,
    kChartCorrelation = 3,
    kChartBattery = 4,
    kChartSoundSpeed = 5,
    kChartTemperature = 6,
    kChartPressure = 7,
    kChartHeading = 8,
    kChartPitch = 9,
    kChartRoll = 10,
    kChartLevel = 11,
    kChartAnalogInputs = 15,
    kChartSpeedDirection = 19,
    kChartDischarge = 20,
};
// The y axis text of a time chart type ("Unknown ()" for others).
std::string ChartAxisText(int chartType);
inline constexpr const char* kTimeAxisText = "Time (s)";

// The tabs in order; profile tabs have no chart type.
struct ChartTab {
    std::string title;
    bool profile = false; // "Profile" and "Vel/Dir" (CChartView)
    int chartType = -1;   // time charts
};
std::vector<ChartTab> ChartTabs(bool expert);

// Series titles of the time charts of types 0, 1 and 3 for `beams` beams.
std::vector<std::string> TimeSeriesTitles(int chartType, int coordinateSystem, int beams);
// The profile chart's velocity series titles: "East"/"North", "X"/"Y", or
// "Beam 1".."Beam 3" (as many as beams, at most 3).
std::vector<std::string> ProfileVelocityTitles(int coordinateSystem, int beams);
// Cell j (from 0) on the distance axis of the profile charts.
double ProfileCellDistanceM(double blankingM, double cellSizeM, int cellIndex);
// Speed and direction (atan2(v1, v2) in degrees, in 0..360).
double SpeedMps(double v1, double v2);
double DirectionDeg(double v1, double v2);

// ---- Range check (diagnostics record 0x41) --------------------------------

// Sample spacing along the beam: 1.25 m below 610 kHz, 0.4 m below 1010 kHz,
// else 0.2 m.
double RangeSampleSpacingM(double frequencyHz);
// Threshold in dB: max(2, 5 - 10 log10(pulse / spacing) / f(MHz)).
double RangeThresholdDb(double pulseLengthM, double spacingM, double frequencyHz);
// The same threshold in counts above the noise (dB / 0.43).
double RangeThresholdCounts(double thresholdDb);

inline constexpr Colorref kThresholdShortColor = 0x0000C0; // the cells reach past it
inline constexpr Colorref kThresholdReachedColor = 0x008000;

struct Point {
    double x = 0.0;
    double y = 0.0;
};

struct RangeCheck {
    int beams = 0;
    int samplesPerBeam = 0;
    double spacingM = 0.0;
    std::vector<std::vector<Point>> beamPoints; // per beam: ((i + 1) c + 0.2, sample)
    std::optional<int> rangeIndex;              // first sample below noise + threshold
    double thresholdM = 0.0;                    // rangeIndex x spacing
    Colorref thresholdColor = kThresholdReachedColor;
};
// Nothing when the record does not start with the sync byte or is too short
// for its beam count. `lastCellEndM` is the end of the last planned cell.
std::optional<RangeCheck> ComputeRangeCheck(std::span<const std::uint8_t> record,
                                            double frequencyHz, double pulseLengthM,
                                            double lastCellEndM);
// The x range after a change of the sample count: max(n c, profile end).
double RangeCheckXMaxM(int samplesPerBeam, double spacingM, double profileEndM);

// ---- Level check (stage record 0x42) --------------------------------------

// The 8-tap filter: the weighted sum / 256 (toward zero), held to 0..255.
int QualityFilter(std::span<const std::uint8_t, 8> samples);
// 0.1 x sqrt(pitch^2 + roll^2) of the raw values, and its text line.
double TiltDeg(int pitchRaw, int rollRaw);
std::string TiltText(int pitchRaw, int rollRaw);

struct LevelCheck {
    int samples = 0;
    double spacingM = 0.0;
    double blankingM = 0.0;
    double pressureM = 0.0;      // "Pressure"
    double pressureLowM = 0.0;   // p - 0.4
    double pressureHighM = 0.0;  // max(p + 0.4, 0.8)
    double levelM = 0.0;         // stage - level offset ("Level")
    double pressureLevelM = 0.0; // stage from pressure - level offset ("Level(P)")
    double qualityThreshold = 0.0;
    std::array<std::string, 3> textLines;
    std::vector<Point> amplitude; // (sample, distance)
    std::vector<Point> quality;   // (filter, distance) for 3 <= i <= s - 9
};
std::optional<LevelCheck> ComputeLevelCheck(std::span<const std::uint8_t> record,
                                            double levelOffsetM, int qualityThreshold);

// ---- Test (raw block record 3) --------------------------------------------

// The (sine, cosine) pairs of a raw block record: triples of signed words from
// byte 6, (size in words - 2) / 3 of them, only those inside the bytes given.
std::vector<Point> TestPoints(std::span<const std::uint8_t> record);

} // namespace rd::online
