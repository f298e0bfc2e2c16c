// riverdesk: the desktop program.

#include "app/ui/DesktopProgram.h"
#include "data/ui/HtmlReport.h"

#include "rd/Version.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>
#include <memory>

int main(int argc, char** argv) {
    // The report runs without a window (offscreen), on a server too.
    if (rd::ui::IsReportRequest(argc, argv))
        return rd::ui::RunReportProgram(argc, argv);
    // The options are read before the application object exists, so that
    // --help and --version work without a display.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.emplace_back(argv[i]);
    const rd::ui::ProgramOptions options = rd::ui::ParseProgramOptions(args);
    if (options.help) {
        std::printf("%s", rd::ui::ProgramUsage().c_str());
        return 0;
    }
    if (options.version) {
        std::printf("riverdesk %s\n", RD_VERSION_STRING);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "riverdesk: %s\n%s", options.error.c_str(),
                     rd::ui::ProgramUsage().c_str());
        return 2;
    }

    QApplication qapp(argc, argv);
    QApplication::setApplicationName("riverdesk");
    rd::ui::DesktopProgram program(options);
    std::string error;
    if (!program.Start(error)) {
        std::fprintf(stderr, "riverdesk: Unable to open port.\n%s\n", error.c_str());
        return 1;
    }
    if (options.quitAfterFirstPaint)
        QObject::connect(&program.Frame(), &CMainFrame::FirstPaint, &qapp,
                         [] { QTimer::singleShot(0, [] { QApplication::quit(); }); });
    if (options.quitAfterSeconds > 0)
        QTimer::singleShot(options.quitAfterSeconds * 1000, &program.Frame(),
                           [&program] { program.Frame().close(); });
    if (!options.screenshotFile.empty()) {
        // For documentation: the screen a few seconds into collection. exit()
        // rather than quit(): no close question; the document still stops
        // the collection as it goes.
        const QString file = QString::fromStdString(options.screenshotFile);
        auto armed = std::make_shared<bool>(false);
        QObject::connect(&program.Frame(), &CMainFrame::StateChanged, &qapp,
                         [&program, file, armed] {
                             if (*armed || !program.Frame().State().collecting)
                                 return;
                             *armed = true;
                             QTimer::singleShot(4000, [&program, file] {
                                 program.Frame().screen()->grabWindow(0).save(file);
                                 QApplication::exit(0);
                             });
                         });
    }
    return QApplication::exec();
}
