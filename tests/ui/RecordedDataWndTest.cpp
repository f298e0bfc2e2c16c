// "Recorded Data": a recorded file read off the window's thread and shown as
// time charts over the whole file and the profile of a chosen measurement;
// zoom and pan shared by the charts; charts saved as PNG and PDF; files that
// cannot be shown say why.
#include "data/ui/CRecordedDataWnd.h"

#include "UiTestSupport.h"
#include "data/PdFileTestFiles.h"
#include "data/ui/RecordedCharts.h"

#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>
#include <qcustomplot.h>

using namespace rd::test;
using rd::uitest::WaitUntil;

namespace {

constexpr int kLoadTimeoutMs = 60000;

// Ten measurements of 2 beams x 3 cells a minute apart; every fifth has a
// stage record (level), the velocity of cell 1 rises by 10 mm/s each time.
std::string WriteFixture(const TempDir& dir, const std::string& name = "site.qrv") {
    ConfigOptions options;
    options.cells = 3;
    Bytes bytes = ConfigBlocks(MakeConf(options));
    for (int i = 0; i < 10; ++i) {
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, i, 0), 2, 3,
                                     static_cast<std::int16_t>(100 + 10 * i)));
        if (i % 5 == 0)
            Append(bytes, StageRecord());
    }
    const std::string path = dir.Path(name);
    WriteFile(path, bytes);
    return path;
}

// A file long enough that its reading is still going when the test acts.
std::string WriteLongFile(const TempDir& dir) {
    Bytes bytes = ConfigBlocks(MakeConf());
    const Bytes record = VelocityRecord(Time(2026, 12, 7, 3, 0, 0));
    while (bytes.size() < 40u * 1024 * 1024)
        Append(bytes, record);
    const std::string path = dir.Path("long.qrv");
    WriteFile(path, bytes);
    return path;
}

bool Load(CRecordedDataWnd& window, const std::string& path) {
    QSignalSpy finished(&window, &CRecordedDataWnd::loadFinished);
    window.OpenFile(QString::fromStdString(path));
    return finished.wait(kLoadTimeoutMs) && finished.first().first().toBool();
}

int TabIndex(const CRecordedDataWnd& window, const QString& title) {
    for (int i = 0; i < window.Tabs()->count(); ++i)
        if (window.Tabs()->tabText(i) == title)
            return i;
    return -1;
}

QCustomPlot* ShowTab(CRecordedDataWnd& window, const QString& title) {
    window.Tabs()->setCurrentIndex(TabIndex(window, title));
    return window.ShownPlot();
}

QByteArray Head(const QString& path, int bytes) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

class RecordedDataWndTest : public QObject {
    Q_OBJECT

private slots:
    void timeChartsHoldTheWholeFile() {
        TempDir dir;
        CRecordedDataWnd window;
        window.show();
        QVERIFY(Load(window, WriteFixture(dir)));
        QCOMPARE(window.windowTitle(), QString("site.qrv - Recorded Data"));
        QVERIFY(window.StatusText().startsWith(
            "10 measurements from 2026-12-07 03:00:00 to 2026-12-07 03:09:00"));

        QStringList titles;
        for (int i = 0; i < window.Tabs()->count(); ++i)
            titles << window.Tabs()->tabText(i);
        QCOMPARE(titles,
                 QStringList({"Velocity", "Amplitude", "Level", "Discharge", "Temperature",
                              "Pressure", "Heading", "Pitch", "Roll", "Battery", "Profile"}));

        // Velocity of the chosen cell: one series per component, a point per
        // measurement, on the instrument's clock.
        QCustomPlot* velocity = ShowTab(window, "Velocity");
        QCOMPARE(velocity->graphCount(), 2);
        QCOMPARE(velocity->graph(0)->dataCount(), 10);
        QCOMPARE(velocity->graph(0)->data()->at(0)->key, window.Series()->timeSeconds[0]);
        QCOMPARE(float(velocity->graph(0)->data()->at(9)->value), 0.19f);
        window.SetCell(2);
        QCOMPARE(float(velocity->graph(0)->data()->at(9)->value), -0.045f);

        // Level only where a stage record was: measurements without one are
        // left out, not drawn as zero.
        QCustomPlot* level = ShowTab(window, "Level");
        QCOMPARE(level->graphCount(), 2);
        QCOMPARE(level->graph(0)->dataCount(), 2);
        QCOMPARE(float(level->graph(0)->data()->at(1)->value), 1.234f);

        // A file without discharge says so on its chart.
        QCustomPlot* discharge = ShowTab(window, "Discharge");
        QCOMPARE(discharge->graph(0)->dataCount(), 0);
        QCOMPARE(discharge->itemCount(), 2); // the time line and the note
    }

