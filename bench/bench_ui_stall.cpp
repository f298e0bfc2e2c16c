// The longest stall of the main window's event loop while the document
// downloads a 256 KiB recorder file from the simulated instrument at
// 115200 baud: a 5 ms timer heartbeat on the window's thread measures the gaps
// between its ticks while the download runs on the command thread, with the
// real progress window, file dialog and result message (answered by a
// watcher on the window's thread).
//
//   QT_QPA_PLATFORM=offscreen build/bin/bench_ui_stall [SPEEDUP]
//
// SPEEDUP divides the simulated line's time (default 1: the real pace).

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "app/CDeployDoc.h"
#include "app/ui/DesktopProgram.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication qapp(argc, argv);
    const double speedUp = argc > 1 ? std::atof(argv[1]) : 1.0;
    constexpr std::size_t kFileBytes = 256 * 1024;
    constexpr int kHeartbeatMs = 5;

    rd::sim::Options simOptions;
    simOptions.speedUp = speedUp > 0 ? speedUp : 1.0;
    CSimInstrument sim(simOptions);
    std::vector<std::uint8_t> data(kFileBytes);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>(i * 131 + i / 997);
    sim.Recorder().AddFile("BENCH", CSimRecorder::ConfigOf(sim.Config()), data);
    std::string error;
    if (!sim.Start(error)) {
        std::fprintf(stderr, "simulated instrument: %s\n", error.c_str());
        return 1;
    }

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    const std::string settings = (dir.path() + "/riverdesk.ini").toStdString();
    std::ofstream(settings) << "[Settings]\nHighBaudRate=115200\n";
    rd::ui::ProgramOptions options;
    options.port = sim.DevicePath();
    options.settingsFile = settings;
    rd::ui::DesktopProgram program(options,
                                   std::filesystem::path(dir.path().toStdString()) / "instances");
    if (!program.Start(error))
        return 1;
    CMainFrame& frame = program.Frame();
    CDeployDoc& doc = program.Document();
    const std::string target = (dir.path() + "/download.qrv").toStdString();

    // Answers the file dialog and the result message as a user would.
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (!widget->isVisible())
                continue;
            if (auto* files = qobject_cast<QFileDialog*>(widget)) {
                files->selectFile(QString::fromStdString(target));
                static_cast<QDialog*>(files)->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(widget)) {
                if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                    yes->click();
                else if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
            }
        }
    });
    watcher.start(50);

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    QTimer heartbeat;
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });

    bool downloaded = false;
    double downloadSeconds = 0;
    auto startDownload = [&] {
        clock.start();
        heartbeat.start(kHeartbeatMs);
        frame.Run(
            [&] {
                if (!doc.ConnectForCommand(true))
                    return;
                doc.ChangeLineRate(115200, true);
                const rd::RecorderFileList list = doc.FillFileList();
                if (!list.rows.empty()) {
                    QElapsedTimer transfer;
                    transfer.start();
                    const rd::DownloadOutcome outcome =
                        doc.RetrieveFile(&list.rows.front(), rd::RetrievalOptions{});
                    downloadSeconds = static_cast<double>(transfer.elapsed()) / 1000.0;
                    downloaded = outcome.result > 0;
                }
                doc.RestoreLineRate();
                doc.DisconnectInstrument();
            },
            [&] {
                heartbeat.stop();
                QApplication::quit();
            });
    };
    // Once the start-up (the port opening) is done.
    QTimer starter;
    QObject::connect(&starter, &QTimer::timeout, [&] {
        if (frame.Busy())
            return;
        starter.stop();
        startDownload();
    });
    starter.start(20);
    QApplication::exec();

    std::printf("download %s: %zu bytes in %.2f s at 115200 baud (speed-up %.1f)\n",
                downloaded ? "ok" : "FAILED", kFileBytes, downloadSeconds, simOptions.speedUp);
    std::printf("longest event-loop gap: %.1f ms (heartbeat every %d ms; stall = gap - beat = "
                "%.1f ms)\n",
                static_cast<double>(longestGap) / 1e6, kHeartbeatMs,
                static_cast<double>(longestGap) / 1e6 - kHeartbeatMs);
    sim.Stop();
    return downloaded ? 0 : 1;
}
