/*
 * CQualityReport is a measurement sink: for each measurement it updates counters and sums for time
 * steps, the battery trend, tilt, the signal range histogram, level differences and velocity
 * range. Checks turns these into a fixed list of pass, warn or fail rows, each with its figures,
 * and adds the reader's checksum and salvage figures. QualityReportOfFile opens a file, feeds its
 * walk through a CMeasurementAssembler into a report, and collects the checks. WorstFlag reduces a
 * file's checks to a single flag.
 */
#include "data/QualityReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// snprintf's bound cuts any text longer than 255 characters.
std::string Format(const char* format, auto... values) {
    char text[256];
    std::snprintf(text, sizeof text, format, values...);
    return text;
}

QaCheck Make(const char* name, QaFlag flag, std::string figure) {
    return QaCheck{name, flag, std::move(figure)};
}

} // namespace

const char* QaFlagName(QaFlag flag) {
    switch (flag) {
    case QaFlag::Pass:
        return "pass";
    case QaFlag::Warn:
        return "warn";
    case QaFlag::Fail:
        return "fail";
    }
    // Reached only for a value outside the three named cases.
    return "fail";
}

CQualityReport::CQualityReport(int measurementIntervalSeconds, int plannedCells)
    : m_intervalSeconds(measurementIntervalSeconds), m_plannedCells(plannedCells) {}

bool CQualityReport::OnMeasurement(const Measurement& m) {
    ++m_measurements;
    // A measurement with an invalid time is still counted but takes no part in the time or battery
    // checks.
    const bool timed = rd::IsValidCalendarTime(m.time);
    if (timed)
        TakeTime(m.time);
    // A battery reading of zero or below is treated as absent.
    if (timed && m.sensor->batteryVolts > 0.0)
        TakeBattery(SecondsSince1970(m.time) / 86400.0, m.sensor->batteryVolts);
    if (m.hasAttitude) {
        ++m_attitudeCount;
        // Tilt is the larger magnitude of pitch and roll, so pitch -3 and roll 2 give 3 degrees.
        const double tilt = std::max(std::fabs(m.sensor->pitchDeg), std::fabs(m.sensor->rollDeg));
        m_largestTiltDeg = std::max(m_largestTiltDeg, tilt);
        if (tilt > qa::kTiltLimitDeg)
            ++m_tilted;
    }
    TakeSignalRange(m);
    // Only measurements where both level values have positive quality are compared; the difference
    // is stageM minus pressureStageM.
    if (m.hasLevel && m.current->stageQuality > 0 && m.current->pressureStageQuality > 0) {
        const double difference = m.current->stageM - m.current->pressureStageM;
        ++m_levelPairs;
        m_sumLevelDifference += difference;
        m_sumAbsLevelDifference += std::fabs(difference);
        m_largestLevelDifference = std::max(m_largestLevelDifference, std::fabs(difference));
    }
    // Every decoded velocity in every beam and cell of the measurement is counted.
    for (int beam = 0; beam < m.beams; ++beam)
        for (int cell = 0; cell < m.cells; ++cell) {
            const double speed = std::fabs(m.VelocityMps(beam, cell));
            ++m_velocityValues;
            m_fastestMps = std::max(m_fastestMps, speed);
            if (speed > qa::kPlausibleVelocityMps)
                ++m_implausible;
        }
    return true;
}

// Each time is compared only with the previous valid one, so after a step back the following times
// are compared with that earlier time.
void CQualityReport::TakeTime(const rd::CalendarTime& time) {
    const double seconds = SecondsSince1970(time);
    if (m_haveTime) {
        const double step = seconds - m_lastSeconds;
        // The cases exclude each other: equal times count as duplicates, negative steps as clock
        // steps, and a forward step is a gap only above kGapIntervals intervals, a test an
        // interval of 0 or less turns off.
        if (step == 0.0) {
            ++m_duplicates;
        } else if (step < 0.0) {
            ++m_clockSteps;
            m_largestStepBackSeconds = std::max(m_largestStepBackSeconds, -step);
        } else if (m_intervalSeconds > 0 && step > qa::kGapIntervals * m_intervalSeconds) {
            ++m_gaps;
            m_longestGapSeconds = std::max(m_longestGapSeconds, step);
        }
    }
    m_haveTime = true;
    m_lastSeconds = seconds;
}

// Gathers the sums of an ordinary least-squares line of volts over days, which Battery evaluates.
void CQualityReport::TakeBattery(double days, double volts) {
    if (m_batteryCount == 0) {
        m_firstDays = days;
        m_firstVolts = volts;
        m_lowestVolts = volts;
    }
    // Days from the first reading keep the sums well conditioned.
    const double t = days - m_firstDays;
    ++m_batteryCount;
    m_sumDays += t;
    m_sumVolts += volts;
    m_sumDaysDays += t * t;
    m_sumDaysVolts += t * volts;
    m_lastVolts = volts;
    m_lowestVolts = std::min(m_lowestVolts, volts);
}

