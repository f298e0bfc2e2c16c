// Opening a recorded file in the Recorded Data window: the time from Open to
// the file read (on the window's worker), to the first chart painted, and the
// cost of what the user does next on the whole file: a pan step at a week's
// zoom, a redraw of the whole year, a change of cell (two series refilled).
// The window's thread is watched by a 5 ms heartbeat while the file is read,
// so its longest stall says whether the window stayed responsive.
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_ui_recorded_open FILE [RUNS]
//
// A year at one measurement a minute: build/bin/gen_qrv year.qrv --measurements 525600

#include "data/ui/CRecordedDataWnd.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sys/resource.h>

namespace {

struct OpenTimes {
    double readSeconds = 0.0;
    double firstPaintSeconds = 0.0;
    double longestStallMs = 0.0;
    bool ok = false;
};

OpenTimes OpenOnce(CRecordedDataWnd& window, const QString& path) {
    OpenTimes times;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    QTimer heartbeat;
    heartbeat.setInterval(5);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        times.longestStallMs = std::max(times.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    QEventLoop loop;
    QObject::connect(&window, &CRecordedDataWnd::loadFinished, &loop, [&](bool ok) {
        times.ok = ok;
        loop.quit();
    });
    clock.start();
    sinceTick.start();
    heartbeat.start();
    window.OpenFile(path);
    loop.exec();
    heartbeat.stop();
    times.readSeconds = clock.nsecsElapsed() / 1e9;
    // The chart shown was filled and replotted when the file arrived; grab
    // paints it as the screen would.
    window.ShownPlot()->grab();
    times.firstPaintSeconds = clock.nsecsElapsed() / 1e9;
    return times;
}

double MillisecondsOf(const std::function<void()>& step, int repeats) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < repeats; ++i)
        step();
    return clock.nsecsElapsed() / 1e6 / repeats;
}

} // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: bench_ui_recorded_open FILE [RUNS]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

    CRecordedDataWnd window;
    window.resize(1280, 800);
    window.show();
    QApplication::processEvents();
    std::printf("run  read(s)  first paint(s)  longest stall of the window(ms)\n");
    for (int run = 1; run <= runs; ++run) {
        const OpenTimes times = OpenOnce(window, path);
        if (!times.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(window.ErrorText()));
            return 1;
        }
        std::printf("%3d  %7.3f  %14.3f  %8.1f\n", run, times.readSeconds, times.firstPaintSeconds,
                    times.longestStallMs);
    }
    const RecordedSeries& series = *window.Series();
    std::printf("measurements: %zu\n", series.Count());

    const double first = series.timeSeconds.front();
    const double last = series.timeSeconds.back();
    const double week = 7 * 86400.0;
    double lower = first;
    const double panMs = MillisecondsOf(
        [&] {
            lower = lower + week / 20 > last - week ? first : lower + week / 20;
            window.SetTimeRange(lower, lower + week);
        },
        100);
    const double wholeMs = MillisecondsOf(
        [&] {
            window.SetTimeRange(first - 1, last + 1);
            window.ShowWholeFile();
        },
        20);
    int cell = 1;
    const double cellMs = MillisecondsOf(
        [&] {
            cell = cell % std::max(series.cells, 1) + 1;
            window.SetCell(cell);
        },
        10);
    std::printf("pan step at a week's zoom: %.1f ms\n", panMs);
    std::printf("whole file redrawn: %.1f ms\n", wholeMs / 2);
    std::printf("cell changed (two series refilled and drawn): %.1f ms\n", cellMs);

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory: %.0f MB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
