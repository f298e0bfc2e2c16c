// The main window's state: command enabling, notifications, the frame timer,
// the window placement, dropped files and closing.

#include "app/ui/CMainFrame.h"

#include "app/CDeployApp.h"
#include "app/CDeployDoc.h"
#include "app/ui/COnlineViews.h"
#include "app/ui/CQtUiHost.h"
#include "data/ui/CRecordedDataWnd.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QScreen>
#include <QSplitter>
#include <QTimer>

namespace {

bool IsDeploymentFile(const QUrl& url) {
    return url.isLocalFile() && url.toLocalFile().endsWith(".dep", Qt::CaseInsensitive);
}

bool IsDroppable(const QUrl& url) {
    return IsDeploymentFile(url) ||
           (url.isLocalFile() && rd::ui::IsRecordedDataFile(url.toLocalFile()));
}

} // namespace

CMainFrame::DocState CMainFrame::State() const {
    std::lock_guard<std::mutex> guard(m_stateMutex);
    return m_state;
}

void CMainFrame::TakeSnapshot() {
    DocState state;
    state.collecting = m_doc.Collecting();
    state.recording = m_doc.Recording();
    state.probeCheck = m_doc.ProbeCheck();
    state.autoStartDone = m_doc.AutoStartDone();
    state.portOpen = m_doc.Link().IsOpen() != 0;
    state.pathName = m_doc.PathName();
    TakeModemSnapshot(m_doc, state);
    std::lock_guard<std::mutex> guard(m_stateMutex);
    m_state = state;
}

void CMainFrame::UpdateCommandUi() {
    using C = Command;
    const DocState state = State();
    const bool idle = !Busy();
    // Commands that talk to the instrument wait while a command runs and are
    // off while collecting; so are the document file commands.
    const bool free = idle && !state.collecting;
    for (C c : {C::FileNew, C::FileOpen, C::FileSave, C::FileSaveAs, C::Connect,
                C::StartRecorderDeployment, C::StopRecorderDeployment, C::StartSdi12,
                C::StartModbus, C::EraseRecorder, C::SensorHead, C::StartDataCollection,
                C::StartWithRecorder, C::StartRangeCheck, C::StartLevelCheck, C::StartTest,
                C::SetClock, C::TerminalEmulator, C::FirmwareUpgrade})
        Action(c)->setEnabled(free);
    for (C c : {C::SetPressureOffset, C::SetZeroPressure, C::TemperatureCalibration,
                C::TiltCalibration, C::MagnetometerCalibration, C::CompassCalibration})
        Action(c)->setEnabled(free);
    Action(C::SerialPort)->setEnabled(idle);
    for (C c : {C::LoadFromInstrument, C::RecorderRetrieval})
        Action(c)->setEnabled(free);
    // The sheet opens while collecting too; it refuses to change the
    // instrument then.
    Action(C::DeploymentPlanning)->setEnabled(idle);
    Action(C::DiskFiles)->setEnabled(idle);
    Action(C::StopDataCollection)->setEnabled(idle && state.collecting);
    Action(C::RecordToFile)->setEnabled(idle && state.collecting && !state.recording);
    Action(C::StopRecording)->setEnabled(idle && state.recording);
    UpdateModemCommands(state, idle);

    m_panes[4]->setVisible(state.collecting);
    if (state.collecting && !m_healthTimer.isActive()) {
        UpdateHealthPane();
        m_healthTimer.start();
    } else if (!state.collecting) {
        m_healthTimer.stop();
    }
}

void CMainFrame::OnNotification(int message, std::int64_t wParam, std::int64_t lParam) {
    if (message == rd::kWmStreamError) {
        ShowStreamError(wParam, lParam);
    } else if (message == rd::kWmRecordArrived) {
        // Records count only while collecting; the document's copies and the
        // views are brought up to date on the command thread.
        if (!State().collecting)
            return;
        const int id = static_cast<int>(wParam);
        m_thread.Queue([this, id] { m_doc.OnRecordArrived(id); }, [this] { UpdateCommandUi(); });
    } else if (message == rd::kWmModemNews) {
        OnModemNotification(wParam, lParam);
    }
}

void CMainFrame::ShowStreamError(std::int64_t wParam, std::int64_t lParam) {
    if (lParam == 0)
        return;
    QString text = lParam == rd::kStreamErrorChecksum   ? "Checksum error"
                   : lParam == rd::kStreamErrorOverflow ? "Data buffer overflow"
                                                        : "Unknown error";
    if (wParam != 0)
        text += " [" + QLocale().toString(QDateTime::currentDateTime(), QLocale::ShortFormat) + "]";
    m_panes[1]->setText(text);
    m_panes[1]->setStyleSheet("QLabel { color: white; background-color: red; }");
    UpdateHealthPane();
}

void CMainFrame::UpdateHealthPane() {
    const rd::LinkHealth health = m_doc.Link().Health();
    m_panes[4]->setText(QString("Checksum errors %1, overflows %2, retries %3, read errors %4")
                            .arg(health.checksumErrors)
                            .arg(health.overflows)
                            .arg(health.retries)
                            .arg(health.readErrors));
    m_panes[4]->setMinimumWidth(m_panes[4]->sizeHint().width());
}

