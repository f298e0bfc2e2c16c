// riverdesk-gallery OUTDIR [CLASS...]: renders every registered window,
// dialog, page and view to OUTDIR/CLASS_100.png and OUTDIR/CLASS_150.png on
// the offscreen platform.

#include "app/ui/Gallery.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The 150 % pass runs in a child process: the scale factor is fixed when the
// application object is made.
int RunScaledChild(char** argv) {
    const pid_t child = fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        setenv("QT_SCALE_FACTOR", "1.5", 1);
        setenv("RD_GALLERY_SCALE", "150", 1);
        execv("/proc/self/exe", argv);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace

int main(int argc, char** argv) {
    // An option where the folder goes would become a folder named so.
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr, "usage: riverdesk-gallery OUTDIR [CLASS...]\n");
        return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)
                   ? 0
                   : 2;
    }
    const char* scaleEnv = std::getenv("RD_GALLERY_SCALE");
    const std::string scale = scaleEnv ? scaleEnv : "100";
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);

    int status = 0;
    if (scale == "100")
        status = RunScaledChild(argv);

    QApplication app(argc, argv);
    const QString outDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outDir);
    std::set<std::string> wanted;
    for (int i = 2; i < argc; ++i)
        wanted.insert(argv[i]);

    rd::ui::GalleryContext context;
    for (const auto& entry : rd::ui::GalleryEntries()) {
        if (!wanted.empty() && !wanted.count(entry.name))
            continue;
        QWidget* widget = entry.factory(context);
        if (widget == nullptr) {
            std::fprintf(stderr, "%s: no widget\n", entry.name.c_str());
            status = 1;
            continue;
        }
        widget->adjustSize();
        widget->show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QString file = outDir + "/" + QString::fromStdString(entry.name) + "_" +
                             QString::fromStdString(scale) + ".png";
        if (!widget->grab().save(file)) {
            std::fprintf(stderr, "%s: cannot write %s\n", entry.name.c_str(), qPrintable(file));
            status = 1;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        widget->close();
        delete widget;
    }
    return status;
}
