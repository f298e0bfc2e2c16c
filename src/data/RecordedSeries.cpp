/*
 * Loads a recorded data file into memory as columns for charting. LoadRecordedFile opens the file
 * and copies its header facts into a new RecordedSeries. It then walks the records through a
 * measurement assembler into SeriesCollector, which adds one row per timed measurement to the
 * time, scalar, velocity and amplitude columns. ExpectedMeasurements sizes the reservations
 * beforehand, and Trim gives back the excess afterwards. IndexNear and ProfileAt read a loaded
 * series: the first finds a measurement by time, the second slices one measurement across every
 * cell. Failure, cancellation or running out of memory returns the load without a series.
 */
#include "data/RecordedSeries.h"

#include "data/ExportColumns.h"
#include "data/Measurement.h"
#include "data/RecordFormat.h"
#include "platform/LocaleTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// NaN marks a scalar or velocity that a measurement lacks. The integer amplitude columns use 0
// instead.
constexpr float kMissing = std::numeric_limits<float>::quiet_NaN();

// Collects the columns. The geometry is fixed by the first measurement; a
// later record of other geometry fills what it shares and leaves NaN beyond.
class SeriesCollector final : public IMeasurementSink {
public:
    SeriesCollector(RecordedSeries& series, std::size_t expected)
        : m_series(series), m_expected(expected) {
        // The number of scalar columns is fixed by ExportScalars(), so they are sized at once. The
        // velocity and amplitude columns wait for the geometry of the first timed measurement.
        m_series.scalars.resize(ExportScalars().size());
    }

    bool OnMeasurement(const Measurement& m) override {
        // A measurement without a valid clock is counted but kept out of every column, so all
        // columns stay as long as timeSeconds. Returning true lets the walk go on.
        if (!rd::IsValidCalendarTime(m.time)) {
            ++m_withoutTime;
            return true;
        }
        // An empty time column means this is the first kept measurement, and its beams and cells
        // fix the geometry for the whole series.
        if (m_series.timeSeconds.empty())
            SizeColumns(m.beams, m.cells);
        const double seconds = SecondsSince1970(m.time);
        // A single backward step clears timesAscending for good. IndexNear then uses its full
        // search instead of the binary search.
        if (!m_series.timeSeconds.empty() && seconds < m_series.timeSeconds.back())
            m_series.timesAscending = false;
        m_series.timeSeconds.push_back(seconds);

        const auto scalars = ExportScalars();
        for (std::size_t i = 0; i < scalars.size(); ++i) {
            const auto value = scalars[i].value(m);
            m_series.scalars[i].push_back(value ? static_cast<float>(*value) : kMissing);
        }
        // The loops follow the series geometry, not the record's. With a 2 × 9 series and a 2 × 7
        // record, cells 7 and 8 get NaN velocity and 0 amplitude. A record with more cells has the
        // extra cells dropped.
        for (int beam = 0; beam < m_series.beams; ++beam)
            for (int cell = 0; cell < m_series.cells; ++cell) {
                const bool present = beam < m.beams && cell < m.cells;
                const std::size_t column = m_series.Column(beam, cell);
                m_series.velocityMps[column].push_back(
                    present ? static_cast<float>(m.VelocityMps(beam, cell)) : kMissing);
                m_series.amplitudeCounts[column].push_back(
                    present ? static_cast<std::uint16_t>(m.Amplitude(beam, cell)) : 0);
            }
        return true;
    }

    long long WithoutTime() const { return m_withoutTime; }

    // Gives back what a wrong estimate reserved beyond a quarter more.
    void Trim() {
        // With 1000 measurements, a capacity of up to 1250 is kept and a capacity of 5000 is
        // shrunk. The time column's capacity stands for every column, because SizeColumns reserved
        // them all alike.
        if (m_series.timeSeconds.capacity() <= m_series.Count() + m_series.Count() / 4)
            return;
        m_series.timeSeconds.shrink_to_fit();
        ForEachColumn([](auto& column) { column.shrink_to_fit(); });
    }

private:
    void SizeColumns(int beams, int cells) {
        m_series.beams = beams;
        m_series.cells = cells;
        // The product is formed in int before widening. A first measurement with 0 beams or 0
        // cells leaves no velocity or amplitude columns. assign discards any columns already
        // present.
        const auto columns = static_cast<std::size_t>(beams * cells);
        m_series.velocityMps.assign(columns, {});
        m_series.amplitudeCounts.assign(columns, {});
        m_series.timeSeconds.reserve(m_expected);
        ForEachColumn([this](auto& column) { column.reserve(m_expected); });
    }

    // Visits every per-measurement column except timeSeconds, which the callers handle themselves.
    template <typename Action> void ForEachColumn(Action action) {
        for (auto& column : m_series.scalars)
            action(column);
        for (auto& column : m_series.velocityMps)
            action(column);
        for (auto& column : m_series.amplitudeCounts)
            action(column);
    }

    RecordedSeries& m_series;
    std::size_t m_expected;
    long long m_withoutTime = 0;
};

// The measurements a file should hold: its span at the planned interval, but
// never more than its bytes can carry, so a wrong clock in a damaged header
// cannot reserve gigabytes. 0 when unknown.
std::size_t ExpectedMeasurements(const CPdFile& file) {
    // A span of 86400 s at a 60 s interval gives 1441 measurements. A 1 MB file whose smallest
    // record is 400 bytes is capped at 2621, so 1441 is reserved.
    const int interval = file.Plan().measurementIntervalSeconds;
    if (!file.FirstTime() || !file.LastTime() || interval <= 0)
        return 0;
    const double span = SecondsSince1970(*file.LastTime()) - SecondsSince1970(*file.FirstTime());
    // The test is written this way so that a NaN span is rejected as well as a negative one.
    if (!(span >= 0.0))
        return 0;
    // The smaller profile record length gives the most records the file could hold. The floor of
    // 16 bytes keeps the divisor positive when RecordLengthBytes gives 0 for the file's counts.
    const int smallestRecord = std::max(
        std::min(
            rd::RecordLengthBytes(rd::record_id::kVelocityProfile, file.Beams(), file.Cells()),
            rd::RecordLengthBytes(rd::record_id::kAttitudeProfile, file.Beams(), file.Cells())),
        16);
    const auto most = file.Length() / static_cast<std::uint64_t>(smallestRecord);
    return static_cast<std::size_t>(
        std::min<double>(span / interval + 1.0, static_cast<double>(most)));
}

} // namespace