void CMainFrame::StartUp() {
    ApplyPlacement();
    // The port is opened on the command thread, so a port that does not
    // answer never holds up the window.
    Run([this] { m_doc.OpenAndConfigurePort(); });
    const CCmdLineInfo& cmd = m_doc.CmdLine();
    if (cmd.autoStart) {
        StartFrameTimer(m_app.AutoStartDelayMilliseconds(m_options.clock()));
    }
}

void CMainFrame::OnFrameTimer() {
    const DocState state = State();
    rd::ModemScheduleInput input;
    input.autoStartSwitch = m_doc.CmdLine().autoStart;
    input.autoStartDone = state.autoStartDone;
    input.startWithRecorder = m_doc.CmdLine().startWithRecorder;
    const rd::ModemScheduleAction action = rd::ModemScheduleTick(input);
    std::function<void()> start;
    if (action.kind == rd::ModemScheduleAction::PostStartWithRecorder)
        start = [this] { m_doc.StartWithRecorder(); };
    else if (action.kind == rd::ModemScheduleAction::PostStartDataCollection)
        start = [this] { m_doc.StartOnline(1); };
    if (!start) {
        RunModemSchedule(state);
        return;
    }
    // The start marks the automatic start done and the timer stops (or goes
    // on at a second for the modem schedule); when another command is
    // running the next tick tries again.
    if (Run(std::move(start))) {
        if (state.autoDownload)
            m_frameTimer.setInterval(1000);
        else
            StopFrameTimer();
    }
}

rd::WindowPlacement CMainFrame::CurrentPlacement() const {
    rd::WindowPlacement placement;
    const QRect normal = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    placement.showState = isMaximized()   ? rd::kShowMaximized
                          : isMinimized() ? rd::kShowMinimized
                                          : rd::kShowNormal;
    placement.normal = {normal.left(), normal.top(), normal.left() + normal.width(),
                        normal.top() + normal.height()};
    const QList<int> sizes = m_splitter->sizes();
    // Before the window is laid out the splitter knows no real sizes.
    placement.upperPaneHeight =
        sizes.isEmpty() || !m_splitter->isVisible() ? m_upperPaneHeight : sizes.first();
    placement.upperPaneMinHeight = m_views->UpperPane()->minimumHeight();
    return placement;
}

void CMainFrame::ApplyPlacement() {
    if (m_options.store) {
        const QRect area = screen()->availableGeometry();
        const rd::ScreenRect workArea{area.left(), area.top(), area.left() + area.width(),
                                      area.top() + area.height()};
        const rd::WindowPlacement placement = m_app.LoadWindowPos(
            *m_options.store, CurrentPlacement(), workArea, isMinimized(), isMaximized());
        const rd::ScreenRect& r = placement.normal;
        setGeometry(r.left, r.top, r.right - r.left, r.bottom - r.top);
        m_upperPaneHeight = std::max(placement.upperPaneHeight, rd::kUpperPaneMinHeight);
        m_views->UpperPane()->setMinimumHeight(
            std::max(placement.upperPaneMinHeight, rd::kUpperPaneMinHeight));
        if (placement.showState == rd::kShowMaximized)
            showMaximized();
        else if (placement.showState == rd::kShowMinimized ||
                 placement.showState == rd::kShowMinimize ||
                 placement.showState == rd::kShowMinNoActive)
            showMinimized();
        else
            show();
    } else {
        show();
    }
    // The pane heights hold once the splitter has its size.
    m_splitter->setSizes(
        {m_upperPaneHeight,
         std::max(1, m_splitter->height() - m_splitter->handleWidth() - m_upperPaneHeight)});
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_closeAllowed) {
        m_app.SetSavedPlacement(CurrentPlacement());
        event->accept();
        return;
    }
    event->ignore();
    if (Busy()) {
        // The running command finishes (or its question is answered) first.
        m_closePending = true;
        return;
    }
    // Closing while collecting asks first and stops the instrument, on the
    // command thread like every other link operation.
    Run([this] { m_doc.CloseOnline(); },
        [this] {
            m_closeAllowed = true;
            m_closePending = false;
            close();
        });
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (!urls.isEmpty() && IsDroppable(urls.first()))
        event->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const auto urls = event->mimeData()->urls();
    if (urls.isEmpty() || !IsDroppable(urls.first()))
        return;
    event->acceptProposedAction();
    if (IsDeploymentFile(urls.first())) {
        OpenDocumentFile(urls.first().toLocalFile());
        return;
    }
    // Recorded files open each in a viewer window.
    for (const QUrl& url : urls)
        if (url.isLocalFile() && rd::ui::IsRecordedDataFile(url.toLocalFile()))
            OpenRecordedFile(url.toLocalFile());
}

void CMainFrame::paintEvent(QPaintEvent* event) {
    QMainWindow::paintEvent(event);
    if (!m_firstPaintSeen) {
        m_firstPaintSeen = true;
        emit FirstPaint();
    }
}
