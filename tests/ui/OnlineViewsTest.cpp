// The on-line views fed by the document from the simulated instrument in
// normal collection, range check, level check and test: what the table,
// panel, charts and probe view hold, legend clicks, following live data,
// Freeze, and the "Disk Files" dialog asked from the command thread.

#include "OnlineViewsFixture.h"

#include "app/OnlineDisplayCalc.h"
#include "app/ui/CChartView.h"
#include "app/ui/CDataView.h"
#include "app/ui/CDiskFilesDlg.h"
#include "app/ui/CGraphTabView.h"
#include "app/ui/CProbeView.h"
#include "app/ui/CSweepView.h"
#include "app/ui/ChartLook.h"
#include "data/RecordFormat.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>

using namespace rd::online;

namespace {

// Sums the fixture's counts for the five listed record ids; an id that never arrived adds 0
// through Records. The tests compare this sum with the velocity chart's point count, so each id
// listed here must give the chart exactly one point per record.
int ProfileRecords(const test::OnlineViewsSession& s) {
    int count = 0;
    for (int id : {0x09, 0x21, 0x28, 0x2A, 0x40})
        count += s.Records(id);
    return count;
}

// Replots first so the legend's item rectangles are laid out for the current data before the
// centre is read; item indexes the legend, 0 being its first entry, and the tests click that
// centre to toggle a series.
QPoint LegendItemCentre(QCustomPlot& plot, int item) {
    plot.replot();
    return plot.legend->item(item)->outerRect().center();
}

} // namespace

