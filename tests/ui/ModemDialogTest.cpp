// The "Modem Connection" dialog and the modem commands of the main window on a
// simulated instrument behind the simulated modem: ranges and enabling, OK
// storing the settings and starting the schedule, Dial Modem with its status
// lines in the status bar, the "Begin at" minute on an injected clock, and
// the modem layer's news moving the schedule base.

#include "UiTestSupport.h"

#include "CSimInstrument.h"
#include "app/CDeployApp.h"
#include "app/CDeployDoc.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/CModemDlg.h"
#include "app/ui/CQtUiHost.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

using rd::uitest::Answer;
using rd::uitest::BoxText;
using rd::uitest::FindVisible;
using rd::uitest::WaitForMessageBox;
using rd::uitest::WaitUntil;
using C = CMainFrame::Command;

namespace {

// A clock the test sets; read on the window's and the command thread.
class TestClock {
public:
    // Writes under the same lock that the reader takes, so a tick on either thread never sees a
    // half-written time.
    void Set(const rd::CalendarTime& time) {
        std::lock_guard guard(m_mutex);
        m_time = time;
    }
    // Returns a copy taken under the lock, so callers never hold a reference into shared state.
    rd::CalendarTime operator()() const {
        std::lock_guard guard(m_mutex);
        return m_time;
    }

private:
    mutable std::mutex m_mutex;
    // Minute 6 and second 30 of the hour are the same values that the schedule test sets again
    // before it opens the dialog.
    rd::CalendarTime m_time{2026, 6, 3, 3, 10, 6, 30, 0};
};

// The program's window on a simulated instrument behind the simulated modem.
class ModemStation {
public:
    // Starts the simulator first, because the document's port setting is taken from the
    // simulator's device path.
    ModemStation() {
        rd::sim::Options options;
        options.speedUp = 20.0;
        options.recorderFiles = 2;
        options.modem.enabled = true;
        options.modem.guardMs = 100;
        m_sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        // Construction goes on even if the simulator fails to start; each test checks Started()
        // before relying on it.
        m_started = m_sim->Start(error);
        const std::string port = m_sim->DevicePath();
        const std::string folder = m_dir.path().toStdString();
        // Created up front because dataFolder is pointed at this subfolder, and the download later
        // writes its files there.
        std::filesystem::create_directories(folder + "/raw");
        CDeployDoc::Environment env;
        env.saveSettingsOnExit = false;
        env.commLogFolder = folder;
        // Port and folder are captured by value, so the lambda does not depend on the
        // constructor's locals. intervalMinutes 1 is what the modem-news test subtracts from its
        // time.
        env.adjustSettings = [port, folder](rd::DocumentSettings& settings) {
            settings.serialPort = port;
            settings.baudRate = 9600;
            settings.nominalBaudRate = 9600;
            settings.number = "5551234";
            settings.redialCount = 0;
            settings.redialDelaySeconds = 1;
            settings.modemTimeoutSeconds = 10;
            settings.intervalMinutes = 1;
            settings.dataFolder = folder + "/raw";
        };
        m_app = std::make_unique<CDeployApp>(std::filesystem::path(folder) / "instances");
        m_doc = std::make_unique<CDeployDoc>(m_host, std::move(env));
        m_doc->Link().SetModemGuardMs(200);
        CMainFrame::Options frameOptions;
        // The frame asks the station for the time, so a call to Clock().Set moves the program's
        // time on both threads.
        frameOptions.clock = [this] { return m_clock(); };
        m_frame = std::make_unique<CMainFrame>(*m_app, *m_doc, m_host, frameOptions);
        m_frame->show();
    }
    // The session is ended and awaited before any teardown, so the command thread no longer uses
    // the link when the objects go away.
    ~ModemStation() {
        m_doc->Link().EndSession();
        m_doc->Link().WaitForSessionEnd();
        WaitUntil([this] { return !m_frame->Busy(); });
        // The frame goes before the document because it was built on a reference to it. The
        // simulator is stopped last, after everything that talks to it.
        m_frame.reset();
        m_doc.reset();
        m_sim->Stop();
    }

