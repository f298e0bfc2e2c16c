// The desktop program's main window on the simulated instrument: menus of the
// two sets, command enabling per state, messages, Cancel, closing while
// collecting, the automatic start, dropped files, the window placement and
// bad input from outside.

#include "MainFrameProgram.h"
#include "UiTestSupport.h"

#include "CSimInstrument.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/COnlineViews.h"
#include "app/ui/CProgressDlg.h"
#include "app/ui/CQtUiHost.h"
#include "app/ui/DesktopProgram.h"
#include "data/PdFileTestFiles.h"
#include "data/ui/CRecordedDataWnd.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

using rd::uitest::Answer;
using rd::uitest::BoxText;
using rd::uitest::WaitForMessageBox;
using rd::uitest::WaitUntil;
using C = CMainFrame::Command;

using rd::uitest::InMenus;
using rd::uitest::MenuTitles;
using rd::uitest::Program;

// Each private slot is one QtTest case, and QTEST_MAIN runs them in declaration order. Every case
// builds its own Program, so no window, simulator or settings carry over from one case to the
// next.
class MainFrameTest : public QObject {
    Q_OBJECT
private slots:
    // The menu bar is compared by its top-level titles, and each command by whether its QAction
    // can be reached from the bar. Switching to the service set adds only "&Updates", just before
    // "&Help", and makes the recorder commands reachable.
    void normalAndServiceMenus() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        CMainFrame& frame = program.Frame();
        QVERIFY(program.Idle());
        // Active is checked before any key click, because the shortcuts in this case reach the
        // frame as key events sent to it.
        QVERIFY(program.Active());
        QMenuBar* bar = frame.menuBar();
        QCOMPARE(MenuTitles(bar), QStringList({"&File", "&Communication", "&Deployment", "&View",
                                               "&On-line", "&Help"}));
        QVERIFY(InMenus(bar, frame.Action(C::StartDataCollection)));
        QVERIFY(!InMenus(bar, frame.Action(C::StartWithRecorder)));
        QVERIFY(!InMenus(bar, frame.Action(C::EraseRecorder)));
        QVERIFY(!frame.windowTitle().contains("[Service]"));

