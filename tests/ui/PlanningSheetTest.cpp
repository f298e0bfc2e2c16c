// The "Deployment Planning" sheet on a simulated instrument: editing a plan,
// range and validation messages, Update, OK's question, Load From Instrument,
// and the discharge page's table and calibration-file import.

#include "DialogTestSupport.h"
#include "DocOnSim.h"
#include "app/ui/DeploymentPlanning.h"
#include "config/ui/CTarnDischargePpg.h"
#include "config/ui/CTarnPpg.h"
#include "config/ui/PlanFields.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using rd::test::DocOnSim;
using rd::test::MessageBoxWatcher;
using rd::test::WaitFor;

namespace {

// Types a value into a field and leaves it as the user would.
template <typename Field> void Enter(Field* field, const QString& text) {
    // Focus and select-all make the typed text replace the field's content; editingFinished is
    // emitted by hand because typing alone never leaves the field.
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    emit field->editingFinished();
}

// Builds a calibration file; the zero-point line goes inside invalue, so passing "" gives a file
// without a zero point, which the import then asks for.
std::string CalibrationFile(const std::string& zeroPointLine, const std::string& entries) {
    return "<?xml version=\"1.0\"?>\n<table>\n  <invalue>\n" + zeroPointLine +
           "  </invalue>\n  <values>\n" + entries + "  </values>\n</table>\n";
}

// One value element, with its in and out numbers written as given.
std::string Entry(const std::string& in, const std::string& out) {
    return "    <value>\n      <in>" + in + "</in>\n      <out>" + out + "</out>\n    </value>\n";
}

} // namespace

class PlanningSheetTest : public QObject {
    Q_OBJECT
private slots:
    // A sheet left open by a failed test must not be found by the next one.
    void cleanup() {
        // Any planning sheet still open at the top level is deleted, whether or not it is visible.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<CTarnPsh*>(widget))
                delete widget;
    }

    void editsThePlanAndRefusesBadEntries() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        CTarnPsh* sheet = OpenDeploymentPlanning(nullptr, *fixture.doc, *fixture.runner);
        QVERIFY(sheet);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        sheet->activateWindow();
        // The sheet must be active for the focus check after the range message.
        QVERIFY(QTest::qWaitForWindowActive(sheet));
        CTarnPpg* page = sheet->StandardPage();

        // An accepted value reaches the sheet's plan at once, before OK.
        Enter(page->IntervalField(), QStringLiteral("600"));
        QCOMPARE(sheet->Plan().measurementIntervalSeconds, 600);

        // Out of range: the range message, the value stays and the field keeps the focus.
        Enter(page->IntervalField(), QStringLiteral("0"));
        QVERIFY(
            WaitFor([&] { return watcher.Saw("Please enter an integer between 1 and 65535."); }));
        QCOMPARE(sheet->Plan().measurementIntervalSeconds, 600);
        QCOMPARE(sheet->focusWidget(), static_cast<QWidget*>(page->IntervalField()));
        Enter(page->IntervalField(), QStringLiteral("600"));

        // A blanking distance the plan cannot use is kept, and its message names the limits.
        watcher.Clear();
        // 25 is taken into the plan, leaving it invalid; a usable value restores validity.
        Enter(page->BlankingField(), QStringLiteral("25"));
        QVERIFY(WaitFor([&] { return watcher.Saw("Invalid blanking distance."); }));
        QVERIFY(watcher.Texts().last().contains("Valid range is"));
        QVERIFY(!sheet->Plan().IsValid());
        Enter(page->BlankingField(), QStringLiteral("0.2"));
        QVERIFY(sheet->Plan().IsValid());

