// Each quality check with measurements that pass it and measurements that
// warn (or fail) it. Measurements are built as the assembler hands them over.
#include "data/QualityReport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

using ::testing::HasSubstr;

namespace {

// The defaults pass every check: the pressure level is 1 cm above the acoustic level, amplitudes
// are 20 dB and the velocity is 0.4 m/s. A case overrides one field to trip a check.
struct Sample {
    int secondsFromStart = 0;
    double batteryVolts = 12.0;
    double pitchDeg = 0.5;
    double levelM = 1.0;
    double pressureLevelM = 1.01;
    double amplitudeDbCell2 = 20.0;
    double velocityMps = 0.4;
};

// Builds the measurements of a run of samples, one minute apart by default,
// and returns the named check.
class QualityRun {
public:
    explicit QualityRun(int intervalSeconds = 60) : m_report(intervalSeconds, 3) {}

    void Add(const Sample& sample) {
        // The run starts at 2026-05-01 00:00. Seconds are turned into a fraction of a day because
        // the day count is in days, so 60 s adds 60/86400, about 0.000694.
        rd::CalendarTime time{2026, 5, 0, 1, 0, 0, 0, 0};
        time = rd::FromDayCount(rd::ToDayCount(time) + sample.secondsFromStart / 86400.0);
        // Both structs are reset on each Add, so no value carries over from the sample before.
        m_current = CurrentValues();
        m_sensor = SensorValues();
        m_sensor.batteryVolts = sample.batteryVolts;
        m_sensor.pitchDeg = sample.pitchDeg;
        m_current.cells = 3;
        m_current.stageM = sample.levelM;
        m_current.stageQuality = 200;
        m_current.pressureStageM = sample.pressureLevelM;
        m_current.pressureStageQuality = 100;
        // Each cell gets +v on the first beam and -v on the second. With 2 beams and 3 cells, one
        // sample gives six velocities, and four samples give the 24 in the velocity-range figure.
        for (auto& cell : m_current.cell) {
            cell.meanAmplitudeDb = 20.0;
            cell.velocityMps = {sample.velocityMps, -sample.velocityMps, 0, 0};
        }
        // Index 1 is the second cell, the one the signal-range figure calls cell 2.
        m_current.cell[1].meanAmplitudeDb = sample.amplitudeDbCell2;
        Measurement m;
        m.time = time;
        m.beams = 2;
        m.cells = 3;
        m.hasAttitude = true;
        m.hasLevel = true;
        m.noiseKnown = true;
        // The report reads the values through pointers into this object's members, which the next
        // Add overwrites.
        m.current = &m_current;
        m.sensor = &m_sensor;
        m_report.OnMeasurement(m);
    }