    bool Started() const { return m_started; }
    CMainFrame& Frame() { return *m_frame; }
    CDeployDoc& Doc() { return *m_doc; }
    CQtUiHost& Host() { return m_host; }
    TestClock& Clock() { return m_clock; }
    QString Folder() const { return m_dir.path(); }
    QString Pane1() const { return m_frame->Pane(1)->text(); }
    // Reads the whole log on every call; the tests poll it while the session is still writing.
    std::string CommLog() const {
        std::ifstream in(m_dir.path().toStdString() + "/Comm.Log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    bool Idle() {
        return WaitUntil([this] { return !m_frame->Busy(); });
    }
    // All three conditions are needed: the session and the dial have both finished, and the final
    // status line has reached pane 1.
    bool SessionOver() {
        return WaitUntil([this] {
            return !m_doc->Link().SessionRunning() && !m_doc->Link().DialBusy() &&
                   Pane1().contains("End of session!");
        });
    }
    // Opens the dialog through the menu command; null when it does not show.
    CModemDlg* OpenDialog() {
        // Returns null at once when the frame stays busy or the command is disabled, so the
        // caller's QVERIFY fails instead of waiting for a dialog that cannot come.
        if (!Idle() || !m_frame->Action(C::ModemSettings)->isEnabled())
            return nullptr;
        m_frame->Action(C::ModemSettings)->trigger();
        CModemDlg* dialog = nullptr;
        WaitUntil([&] { return (dialog = FindVisible<CModemDlg>()) != nullptr; });
        return dialog;
    }

private:
    // Declaration order sets teardown order: the temporary folder is removed last, and the host
    // outlives the app, document and frame, all of which take it by reference.
    QTemporaryDir m_dir;
    TestClock m_clock;
    std::unique_ptr<CSimInstrument> m_sim;
    CQtUiHost m_host;
    std::unique_ptr<CDeployApp> m_app;
    std::unique_ptr<CDeployDoc> m_doc;
    std::unique_ptr<CMainFrame> m_frame;
    bool m_started = false;
};

// Clicks the Ok button of the first button box found in the dialog, as a user would click it.
void ClickOk(QDialog* dialog) {
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    QTest::mouseClick(buttons->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

} // namespace

class ModemDialogTest : public QObject {
    Q_OBJECT
private slots:
    void rangesAndEnabling() {
        rd::ModemDialogValues values;
        // Every value except startTimeMinute lies outside the dialog's ranges. The loop below
        // shows where each one lands: 200000 becomes 144000, 75 becomes 59, both zeros become 1,
        // and 9000 becomes 3600.
        values.intervalMinutes = 200000; // settings edited by hand
        values.startTimeMinute = 75;
        values.redialCount = 0;
        values.timeoutSeconds = 0;
        values.redialDelaySeconds = 9000;
        CModemDlg dialog(values);
        struct Range {
            QSpinBox* box;
            int minimum, maximum, shown;
        };
        for (const Range& r :
             {Range{dialog.ConnectEveryBox(), 1, 144000, 144000},
              Range{dialog.BeginAtBox(), 0, 59, 59}, Range{dialog.RedialsBox(), 1, 50, 1},
              Range{dialog.TimeoutBox(), 1, 3600, 1}, Range{dialog.WaitBox(), 1, 3600, 3600}}) {
            QCOMPARE(r.box->minimum(), r.minimum);
            QCOMPARE(r.box->maximum(), r.maximum);
            QCOMPARE(r.box->value(), r.shown);
        }
        // Typing past the range keeps the value inside it.
        dialog.BeginAtBox()->selectAll();
        // After selectAll, "99" would replace the value, but the spin box keeps its value within
        // the 0 to 59 range.
        QTest::keyClicks(dialog.BeginAtBox(), "99");
        QVERIFY(dialog.BeginAtBox()->value() <= 59);

        // The schedule fields follow "Automatic download", the ASCII folder
        // its check box; the dialling fields stay.
        QVERIFY(!dialog.ConnectEveryBox()->isEnabled());
        QVERIFY(!dialog.BeginAtBox()->isEnabled());
        QVERIFY(!dialog.AsciiFolderEdit()->isEnabled());
        dialog.AutoDownloadBox()->setChecked(true);
        dialog.AsciiBox()->setChecked(true);
        QVERIFY(dialog.ConnectEveryBox()->isEnabled());
        QVERIFY(dialog.BeginAtBox()->isEnabled());
        QVERIFY(dialog.AsciiFolderEdit()->isEnabled());
        QVERIFY(dialog.AsciiBrowseButton()->isEnabled());
        QVERIFY(dialog.RedialsBox()->isEnabled() && dialog.TimeoutBox()->isEnabled());
        dialog.AutoDownloadBox()->setChecked(false);
        QVERIFY(!dialog.ConnectEveryBox()->isEnabled());
    }

    void okStoresTheSettingsAndRunsTheSchedule() {
        ModemStation station;
        QVERIFY(station.Started());
        CModemDlg* dialog = station.OpenDialog();
        QVERIFY(dialog);
        dialog->NumberEdit()->setText("0049 30 777");
        dialog->ConfigurationEdit()->setText("ATM1&D2");
        dialog->AutoDownloadBox()->setChecked(true);
        dialog->ConnectEveryBox()->setValue(90);
        dialog->BeginAtBox()->setValue(15);
        dialog->RedialsBox()->setValue(5);
        dialog->TimeoutBox()->setValue(45);
        dialog->WaitBox()->setValue(20);
        dialog->DataFolderEdit()->setText("/srv/raw");
        dialog->AsciiBox()->setChecked(true);
        dialog->AsciiFolderEdit()->setText("/srv/ascii");
        ClickOk(dialog);
        QVERIFY(station.Idle());

        const rd::DocumentSettings& s = station.Doc().Settings();
        QCOMPARE(s.number, std::string("0049 30 777"));
        QCOMPARE(s.modemConfig, std::string("ATM1&D2"));
        QVERIFY(s.autoDownload);
        QCOMPARE(s.intervalMinutes, 90);
        QCOMPARE(s.startTimeMinute, 15);
        QCOMPARE(s.redialCount, 5);
        QCOMPARE(s.modemTimeoutSeconds, 45);
        QCOMPARE(s.redialDelaySeconds, 20);
        QCOMPARE(s.dataFolder, std::string("/srv/raw"));
        QVERIFY(s.asciiFormat);
        QCOMPARE(s.asciiFolder, std::string("/srv/ascii"));
        // Turning on automatic download also sets the time span to 86400 seconds, without any
        // field of the dialog for it.
        QCOMPARE(s.timeSpanSeconds, 86400); // automatic download switched on
        QVERIFY(station.Doc().IsModified());
        // The modem layer has the new values.
        const rd::ModemSessionSettings session = station.Doc().Link().SessionSettings();
        QCOMPARE(session.phoneNumber, std::string("0049 30 777"));
        // The 90-minute interval reaches the modem layer in seconds: 90 × 60 = 5400.
        QCOMPARE(session.connectIntervalSeconds, 90u * 60u);
        QCOMPARE(session.redials, 5);
        QCOMPARE(session.dialTimeoutSeconds, 45u);
        QCOMPARE(session.downloadFolder, std::string("/srv/raw"));
        QVERIFY(station.Frame().FrameTimer().isActive());
        QCOMPARE(station.Frame().FrameTimer().interval(), 1000);

        // Switched off again: the timer stops. Cancel changes nothing.
        dialog = station.OpenDialog();
        QVERIFY(dialog);
        dialog->AutoDownloadBox()->setChecked(false);
        ClickOk(dialog);
        QVERIFY(station.Idle());
        QVERIFY(!station.Doc().Settings().autoDownload);
        QVERIFY(!station.Frame().FrameTimer().isActive());
        dialog = station.OpenDialog();
        QVERIFY(dialog);
        dialog->ConnectEveryBox()->setValue(5);
        // reject() discards the 5 that was typed, so the interval stays at the 90 stored earlier.
        dialog->reject();
        QVERIFY(station.Idle());
        QCOMPARE(station.Doc().Settings().intervalMinutes, 90);
    }

    void dialModemShowsTheSessionInTheStatusBar() {
        ModemStation station;
        QVERIFY(station.Started());
        QVERIFY(station.Idle());
        QAction* dial = station.Frame().Action(C::DialModem);
        QVERIFY(dial->isEnabled());
        dial->trigger();
        // A dial-up session asks whether to stay on line: No hangs up.
        QMessageBox* box = WaitForMessageBox();
        QVERIFY(box);
        QCOMPARE(BoxText(box), QString("Connected!\r\rPress Yes to stay online or No to hang up."));
        // Dial Modem stays disabled for as long as the call is up, and comes back only after the
        // session ends.
        QVERIFY(!dial->isEnabled()); // the call is up
        Answer(box, QMessageBox::No);
        QVERIFY2(station.SessionOver(), qPrintable(station.Pane1()));
        QVERIFY(WaitUntil([&] { return dial->isEnabled(); }));
        // Every status line went to the status text (and its log), in order,
        // with no other message box.
        const std::string log = station.CommLog();
        // Each status line is searched from where the previous one was found, so the lines must
        // appear in this order. "Instrument mode: " is matched as a prefix only.
        std::size_t at = 0;
        for (const char* line : {"Starting dialup session.", "Initializing modem...",
                                 "Dialing 5551234...", "Connected.", "Instrument mode: ",
                                 "Comm test OK!", "Hanging up...", "End of session!"}) {
            const std::size_t found = log.find(line, at);
            QVERIFY2(found != std::string::npos, (std::string(line) + " in " + log).c_str());
            at = found;
        }
        QVERIFY(!FindVisible<QMessageBox>());
    }

    void theScheduleStartsADownloadAtTheBeginAtMinute() {
        ModemStation station;
        QVERIFY(station.Started());
        station.Clock().Set({2026, 6, 3, 3, 10, 6, 30, 0});
        CModemDlg* dialog = station.OpenDialog();
        QVERIFY(dialog);
        dialog->AutoDownloadBox()->setChecked(true);
        dialog->BeginAtBox()->setValue(7);
        dialog->ConnectEveryBox()->setValue(60);
        ClickOk(dialog);
        QVERIFY(station.Idle());
        QVERIFY(station.Frame().FrameTimer().isActive());

        // Minute 6: ticks pass and nothing is dialled.
        QTest::qWait(2500);
        QVERIFY(!station.Doc().Link().SessionRunning());
        QVERIFY(station.CommLog().find("Starting download session.") == std::string::npos);

        const rd::CalendarTime beginAt{2026, 6, 3, 3, 10, 7, 0, 0};
        station.Clock().Set(beginAt);
        QVERIFY(WaitUntil([&] {
            return station.CommLog().find("Starting download session.") != std::string::npos;
        }));
        QVERIFY(station.Idle());
        // The schedule base is the Begin-at minute itself, as epoch seconds of the local time.
        QCOMPARE(station.Doc().ModemScheduleBase(), rd::EpochSecondsOfLocalTime(beginAt));
        QVERIFY2(station.SessionOver(), station.CommLog().c_str());
        // The download's news brings the ASCII files of what arrived (the
        // ASCII folder is the data folder unless set).
        QVERIFY2(WaitUntil([&] {
                     return station.CommLog().find("ASCII files saved in folder: ") !=
                            std::string::npos;
                 }),
                 station.CommLog().c_str());
        bool header = false;
        // Scans the raw folder for any file whose extension is ".hdr".
        for (const auto& entry :
             std::filesystem::directory_iterator(station.Folder().toStdString() + "/raw"))
            header = header || entry.path().extension() == ".hdr";
        QVERIFY(header);
        // One download only: the next is an hour after the base.
        QTest::qWait(1500);
        const std::string log = station.CommLog();
        // The first and the last occurrence are at the same place, so the log holds exactly one
        // download start.
        QCOMPARE(log.find("Starting download session."), log.rfind("Starting download session."));
    }

    void modemNewsMovesTheScheduleBase() {
        ModemStation station;
        QVERIFY(station.Started());
        QVERIFY(station.Idle());
        const std::int64_t next = 1'780'000'000;
        station.Host().PostNotification(rd::kWmModemNews, 1, next);
        // With the interval of 1 minute from the station's settings, the base is 1'780'000'000 −
        // 60 = 1'779'999'940.
        const std::int64_t expected = next - 1 * 60; // "Interval" 1 minute
        QVERIFY(WaitUntil([&] {
            return !station.Frame().Busy() && station.Doc().ModemScheduleBase() == expected;
        }));
        // The frame's own state must carry the same base as the document.
        QCOMPARE(station.Frame().State().modemScheduleBase, expected);
    }
};

QTEST_MAIN(ModemDialogTest)
#include "ModemDialogTest.moc"