// Each slot builds its own OnlineViewsSession, so the simulator, document and window are created
// and destroyed per test, and the session's destructor stops any collection still running.
class OnlineViewsTest : public QObject {
    Q_OBJECT
private slots:
    void normalCollectionFillsTableAndCharts() {
        test::OnlineViewsSession s;
        // Set before StartOnline so the views are built for this coordinate system; the header
        // titles checked below depend on it.
        s.doc->Plan().coordinateSystem = 2;
        int started = 0;
        s.OnCommandThread([&] {
            // StartOnline gives 1 when collection started; records are pumped only then, so a
            // failed start is reported by the QCOMPARE below rather than by a wait in PumpUntil.
            started = s.doc->StartOnline(1);
            if (started)
                s.PumpUntil([&] { return ProfileRecords(s) >= 25; });
        });
        QCOMPARE(started, 1);
        QVERIFY(ProfileRecords(s) >= 25);
        // Applies on the window thread whatever the views still hold pending from the command
        // thread, so the checks do not depend on when the views' timer last ran.
        s.views->ApplyPending();

        // Table: a row per planned cell, the BEAM titles, the distances.
        QTableWidget* table = s.views->DataView()->Table();
        const CConfig& plan = s.doc->Plan();
        QCOMPARE(table->rowCount(), int(plan.numberOfCells));
        QCOMPARE(table->horizontalHeaderItem(2)->text(), QString("      Vel1"));
        QCOMPARE(table->horizontalHeaderItem(3)->text(), QString("      Vel2"));
        // Row 0 is the first cell, so its distance is computed from the blanking and cell size
        // with index 0.
        QCOMPARE(table->item(0, 1)->text().toStdString(),
                 TableCellDistanceText(plan.HorizontalBlankingM(), plan.HorizontalCellSizeM(), 0));
        QCOMPARE(table->item(0, 2)->text().toStdString(),
                 VelocityText(s.doc->OnlineCurrentData().cell[0].velocityMps[0]));
        QCOMPARE(s.views->DataView()->PanelValue("Serial no.:").toStdString(),
                 s.doc->Link().Conf().GetSerialNumber());
        QCOMPARE(s.views->DataView()->PanelValue("Time:").toStdString(),
                 VelocityTimeText(s.doc->OnlineCurrentData().displayTime));
        QVERIFY(s.views->DataView()->PanelValue("Battery:").isEmpty()); // service only

        // Charts: one point per velocity record, sensor charts per record
        // with sensor data.
        CGraphTabView* tabs = s.views->GraphTabs();
        CSweepView* velocity = tabs->Sweep(kChartVelocity);
        QCOMPARE(velocity->SeriesCount(), 2);
        QCOMPARE(velocity->SeriesTitle(0), QString("Beam 1"));
        // One velocity point per profile record, so both counts grow together.
        QCOMPARE(velocity->PointCount(0), ProfileRecords(s));
        // The temperature chart takes a point from every profile record and also from every sensor
        // record.
        QCOMPARE(tabs->Sweep(kChartTemperature)->PointCount(0),
                 ProfileRecords(s) + s.Records(rd::record_id::kSensor));
        QCOMPARE(tabs->Sweep(kChartLevel)->SeriesTitle(1), QString("Level(P)"));
        QCOMPARE(tabs->Sweep(kChartDischarge)->PointCount(0), 0); // discharge not planned
        // The profile plot holds one point per cell of the document's current data, not per
        // record.
        QCOMPARE(tabs->Profile()->LeftPlot()->graph(0)->data()->size(),
                 s.doc->OnlineCurrentData().cells);
        QCOMPARE(tabs->Profile()->LeftPlot()->graph(0)->name(), QString("Beam 1"));
        QCOMPARE(tabs->tabText(0), QString("Level"));
        QCOMPARE(tabs->count(), 11);

        // Legend click switches a series off and on.
        tabs->setCurrentWidget(velocity);
        // Lets the tab switch lay out the velocity chart before the legend position is read.
        QApplication::processEvents();
        QTest::mouseClick(velocity, Qt::LeftButton, {}, LegendItemCentre(*velocity, 0));
        QVERIFY(!velocity->SeriesShown(0));
        QVERIFY(velocity->SeriesShown(1));
        QTest::mouseClick(velocity, Qt::LeftButton, {}, LegendItemCentre(*velocity, 0));
        QVERIFY(velocity->SeriesShown(0));

        // Following: the span from 0 while it is not yet full; a drag leaves
        // the live data, a double click comes back.
        velocity->RefreshView();
        // With about 25 one-second records the span is not yet full, so the x range still ends at
        // the configured span.
        QCOMPARE(velocity->xAxis->range().upper, double(s.doc->Settings().timeSpanSeconds));
        const QPoint middle = velocity->axisRect()->rect().center();
        QTest::mousePress(velocity, Qt::LeftButton, {}, middle);
        // Pressing and releasing 40 pixels apart is a drag, which takes the chart off the live
        // data.
        QTest::mouseRelease(velocity, Qt::LeftButton, {}, middle + QPoint(40, 0));
        QVERIFY(!velocity->Following());
        QTest::mouseDClick(velocity, Qt::LeftButton, {}, middle);
        QVERIFY(velocity->Following());

        // A reset clears the velocity charts; the sensor charts go on.
        s.OnCommandThread([&] { s.views->ResetCharts(); });
        s.views->ApplyPending();
        QCOMPARE(velocity->PointCount(0), 0);
        QVERIFY(tabs->Sweep(kChartTemperature)->PointCount(0) > 0);
    }