    // Builds every check from the report and the reader figures and returns the first one with
    // this name. An unknown name fails the test and returns a default QaCheck.
    QaCheck Check(const std::string& name, const QaReaderFigures& reader = {}) const {
        for (const auto& check : m_report.Checks(reader))
            if (check.name == name)
                return check;
        ADD_FAILURE() << "no check " << name;
        return {};
    }

private:
    CQualityReport m_report;
    CurrentValues m_current;
    SensorValues m_sensor;
};

// good and bad each fill a fresh run. For the bad run, the check must show badFlag and its figure
// must contain badFigure.
struct Case {
    const char* check;
    std::function<void(QualityRun&)> good;
    std::function<void(QualityRun&)> bad;
    QaFlag badFlag;
    const char* badFigure;
};

// Three minutes of samples, with `change` applied to the one at `index`.
std::function<void(QualityRun&)> Steady(int index = -1,
                                        std::function<void(Sample&)> change = nullptr) {
    // The samples fall at 0, 60, 120 and 180 s. change can also move a sample's time, which the
    // time cases use.
    return [=](QualityRun& run) {
        for (int i = 0; i < 4; ++i) {
            Sample sample;
            sample.secondsFromStart = i * 60;
            if (i == index && change)
                change(sample);
            run.Add(sample);
        }
    };
}

TEST(QualityReportTest, EachCheckPassesGoodDataAndFlagsBadData) {
    // Worked figures: moving the last sample to 600 s leaves a 480 s gap after 120 s, more than
    // 1.5 × 60 = 90 s. Putting the third sample at 60 s repeats the time of the second. Putting it
    // at 30 s steps back 30 s from 60 s. A pitch of -3.5° counts as tilted by its size. A velocity
    // of 6.0 m/s in the first sample puts all six of its values beyond 5 m/s.
    const Case cases[] = {
        {"time gaps", Steady(), Steady(3, [](Sample& s) { s.secondsFromStart = 600; }),
         QaFlag::Warn, "1 gaps longer than 1.5 intervals of 60 s; longest 480 s"},
        {"duplicate times", Steady(), Steady(2, [](Sample& s) { s.secondsFromStart = 60; }),
         QaFlag::Warn, "1 measurements with the time of the one before"},
        {"clock steps", Steady(), Steady(2, [](Sample& s) { s.secondsFromStart = 30; }),
         QaFlag::Warn, "1 steps back in time; largest 30 s"},
        {"battery trend", Steady(),
         [](QualityRun& run) {
             // Samples one day apart at 12.0, 11.8, 11.6 and 11.4 V give a slope of -0.2 V per
             // day.
             for (int day = 0; day < 4; ++day)
                 run.Add({day * 86400, 12.0 - 0.2 * day});
         },
         QaFlag::Warn, "trend -0.200 V/day"},
        {"tilt", Steady(), Steady(1, [](Sample& s) { s.pitchDeg = -3.5; }), QaFlag::Warn,
         "1 of 4 measurements tilted beyond 3 deg; largest 3.5 deg"},
        {"signal range", Steady(),
         [](QualityRun& run) {
             // The second cell is weak in all four measurements while the other cells stay at 20
             // dB.
             for (int i = 0; i < 4; ++i)
                 run.Add({.secondsFromStart = i * 60, .amplitudeDbCell2 = 2.0});
         },
         QaFlag::Warn, "at cell 2 (median of 4 measurements); the profile is planned to cell 3"},
        {"level acoustic vs pressure", Steady(),
         [](QualityRun& run) {
             // The difference is acoustic minus pressure: 1.0 - 1.2 = -0.2 m.
             for (int i = 0; i < 4; ++i)
                 run.Add({.secondsFromStart = i * 60, .levelM = 1.0, .pressureLevelM = 1.2});
         },
         QaFlag::Warn, "mean difference -0.200 m"},
        {"velocity range", Steady(), Steady(0, [](Sample& s) { s.velocityMps = 6.0; }),
         QaFlag::Fail, "6 of 24 velocities beyond +-5.0 m/s; fastest 6.000 m/s"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.check);
        // Every case gets fresh runs, so no report state is shared between checks or between the
        // good and bad runs.
        QualityRun good;
        c.good(good);
        // The figure is printed on failure to show why a good run did not pass.
        EXPECT_EQ(good.Check(c.check).flag, QaFlag::Pass) << good.Check(c.check).figure;
        QualityRun bad;
        c.bad(bad);
        const QaCheck flagged = bad.Check(c.check);
        EXPECT_EQ(flagged.flag, c.badFlag);
        EXPECT_THAT(flagged.figure, HasSubstr(c.badFigure));
    }
}

TEST(QualityReportTest, AFewImplausibleVelocitiesOnlyWarn) {
    QualityRun run;
    // Only the first of the 40 samples carries 5.5 m/s. Every later one is 0.3 m/s.
    for (int i = 0; i < 40; ++i)
        run.Add({.secondsFromStart = i * 60, .velocityMps = i == 0 ? 5.5 : 0.3});
    // 2 of 240 values (0.8 %) is below the share that fails.
    EXPECT_EQ(run.Check("velocity range").flag, QaFlag::Warn);
}

TEST(QualityReportTest, ReaderFiguresDecideChecksumAndSalvage) {
    QualityRun run;
    Steady()(run);
    // With default reader figures both reader-driven checks pass.
    EXPECT_EQ(run.Check("checksum errors").flag, QaFlag::Pass);
    EXPECT_EQ(run.Check("salvage").flag, QaFlag::Pass);

    QaReaderFigures damaged;
    damaged.checksumErrors = 2;
    damaged.salvage.resyncs = 1;
    damaged.salvage.skippedBytes = 40;
    damaged.fileBytes = 100000;
    EXPECT_EQ(run.Check("checksum errors", damaged).flag, QaFlag::Warn);
    const QaCheck salvage = run.Check("salvage", damaged);
    EXPECT_EQ(salvage.flag, QaFlag::Warn);
    // 40 skipped bytes out of 100000 is 0.04 %.
    EXPECT_THAT(salvage.figure, HasSubstr("40 bytes skipped (0.04% of the file) at 1 damaged"));

    damaged.salvage.skippedBytes = 5000; // 5 % of the file lost
    // The same figures, except that 5000 of 100000 bytes lost turns the warning into a failure.
    EXPECT_EQ(run.Check("salvage", damaged).flag, QaFlag::Fail);
}

TEST(QualityReportTest, UnknownIntervalIsSaidNotGuessed) {
    // An interval of 0 means no interval is known. The gap check then warns and says so instead of
    // measuring gaps.
    QualityRun run(0);
    Steady()(run);
    EXPECT_EQ(run.Check("time gaps").flag, QaFlag::Warn);
    EXPECT_THAT(run.Check("time gaps").figure, HasSubstr("interval unknown"));
}

} // namespace
