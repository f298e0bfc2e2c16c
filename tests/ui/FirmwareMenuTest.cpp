// "Firmware Upgrade" and "Sensor Head" from the main window's Updates menu on
// the built-in simulated instrument: the file dialog, the warning, the host's
// progress window whose Cancel asks first, and the instrument afterwards in
// command mode holding exactly the chosen image.

#include "UiTestSupport.h"

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/CProgressDlg.h"
#include "app/ui/DesktopProgram.h"
#include "link/CPdComm.h"
#include "terminal/ui/CTermDlg.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>

using rd::uitest::Answer;
using rd::uitest::BoxText;
using rd::uitest::FindVisible;
using rd::uitest::WaitForMessageBox;
using rd::uitest::WaitUntil;
using C = CMainFrame::Command;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Upper bound for the upgrade's slow waits: the question after Cancel and the return to idle.
constexpr int kUpgradeTimeoutMs = 120000;

// The image of one block and a short one, with its CRC trailer.
Bytes Image(std::size_t fileBytes) {
    // The body is fileBytes - 2 bytes so the two CRC bytes bring the file to exactly fileBytes;
    // fileBytes must be at least 2. For Image(5000) that is 4998 body bytes. The i/251 term breaks
    // the 256-byte period of i*7: byte 1 is 7, while byte 251 is (1757 + 1) mod 256 = 222.
    Bytes file(fileBytes - 2);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::uint16_t crc = rd::Crc16Xmodem(file);
    // The CRC is appended low byte first, then high byte.
    file.push_back(static_cast<std::uint8_t>(crc));
    file.push_back(static_cast<std::uint8_t>(crc >> 8));
    return file;
}

// Only the first top-level menu whose text equals title, mnemonic included (e.g. "&Updates"), is
// searched. The result is false when no such menu exists.
bool InMenu(QMenuBar* bar, const QString& title, QAction* wanted) {
    for (QAction* menuAction : bar->actions())
        if (menuAction->text() == title && menuAction->menu())
            return menuAction->menu()->actions().contains(wanted);
    return false;
}

// Chooses path in the file dialog the program shows, after checking its title.
bool ChooseFile(const QString& title, const QString& path) {
    QFileDialog* files = nullptr;
    // files is assigned inside the predicate, so it holds the visible dialog once WaitUntil
    // succeeds.
    if (!WaitUntil([&] { return (files = FindVisible<QFileDialog>()) != nullptr; }))
        return false;
    if (files->windowTitle() != title)
        return false;
    // Typed as a user would: the folder's listing loads in the background.
    const QFileInfo file(path);
    files->setDirectory(file.absolutePath());
    // The name field is found by its object name. If the dialog has no such child, the choice
    // reports failure.
    auto* name = files->findChild<QLineEdit*>("fileNameEdit");
    if (!name)
        return false;
    name->setText(file.fileName());
    // Return accepts the typed name. Success means the dialog has gone from view.
    QTest::keyClick(name, Qt::Key_Return);
    return WaitUntil([&] { return FindVisible<QFileDialog>() == nullptr; });
}

class Program {
public:
    Program() {
        // The working directory moves into the temporary folder, so relative paths resolve inside
        // a folder removed with m_dir.
        QDir::setCurrent(m_dir.path());
        const std::string settings = (m_dir.path() + "/riverdesk.ini").toStdString();
        rd::ui::ProgramOptions options;
        options.port = "sim";
        options.settingsFile = settings;
        m_program = std::make_unique<rd::ui::DesktopProgram>(
            options, std::filesystem::path(m_dir.path().toStdString()) / "instances");
        std::string error;
        // A failed start is only recorded. Each test checks Started() before anything else.
        m_started = m_program->Start(error);
    }
    bool Started() const { return m_started; }
    CMainFrame& Frame() { return m_program->Frame(); }
    CSimInstrument& Sim() { return *m_program->Simulator(); }
    QString Folder() const { return m_dir.path(); }
    bool Idle(int timeoutMs = rd::uitest::kTimeoutMs) {
        return WaitUntil([&] { return !Frame().Busy(); }, timeoutMs);
    }
    std::string Write(const QString& name, const Bytes& bytes) {
        const std::string path = (m_dir.path() + "/" + name).toStdString();
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    // Declared first so it is destroyed last, after the program that used the folder.
    QTemporaryDir m_dir;
    std::unique_ptr<rd::ui::DesktopProgram> m_program;
    bool m_started = false;
};

} // namespace