    void rangeCheckShowsBeamsMarkersAndFreezes() {
        test::OnlineViewsSession s;
        int started = 0;
        s.OnCommandThread([&] {
            // Pumping waits for two diagnostics records so the probe view has a complete record to
            // draw.
            started = s.doc->StartProbeCheck(rd::kProbeRangeCheck);
            if (started)
                s.PumpUntil([&] { return s.Records(rd::record_id::kDiagnostics) >= 2; });
        });
        QCOMPARE(started, 1);
        s.views->ApplyPending();
        CProbeView* probe = s.views->ProbeView();
        // Starting a probe check turns the lower pane to its second page; Kind is 1 for range
        // check, 2 for level check and 3 for test in these tests.
        QCOMPARE(s.views->LowerPane()->property("currentIndex").toInt(), 1);
        QCOMPARE(probe->Kind(), 1);
        QCOMPARE(probe->Plot()->xAxis->label(), QString("Distance (m)"));

        const CConfig& plan = s.doc->Plan();
        // The end of the last cell, for example 0.2 m blanking + 0.5 m x 10 cells = 5.2 m; the
        // pulse length is converted from centimetres to metres by the factor 0.01.
        const double lastCellEnd =
            plan.HorizontalBlankingM() + plan.HorizontalCellSizeM() * plan.numberOfCells;
        const auto expected = ComputeRangeCheck(s.doc->DiagnosticsRecordCopy(), plan.frequencyHz,
                                                plan.pulseLengthCm * 0.01, lastCellEnd);
        QVERIFY(expected.has_value());
        QCOMPARE(probe->SeriesPointCount(0), expected->samplesPerBeam);
        QCOMPARE(probe->SeriesPointCount(expected->beams - 1), expected->samplesPerBeam);
        QCOMPARE(probe->MarkerPosition("Blanking"), plan.HorizontalBlankingM());
        QCOMPARE(probe->MarkerPosition("Cell 1"),
                 plan.HorizontalBlankingM() + plan.HorizontalCellSizeM());
        // A threshold marker is drawn only when the computation found a range index; without one
        // its position reads as NaN.
        if (expected->rangeIndex) {
            QCOMPARE(probe->MarkerPosition("Threshold"), expected->thresholdM);
            QCOMPARE(probe->MarkerColor("Threshold"),
                     rd::ui::ColorFromRef(expected->thresholdColor));
        } else {
            QVERIFY(std::isnan(probe->MarkerPosition("Threshold")));
        }

        // Legend: "[x] Beam 1" switches to "[  ] Beam 1" and back.
        QCOMPARE(probe->SeriesTitle(0), QString("[x] Beam 1"));
        QTest::mouseClick(probe->Plot(), Qt::LeftButton, {}, LegendItemCentre(*probe->Plot(), 0));
        QCOMPARE(probe->SeriesTitle(0), QString("[  ] Beam 1"));
        QVERIFY(!probe->SeriesShown(0));
        QTest::mouseClick(probe->Plot(), Qt::LeftButton, {}, LegendItemCentre(*probe->Plot(), 0));
        QCOMPARE(probe->SeriesTitle(0), QString("[x] Beam 1"));

        // Freeze, in service mode while collecting: new records are ignored.
        s.views->SetServiceMode(true);
        QMenu menu;
        probe->FillContextMenu(menu);
        // The first two actions are Freeze and Freeze All; with service mode on, only Freeze is
        // enabled here.
        QAction* freeze = menu.actions().value(0);
        QVERIFY(freeze && freeze->text() == "Freeze" && freeze->isEnabled());
        QVERIFY(!menu.actions().value(1)->isEnabled()); // Freeze All
        freeze->trigger();
        QVERIFY(probe->Frozen());
        // Beam 1's data is emptied so that any record drawn while frozen would show up as points
        // again.
        probe->Plot()->graph(0)->data()->clear();
        const int before = s.Records(rd::record_id::kDiagnostics);
        s.OnCommandThread([&] {
            // Two more diagnostics records arrive while frozen; the count must stay 0.
            s.PumpUntil([&] { return s.Records(rd::record_id::kDiagnostics) >= before + 2; });
        });
        s.views->ApplyPending();
        QCOMPARE(probe->SeriesPointCount(0), 0);
        probe->SetFrozen(false);
        s.OnCommandThread([&] {
            // After unfreezing, one more record refills beam 1 with a full set of samples.
            s.PumpUntil([&] { return s.Records(rd::record_id::kDiagnostics) >= before + 3; });
        });
        s.views->ApplyPending();
        QCOMPARE(probe->SeriesPointCount(0), expected->samplesPerBeam);
    }

