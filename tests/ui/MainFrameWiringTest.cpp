// The main window's planning and recorder commands and its watch on the line
// while collecting, on the simulated instrument: Deployment Planning (Ctrl+D)
// and Load From Instrument open the sheet, Recorder Data Retrieval opens its
// dialog in the service set, enabling per state, and an instrument that
// vanishes or falls silent while collecting is reported and the window goes
// back to idle.

#include "MainFrameProgram.h"
#include "UiTestSupport.h"

#include "app/ui/CDataRetrievalDlg.h"
#include "app/ui/DeploymentPlanning.h"
#include "config/CConfig.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTreeWidget>

using rd::uitest::Answer;
using rd::uitest::BoxText;
using rd::uitest::C;
using rd::uitest::FindVisible;
using rd::uitest::InMenus;
using rd::uitest::Program;
using rd::uitest::WaitForMessageBox;
using rd::uitest::WaitUntil;

namespace {

QStringList PageNames(const CTarnPsh* sheet) {
    QStringList names;
    for (int i = 0; i < sheet->Pages()->count(); ++i)
        names << sheet->Pages()->widget(i)->objectName();
    return names;
}

// Any message box meanwhile is a failure: its text tells why.
QString UnexpectedMessage() {
    const QMessageBox* box = FindVisible<QMessageBox>();
    return box ? BoxText(box) : QString();
}

CTarnPsh* WaitForSheet() {
    CTarnPsh* sheet = nullptr;
    WaitUntil([&] {
        sheet = FindVisible<CTarnPsh>();
        return sheet || !UnexpectedMessage().isEmpty();
    });
    return sheet;
}

void ToggleServiceMode(CMainFrame& frame) {
    QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
}

} // namespace