class FirmwareMenuTest : public QObject {
    Q_OBJECT
private slots:
    void serviceSetHasTheMaintenanceCommands() {
        Program program;
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        CMainFrame& frame = program.Frame();
        QMenuBar* bar = frame.menuBar();
        // The terminal is not in the Communication menu until Ctrl+Alt+S shows the service
        // commands.
        QVERIFY(!InMenu(bar, "&Communication", frame.Action(C::TerminalEmulator)));
        QTest::keyClick(&frame, Qt::Key_S, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(InMenu(bar, "&Communication", frame.Action(C::TerminalEmulator)));
        QVERIFY(InMenu(bar, "&Updates", frame.Action(C::FirmwareUpgrade)));
        QVERIFY(InMenu(bar, "&Updates", frame.Action(C::SensorHead)));
        QCOMPARE(frame.Action(C::TerminalEmulator)->shortcut(), QKeySequence("Alt+T"));
        for (C c : {C::TerminalEmulator, C::FirmwareUpgrade, C::SensorHead})
            QVERIFY(frame.Action(c)->isEnabled());

        // Off while collecting: the stream owns the line.
        frame.Action(C::StartDataCollection)->trigger();
        // Waiting for collecting and not Busy means the start command has finished, not merely
        // begun.
        QVERIFY(WaitUntil([&] { return frame.State().collecting && !frame.Busy(); }));
        for (C c : {C::TerminalEmulator, C::FirmwareUpgrade, C::SensorHead})
            QVERIFY(!frame.Action(c)->isEnabled());
        frame.Action(C::StopDataCollection)->trigger();
        // Stopping collection asks first; Yes confirms it.
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        Answer(box, QMessageBox::Yes);
        QVERIFY(WaitUntil([&] { return !frame.State().collecting && !frame.Busy(); }));
        QVERIFY(frame.Action(C::FirmwareUpgrade)->isEnabled());
    }

    void firmwareUpgradeFromTheMenu() {
        Program program;
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        CMainFrame& frame = program.Frame();
        // The simulator's current image must differ, so a match afterwards proves the upload
        // happened.
        const Bytes image = Image(5000);
        const std::string path = program.Write("new.bin", image);
        QVERIFY(program.Sim().FirmwareImage() != image);

        frame.Action(C::FirmwareUpgrade)->trigger();
        QVERIFY(ChooseFile("Firmware Upgrade", QString::fromStdString(path)));
        QMessageBox* warning = WaitForMessageBox();
        QVERIFY(warning);
        // The expected text keeps '\r' line breaks as BoxText returns them.
        QCOMPARE(BoxText(warning), QString("Please be aware that all data on the recorder\r"
                                           "will be erased when upgrading firmware.\r\r"
                                           "Press Cancel to abort."));
        Answer(warning, QMessageBox::Ok);

        // The host's progress window; its Cancel asks before anything stops,
        // and No carries on.
        CProgressDlg* progress = nullptr;
        QVERIFY(WaitUntil([&] {
            progress = FindVisible<CProgressDlg>();
            return progress && progress->windowTitle() == "Firmware Upgrade";
        }));
        // Cancel only asks; the question is awaited with the upgrade timeout.
        QTest::mouseClick(progress->CancelButton(), Qt::LeftButton);
        QMessageBox* question = WaitForMessageBox(kUpgradeTimeoutMs);
        QVERIFY(question);
        QCOMPARE(BoxText(question), QString("Are you sure you want to Cancel?"));
        Answer(question, QMessageBox::No);

        // After No the upgrade runs to its end. The simulator must then hold exactly the image, be
        // back in command mode at 9600 baud and have its recorder erased, as the warning said.
        QVERIFY(program.Idle(kUpgradeTimeoutMs));
        QVERIFY(!FindVisible<QMessageBox>());
        QVERIFY(program.Sim().FirmwareImage() == image);
        QCOMPARE(program.Sim().State(), rd::sim::kStateCommand);
        QCOMPARE(program.Sim().BaudRate(), 9600u);
        QVERIFY(program.Sim().Recorder().IsErased());
    }

    void terminalFromTheMenu() {
        Program program;
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        CMainFrame& frame = program.Frame();
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        QTest::keyClick(&frame, Qt::Key_T, Qt::AltModifier);
        CTermDlg* dialog = nullptr;
        QVERIFY(WaitUntil([&] { return (dialog = FindVisible<CTermDlg>()) != nullptr; }));
        // While the terminal dialog is open, status pane 2 reads Connected. Once it ends, the pane
        // reads Disconnected and the port is closed.
        QCOMPARE(frame.Pane(2)->text(), QString("Connected"));
        // While the terminal runs, nothing else starts.
        QVERIFY(!frame.Action(C::Connect)->isEnabled());
        // Ending the dialog must bring back Connect and leave the port closed.
        dialog->done(QDialog::Accepted);
        QVERIFY(program.Idle());
        QVERIFY(!FindVisible<CTermDlg>());
        QCOMPARE(frame.Pane(2)->text(), QString("Disconnected"));
        QVERIFY(!frame.State().portOpen);
        QVERIFY(frame.Action(C::Connect)->isEnabled());
    }

    void firmwareUpgradeChoiceCancelledDoesNothing() {
        Program program;
        QVERIFY(program.Started());
        QVERIFY(program.Idle());
        // The count is taken first, so the comparison shows that rejecting the file dialog started
        // no upload.
        const unsigned uploads = program.Sim().FirmwareUploads();
        program.Frame().Action(C::FirmwareUpgrade)->trigger();
        QFileDialog* files = nullptr;
        QVERIFY(WaitUntil([&] { return (files = FindVisible<QFileDialog>()) != nullptr; }));
        // Rejecting the file dialog must end the command with no warning box.
        files->reject();
        QVERIFY(program.Idle());
        QVERIFY(!FindVisible<QMessageBox>());
        QCOMPARE(program.Sim().FirmwareUploads(), uploads);
    }
};

// QTEST_MAIN supplies main, creating the QApplication the widgets need.
QTEST_MAIN(FirmwareMenuTest)
#include "FirmwareMenuTest.moc"