        // Cancel leaves the document's plan alone.
        sheet->reject();
        // The sheet edits its own plan, so cancelling leaves the document's interval unchanged.
        QVERIFY(fixture.doc->Plan().measurementIntervalSeconds != 600);
    }

    void updateWritesTheConfigurationIntoTheInstrument() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        CTarnPsh* sheet = OpenDeploymentPlanning(nullptr, *fixture.doc, *fixture.runner);
        QVERIFY(sheet);
        Enter(sheet->StandardPage()->IntervalField(), QStringLiteral("900"));
        Enter(sheet->StandardPage()->AveragingField(), QStringLiteral("60"));
        QVERIFY(sheet->Plan().IsValid());
        // Update runs on the runner; the test waits for the message and then for the runner to be
        // idle before reading the simulator's configuration.
        sheet->UpdateButton()->click();
        QVERIFY(
            WaitFor([&] { return watcher.Saw("The instrument was successfully configured."); }));
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }));
        QCOMPARE(fixture.sim->Config().GetMeasurementIntervalSeconds(), 900);
        QCOMPARE(fixture.sim->Config().GetAveragingIntervalSeconds(), 60);
        QCOMPARE(fixture.doc->Plan().measurementIntervalSeconds, 900);
        // The chart span follows the new interval: 4 x 900 s.
        QCOMPARE(fixture.doc->Settings().timeSpanSeconds, 3600);
        // Writing the configuration marks the document modified.
        QVERIFY(fixture.doc->IsModified());
    }

    void okAsksToStartDataCollection() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        // The watcher answers "No" to questions, so collection must not start after OK.
        MessageBoxWatcher watcher(QStringLiteral("No"));
        CTarnPsh* sheet = OpenDeploymentPlanning(nullptr, *fixture.doc, *fixture.runner);
        QVERIFY(sheet);
        Enter(sheet->StandardPage()->IntervalField(), QStringLiteral("10"));
        Enter(sheet->StandardPage()->AveragingField(), QStringLiteral("5"));
        sheet->OkButton()->click();
        QVERIFY(WaitFor([&] { return watcher.Saw("Do you want to start data collection?"); }));
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }));
        QVERIFY(!fixture.doc->Collecting());
        QCOMPARE(fixture.doc->Plan().measurementIntervalSeconds, 10);
        // 10 s keeps the chart span at 60 s.
        QCOMPARE(fixture.doc->Settings().timeSpanSeconds, 60);
    }

    void loadFromInstrumentFillsThePages() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        // The instrument holds a plan of 1200 s with 6 cells.
        CConfig plan = fixture.doc->Plan();
        plan.measurementIntervalSeconds = 1200;
        plan.averagingIntervalSeconds = 90;
        plan.numberOfCells = 6;
        plan.Recompute();
        fixture.doc->Plan() = plan;
        QVERIFY(fixture.runner->Run([&] { fixture.doc->UpdateInstrumentConfiguration(); }));
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }));
        QCOMPARE(fixture.sim->Config().GetMeasurementIntervalSeconds(), 1200);
        fixture.doc->ResetPlan();
        QVERIFY(fixture.doc->Plan().measurementIntervalSeconds != 1200);

        // The sheet opens once the instrument has been read, so it is found by scanning the
        // visible top-level windows.
        QVERIFY(OpenLoadFromInstrument(nullptr, *fixture.doc, *fixture.runner));
        CTarnPsh* sheet = nullptr;
        QVERIFY(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* s = qobject_cast<CTarnPsh*>(w); s && s->isVisible())
                    sheet = s;
            return sheet != nullptr;
        }));
        QCOMPARE(sheet->StandardPage()->IntervalField()->text(), QStringLiteral("1200"));
        QCOMPARE(sheet->StandardPage()->AveragingField()->text(), QStringLiteral("90"));
        QCOMPARE(sheet->Plan().numberOfCells, 6);
        sheet->reject();
        // The fallback message appears only when reading fails.
        QVERIFY(!watcher.Saw("Using existing configuration."));

        // An instrument that does not answer: the sheet opens on the plan there was.
        fixture.sim->AddFault({rd::sim::FaultKind::Silent, ""});
        fixture.doc->Link().SetAutoConnectEnabled(0);
        QVERIFY(OpenLoadFromInstrument(nullptr, *fixture.doc, *fixture.runner));
        QVERIFY(WaitFor([&] { return watcher.Saw("Using existing configuration."); }, 60000));
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }));
    }

    void dischargePageEditsAndImportsTheTable() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        QTemporaryDir folder;
        CTarnPsh::Options options;
        // The sheet is built directly on the document's plan, with the fixture's host answering
        // its file and number dialogs.
        CTarnPsh sheet(fixture.doc->Plan(), true, fixture.host, options);
        sheet.show();
        CTarnDischargePpg* page = sheet.DischargePage();
        sheet.Pages()->setCurrentWidget(page);
        QTableWidget* table = page->Table();
        // Import stays disabled until the page's checkbox is turned on.
        QVERIFY(!page->ImportButton()->isEnabled());
        page->findChild<QCheckBox*>()->click();
        QVERIFY(page->ImportButton()->isEnabled());

        // Typing the first row makes it an entry; row 2 cannot be typed before row 1.
        QVERIFY(!(table->item(2, 0)->flags() & Qt::ItemIsEditable));
        table->item(0, 0)->setText(QStringLiteral("0.5"));
        table->item(0, 1)->setText(QStringLiteral("2.5"));
        QCOMPARE(sheet.Plan().kaCount, 1);
        QCOMPARE(sheet.Plan().kaValuesM2[0], 2.5f);
        QVERIFY(table->item(1, 0)->flags() & Qt::ItemIsEditable);

        // A file without a zero point asks for it (100 m here).
        const std::string good = folder.filePath("good.xml").toStdString();
        // No zero point, so the preset 100 is asked for and subtracted: 101.2346 - 100 = 1.2346
        // shows as "1.235", and 102 - 100 shows as "7.0" in the out column's value 7.
        std::ofstream(good) << CalibrationFile("", Entry("101.2346", "3.4") + Entry("102", "7"));
        fixture.host.PresetOpenFile(good);
        fixture.host.PresetNumber(100.0);
        page->ImportButton()->click();
        QCOMPARE(fixture.host.NumberDialogTitles().size(), std::size_t{1});
        QCOMPARE(fixture.host.NumberDialogTitles().front(), std::string("Zero point water level"));
        QCOMPARE(sheet.Plan().kaCount, 2);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("1.235"));
        QCOMPARE(table->item(1, 1)->text(), QStringLiteral("7.0"));

        // A broken file: its line number, and the entries read before stay.
        const std::string broken = folder.filePath("broken.xml").toStdString();
        std::ofstream(broken) << CalibrationFile("    <zeropointlevel>0</zeropointlevel>\n",
                                                 Entry("4", "9") +
                                                     "    <value>\n      <in>x</in>\n");
        fixture.host.PresetOpenFile(broken);
        page->ImportButton()->click();
        QVERIFY(
            WaitFor([&] { return watcher.Saw("Invalid Lumera 2 calibration file (line 12)"); }));
        // The entry read before the error stays: 4 minus the zero point 0 shows as "4.000".
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("4.000"));

        // Leaving with an empty table is refused.
        QPushButton* deleteButton = nullptr;
        for (QPushButton* b : page->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("De&lete"))
                deleteButton = b;
        QVERIFY(deleteButton);
        // At most 20 deletions, so the loop still ends if Delete stops removing rows.
        for (int i = 0; i < 20 && sheet.Plan().kaCount > 0; ++i) {
            table->setCurrentCell(0, 0);
            deleteButton->click();
        }
        QCOMPARE(sheet.Plan().kaCount, 0);
        watcher.Clear();
        // Leaving the page with an empty table is refused, and the sheet stays on the discharge
        // page.
        sheet.Pages()->setCurrentIndex(0);
        QVERIFY(WaitFor([&] { return watcher.Saw("The k*A table is empty."); }));
        QCOMPARE(sheet.Pages()->currentWidget(), static_cast<QWidget*>(page));
    }
};

QTEST_MAIN(PlanningSheetTest)
#include "PlanningSheetTest.moc"