    void levelCheckShowsMarkersAndTextLines() {
        test::OnlineViewsSession s;
        int started = 0;
        s.OnCommandThread([&] {
            started = s.doc->StartProbeCheck(rd::kProbeLevelCheck);
            if (started)
                s.PumpUntil([&] { return s.Records(rd::record_id::kStage) >= 2; });
        });
        QCOMPARE(started, 1);
        s.views->ApplyPending();
        CProbeView* probe = s.views->ProbeView();
        QCOMPARE(probe->Kind(), 2);
        const CConfig& plan = s.doc->Plan();
        // The expected values come from the same calculation applied to a copy of the document's
        // last stage record.
        const auto expected =
            ComputeLevelCheck(s.doc->StageRecordCopy(), plan.levelOffsetM, plan.qualityThreshold);
        QVERIFY(expected.has_value());
        QCOMPARE(probe->SeriesTitle(0), QString("Amplitude"));
        QCOMPARE(probe->SeriesPointCount(0), expected->samples);
        QCOMPARE(probe->SeriesPointCount(1), int(expected->quality.size()));
        QCOMPARE(probe->MarkerPosition("Pressure"), expected->pressureM);
        QCOMPARE(probe->MarkerPosition("Level"), expected->levelM);
        QCOMPARE(probe->MarkerPosition("Level(P)"), expected->pressureLevelM);
        QCOMPARE(probe->MarkerPosition("Threshold"), double(plan.qualityThreshold));
        QCOMPARE(probe->TextLine(0).toStdString(), expected->textLines[0]);
        QCOMPARE(probe->TextLine(1).toStdString(), expected->textLines[1]);
        // Only the prefix is checked, as the tilt values change from record to record.
        QVERIFY(probe->TextLine(2).startsWith("Tilt: "));
        // The spacing follows the sound speed, which moves a little from one
        // stage record to the next; the view may show the record before the copy.
        const double span = expected->samples * expected->spacingM;
        // The tolerance is 1% of the span; for 100 samples at 0.05 m the 5 m span allows 0.05 m of
        // difference.
        QVERIFY(std::abs(probe->Plot()->yAxis->range().upper - span) < 0.01 * span);
    }

    void testAddsSineCosinePointsPerRawBlock() {
        test::OnlineViewsSession s;
        int started = 0;
        s.OnCommandThread([&] {
            started = s.doc->StartProbeCheck(rd::kProbeTest);
            if (started)
                s.PumpUntil([&] { return s.Records(rd::record_id::kRawBlock) >= 3; });
        });
        QCOMPARE(started, 1);
        s.views->ApplyPending();
        CProbeView* probe = s.views->ProbeView();
        QCOMPARE(probe->Kind(), 3);
        const int perRecord = int(TestPoints(s.doc->RawBlockRecordCopy()).size());
        // (6148 / 2 - 2) / 3 = 3072 / 3 = 1024 test points per raw block.
        QCOMPARE(perRecord, (6148 / 2 - 2) / 3);
        // Points accumulate: three raw blocks give 3 x 1024 = 3072 points.
        QCOMPARE(probe->TestPointCount(), perRecord * s.Records(rd::record_id::kRawBlock));
        QCOMPARE(probe->Plot()->xAxis->range().lower, -32768.0);

        // Stop: the charts come back.
        s.OnCommandThread([&] { s.doc->StopOnline(); });
        s.views->ApplyPending();
        // Stopping turns the lower pane back to its first page, the charts.
        QCOMPARE(s.views->LowerPane()->property("currentIndex").toInt(), 0);
    }

    void diskFilesDialogRunsOnTheWindowThread() {
        test::OnlineViewsSession s;
        s.doc->Settings().diskFile = "/tmp/old";
        // DiskFilesDialog blocks the command thread until the modal dialog closes on the window
        // thread; the timer fires there because OnCommandThread keeps processing events, and it
        // fills in and accepts the dialog once it is open.
        QTimer poll;
        bool seen = false;
        connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<CDiskFilesDlg*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            QCOMPARE(dialog->findChild<QLineEdit*>()->text(), QString("/tmp/old"));
            dialog->SetChosenPath("/tmp/river/Bridge.qrv");
            for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
                if (box->text() == "&Automatic filename")
                    box->setChecked(true);
            dialog->findChild<QSpinBox*>("maxLength")->setValue(120);
            dialog->accept();
        });
        poll.start(20);
        int result = 0;
        s.OnCommandThread([&] { result = s.doc->DiskFilesDialog(); });
        QVERIFY(seen);
        QCOMPARE(result, 1);
        // The chosen path is stored without its ".qrv" extension.
        QCOMPARE(s.doc->Settings().diskFile, std::string("/tmp/river/Bridge"));
        QVERIFY(s.doc->Settings().autoName);
        QCOMPARE(s.doc->Settings().maxLengthMinutes, 120);
    }
};

QTEST_MAIN(OnlineViewsTest)
#include "OnlineViewsTest.moc"
