#pragma once

// Quality checks of one recorded file, computed in one streaming pass over
// its measurements: each check has a flag (pass, warn, fail) and the figure
// behind it. The thresholds are stated here, where a reader of a report can
// find them.

#include "data/CPdFile.h"
#include "data/Measurement.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class QaFlag { Pass, Warn, Fail };
const char* QaFlagName(QaFlag flag); // "pass", "warn", "fail"

struct QaCheck {
    std::string name; // e.g. "time gaps"
    QaFlag flag = QaFlag::Pass;
    std::string figure; // the numbers behind the flag, in words
};

namespace qa {
// A step between measurements longer than this many measurement intervals is a gap.
inline constexpr double kGapIntervals = 1.5;
// Battery: a fitted fall faster than this warns; a reading below the low
// voltage warns too.
inline constexpr double kBatteryFallVoltsPerDay = 0.05;
inline constexpr double kBatteryLowVolts = 10.5;
inline constexpr double kTiltLimitDeg = 3.0;
// A cell whose mean amplitude is within this of the noise level carries no signal.
inline constexpr double kNoiseFloorMarginDb = 3.0;
// Acoustic and pressure level differing by more than this on average warns.
inline constexpr double kLevelDifferenceM = 0.05;
// River water faster than this is taken for a bad value; more than
// kImplausibleFailShare of all values beyond it fails.
inline constexpr double kPlausibleVelocityMps = 5.0;
inline constexpr double kImplausibleFailShare = 0.05;
} // namespace qa

// What the reader stepped over, for the checksum and salvage checks.
struct QaReaderFigures {
    int checksumErrors = 0;
    PdSalvage salvage;
    std::uint64_t fileBytes = 0;
};

class CQualityReport final : public IMeasurementSink {
public:
    // The planned measurement interval (0: unknown) and the planned cells.
    CQualityReport(int measurementIntervalSeconds, int plannedCells);

    bool OnMeasurement(const Measurement& measurement) override;

    std::vector<QaCheck> Checks(const QaReaderFigures& reader) const;
    long long Measurements() const { return m_measurements; }

private:
    void TakeTime(const rd::CalendarTime& time);
    void TakeBattery(double days, double volts);
    void TakeSignalRange(const Measurement& m);

    QaCheck TimeGaps() const;
    QaCheck Duplicates() const;
    QaCheck ClockSteps() const;
    QaCheck Battery() const;
    QaCheck Tilt() const;
    QaCheck SignalRange() const;
    QaCheck LevelComparison() const;
    QaCheck VelocityRange() const;

    int m_intervalSeconds;
    int m_plannedCells;
    long long m_measurements = 0;

    bool m_haveTime = false;
    double m_lastSeconds = 0.0;
    long long m_gaps = 0;
    double m_longestGapSeconds = 0.0;
    long long m_duplicates = 0;
    long long m_clockSteps = 0;
    double m_largestStepBackSeconds = 0.0;

    // Least squares of battery volts over days.
    long long m_batteryCount = 0;
    double m_sumDays = 0, m_sumVolts = 0, m_sumDaysDays = 0, m_sumDaysVolts = 0;
    double m_firstVolts = 0, m_lastVolts = 0, m_lowestVolts = 0;
    double m_firstDays = 0;

    long long m_attitudeCount = 0;
    long long m_tilted = 0;
    double m_largestTiltDeg = 0.0;

    // Measurements by the first cell (1-based) at the noise floor; index 0
    // counts those that never reach it.
    std::array<long long, rd::kMaxCells + 1> m_floorCells{};
    long long m_withoutNoise = 0;

    long long m_levelPairs = 0;
    double m_sumLevelDifference = 0.0;
    double m_sumAbsLevelDifference = 0.0;
    double m_largestLevelDifference = 0.0;

    long long m_velocityValues = 0;
    long long m_implausible = 0;
    double m_fastestMps = 0.0;
};

struct QaFileReport {
    std::string path;
    bool ok = false;   // the file could be read
    std::string error; // the system's text when not
    long long measurements = 0;
    PdTime first;
    PdTime last;
    std::vector<QaCheck> checks;
};

// Reads the file once and runs every check.
QaFileReport QualityReportOfFile(const std::string& path);

// The worst flag of a report (Fail when the file could not be read).
QaFlag WorstFlag(const QaFileReport& report);