void CQualityReport::TakeSignalRange(const Measurement& m) {
    // Measurements without known noise or without cells go to m_withoutNoise and stay out of the
    // histogram.
    if (!m.noiseKnown || m.cells <= 0) {
        ++m_withoutNoise;
        return;
    }
    // m_floorCells counts, for each measurement, the first cell (numbered from 1) whose mean
    // amplitude is within the noise floor margin; slot 0 counts measurements where no cell reaches
    // the floor.
    for (int cell = 0; cell < m.cells; ++cell)
        if (m.current->cell[static_cast<std::size_t>(cell)].meanAmplitudeDb <=
            qa::kNoiseFloorMarginDb) {
            ++m_floorCells[static_cast<std::size_t>(cell + 1)];
            return;
        }
    ++m_floorCells[0];
}

std::vector<QaCheck> CQualityReport::Checks(const QaReaderFigures& reader) const {
    std::vector<QaCheck> checks;
    checks.push_back(TimeGaps());
    checks.push_back(Duplicates());
    checks.push_back(ClockSteps());
    checks.push_back(Make("checksum errors",
                          reader.checksumErrors > 0 ? QaFlag::Warn : QaFlag::Pass,
                          Format("%d records with a wrong checksum", reader.checksumErrors)));
    const double skippedShare =
        reader.fileBytes ? static_cast<double>(reader.salvage.skippedBytes) / reader.fileBytes
                         : 0.0;
    // Salvage fails when more than 1% of the file was skipped and warns on any resync below that;
    // an empty file counts as nothing skipped.
    checks.push_back(Make("salvage",
                          skippedShare > 0.01
                              ? QaFlag::Fail
                              : (reader.salvage.resyncs > 0 ? QaFlag::Warn : QaFlag::Pass),
                          Format("%llu bytes skipped (%.2f%% of the file) at %d damaged places",
                                 static_cast<unsigned long long>(reader.salvage.skippedBytes),
                                 skippedShare * 100.0, reader.salvage.resyncs)));
    checks.push_back(Battery());
    checks.push_back(Tilt());
    checks.push_back(SignalRange());
    checks.push_back(LevelComparison());
    checks.push_back(VelocityRange());
    return checks;
}

QaCheck CQualityReport::TimeGaps() const {
    if (m_intervalSeconds <= 0)
        return Make("time gaps", QaFlag::Warn, "measurement interval unknown: gaps not judged");
    return Make("time gaps", m_gaps > 0 ? QaFlag::Warn : QaFlag::Pass,
                Format("%lld gaps longer than %.1f intervals of %d s; longest %.0f s", m_gaps,
                       qa::kGapIntervals, m_intervalSeconds, m_longestGapSeconds));
}

QaCheck CQualityReport::Duplicates() const {
    return Make("duplicate times", m_duplicates > 0 ? QaFlag::Warn : QaFlag::Pass,
                Format("%lld measurements with the time of the one before", m_duplicates));
}

QaCheck CQualityReport::ClockSteps() const {
    return Make(
        "clock steps", m_clockSteps > 0 ? QaFlag::Warn : QaFlag::Pass,
        Format("%lld steps back in time; largest %.0f s", m_clockSteps, m_largestStepBackSeconds));
}

QaCheck CQualityReport::Battery() const {
    if (m_batteryCount < 2)
        return Make("battery trend", QaFlag::Pass, "too few battery readings for a trend");
    const double n = static_cast<double>(m_batteryCount);
    // Least-squares slope: readings of 12.4 V at day 0 and 12.0 V at day 2 give a denominator of
    // 2×4−2² = 4 and a numerator of 2×24.0−2×24.4 = −0.8, so −0.2 V/day. Readings all at one time
    // give a zero denominator and a slope of 0.
    const double denominator = n * m_sumDaysDays - m_sumDays * m_sumDays;
    const double slope =
        denominator > 0.0 ? (n * m_sumDaysVolts - m_sumDays * m_sumVolts) / denominator : 0.0;
    // Either a falling trend or any reading below the low limit gives a warning.
    const bool falling = slope < -qa::kBatteryFallVoltsPerDay;
    const bool low = m_lowestVolts < qa::kBatteryLowVolts;
    return Make("battery trend", falling || low ? QaFlag::Warn : QaFlag::Pass,
                Format("first %.1f V, last %.1f V, lowest %.1f V, trend %+.3f V/day (warn below "
                       "%.2f V/day or %.1f V)",
                       m_firstVolts, m_lastVolts, m_lowestVolts, slope,
                       -qa::kBatteryFallVoltsPerDay, qa::kBatteryLowVolts));
}

