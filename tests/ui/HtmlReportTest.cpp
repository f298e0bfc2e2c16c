// riverdesk --report: the quality checks and the charts of a recorded file as
// one HTML page, drawn on the offscreen platform.
#include "data/ui/HtmlReport.h"

#include "data/PdFileTestFiles.h"

#include <QImage>
#include <QRegularExpression>
#include <QtTest>

using namespace rd::test;

class HtmlReportTest : public QObject {
    Q_OBJECT

private slots:
    void PageHoldsEveryCheckAndDecodableCharts() {
        TempDir dir;
        // A configuration block followed by six velocity/stage record pairs.
        Bytes bytes = ConfigBlocks(MakeConf());
        for (int i = 0; i < 6; ++i) {
            // The fourth measurement comes a minute late: the gap check warns.
            Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, i < 3 ? 0 : 1, i * 5)));
            Append(bytes, StageRecord());
        }
        WriteFile(dir.Path("site.qrv"), bytes);

        std::string error;
        QVERIFY2(rd::ui::WriteHtmlReport(dir.Path("site.qrv"), dir.Path("site.html"), error),
                 error.c_str());
        const QString html = QString::fromStdString(ReadText(dir.Path("site.html")));
        for (const char* check : {"time gaps", "duplicate times", "clock steps", "checksum errors",
                                  "salvage", "battery trend", "tilt", "signal range",
                                  "level acoustic vs pressure", "velocity range"})
            QVERIFY2(html.contains(QString("<td>%1</td>").arg(check)), check);
        // The gap check's row must carry the warn class and text, not only its name.
        QVERIFY(html.contains("<td>time gaps</td><td class=\"warn\">warn</td>"));
        QVERIFY(html.contains("6 measurements from 2026-12-07T03:00:00 to 2026-12-07T03:01:25"));

        // Charts are embedded as base64 PNG data URIs. Each is decoded back into an image that
        // must be 900 pixels wide, and exactly five must be found.
        const QRegularExpression image("data:image/png;base64,([A-Za-z0-9+/=]+)");
        int charts = 0;
        for (auto match = image.globalMatch(html); match.hasNext(); ++charts) {
            const QImage png = QImage::fromData(
                QByteArray::fromBase64(match.next().captured(1).toLatin1()), "PNG");
            QVERIFY(!png.isNull());
            QCOMPARE(png.width(), 900);
        }
        QCOMPARE(charts, 5);
    }

    void ForeignFileWritesNothing() {
        TempDir dir;
        // 300 bytes of 0x42 are not a recorded file: the call must fail with the file-type message
        // and leave no HTML file behind.
        WriteFile(dir.Path("photo.qrv"), Bytes(300, 0x42));
        std::string error;
        QVERIFY(!rd::ui::WriteHtmlReport(dir.Path("photo.qrv"), dir.Path("photo.html"), error));
        QVERIFY(QString::fromStdString(error).contains("Invalid file type."));
        QVERIFY(!Exists(dir.Path("photo.html")));
    }
};

QTEST_MAIN(HtmlReportTest)
#include "HtmlReportTest.moc"
