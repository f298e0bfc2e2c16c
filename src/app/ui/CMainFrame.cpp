/*
 * Builds the main window. A vertical splitter holds the upper and lower panes of COnlineViews, and
 * the status bar has five panes. Actions are stored by Command, and the menus and toolbar are
 * built from them, with service mode adding entries. Work for the instrument is handed to m_thread
 * through Run, which allows one command at a time with the atomic m_commandRunning. Run's
 * completion callback clears that flag and then refreshes the title, the command state and a
 * pending close. The UI host receives pane and notification sinks that capture this window, so the
 * destructor stops the host and the thread before clearing those sinks.
 */
#include "app/ui/CMainFrame.h"

#include "data/ui/DataConversion.h"

#include "app/CDeployApp.h"
#include "app/CDeployDoc.h"
#include "app/ui/COnlineViews.h"
#include "app/ui/CQtUiHost.h"
#include "app/ui/Gallery.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

#include <filesystem>

namespace {
// The panes' widths as the first window (754 pixels) can hold them next to
// the prompt and the link's health counters.
constexpr int kPaneLinkWidth = 220;
constexpr int kPaneConnectionWidth = 110;
constexpr int kPanePortWidth = 180;
constexpr int kFirstWidth = 754;
constexpr int kFirstHeight = 650;
// Toolbar icon sizes in pixels, chosen by the largeButtons setting.
constexpr int kSmallButtons = 16;
constexpr int kLargeButtons = 32;
} // namespace

CMainFrame::CMainFrame(CDeployApp& app, CDeployDoc& doc, CQtUiHost& host, Options options,
                       QWidget* parent)
    : QMainWindow(parent), m_app(app), m_doc(doc), m_host(host), m_options(std::move(options)),
      m_thread(this) {
    // An empty clock is replaced by local time, so the document always gets a working clock.
    if (!m_options.clock)
        m_options.clock = [] { return rd::LocalNow(); };
    m_doc.SetOnlineClock(m_options.clock);
    m_host.SetProgramName(QString::fromStdString(m_app.ProgramName()));
    m_host.SetParentWindow(this);

    m_splitter = new QSplitter(Qt::Vertical, this);
    // The views are parented to the splitter, upper pane first, and the document is pointed at
    // them. The destructor clears that pointer before the children are destroyed.
    m_views = new COnlineViews(m_doc, m_splitter);
    m_splitter->addWidget(m_views->UpperPane());
    m_splitter->addWidget(m_views->LowerPane());
    // Neither pane can be dragged shut, and the upper pane also keeps a minimum height.
    m_splitter->setChildrenCollapsible(false);
    m_views->UpperPane()->setMinimumHeight(rd::kUpperPaneMinHeight);
    setCentralWidget(m_splitter);
    setMinimumSize(400, 300);
    m_doc.SetOnlineViews(m_views);
    m_views->SetServiceMode(m_app.ServiceMode());

    // Actions must exist first: BuildMenus and BuildToolbar look them up with Action, which
    // returns null for a command that was never added.
    CreateActions();
    CreateStatusBar();
    BuildMenus();
    BuildToolbar();
    setAcceptDrops(true);

    m_host.SetPaneSink([this](int pane, const QString& text) { SetPane(pane, text); });
    m_host.SetNotificationSink([this](int message, std::int64_t wParam, std::int64_t lParam) {
        OnNotification(message, wParam, lParam);
    });
    // m_thread calls TakeSnapshot after every job it runs.
    m_thread.SetAfterEachJob([this] { TakeSnapshot(); });
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, &CMainFrame::OnFrameTimer);
    // Once a second, the same tick updates the health pane and the line watch.
    m_healthTimer.setInterval(1000);
    connect(&m_healthTimer, &QTimer::timeout, this, &CMainFrame::UpdateHealthPane);
    connect(&m_healthTimer, &QTimer::timeout, this, &CMainFrame::OnLineWatchTick);

    // The first size, clipped to the screen and centred; the saved placement
    // follows in StartUp.
    const QRect screen = this->screen()->availableGeometry();
    // The first size is clipped to the available screen. On a screen area of 1366 by 600 the
    // window becomes 754 by 600, centred.
    const QSize size(std::min(kFirstWidth, screen.width()),
                     std::min(kFirstHeight, screen.height()));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen));
    // The lower pane gets the rest of the height, at least 1 pixel: with an upper pane of 300 in a
    // 650-pixel window it gets 350.
    m_splitter->setSizes({m_upperPaneHeight, std::max(1, size.height() - m_upperPaneHeight)});
    // The title, snapshot and enabled commands are set once here, before any command has run.
    TakeSnapshot();
    UpdateTitle();
    UpdateCommandUi();
}

