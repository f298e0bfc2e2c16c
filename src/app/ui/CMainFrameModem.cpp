// The main window's modem commands: the "Modem Connection" dialog, Dial Modem,
// Hang Up, the download schedule on the frame timer and the modem layer's
// news. The session itself runs on the link's session thread; its status
// lines reach the status bar through the document's status text.

#include "app/ui/CMainFrame.h"

#include "app/CDeployDoc.h"
#include "app/ui/CModemDlg.h"
#include "app/ui/CQtUiHost.h"

#include <QAction>
#include <QMenu>

#include <memory>

namespace {
constexpr int kScheduleTickMs = 1000;
} // namespace

void CMainFrame::CreateModemActions() {
    using C = Command;
    CDeployDoc& doc = m_doc;
    AddAction(C::ModemSettings, "&Modem...", {}, [this] { OnModemSettings(); });
    AddAction(C::DialModem, "&Dial Modem", {}, [this, &doc] {
        RunDocCommand([&doc] {
            doc.Host().BeginWaitCursor();
            doc.ModemDownload(false);
            doc.Host().EndWaitCursor();
        });
    });
    AddAction(C::HangUp, "&Hang Up", {}, [this, &doc] {
        RunDocCommand([&doc] {
            doc.Host().BeginWaitCursor();
            doc.HangUpModem();
            doc.Host().EndWaitCursor();
        });
    });
}

void CMainFrame::AddModemCommands(QMenu* menu) {
    menu->addSeparator();
    menu->addAction(Action(Command::ModemSettings));
    menu->addAction(Action(Command::DialModem));
    menu->addAction(Action(Command::HangUp));
}

void CMainFrame::TakeModemSnapshot(const CDeployDoc& doc, DocState& state) {
    CPdComm& link = const_cast<CDeployDoc&>(doc).Link();
    state.modemCallUp = link.ModemConnected() != 0 || link.SessionRunning() || link.DialBusy();
    const rd::DocumentSettings& settings = doc.Settings();
    state.autoDownload = settings.autoDownload;
    state.startTimeMinute = settings.startTimeMinute;
    state.intervalMinutes = settings.intervalMinutes;
    state.noDialling = rd::IsNoDialNumber(settings.number);
    state.modemReady = doc.ModemReady();
    state.modemScheduleBase = doc.ModemScheduleBase();
}

void CMainFrame::UpdateModemCommands(const DocState& state, bool idle) {
    Action(Command::ModemSettings)->setEnabled(idle);
    Action(Command::DialModem)->setEnabled(idle && !state.collecting && !state.modemCallUp);
    Action(Command::HangUp)->setEnabled(idle);
}

void CMainFrame::OnModemSettings() {
    auto accepted = std::make_shared<bool>(false);
    Run(
        [this, accepted] {
            *accepted = m_doc.ModemCommand([this](rd::ModemDialogValues& values) {
                const rd::ModemDialogValues start = values;
                return m_host.RunDialog(
                    [start](QWidget* parent) { return new CModemDlg(start, parent); },
                    [&values](QDialog* dialog) {
                        values = static_cast<CModemDlg*>(dialog)->Values();
                    });
            }) != 0;
        },
        [this, accepted] {
            if (!*accepted)
                return;
            // With automatic download the schedule starts afresh at a tick a
            // second; without it the timer stops, unless it still waits for
            // the automatic start.
            const DocState state = State();
            if (state.autoDownload) {
                StopFrameTimer();
                StartFrameTimer(kScheduleTickMs);
            } else if (!m_doc.CmdLine().autoStart || state.autoStartDone) {
                StopFrameTimer();
            }
        });
}

void CMainFrame::OnModemNotification(std::int64_t wParam, std::int64_t lParam) {
    // News is never dropped: it queues behind whatever runs.
    m_thread.Queue([this, wParam, lParam] { m_doc.OnModemNews(wParam, lParam); },
                   [this] { UpdateCommandUi(); });
}

void CMainFrame::RefreshModemState() {
    // Only while a call is up does a status line change what the modem
    // commands may do (the session thread ends the call by itself).
    if (!State().modemCallUp)
        return;
    m_thread.Queue([] {}, [this] { UpdateCommandUi(); });
}

void CMainFrame::RunModemSchedule(const DocState& state) {
    if (!state.autoDownload)
        return;
    const rd::CalendarTime now = m_options.clock();
    rd::ModemScheduleInput input;
    input.autoStartSwitch = m_doc.CmdLine().autoStart;
    input.autoStartDone = state.autoStartDone;
    input.startWithRecorder = m_doc.CmdLine().startWithRecorder;
    input.firstTick = m_frameFirstTick;
    input.localMinute = now.minute;
    input.startTimeMinute = state.startTimeMinute;
    input.intervalMinutes = state.intervalMinutes;
    input.noDialling = state.noDialling;
    input.modemReady = state.modemReady;
    input.nowSeconds = rd::EpochSecondsOfLocalTime(now);
    input.baseSeconds = state.modemScheduleBase;
    const rd::ModemScheduleAction action = rd::ModemScheduleTick(input);
    if (action.kind == rd::ModemScheduleAction::None && !action.newBaseSeconds &&
        !action.setDownloadDue)
        return;
    // Refused while another command runs: the next tick finds the same rule.
    if (Run([this, action] { m_doc.ApplyModemSchedule(action); }) && action.clearFirstTick)
        m_frameFirstTick = false;
}

void CMainFrame::StartFrameTimer(int milliseconds) {
    if (m_frameTimer.isActive())
        return;
    m_frameFirstTick = true;
    m_frameTimer.start(milliseconds);
}

void CMainFrame::StopFrameTimer() {
    m_frameTimer.stop();
    m_frameFirstTick = false;
}
