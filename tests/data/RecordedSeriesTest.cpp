// A recorded file read whole for the viewer: its columns, the profile of one
// measurement, the search by time, and the failures a viewer must show.
#include "data/RecordedSeries.h"

#include "data/PdFileTestFiles.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace rd::test;

namespace {

// Each test writes its own small recorded file into dir, a temporary directory that lasts as long
// as the test, and loads it from the path it gets back.
class RecordedSeriesTest : public ::testing::Test {
protected:
    // Three measurements of 2 beams x 2 cells, five seconds apart: the first
    // with a stage and a discharge record after it, the others with neither.
    std::string WriteFixture(int lastSecond = 10) {
        // lastSecond sets the clock second of the third measurement. The default 10 keeps the
        // times ascending, while a value below 5, such as 1, makes the instrument clock step back.
        ConfigOptions options;
        options.cells = 2;
        // The config blocks go first so the loader knows the beam and cell counts before any
        // velocity record arrives. cells = 2 matches the 2 x 2 records appended below.
        Bytes bytes = ConfigBlocks(MakeConf(options));
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 0, 0), 2, 2, 123));
        // The discharge and stage records follow the first velocity record, so the loader attaches
        // their values to measurement 0 and to no other.
        Append(bytes, DischargeRecord(Time(2026, 12, 7, 3, 0, 0)));
        Append(bytes, StageRecord());
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 0, 5), 2, 2, -7));
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 0, lastSecond), 2, 2, 250));
        const std::string path = dir.Path("site.qrv");
        WriteFile(path, bytes);
        return path;
    }

    static double Seconds(int second) {
        // 2026-12-07 03:00:00 counted from 1970-01-01.
        return 1796612400.0 + second;
    }

    TempDir dir;
};

TEST_F(RecordedSeriesTest, HoldsEveryMeasurementWithItsColumns) {
    const RecordedLoad load = LoadRecordedFile(WriteFixture());
    ASSERT_TRUE(load.ok) << load.error;
    const RecordedSeries& series = *load.series;
    EXPECT_EQ(series.serialNumber, "VNX1234");
    EXPECT_EQ(series.beams, 2);
    EXPECT_EQ(series.cells, 2);
    ASSERT_EQ(series.Count(), 3u);
    EXPECT_EQ(series.timeSeconds, (std::vector<double>{Seconds(0), Seconds(5), Seconds(10)}));
    EXPECT_TRUE(series.timesAscending);

    // The level and discharge belong to the first measurement only; the
    // others hold NaN, not a repeat of the last value.
    const auto& level = series.scalars[RecordedSeries::ScalarIndex("level")];
    const auto& discharge = series.scalars[RecordedSeries::ScalarIndex("discharge")];
    // ScalarIndex maps a column name to its index in scalars. An unknown name gives -1, which is
    // not a usable index into the vector.
    EXPECT_FLOAT_EQ(level[0], 1.234f);
    EXPECT_TRUE(std::isnan(level[1]) && std::isnan(level[2]));
    EXPECT_FLOAT_EQ(discharge[0], 1.234f);
    EXPECT_TRUE(std::isnan(discharge[1]));
    EXPECT_FLOAT_EQ(series.scalars[RecordedSeries::ScalarIndex("battery")][2], 12.3f);
    EXPECT_EQ(RecordedSeries::ScalarIndex("no such column"), -1);

    // Column maps a pair of beam and cell indices to one column of velocityMps and
    // amplitudeCounts. Each column holds one value per measurement, so [m] is measurement m. The
    // record values 123, -7 and 250 read back as 0.123, -0.007 and 0.250 m/s.
    const auto& firstCell = series.velocityMps[series.Column(0, 0)];
    EXPECT_EQ(firstCell, (std::vector<float>{0.123f, -0.007f, 0.250f}));
    EXPECT_FLOAT_EQ(series.velocityMps[series.Column(1, 1)][0], -0.045f);
    EXPECT_EQ(series.amplitudeCounts[series.Column(0, 0)][1], 120);
    EXPECT_EQ(series.amplitudeCounts[series.Column(1, 0)][1], 118);
}

TEST_F(RecordedSeriesTest, ProfileOfOneMeasurementAgainstCellCentres) {
    const RecordedLoad load = LoadRecordedFile(WriteFixture());
    ASSERT_TRUE(load.ok) << load.error;
    const RecordedSeries& series = *load.series;
    // ProfileAt takes one measurement across all cells. Index 1 is the second measurement, which
    // was recorded at Seconds(5).
    const RecordedProfile profile = ProfileAt(series, 1);
    EXPECT_EQ(profile.timeSeconds, Seconds(5));
    ASSERT_EQ(profile.distanceM.size(), 2u);
    // Cell centres lie at blanking plus (i + 0.5) cell sizes, so cell 1 sits at blanking + 1.5 x
    // cellSize.
    EXPECT_DOUBLE_EQ(profile.distanceM[0], series.blankingM + 0.5 * series.cellSizeM);
    EXPECT_DOUBLE_EQ(profile.distanceM[1], series.blankingM + 1.5 * series.cellSizeM);
    ASSERT_EQ(profile.velocityMps.size(), 2u);
    // The profile holds doubles widened from the stored floats, so these checks compare within a
    // tolerance.
    EXPECT_NEAR(profile.velocityMps[0][0], -0.007, 1e-6);
    EXPECT_NEAR(profile.velocityMps[1][1], -0.045, 1e-6);
    EXPECT_EQ(profile.amplitude[0], (std::vector<double>{120, 118}));

    // An index equal to Count(), here 3, is past the end and gives an empty profile instead of
    // failing.
    EXPECT_TRUE(ProfileAt(series, 3).distanceM.empty());
}