// The host is shut and the command thread stopped first, so nothing still running reaches the
// sinks or the views while they are being cleared.
CMainFrame::~CMainFrame() {
    m_host.Shutdown();
    m_thread.Stop();
    m_host.SetPaneSink({});
    m_host.SetNotificationSink({});
    m_host.SetParentWindow(nullptr);
    m_doc.SetOnlineViews(nullptr);
}

// The exchange sets the flag and returns its old value. When a command was already running, the
// new work is refused without being queued.
bool CMainFrame::Run(std::function<void()> work, std::function<void()> done) {
    // A command counts as running until the window has taken its results.
    if (m_commandRunning.exchange(true))
        return false;
    // Completion order: the busy flag is cleared first, so done, UpdateCommandUi and listeners of
    // StateChanged all see the window as idle. A close held back while the command ran is carried
    // out last.
    const bool queued = m_thread.Run(std::move(work), [this, done = std::move(done)] {
        m_commandRunning = false;
        if (done)
            done();
        UpdateTitle();
        UpdateCommandUi();
        emit StateChanged();
        if (m_closePending) {
            m_closePending = false;
            close();
        }
    });
    // If m_thread refuses the job, the flag is reset so later commands are not blocked forever.
    if (!queued)
        m_commandRunning = false;
    // Runs whether or not the job was queued, so the menus show the busy state at once.
    UpdateCommandUi();
    return queued;
}

QSize CMainFrame::sizeHint() const {
    return {kFirstWidth, kFirstHeight};
}

// True from the moment Run accepts a job until its completion callback clears the flag.
bool CMainFrame::Busy() const {
    return m_commandRunning.load();
}

bool CMainFrame::OnCommandThread() const {
    return m_thread.OnCommandThread();
}