    void zoomIsSharedAndClickChoosesTheProfile() {
        TempDir dir;
        CRecordedDataWnd window;
        window.resize(960, 600);
        window.show();
        QVERIFY(Load(window, WriteFixture(dir)));
        const RecordedSeries& series = *window.Series();
        QCustomPlot* velocity = ShowTab(window, "Velocity");
        const double wholeLower = window.RangeLower();
        const double wholeUpper = window.RangeUpper();
        QVERIFY(wholeLower < series.timeSeconds.front());
        QVERIFY(wholeUpper > series.timeSeconds.back());

        // The wheel zooms the time axis only.
        const QPoint centre = velocity->axisRect()->rect().center();
        QWheelEvent wheel(centre, velocity->mapToGlobal(centre), QPoint(), QPoint(0, 960),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(velocity, &wheel);
        QVERIFY(window.RangeUpper() - window.RangeLower() < (wholeUpper - wholeLower) / 2);
        QCOMPARE(velocity->xAxis->range().lower, window.RangeLower());

        // Every time chart shows the same span when it is shown.
        QCustomPlot* battery = ShowTab(window, "Battery");
        QCOMPARE(battery->xAxis->range().lower, window.RangeLower());
        QCOMPARE(battery->xAxis->range().upper, window.RangeUpper());

        // A click picks the nearest measurement for the profile.
        ShowTab(window, "Velocity");
        window.SetTimeRange(series.timeSeconds.front() - 30, series.timeSeconds.back() + 30);
        const int x = static_cast<int>(velocity->xAxis->coordToPixel(series.timeSeconds[6] + 10));
        QTest::mouseClick(velocity, Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, velocity->axisRect()->center().y()));
        QCOMPARE(window.ProfileIndex(), std::size_t{6});
        QCOMPARE(rd::ui::TimeCursor(*velocity)->point1->coords().x(), series.timeSeconds[6]);

        QCustomPlot* profile = ShowTab(window, "Profile");
        QVERIFY(profile);
        QCOMPARE(profile->graphCount(), 4); // two components, two beams
        QCOMPARE(profile->graph(0)->dataCount(), 3);
        QCOMPARE(float(profile->graph(0)->data()->at(0)->value), 0.16f);

        // A double click returns to the whole file.
        ShowTab(window, "Velocity");
        QTest::mouseDClick(velocity, Qt::LeftButton, Qt::NoModifier, centre);
        QCOMPARE(window.RangeLower(), wholeLower);
        QCOMPARE(window.RangeUpper(), wholeUpper);
    }

    void chartsSaveAsPngAndPdf() {
        TempDir dir;
        CRecordedDataWnd window;
        window.show();
        QVERIFY(Load(window, WriteFixture(dir)));
        const QString png = QString::fromStdString(dir.Path("velocity.png"));
        const QString pdf = QString::fromStdString(dir.Path("profile.pdf"));
        ShowTab(window, "Velocity");
        QVERIFY(window.SaveShownChart(png));
        ShowTab(window, "Profile");
        QVERIFY(window.SaveShownChart(pdf));
        QCOMPARE(Head(png, 4), QByteArray("\x89PNG"));
        QCOMPARE(Head(pdf, 5), QByteArray("%PDF-"));
        QVERIFY(!window.SaveShownChart(QString::fromStdString(dir.Path("no/such/folder.png"))));
    }

    void filesThatCannotBeShownSayWhy() {
        TempDir dir;
        WriteFile(dir.Path("photo.qrv"), Bytes(300, 0x42));
        const struct {
            std::string file;
            const char* text;
        } cases[] = {{"photo.qrv", "Invalid file type."}, {"missing.qrv", "File not found."}};
        for (const auto& c : cases) {
            CRecordedDataWnd window;
            window.show();
            QVERIFY(!Load(window, dir.Path(c.file)));
            QVERIFY2(window.ErrorText().endsWith(c.text), qPrintable(window.ErrorText()));
            QVERIFY(window.ErrorText().startsWith(QString::fromStdString(dir.Path(c.file))));
            QCOMPARE(window.Series(), nullptr);
        }
    }

    void readingCanBeCancelledOrCutShortByClosing() {
        TempDir dir;
        const std::string path = WriteLongFile(dir);
        {
            CRecordedDataWnd window;
            window.show();
            QSignalSpy finished(&window, &CRecordedDataWnd::loadFinished);
            window.OpenFile(QString::fromStdString(path));
            QVERIFY(window.Loading());
            window.CancelLoading();
            QVERIFY(finished.wait(kLoadTimeoutMs));
            QCOMPARE(finished.first().first().toBool(), false);
            QVERIFY(window.ErrorText().endsWith("cancelled."));
        }
        // Another Open while one reads replaces it: only the second reading
        // reports, even when the first one's news is still queued.
        {
            CRecordedDataWnd window;
            window.show();
            QSignalSpy finished(&window, &CRecordedDataWnd::loadFinished);
            window.OpenFile(QString::fromStdString(path));
            window.OpenFile(QString::fromStdString(WriteFixture(dir)));
            QVERIFY(finished.wait(kLoadTimeoutMs));
            QCOMPARE(finished.first().first().toBool(), true);
            QVERIFY(window.Series() && window.Series()->Count() == 10);
            QTest::qWait(50);
            QCOMPARE(finished.count(), 1);
            QVERIFY(window.Series() && window.Series()->Count() == 10);
            QCOMPARE(window.windowTitle(), QString("site.qrv - Recorded Data"));
        }
        // A window closed while it reads is gone without waiting for the end.
        auto* window = new CRecordedDataWnd;
        window->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<CRecordedDataWnd> alive(window);
        window->show();
        window->OpenFile(QString::fromStdString(path));
        window->close();
        QVERIFY(WaitUntil([&] { return alive.isNull(); }, kLoadTimeoutMs));
    }
};

QTEST_MAIN(RecordedDataWndTest)
#include "RecordedDataWndTest.moc"