// Exact, case-sensitive match; the first entry with the name wins.
int RecordedSeries::ScalarIndex(const char* name) {
    const auto scalars = ExportScalars();
    for (std::size_t i = 0; i < scalars.size(); ++i)
        if (std::strcmp(scalars[i].name, name) == 0)
            return static_cast<int>(i);
    return -1;
}

// An empty series gives 0 on both paths, which is not a valid index.
std::size_t RecordedSeries::IndexNear(double seconds) const {
    if (!timesAscending) {
        // A stepped clock: the nearest by a full search.
        std::size_t best = 0;
        // The strict < keeps the earliest of equally near times.
        for (std::size_t i = 1; i < timeSeconds.size(); ++i)
            if (std::fabs(timeSeconds[i] - seconds) < std::fabs(timeSeconds[best] - seconds))
                best = i;
        return best;
    }
    const auto after = std::lower_bound(timeSeconds.begin(), timeSeconds.end(), seconds);
    if (after == timeSeconds.begin())
        return 0;
    if (after == timeSeconds.end())
        return timeSeconds.size() - 1;
    const auto before = std::prev(after);
    // A tie goes to the earlier time. The inner lower_bound moves back to the first copy of a
    // repeated time. For example, times 10, 20, 20, 30 and seconds 24 give index 1, not 2.
    const auto chosen = (seconds - *before) <= (*after - seconds)
                            ? std::lower_bound(timeSeconds.begin(), after, *before)
                            : after;
    return static_cast<std::size_t>(chosen - timeSeconds.begin());
}

RecordedProfile ProfileAt(const RecordedSeries& series, std::size_t index) {
    RecordedProfile profile;
    // An index out of range gives an empty profile with time 0.
    if (index >= series.Count())
        return profile;
    profile.timeSeconds = series.timeSeconds[index];
    // Converts the beam * cells + cell column layout into one vector per beam indexed by cell.
    // distanceM gets one entry per cell.
    profile.velocityMps.resize(static_cast<std::size_t>(series.beams));
    profile.amplitude.resize(static_cast<std::size_t>(series.beams));
    for (int cell = 0; cell < series.cells; ++cell) {
        profile.distanceM.push_back(CellCentreDistanceM(series.blankingM, series.cellSizeM, cell));
        for (int beam = 0; beam < series.beams; ++beam) {
            const std::size_t column = series.Column(beam, cell);
            const auto b = static_cast<std::size_t>(beam);
            profile.velocityMps[b].push_back(series.velocityMps[column][index]);
            profile.amplitude[b].push_back(series.amplitudeCounts[column][index]);
        }
    }
    return profile;
}

RecordedLoad LoadRecordedFile(const std::string& path, const RecordedLoadHooks& hooks) {
    RecordedLoad load;
    CPdFile file;
    if (!OpenDataFile(file, path, true, load.error))
        return load;
    // Each hook is attached only when it is set.
    if (hooks.progress)
        file.SetProgressSink(hooks.progress);
    if (hooks.cancel)
        file.SetCancelCheck(hooks.cancel);

    auto series = std::make_shared<RecordedSeries>();
    series->path = path;
    series->serialNumber = file.Configuration().GetSerialNumber();
    series->coordinateSystem = file.Plan().coordinateSystem;
    series->blankingM = file.HorizontalBlankingM();
    series->cellSizeM = file.HorizontalCellSizeM();

    // The collector writes straight into the series, which is handed to the caller only after
    // every check below passes.
    SeriesCollector collector(*series, ExpectedMeasurements(file));
    CMeasurementAssembler assembler(collector);
    PdTime start, stop;
    bool readToEnd = false;
    try {
        // WalkRecords returns false when reading did not reach the end. Finish runs only if the
        // walk was not cancelled.
        readToEnd = file.WalkRecords(assembler, start, stop, true);
        if (!file.Cancelled())
            assembler.Finish();
    } catch (const std::bad_alloc&) {
        // A reader thread must not end in an exception; the memory is the
        // computer's limit, not the file's fault.
        load.error = path + "\rNot enough memory to hold this file.";
        return load;
    }
    // Cancellation is checked before the read result, so a cancelled load reports only cancelled,
    // with no counts and no error text.
    if (file.Cancelled()) {
        load.cancelled = true;
        return load;
    }
    // These counts are set even when the load then fails below, so a caller can show them with the
    // error.
    load.checksumErrors = file.ChecksumErrors();
    load.salvage = file.Salvage();
    load.withoutTime = collector.WithoutTime();
    if (!readToEnd) {
        load.error = path + "\rUnable to read file.";
        return load;
    }
    // A file in which every measurement lacked a valid clock ends here, and withoutTime tells how
    // many were skipped.
    if (series->Count() == 0) {
        load.error = path + "\rThe file holds no measurement.";
        return load;
    }
    collector.Trim();
    load.ok = true;
    load.series = std::move(series);
    return load;
}

std::string RecordedTimeText(double seconds) {
    return rd::FormatIsoSpaced(TimeFromSecondsSince1970(seconds));
}