QAction* CMainFrame::Action(Command command) const {
    const auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

// Panes 0 to 4 exist; any other index gives null.
QLabel* CMainFrame::Pane(int index) const {
    return index >= 0 && index < 5 ? m_panes[index] : nullptr;
}

bool CMainFrame::ServiceMode() const {
    return m_app.ServiceMode();
}

QAction* CMainFrame::AddAction(Command command, const QString& text, const QKeySequence& shortcut,
                               std::function<void()> handler) {
    auto* action = new QAction(text, this);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    // Added to the window itself so that its shortcut works in both sets,
    // also when its menu item is not shown.
    addAction(action);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    // Keyed by command: adding the same command twice replaces the map entry with the newer
    // action.
    m_actions[command] = action;
    return action;
}

// Handlers that talk to the instrument pass a lambda calling a document method to RunDocCommand.
// File, view and help handlers call window methods directly.
void CMainFrame::CreateActions() {
    using C = Command;
    CDeployDoc& doc = m_doc;
    AddAction(C::FileNew, "&New", QKeySequence::New, [this] { OnFileNew(); });
    AddAction(C::FileOpen, "&Open...", QKeySequence::Open, [this] { OnFileOpen(); });
    AddAction(C::FileSave, "&Save", QKeySequence::Save, [this] { OnFileSave(false); });
    AddAction(C::FileSaveAs, "Save &As...", {}, [this] { OnFileSave(true); });
    AddAction(C::OpenRecordedData, "Open &Recorded Data...", QKeySequence("Ctrl+Shift+O"),
              [this] { OnOpenRecordedData(); });
    AddAction(C::FileExit, "E&xit", {}, [this] { close(); });
    AddAction(C::SerialPort, "&Serial Port...", QKeySequence("Alt+S"), [this] { OnSerialPort(); });
    AddAction(C::Connect, "Co&nnect", QKeySequence("Alt+N"),
              [this, &doc] { RunDocCommand([&doc] { doc.ConnectCommand(); }); });
    AddAction(C::StartRecorderDeployment, "Start &Recorder Deployment...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StartRecorderDeployment(); }); });
    AddAction(C::StopRecorderDeployment, "S&top Recorder Deployment", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StopDeployment(); }); });
    AddAction(C::StartSdi12, "Start &SDI-12 Mode...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StartSdi12Deployment(); }); });
    AddAction(C::StartModbus, "Start &MODBUS Mode...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StartModbusDeployment(); }); });
    AddAction(C::EraseRecorder, "&Erase Recorder...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.EraseRecorder(); }); });
    AddAction(C::ViewLog, "&View Log", {}, [this] { OnViewLog(); });
    AddAction(C::SensorHead, "&Sensor Head...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.SensorHeadCommand(); }); });

    // The checkable view actions start checked and show or hide their bar according to the new
    // checked state.
    auto* toolbar = AddAction(C::ViewToolbar, "&Toolbar", {}, [this] {
        m_toolbar->setVisible(Action(Command::ViewToolbar)->isChecked());
    });
    toolbar->setCheckable(true);
    toolbar->setChecked(true);
    auto* large =
        AddAction(C::ViewLargeButtons, "&Large Buttons", {}, [this] { OnViewLargeButtons(); });
    large->setCheckable(true);
    // Starts in step with the saved setting, which BuildToolbar also reads for the icon size.
    large->setChecked(m_doc.Settings().largeButtons);
    auto* status = AddAction(C::ViewStatusBar, "&Status Bar", {}, [this] {
        statusBar()->setVisible(Action(Command::ViewStatusBar)->isChecked());
    });
    status->setCheckable(true);
    status->setChecked(true);
    auto* maximize = AddAction(C::ViewMaximize, "&Maximize", QKeySequence("Alt+M"),
                               [this] { OnViewMaximize(); });
    maximize->setCheckable(true);
    AddAction(C::ViewFormat, "&Format...", {}, [this] { OnViewFormat(); });

    AddAction(C::StartDataCollection, "Start &Data Collection", QKeySequence("Ctrl+G"),
              [this, &doc] { RunDocCommand([&doc] { doc.StartOnline(1); }); });
    AddAction(C::StartWithRecorder, "Start &With Recorder...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StartWithRecorder(); }); });
    AddAction(C::StartRangeCheck, "Start &Range Check", {}, [this, &doc] {
        RunDocCommand([&doc] { doc.StartProbeCheck(rd::kProbeRangeCheck); });
    });
    AddAction(C::StartLevelCheck, "Start &Level Check", {}, [this, &doc] {
        RunDocCommand([&doc] { doc.StartProbeCheck(rd::kProbeLevelCheck); });
    });
    AddAction(C::StartTest, "Start &Test", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StartProbeCheck(rd::kProbeTest); }); });
    AddAction(C::StopDataCollection, "Sto&p Data Collection", QKeySequence("Ctrl+H"),
              [this, &doc] { RunDocCommand([&doc] { doc.StopOnline(); }); });
    AddAction(C::SetClock, "Set &Clock...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.SetInstrumentClock(); }); });
    AddAction(C::DiskFiles, "&Filename...", {},
              [this, &doc] { RunDocCommand([&doc] { doc.DiskFilesDialog(); }); });
    AddAction(C::RecordToFile, "Record to &file", QKeySequence("Ctrl+R"),
              [this, &doc] { RunDocCommand([&doc] { doc.StartRecording(); }); });
    AddAction(C::StopRecording, "Stop Re&cording", {},
              [this, &doc] { RunDocCommand([&doc] { doc.StopRecording(); }); });

    AddAction(C::Manual, "&Manual (PDF)", {}, [this] { OnManual(); });
    AddAction(C::About, "&About " + QString::fromStdString(m_app.ProgramName()) + "...", {},
              [this] { OnAbout(); });
    AddAction(C::ToggleServiceMode, "Service Mode", QKeySequence("Ctrl+Alt+S"),
              [this] { OnToggleServiceMode(); });
    CreateModemActions();
    // Files only, no instrument: available whatever the line is doing.
    AddAction(C::DataConversion, "Data &Conversion...", {},
              [this] { OpenDataConversion(this, m_doc); });
    CreateMaintenanceActions();
    CreateDeploymentActions();
    CreateCalibrationActions();

    // Every command given an icon here is added earlier in this function, so Action returns a real
    // action for each one.
    const auto icon = [this](Command command, QStyle::StandardPixmap pixmap) {
        Action(command)->setIcon(style()->standardIcon(pixmap));
    };
    icon(C::FileNew, QStyle::SP_FileIcon);
    icon(C::FileOpen, QStyle::SP_DialogOpenButton);
    icon(C::FileSave, QStyle::SP_DialogSaveButton);
    icon(C::Connect, QStyle::SP_DriveNetIcon);
    icon(C::StartDataCollection, QStyle::SP_MediaPlay);
    icon(C::StopDataCollection, QStyle::SP_MediaStop);
    icon(C::RecordToFile, QStyle::SP_DialogApplyButton);
    icon(C::StopRecording, QStyle::SP_DialogCancelButton);
    icon(C::Manual, QStyle::SP_DialogHelpButton);
    icon(C::About, QStyle::SP_MessageBoxInformation);
}

// The bar is cleared first, so calling this again replaces the menus rather than adding to them.
// Service-only entries come from the application's current mode.
void CMainFrame::BuildMenus() {
    using C = Command;
    const bool service = m_app.ServiceMode();
    const CCmdLineInfo& cmd = m_doc.CmdLine();
    QMenuBar* bar = menuBar();
    bar->clear();
    const auto add = [this](QMenu* menu, Command command) { menu->addAction(Action(command)); };

    QMenu* file = bar->addMenu("&File");
    for (C c : {C::FileNew, C::FileOpen, C::FileSave, C::FileSaveAs})
        add(file, c);
    file->addSeparator();
    add(file, C::OpenRecordedData);
    file->addSeparator();
    add(file, C::FileExit);

    QMenu* communication = bar->addMenu("&Communication");
    add(communication, C::SerialPort);
    add(communication, C::Connect);
    if (service) {
        add(communication, C::TerminalEmulator);
        AddModemCommands(communication);
    }

    QMenu* deployment = bar->addMenu("&Deployment");
    add(deployment, C::DeploymentPlanning);
    add(deployment, C::LoadFromInstrument);
    deployment->addSeparator();
    if (service) {
        add(deployment, C::StartRecorderDeployment);
        add(deployment, C::StopRecorderDeployment);
        deployment->addSeparator();
    }
    add(deployment, C::StartSdi12);
    add(deployment, C::StartModbus);
    if (service) {
        add(deployment, C::DataConversion);
        deployment->addSeparator();
        add(deployment, C::RecorderRetrieval);
        add(deployment, C::EraseRecorder);
    }
    deployment->addSeparator();
    add(deployment, C::ViewLog);

    QMenu* view = bar->addMenu("&View");
    for (C c : {C::ViewToolbar, C::ViewLargeButtons, C::ViewStatusBar, C::ViewMaximize})
        add(view, c);
    view->addSeparator();
    add(view, C::ViewFormat);

    QMenu* online = bar->addMenu("&On-line");
    add(online, C::StartDataCollection);
    if (service) {
        add(online, C::StartWithRecorder);
        // Start Test appears only in service mode and only when the command line asks for expert
        // mode.
        if (cmd.expert)
            add(online, C::StartTest);
    }
    add(online, C::StartRangeCheck);
    add(online, C::StartLevelCheck);
    add(online, C::StopDataCollection);
    online->addSeparator();
    if (service) {
        add(online, C::DiskFiles);
        add(online, C::RecordToFile);
        add(online, C::StopRecording);
        online->addSeparator();
    }
    add(online, C::SetClock);
    AddCalibrationMenuEntries(online);

    if (service) {
        QMenu* updates = bar->addMenu("&Updates");
        add(updates, C::FirmwareUpgrade);
        add(updates, C::SensorHead);
    }

    QMenu* help = bar->addMenu("&Help");
    add(help, C::Manual);
    help->addSeparator();
    add(help, C::About);
}

// The toolbar is created once and then emptied and refilled on each call, with 32-pixel icons when
// large buttons are set and 16-pixel ones otherwise.
void CMainFrame::BuildToolbar() {
    using C = Command;
    if (!m_toolbar) {
        m_toolbar = addToolBar("Toolbar");
        m_toolbar->setObjectName("Toolbar");
        m_toolbar->setMovable(false);
    }
    m_toolbar->clear();
    const int size = m_doc.Settings().largeButtons ? kLargeButtons : kSmallButtons;
    m_toolbar->setIconSize(QSize(size, size));
    for (C c : {C::FileNew, C::FileOpen, C::FileSave})
        m_toolbar->addAction(Action(c));
    m_toolbar->addSeparator();
    m_toolbar->addAction(Action(C::Connect));
    m_toolbar->addAction(Action(C::StartDataCollection));
    m_toolbar->addAction(Action(C::StopDataCollection));
    if (m_app.ServiceMode()) {
        m_toolbar->addAction(Action(C::RecordToFile));
        m_toolbar->addAction(Action(C::StopRecording));
    }
    m_toolbar->addSeparator();
    m_toolbar->addAction(Action(C::Manual));
    m_toolbar->addAction(Action(C::About));
}

// Pane 0 stretches on the left, and pane 4 sits beside it, hidden until shown. Panes 1 to 3 are
// permanent on the right with minimum widths.
void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    for (int i = 0; i < 5; ++i) {
        m_panes[i] = new QLabel(this);
        m_panes[i]->setObjectName(QString("pane%1").arg(i));
        m_panes[i]->setContentsMargins(4, 0, 4, 0);
    }
    m_panes[1]->setMinimumWidth(kPaneLinkWidth);
    m_panes[2]->setMinimumWidth(kPaneConnectionWidth);
    m_panes[3]->setMinimumWidth(kPanePortWidth);
    // Pane 0 stretches; the link's health counters show while collecting.
    bar->addWidget(m_panes[0], 1);
    bar->addWidget(m_panes[4]);
    m_panes[4]->hide();
    for (int i = 1; i < 4; ++i)
        bar->addPermanentWidget(m_panes[i]);
    m_panes[0]->setText("Ready");
    m_panes[2]->setText(rd::kDisconnectedText);
    const auto& settings = m_doc.Settings();
    // A negative baud rate is shown as 0 rather than wrapping to a huge unsigned number.
    m_panes[3]->setText(QString::fromStdString(rd::PortPaneText(
        settings.serialPort, static_cast<std::uint32_t>(std::max(0, settings.baudRate)))));
}

// Only panes 0 to 3 can be set through the sink. Text for pane 1 first clears any style sheet on
// it and then refreshes the modem state.
void CMainFrame::SetPane(int pane, const QString& text) {
    if (pane < 0 || pane > 3)
        return;
    if (pane == 1)
        m_panes[1]->setStyleSheet({});
    m_panes[pane]->setText(text);
    if (pane == 1)
        RefreshModemState();
}

// For example, "/work/site/run.cfg" gives "run.cfg"; with no path the title uses "Untitled".
void CMainFrame::UpdateTitle() {
    const std::string path = State().pathName;
    const std::string title =
        path.empty() ? "Untitled" : std::filesystem::path(path).filename().string();
    setWindowTitle(QString::fromStdString(m_app.FrameTitle(title)));
}

// The application and host objects are deleted from the frame's destroyed signal. That signal
// fires after the CMainFrame destructor body, so the destructor can still call the host. The host
// is deleted before the application.
RD_GALLERY_ENTRY(CMainFrame, [](rd::ui::GalleryContext& context) -> QWidget* {
    // The application object and the window's host live as long as the window.
    auto* app = new CDeployApp(std::filesystem::temp_directory_path() / "riverdesk-gallery");
    auto* host = new CQtUiHost;
    auto* frame = new CMainFrame(*app, context.Document(), *host, {});
    QObject::connect(frame, &QObject::destroyed, [app, host] {
        delete host;
        delete app;
    });
    return frame;
});