        // Ctrl+Alt+S switches to the service set and back.
        QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(MenuTitles(bar), QStringList({"&File", "&Communication", "&Deployment", "&View",
                                               "&On-line", "&Updates", "&Help"}));
        // Each of these commands must be reachable in the service set. None of the recorder ones
        // is reachable in the normal set, as the checks above show.
        for (C c :
             {C::StartWithRecorder, C::EraseRecorder, C::StartRecorderDeployment, C::DiskFiles,
              C::RecordToFile, C::StopRecording, C::SensorHead, C::DataConversion})
            QVERIFY(InMenus(bar, frame.Action(c)));
        // Start Test only with the x switch.
        QVERIFY(!InMenus(bar, frame.Action(C::StartTest)));
        QVERIFY(frame.windowTitle().endsWith(" - [Service]"));
        // The same chord toggles the set back: the recorder commands leave the menus again and the
        // "[Service]" suffix leaves the title.
        QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!InMenus(bar, frame.Action(C::EraseRecorder)));
        QVERIFY(!frame.windowTitle().contains("[Service]"));
    }

    // The /x switch on its own does not show Start Test: it becomes reachable only after the chord
    // has switched to the service set.
    void expertSwitchShowsStartTest() {
        Program program(Program::With({"/x"}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        QVERIFY(program.Active());
        QTest::keyClick(&program.Frame(), Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(InMenus(program.Frame().menuBar(), program.Frame().Action(C::StartTest)));
    }

    void commandEnablingPerState() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        CMainFrame& frame = program.Frame();
        QVERIFY(program.Idle());
        // Reads the QAction's enabled flag at the moment of the call, so the same lambda reports
        // each state in turn.
        const auto enabled = [&](C c) { return frame.Action(c)->isEnabled(); };
        // Idle.
        for (C c : {C::Connect, C::StartDataCollection, C::SetClock, C::SerialPort, C::FileOpen})
            QVERIFY(enabled(c));
        for (C c : {C::StopDataCollection, C::RecordToFile, C::StopRecording})
            QVERIFY(!enabled(c));

        // While a command runs (connected, its message waiting), nothing
        // else starts.
        QVERIFY(program.Trigger(C::Connect));
        // The "Connected!" box stays open while the command is still running, so the checks below
        // see the enabling of a busy frame.
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        // Line breaks in the box text arrive as a bare "\r", which is why the prefix ends in "\r"
        // and not "\r\n".
        QVERIFY(BoxText(box).startsWith("Connected!\r"));
        for (C c : {C::Connect, C::StartDataCollection, C::SerialPort, C::FileOpen})
            QVERIFY(!enabled(c));
        // Answering the box ends the command; Idle then waits until the frame is no longer busy
        // before Connect is checked again.
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
        QVERIFY(enabled(C::Connect));

        // Collecting: only stop, file name, serial port and recording.
        QVERIFY(program.StartCollecting());
        for (C c : {C::Connect, C::StartDataCollection, C::StartRangeCheck, C::SetClock,
                    C::FileOpen, C::FileNew, C::EraseRecorder, C::StopRecording})
            QVERIFY(!enabled(c));
        for (C c : {C::StopDataCollection, C::SerialPort, C::DiskFiles, C::RecordToFile})
            QVERIFY(enabled(c));
        // Pane 4 shows the checksum count only while collecting; it is checked again after the
        // stop, when it must be hidden.
        QVERIFY(frame.Pane(4)->isVisible());
        QVERIFY(frame.Pane(4)->text().startsWith("Checksum errors 0,"));
        QCOMPARE(frame.Pane(2)->text(), QString("Connected"));

        // Stop Data Collection (Ctrl+H) asks, then the instrument is back in
        // command mode and the commands return.
        QVERIFY(program.Active());
        QTest::keyClick(&frame, Qt::Key_H, Qt::ControlModifier);
        box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box),
                 QString("The instrument is collecting data.\rAre you sure you want to stop?"));
        Answer(box, QMessageBox::Yes);
        // Both flags are needed: collecting clears before the stop command has finished, and Busy
        // covers that remainder.
        QVERIFY(WaitUntil([&] { return !frame.State().collecting && !frame.Busy(); }));
        // The frame's state alone does not prove the instrument took the stop, so the simulator
        // itself must reach command mode within 10 s.
        QVERIFY(program.Sim().WaitForState(rd::sim::kStateCommand, std::chrono::seconds(10)));
        QVERIFY(enabled(C::Connect));
        QVERIFY(!frame.Pane(4)->isVisible());
        QCOMPARE(frame.Pane(2)->text(), QString("Disconnected"));
    }

    void linkFailureShowsItsText() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        // The Silent fault is added before Connect, so the connection attempt gets no answer from
        // the instrument.
        program.Sim().AddFault({rd::sim::FaultKind::Silent, "", 1});
        QVERIFY(program.Trigger(C::Connect));
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        // The link's own composed text: main text, transaction, reason.
        const QString linkText = QString::fromStdString(program.Doc().Link().LastMessage());
        QVERIFY(!linkText.isEmpty());
        // The link's text uses "\r\n" breaks while the box shows bare "\r", so the link's copy is
        // converted before the two are compared.
        QCOMPARE(BoxText(box), QString(linkText).replace("\r\n", "\r"));
        QVERIFY(linkText.startsWith("Connection failed."));
        Answer(box, QMessageBox::Ok);
        // A second, general box follows once the link's own message has been answered.
        box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Unable to connect to instrument!"));
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
    }

    void cancelStopsRateSearch() {
        // In production mode a silent instrument starts the rate search.
        Program program(Program::With({"/prod"}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        program.Sim().AddFault({rd::sim::FaultKind::Silent, "", 1});
        QVERIFY(program.Trigger(C::Connect));
        CProgressDlg* progress = nullptr;
        // The lambda stores what it finds into progress, so the pointer is set when WaitUntil
        // succeeds.
        QVERIFY(WaitUntil(
            [&] { return (progress = rd::uitest::FindVisible<CProgressDlg>()) != nullptr; }));
        // Cancel does not stop the search at once: it first asks for confirmation, and the search
        // ends only after Yes.
        QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Are you sure you want to Cancel?"));
        Answer(box, QMessageBox::Yes);
        // The search ends at once: the connection fails as cancelled.
        box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Unable to connect to instrument!"));
        // UserCancelled tells a cancelled search apart from a plain failure, even though both end
        // in the same box text.
        QVERIFY(program.Doc().Link().UserCancelled());
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
        QVERIFY(WaitUntil([] { return rd::uitest::FindVisible<CProgressDlg>() == nullptr; }));
    }

    void closingWhileCollectingAsksAndStops() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.StartCollecting());
        // Waiting until the simulator is measuring makes sure the close really meets a running
        // collection.
        QVERIFY(program.Sim().WaitForState(rd::sim::kStateMeasuring, std::chrono::seconds(10)));
        program.Frame().close();
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Do you want to stop data collection?"));
        // The close is held back while the question is open, so the window must still be visible
        // at this point.
        QVERIFY(program.Frame().isVisible());
        Answer(box, QMessageBox::Yes);
        QVERIFY(WaitUntil([&] { return !program.Frame().isVisible(); }));
        QVERIFY(program.Sim().WaitForState(rd::sim::kStateCommand, std::chrono::seconds(10)));
        // After Yes the window has closed, the simulator is back in command mode, and the link has
        // been closed.
        QVERIFY(!program.Doc().Link().IsOpen());
    }

    void automaticStartFiresAtComputedTime() {
        // /s15 at 10:14:54: five seconds before 10:15 is one second away.
        rd::CalendarTime now{2024, 5, 3, 7, 10, 14, 54, 0};
        // The clock lambda always returns the same fixed time, so the program computes its start
        // delay from that value and records it as the start time.
        Program program(Program::With({"/s15"}, "sim", "", [now] { return now; }));
        QVERIFY(program.Started());
        CMainFrame& frame = program.Frame();
        QVERIFY(frame.FrameTimer().isActive());
        // The frame timer ticks every 1000 ms, which is the step at which the program checks
        // whether the start time has been reached.
        QCOMPARE(frame.FrameTimer().interval(), 1000);
        QVERIFY(WaitUntil([&] { return frame.State().collecting && !frame.Busy(); }));
        QVERIFY(program.Doc().AutoStartDone());
        // Once the automatic start has run, the frame timer is stopped.
        QVERIFY(!frame.FrameTimer().isActive());
        QCOMPARE(program.Doc().PcStartTime(), now);
    }

    void droppedDeploymentFileOpens() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        CMainFrame& frame = program.Frame();
        const QString sample = QString(RD_SOURCE_DIR) + "/data/sample.dep";
        // Sends DragEnter and then Drop synchronously. It returns false without sending the Drop
        // when the frame refuses the enter, so the result tells whether the file type is accepted
        // at all.
        auto drop = [&](const QString& path) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(path)});
            QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(&frame, &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent dropEvent(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                                 Qt::NoModifier);
            QApplication::sendEvent(&frame, &dropEvent);
            return true;
        };
        QVERIFY(drop(sample));
        QVERIFY(WaitUntil([&] { return frame.windowTitle().startsWith("sample.dep - "); }));
        QCOMPARE(program.Doc().PathName(), sample.toStdString());

        // Other files are not taken; a ".dep" that is not one gives the
        // system's message and the default plan, and the window goes on.
        QVERIFY(!drop(program.Folder() + "/notes.txt"));
        const QString broken = program.Folder() + "/broken.dep";
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file has a ".dep" name but content that is not a deployment file, so the drop is
        // accepted and then rejected when the file is read.
        file.write("this is no deployment file");
        file.close();
        QVERIFY(drop(broken));
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Invalid configuration file!\rUsing default settings"));
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
        QVERIFY(frame.Action(C::Connect)->isEnabled());
    }

    void recordedFilesOpenInWindowsOfTheirOwn() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        CMainFrame& frame = program.Frame();
        QVERIFY(InMenus(frame.menuBar(), frame.Action(C::OpenRecordedData)));

        using namespace rd::test;
        const std::string path = program.Folder().toStdString() + "/site.qrv";
        // A configuration followed by exactly one velocity record, which is why the viewer's
        // series must count 1.
        Bytes bytes = ConfigBlocks(MakeConf());
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 0, 0)));
        WriteFile(path, bytes);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&frame, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&frame, &drop);

        // The viewer is a child of the frame but shows as a window of its own, so findChild finds
        // it while isWindow holds.
        auto* viewer = frame.findChild<CRecordedDataWnd*>();
        QVERIFY(viewer);
        QVERIFY(viewer->isWindow() && viewer->isVisible());
        // The series is loaded after the drop has returned, so the test waits for it instead of
        // checking it at once.
        QVERIFY(WaitUntil([&] { return viewer->Series() != nullptr; }));
        QCOMPARE(viewer->Series()->Count(), std::size_t{1});
        // The document is left as it was.
        QVERIFY(frame.Action(C::Connect)->isEnabled());
        viewer->close();

        // A recorded file named on the command line (the desktop's "open
        // with") opens the same way.
        TempDir files;
        WriteFile(files.Path("bank.qrv"), bytes);
        // The second program gets the file path as its only argument, as a desktop "open with"
        // would pass it.
        Program second(Program::With({files.Path("bank.qrv")}));
        QVERIFY(second.Started());
        QVERIFY(WaitUntil([&] {
            auto* opened = second.Frame().findChild<CRecordedDataWnd*>();
            return opened && opened->Series() != nullptr;
        }));
        // The recorded file does not become the document, so the document's path stays empty.
        QCOMPARE(second.Doc().PathName(), std::string());
    }

    void windowPlacementRestoredAndSaved() {
        const std::string stored = "[Settings]\nWindowPos=1 0 0 0 0 0 40 50 640 530 200 10\n";
        std::string settingsPath;
        {
            Program program(Program::With({}, "sim", stored));
            QVERIFY(program.Started());
            CMainFrame& frame = program.Frame();
            QVERIFY(program.Idle());
            // The stored numbers 40 50 640 530 give a 600 by 480 rectangle at (40, 50): 640 − 40 =
            // 600 and 530 − 50 = 480.
            QCOMPARE(frame.geometry(), QRect(40, 50, 600, 480));
            // The splitter's first size is applied after the window shows, so the test waits for
            // it to reach the stored 200.
            QVERIFY(WaitUntil([&] { return frame.Splitter()->sizes().value(0) == 200; }));
            // The user moves the window; the new place is kept at exit.
            frame.setGeometry(60, 70, 620, 500);
            QVERIFY(WaitUntil([&] { return frame.geometry() == QRect(60, 70, 620, 500); }));
            frame.close();
            QVERIFY(WaitUntil([&] { return !frame.isVisible(); }));
            settingsPath = program.SettingsPath();
            // End runs before the store is read, because the placement is written when the program
            // exits.
            program.End();
            const rd::SettingsStore store(settingsPath);
            // The moved window 60, 70, 620 by 500 is saved as 60 70 680 570 (60 + 620, 70 + 500),
            // while the fields before and after those four keep their stored values.
            QCOMPARE(QString::fromStdString(store.GetString("Settings", "WindowPos", "")),
                     QString("1 0 0 0 0 0 60 70 680 570 200 10"));
        }
    }

    // Three stores that the program cannot use: none at all, text that is not a valid store, and a
    // WindowPos with too few fields together with a LargeButtons value that is not a number.
    void badSettingsStoresGiveDefaults_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("missing");
        QTest::newRow("missing store") << QString() << true;
        QTest::newRow("broken store")
            << QString("\x01\x02[Settings\nBaudRate=fast\n=\n\xff") << false;
        QTest::newRow("wrong numbers")
            << QString("[Settings]\nWindowPos=1 2 3\nLargeButtons=x\n") << false;
    }
    // Whatever the store held, the window must show, pane 3 must end in the default 9600, and
    // Connect must work.
    void badSettingsStoresGiveDefaults() {
        QFETCH(QString, content);
        QFETCH(bool, missing);
        Program::Setup setup;
        setup.settingsText = content.toStdString();
        setup.settingsFileMissing = missing;
        Program program(setup);
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        QVERIFY(program.Frame().isVisible());
        QVERIFY(program.Frame().Pane(3)->text().endsWith(" - 9600"));
        QVERIFY(program.Trigger(C::Connect));
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QVERIFY(BoxText(box).startsWith("Connected!"));
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
    }

    void portThatCannotOpenIsReported() {
        // The second argument names a port that cannot be opened, so the failure is reported at
        // startup, before any command has been run.
        Program program(Program::With({}, "/dev/riverdesk-no-such-port"));
        QVERIFY(program.Started());
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Unable to open port."));
        Answer(box, QMessageBox::Ok);
        QVERIFY(program.Idle());
        QVERIFY(program.Frame().isVisible());
        QVERIFY(program.Frame().Action(C::Connect)->isEnabled());
    }

    void instrumentVanishingWhileCollecting() {
        Program program(Program::With({}));
        QVERIFY(program.Started());
        QVERIFY(program.StartCollecting());
        // The simulator stops before the stop command is triggered, so the command finds nobody on
        // the line.
        program.Sim().Stop(); // the cable is pulled
        QVERIFY(program.Trigger(C::StopDataCollection));
        // The stop cannot reach the instrument: the system's message, then the
        // window is idle and usable again.
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        // The number of boxes is not fixed: each one is answered with Ok until none appears within
        // 3000 ms.
        while (box) {
            Answer(box, QMessageBox::Ok);
            box = WaitForMessageBox(3000);
        }
        QVERIFY(WaitUntil(
            [&] { return !program.Frame().State().collecting && !program.Frame().Busy(); }));
        QVERIFY(program.Frame().Action(C::Connect)->isEnabled());
        QCOMPARE(program.Frame().Pane(2)->text(), QString("Disconnected"));
    }
};

// QTEST_MAIN supplies main(). The moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(MainFrameTest)
#include "MainFrameTest.moc"