QaCheck CQualityReport::Tilt() const {
    if (m_attitudeCount == 0)
        return Make("tilt", QaFlag::Pass, "no pitch or roll recorded");
    return Make("tilt", m_tilted > 0 ? QaFlag::Warn : QaFlag::Pass,
                Format("%lld of %lld measurements tilted beyond %.0f deg; largest %.1f deg",
                       m_tilted, m_attitudeCount, qa::kTiltLimitDeg, m_largestTiltDeg));
}

QaCheck CQualityReport::SignalRange() const {
    long long judged = 0;
    for (const auto count : m_floorCells)
        judged += count;
    if (judged == 0)
        return Make("signal range", QaFlag::Pass,
                    "no noise level recorded (no diagnostics record): not judged");
    // The median measurement's first cell at the noise floor; "never" ranks last.
    long long seen = 0;
    int medianCell = 0;
    // Walks the histogram from cell 1 until half of the judged measurements are covered; slot 0 is
    // never added, so if most measurements never reach the floor the median stays 0. For example,
    // with 10 judged, 4 never, 3 at cell 5 and 3 at cell 8: cell 5 covers 3, cell 8 covers 6, and
    // 12 ≥ 10, so the median is 8.
    for (int cell = 1; cell <= rd::kMaxCells && medianCell == 0; ++cell) {
        seen += m_floorCells[static_cast<std::size_t>(cell)];
        if (2 * seen >= judged)
            medianCell = cell;
    }
    // A median beyond the planned cells also passes, since the floor then lies past the profile in
    // use.
    if (medianCell == 0 || medianCell > m_plannedCells)
        return Make("signal range", QaFlag::Pass,
                    Format("the signal stays above the noise floor to the planned last cell %d "
                           "in most measurements",
                           m_plannedCells));
    return Make("signal range", QaFlag::Warn,
                Format("the amplitude reaches the noise floor (within %.0f dB) at cell %d "
                       "(median of %lld measurements); the profile is planned to cell %d",
                       qa::kNoiseFloorMarginDb, medianCell, judged, m_plannedCells));
}

QaCheck CQualityReport::LevelComparison() const {
    if (m_levelPairs == 0)
        return Make("level acoustic vs pressure", QaFlag::Pass,
                    "no measurement with both levels of non-zero quality");
    const double n = static_cast<double>(m_levelPairs);
    // The flag follows the mean absolute difference; the signed mean in the text shows a steady
    // offset.
    const double meanAbs = m_sumAbsLevelDifference / n;
    return Make("level acoustic vs pressure",
                meanAbs > qa::kLevelDifferenceM ? QaFlag::Warn : QaFlag::Pass,
                Format("mean difference %+.3f m, mean absolute %.3f m, largest %.3f m over %lld "
                       "measurements (warn above %.2f m)",
                       m_sumLevelDifference / n, meanAbs, m_largestLevelDifference, m_levelPairs,
                       qa::kLevelDifferenceM));
}

QaCheck CQualityReport::VelocityRange() const {
    const double share =
        m_velocityValues ? static_cast<double>(m_implausible) / m_velocityValues : 0.0;
    // Fails when the share of implausible values exceeds kImplausibleFailShare and warns on any
    // such value below that.
    const QaFlag flag = share > qa::kImplausibleFailShare
                            ? QaFlag::Fail
                            : (m_implausible > 0 ? QaFlag::Warn : QaFlag::Pass);
    return Make("velocity range", flag,
                Format("%lld of %lld velocities beyond +-%.1f m/s; fastest %.3f m/s", m_implausible,
                       m_velocityValues, qa::kPlausibleVelocityMps, m_fastestMps));
}

QaFileReport QualityReportOfFile(const std::string& path) {
    QaFileReport report;
    report.path = path;
    CPdFile file;
    // When opening fails, the report keeps ok false and carries the error that OpenDataFile set.
    if (!OpenDataFile(file, path, true, report.error))
        return report;
    CQualityReport quality(file.Plan().measurementIntervalSeconds, file.Cells());
    CMeasurementAssembler assembler(quality);
    PdTime first, last;
    if (!file.WalkRecords(assembler, first, last, true)) {
        report.error = path + "\rUnable to read file.";
        return report;
    }
    // Delivers the last measurement, which the walk leaves pending; the result can be ignored
    // because this sink's OnMeasurement always returns true.
    assembler.Finish();
    report.ok = true;
    report.measurements = quality.Measurements();
    report.first = first;
    report.last = last;
    // The reader figures fill QaReaderFigures in member order: checksum errors, salvage, then file
    // length.
    report.checks = quality.Checks({file.ChecksumErrors(), file.Salvage(), file.Length()});
    return report;
}

QaFlag WorstFlag(const QaFileReport& report) {
    if (!report.ok)
        return QaFlag::Fail;
    QaFlag worst = QaFlag::Pass;
    for (const auto& check : report.checks)
        worst = std::max(worst, check.flag);
    return worst;
}
