// The on-line charts with a full day in every time chart: the time to append
// one record's points and redraw what is shown, at the views' 25 Hz pace,
// offscreen, and the resident memory.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_online_views [records]

#include "app/OnlineDisplayCalc.h"
#include "app/ui/CGraphTabView.h"
#include "app/ui/CSweepView.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace rd::online;

// Measures, offscreen, how long CGraphTabView takes to append one record's points and redraw, and
// the resident memory it uses. Every series is first filled to CSweepView::kCapacityPoints. Then
// three timed phases run: appending with RefreshShown while following, appending with RefreshShown
// after the velocity chart's x range is widened to the whole capacity, and appending while each
// sweep's RefreshView is called. Each phase's per-record times are summarised as median, p99 and
// maximum. ResidentKb reads VmRSS from /proc/self/status, so it works on Linux only and returns -1
// when the line or file is absent.
long ResidentKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The points one velocity record and its sensor data bring, with values that
// move so the lines are not flat.
std::vector<rd::ui::TimePoint> RecordPoints(long k) {
    // t grows 0.01 per record, so sin(t) repeats about every 628 records.
    const double t = k * 0.01;
    const double s = std::sin(t);
    const double c = std::cos(t * 0.7);
    // Each entry's count matches the number of values it carries: 2 for the two-line charts, 1 for
    // the others.
    return {
        {kChartVelocity, 2, {0.5 * s, 0.3 * c}},
        {kChartAmplitude, 2, {120 + 40 * s, 110 + 30 * c}},
        {kChartCorrelation, 2, {80 + 10 * s, 75 + 10 * c}},
        {kChartDischarge, 1, {12 + 3 * s}},
        {kChartPressure, 1, {2.5 + 0.2 * c}},
        {kChartLevel, 2, {1.5 + 0.1 * s, 1.48 + 0.1 * s}},
        {kChartTemperature, 1, {12 + s}},
        {kChartPitch, 1, {1.2 + 0.1 * c}},
        {kChartRoll, 1, {-0.8 + 0.1 * s}},
        {kChartSoundSpeed, 1, {1480 + 2 * c}},
    };
}

struct Stats {
    double medianMs;
    double p99Ms;
    double maxMs;
};

// The vector is taken by value, so sorting leaves the caller's copy as it was. It must not be
// empty. The index is floor(q × size), clamped to the last element: with 1000 samples the median
// is element 500 and p99 is element 990.
Stats Summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, std::size_t(q * ms.size()))];
    };
    return {at(0.5), at(0.99), ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // A minimum of 10 makes each quarter-length phase at least 2 records. A non-numeric argument
    // gives atoi's 0, and so 10.
    const int records = argc > 1 ? std::max(10, std::atoi(argv[1])) : 1000;

    CGraphTabView tabs(true);
    rd::ui::ChartLayout layout;
    layout.profileTitles = {"X", "Y"};
    tabs.ApplyLayout(layout);
    tabs.SetSpanSeconds(600);
    tabs.resize(1100, 450);
    tabs.show();
    // Taken after the window is shown but before any point is appended, as the "charts empty"
    // baseline.
    const long rssBefore = ResidentKb();

    QElapsedTimer fill;
    fill.start();
    long k = 0;
    // k carries on through every phase, so each record's points keep moving instead of repeating.
    // The fill itself is timed only as a whole.
    for (; k < CSweepView::kCapacityPoints; ++k)
        for (const auto& point : RecordPoints(k))
            tabs.Append(point);
    std::printf("filled %d points per series in %.1f s\n", CSweepView::kCapacityPoints,
                fill.elapsed() / 1000.0);
    // The velocity tab is made current and drawn, and pending events are handled, before any
    // per-record timing starts.
    tabs.setCurrentWidget(tabs.Sweep(kChartVelocity));
    tabs.RefreshShown();
    app.processEvents();

    // Following: the shown chart (velocity) redraws the last span.
    std::vector<double> shownMs;
    std::vector<double> zoomedOutMs;
    std::vector<double> allMs;
    for (int i = 0; i < records; ++i, ++k) {
        QElapsedTimer timer;
        timer.start();
        for (const auto& point : RecordPoints(k))
            tabs.Append(point);
        tabs.RefreshShown();
        // nsecsElapsed gives sub-millisecond resolution. Dividing by 1e6 turns it into
        // milliseconds.
        shownMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Zoomed out over the whole day (the user's widest view).
    CSweepView* velocity = tabs.Sweep(kChartVelocity);
    // Following is switched off before the range is set. The range spans kCapacityPoints x-units
    // back from the newest point, the whole stored history.
    velocity->SetFollowing(false);
    velocity->xAxis->setRange(velocity->NewestX() - CSweepView::kCapacityPoints,
                              velocity->NewestX());
    for (int i = 0; i < records / 4; ++i, ++k) {
        QElapsedTimer timer;
        timer.start();
        for (const auto& point : RecordPoints(k))
            tabs.Append(point);
        tabs.RefreshShown();
        zoomedOutMs.push_back(timer.nsecsElapsed() / 1e6);
    }
    // Worst case: every time chart redrawn for every record.
    for (int i = 0; i < records / 4; ++i, ++k) {
        QElapsedTimer timer;
        timer.start();
        for (const auto& point : RecordPoints(k))
            tabs.Append(point);
        // Every entry of Sweeps() is redrawn, whether or not its tab is shown.
        for (auto& entry : tabs.Sweeps())
            entry.second->RefreshView();
        allMs.push_back(timer.nsecsElapsed() / 1e6);
    }

    // Taken after all three phases, with every series at capacity.
    const long rss = ResidentKb();
    const Stats shown = Summarise(shownMs);
    const Stats zoomed = Summarise(zoomedOutMs);
    const Stats all = Summarise(allMs);
    std::printf("time charts: %zu, series points each: %d (capacity %d)\n", tabs.Sweeps().size(),
                velocity->PointCount(0), CSweepView::kCapacityPoints);
    std::printf("append + redraw shown chart (following, 600 s): median %.2f ms  p99 %.2f ms  "
                "max %.2f ms  (%d records)\n",
                shown.medianMs, shown.p99Ms, shown.maxMs, records);
    std::printf("append + redraw shown chart (zoomed out, 24 h):   median %.2f ms  p99 %.2f ms  "
                "max %.2f ms\n",
                zoomed.medianMs, zoomed.p99Ms, zoomed.maxMs);
    std::printf("append + redraw all %zu time charts (following):  median %.2f ms  p99 %.2f ms  "
                "max %.2f ms\n",
                tabs.Sweeps().size(), all.medianMs, all.p99Ms, all.maxMs);
    std::printf("resident memory: %ld MB (charts empty: %ld MB)\n", rss / 1024, rssBefore / 1024);
    // 40 ms is the frame period at 25 Hz (1000 / 25).
    std::printf("target p99 < 40 ms: %s\n", shown.p99Ms < 40.0 ? "met" : "NOT met");
    return 0;
}