TEST_F(RecordedSeriesTest, NearestMeasurementToATime) {
    const RecordedLoad load = LoadRecordedFile(WriteFixture());
    ASSERT_TRUE(load.ok) << load.error;
    // IndexNear picks the measurement with the closest time. At 2.5 s, halfway between 0 and 5,
    // the tie goes to the earlier index 0. At 3 s index 1 is nearer. Times before the first or
    // after the last measurement clamp to index 0 or index 2.
    const struct {
        double seconds;
        std::size_t index;
    } cases[] = {
        {Seconds(-100), 0}, {Seconds(0), 0}, {Seconds(2), 0},  {Seconds(2.5), 0},
        {Seconds(3), 1},    {Seconds(8), 2}, {Seconds(10), 2}, {Seconds(1e6), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(load.series->IndexNear(c.seconds), c.index) << c.seconds - Seconds(0);
}

// With lastSecond = 1 the times are 0, 5 and 1 in file order, and they are not sorted. IndexNear
// must still find the nearest one: 1.2 s is 0.2 s from index 2, and 4 s is 1 s from index 1 but 3
// s from index 2.
TEST_F(RecordedSeriesTest, ClockSteppingBackIsKeptInFileOrder) {
    const RecordedLoad load = LoadRecordedFile(WriteFixture(1));
    ASSERT_TRUE(load.ok) << load.error;
    const RecordedSeries& series = *load.series;
    EXPECT_FALSE(series.timesAscending);
    EXPECT_EQ(series.timeSeconds, (std::vector<double>{Seconds(0), Seconds(5), Seconds(1)}));
    EXPECT_EQ(series.IndexNear(Seconds(1.2)), 2u);
    EXPECT_EQ(series.IndexNear(Seconds(4)), 1u);
}

// The loader skips the damaged bytes and keeps reading. Three good measurements and one checksum
// error remain, and the first damage offset is the byte position that DamagedRecordFile reports.
TEST_F(RecordedSeriesTest, DamagedFileLoadsItsGoodRecordsAndSaysWhatWasSkipped) {
    const DamagedFile damaged = DamagedRecordFile();
    WriteFile(dir.Path("damaged.qrv"), damaged.bytes);
    const RecordedLoad load = LoadRecordedFile(dir.Path("damaged.qrv"));
    ASSERT_TRUE(load.ok) << load.error;
    EXPECT_EQ(load.series->Count(), 3u);
    EXPECT_EQ(load.checksumErrors, 1);
    EXPECT_GT(load.salvage.skippedBytes, 0u);
    ASSERT_FALSE(load.salvage.damageOffsets.empty());
    EXPECT_EQ(load.salvage.damageOffsets[0], damaged.damagedAt);
}

TEST_F(RecordedSeriesTest, FilesThatCannotBeViewedSayWhy) {
    // 300 bytes of 0x42 make a file that is not a recorded file. The file built from config blocks
    // alone has a valid header but holds no measurement.
    WriteFile(dir.Path("photo.qrv"), Bytes(300, 0x42));
    WriteFile(dir.Path("empty.qrv"), ConfigBlocks(MakeConf()));
    const struct {
        std::string file;
        std::string text;
    } cases[] = {
        {"missing.qrv", "File not found."},
        {"photo.qrv", "Invalid file type."},
        {"empty.qrv", "The file holds no measurement."},
    };
    for (const auto& c : cases) {
        const RecordedLoad load = LoadRecordedFile(dir.Path(c.file));
        EXPECT_FALSE(load.ok) << c.file;
        EXPECT_EQ(load.series, nullptr) << c.file;
        // Each error reads as the path, a carriage return and then the reason. A failed load keeps
        // no series.
        EXPECT_EQ(load.error, dir.Path(c.file) + "\r" + c.text) << c.file;
    }
}

TEST_F(RecordedSeriesTest, CancelledLoadHoldsNothing) {
    RecordedLoadHooks hooks;
    // A cancel hook that answers true from the start stops the load. The result is marked
    // cancelled and not ok, and it holds no series.
    hooks.cancel = [] { return true; };
    const RecordedLoad load = LoadRecordedFile(WriteFixture(), hooks);
    EXPECT_TRUE(load.cancelled);
    EXPECT_FALSE(load.ok);
    EXPECT_EQ(load.series, nullptr);
}

TEST(RecordedTimeTextTest, InstrumentClockAsText) {
    EXPECT_EQ(RecordedTimeText(0.0), "1970-01-01 00:00:00");
    EXPECT_EQ(RecordedTimeText(951782400.0 + 3661.0), "2000-02-29 01:01:01");
    // 59.9996 s past the minute prints as the next whole minute, so the text rounds to the nearest
    // second instead of truncating.
    EXPECT_EQ(RecordedTimeText(1796612400.0 + 59.9996), "2026-12-07 03:01:00");
    EXPECT_EQ(RecordedTimeText(4102444799.0), "2099-12-31 23:59:59");
}

} // namespace