class MainFrameWiringTest : public QObject {
    Q_OBJECT
private slots:
    void planningAndRetrievalInTheirSets() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        CMainFrame& frame = program.Frame();
        QVERIFY(program.Idle());
        QVERIFY(program.Active());
        QMenuBar* bar = frame.menuBar();
        QVERIFY(InMenus(bar, frame.Action(C::DeploymentPlanning)));
        QVERIFY(InMenus(bar, frame.Action(C::LoadFromInstrument)));
        QVERIFY(!InMenus(bar, frame.Action(C::RecorderRetrieval)));
        QCOMPARE(frame.Action(C::DeploymentPlanning)->shortcut(), QKeySequence("Ctrl+D"));
        ToggleServiceMode(frame);
        for (C c : {C::DeploymentPlanning, C::LoadFromInstrument, C::RecorderRetrieval})
            QVERIFY(InMenus(bar, frame.Action(c)));
        ToggleServiceMode(frame);
        QVERIFY(!InMenus(bar, frame.Action(C::RecorderRetrieval)));
    }

    void enablingPerState() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        CMainFrame& frame = program.Frame();
        const auto enabled = [&](C c) { return frame.Action(c)->isEnabled(); };
        QVERIFY(program.Idle());
        for (C c : {C::DeploymentPlanning, C::LoadFromInstrument, C::RecorderRetrieval})
            QVERIFY(enabled(c));
        // Collecting: the sheet still opens (it refuses to change the
        // instrument then); nothing that talks to the instrument does.
        QVERIFY(program.StartCollecting());
        QVERIFY(enabled(C::DeploymentPlanning));
        QVERIFY(!enabled(C::LoadFromInstrument));
        QVERIFY(!enabled(C::RecorderRetrieval));
        // While a command runs, none of them.
        QVERIFY(program.Trigger(C::StopDataCollection));
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        for (C c : {C::DeploymentPlanning, C::LoadFromInstrument, C::RecorderRetrieval})
            QVERIFY(!enabled(c));
        Answer(box, QMessageBox::Yes);
        QVERIFY(WaitUntil([&] { return !frame.State().collecting && !frame.Busy(); }));
        for (C c : {C::DeploymentPlanning, C::LoadFromInstrument, C::RecorderRetrieval})
            QVERIFY(enabled(c));
    }

    // Ctrl+D opens the sheet; the hardware pages only in service mode or
    // with the expert switch.
    void deploymentPlanningOpensTheSheet_data() {
        QTest::addColumn<QStringList>("params");
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("hardwarePages");
        QTest::newRow("normal") << QStringList() << false << false;
        QTest::newRow("service") << QStringList() << true << true;
        QTest::newRow("expert") << QStringList({"/x"}) << false << true;
    }
    void deploymentPlanningOpensTheSheet() {
        QFETCH(QStringList, params);
        QFETCH(bool, service);
        QFETCH(bool, hardwarePages);
        std::vector<std::string> switches;
        for (const QString& p : params)
            switches.push_back(p.toStdString());
        Program program(Program::With(switches));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        QVERIFY(program.Active());
        if (service)
            ToggleServiceMode(program.Frame());
        QTest::keyClick(&program.Frame(), Qt::Key_D, Qt::ControlModifier);
        CTarnPsh* sheet = WaitForSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        const QStringList pages = PageNames(sheet);
        QVERIFY(pages.contains("Standard"));
        QCOMPARE(pages.contains("Hardware"), hardwarePages);
        QCOMPARE(pages.contains("Hardware - Level"), hardwarePages);
        sheet->reject();
        QVERIFY(WaitUntil([] { return FindVisible<CTarnPsh>() == nullptr; }));
    }

    // Load From Instrument reads the instrument's configuration on the
    // command thread, then the sheet opens on it.
    void loadFromInstrumentReadsThenOpensTheSheet() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        // The instrument configured by this program with another interval.
        CConfig plan = program.Doc().Plan();
        plan.measurementIntervalSeconds = 1200;
        plan.Recompute();
        program.Doc().Plan() = plan;
        QVERIFY(program.Frame().Run([&] { program.Doc().UpdateInstrumentConfiguration(); }));
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("The instrument was successfully configured."));
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
        program.Doc().ResetPlan();
        QVERIFY(program.Doc().Plan().measurementIntervalSeconds != 1200);

        QVERIFY(program.Trigger(C::LoadFromInstrument));
        CTarnPsh* sheet = WaitForSheet();
        QVERIFY2(sheet, qPrintable(UnexpectedMessage()));
        QCOMPARE(sheet->Plan().measurementIntervalSeconds, 1200);
        // The instrument is left alone again.
        QCOMPARE(program.Frame().Pane(2)->text(), QString("Disconnected"));
        sheet->reject();
        QVERIFY(program.Idle());
    }

    // Recorder Data Retrieval runs against the instrument while its dialog
    // is open: the window stays busy until Done.
    void recorderRetrievalOpensTheDialog() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        QVERIFY(program.Active());
        ToggleServiceMode(program.Frame());
        QVERIFY(program.Trigger(C::RecorderRetrieval));
        CDataRetrievalDlg* dialog = nullptr;
        QVERIFY(WaitUntil([&] {
            dialog = FindVisible<CDataRetrievalDlg>();
            return (dialog && !dialog->Working()) || !UnexpectedMessage().isEmpty();
        }));
        QVERIFY2(dialog, qPrintable(UnexpectedMessage()));
        // Done whatever the checks find: the command thread serves the
        // dialog until it closes.
        const QPointer<CDataRetrievalDlg> open(dialog);
        const auto done = qScopeGuard([open] {
            if (open)
                open->DoneButton()->click();
        });
        QCOMPARE(dialog->FileList()->topLevelItemCount(), 2);
        QVERIFY(program.Frame().Busy());
        QVERIFY(!program.Frame().Action(C::Connect)->isEnabled());
        dialog->DoneButton()->click();
        QVERIFY(program.Idle());
        QVERIFY(program.Frame().Action(C::Connect)->isEnabled());
        QCOMPARE(program.Frame().Pane(2)->text(), QString("Disconnected"));
    }

    // Nobody presses Stop: the window notices the silent line by itself,
    // says so in the status bar and a message, and ends the collection.
    void lostInstrumentWhileCollecting_data() {
        QTest::addColumn<bool>("killed");
        QTest::newRow("killed") << true;
        QTest::newRow("frozen") << false;
    }
    void lostInstrumentWhileCollecting() {
        QFETCH(bool, killed);
        Program program(Program::With({}));
        QVERIFY(program.Started());
        // Records every 2 s; silent for twice that is lost.
        program.Doc().Plan().measurementIntervalSeconds = 2;
        program.Doc().Plan().averagingIntervalSeconds = 1;
        program.Doc().SetOnlineSilenceLimitMs(4000);
        QVERIFY(program.StartCollecting());
        QVERIFY(program.Sim().WaitForRecords(2, std::chrono::seconds(30)));
        QVERIFY(FindVisible<QMessageBox>() == nullptr);
        if (killed)
            program.Sim().Stop();
        else
            program.Sim().SetState(rd::sim::kStateCommand); // answers, sends nothing
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QVERIFY2(BoxText(box).startsWith("No record has come from the instrument for "),
                 qPrintable(BoxText(box)));
        QCOMPARE(program.Frame().Pane(1)->text(), QString("No records from the instrument"));
        // The stop that follows may have its own say about the instrument.
        while (box) {
            Answer(box, box->button(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok);
            box = WaitForMessageBox(3000);
        }
        QVERIFY(WaitUntil(
            [&] { return !program.Frame().State().collecting && !program.Frame().Busy(); }));
        QCOMPARE(program.Frame().Pane(2)->text(), QString("Disconnected"));
        QVERIFY(program.Frame().Action(C::StartDataCollection)->isEnabled());
        QVERIFY(!program.Frame().Action(C::StopDataCollection)->isEnabled());
        if (!killed)
            QVERIFY(program.Sim().WaitForState(rd::sim::kStateCommand, std::chrono::seconds(10)));
    }
};

QTEST_MAIN(MainFrameWiringTest)
#include "MainFrameWiringTest.moc"
