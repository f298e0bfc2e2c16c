#pragma once

// The main window: title, the two menu and toolbar sets (normal and service
// mode) in two button sizes, the status bar panes, the split client area with
// the on-line views, the window placement, dropped deployment files, the
// automatic start of on-line collection and closing while collecting.
//
// It owns the command thread (ICommandRunner): every document procedure runs
// there, so the window only draws, collects input and starts procedures.
// The window reads the document's state from a snapshot taken on the command
// thread after each piece of work.
//
// Split by concern: CMainFrame.cpp (construction, menus, toolbars, status
// bar), CMainFrameCommands.cpp (the menu commands), CMainFrameState.cpp
// (enabling, notifications, timer, placement, drops, closing).

#include "app/ui/CCommandThread.h"

#include "app/WindowPlacement.h"
#include "platform/CalendarTime.h"

#include <QMainWindow>
#include <QTimer>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class CDeployApp;
class CDeployDoc;
class COnlineViews;
class CRecordedDataWnd;
class CQtUiHost;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;

namespace rd {
class SettingsStore;
}

class CMainFrame : public QMainWindow, public ICommandRunner {
    Q_OBJECT
public:
    // Every command of the menus, toolbars and shortcuts.
    enum class Command {
        FileNew,
        FileOpen,
        FileSave,
        FileSaveAs,
        OpenRecordedData,
        FileExit,
        SerialPort,
        Connect,
        StartRecorderDeployment,
        StopRecorderDeployment,
        StartSdi12,
        StartModbus,
        EraseRecorder,
        ViewLog,
        SensorHead,
        ViewToolbar,
        ViewLargeButtons,
        ViewStatusBar,
        ViewMaximize,
        ViewFormat,
        StartDataCollection,
        StartWithRecorder,
        StartRangeCheck,
        StartLevelCheck,
        StartTest,
        StopDataCollection,
        SetClock,
        DiskFiles,
        RecordToFile,
        StopRecording,
        Manual,
        About,
        ToggleServiceMode,
        ModemSettings,
        DialModem,
        HangUp,
        DataConversion,
        TerminalEmulator,
        FirmwareUpgrade,
        DeploymentPlanning,
        LoadFromInstrument,
        RecorderRetrieval,
        SetPressureOffset,
        SetZeroPressure,
        TemperatureCalibration,
        TiltCalibration,
        MagnetometerCalibration,
        CompassCalibration,
    };

    // What the window knows of the document, taken on the command thread.
    struct DocState {
        bool collecting = false;
        bool recording = false;
        bool probeCheck = false;
        bool autoStartDone = false;
        bool portOpen = false;
        std::string pathName;
        // The modem: a call or session up, and what the schedule reads.
        bool modemCallUp = false;
        bool autoDownload = false;
        int startTimeMinute = 0;
        int intervalMinutes = 30;
        bool noDialling = false;
        bool modemReady = true;
        std::int64_t modemScheduleBase = 0;
    };

    struct Options {
        rd::SettingsStore* store = nullptr; // "WindowPos"; null: none
        // Local time for the automatic start (tests put in their own).
        std::function<rd::CalendarTime()> clock;
        // Folders searched for the PDF manual (empty: the installed ones).
        std::vector<std::string> manualFolders;
    };

    CMainFrame(CDeployApp& app, CDeployDoc& doc, CQtUiHost& host, Options options,
               QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Applies the saved placement, shows the window, opens the port on the
    // command thread and starts the automatic-start timer.
    void StartUp();

    // ICommandRunner.
    bool Run(std::function<void()> work, std::function<void()> done = {}) override;
    bool Busy() const override;
    bool OnCommandThread() const override;

    QSize sizeHint() const override;

    QAction* Action(Command command) const;
    DocState State() const;
    COnlineViews& Views() const { return *m_views; }
    QLabel* Pane(int index) const; // 0..3, and 4 the link's health
    QSplitter* Splitter() const { return m_splitter; }
    QTimer& FrameTimer() { return m_frameTimer; }
    bool ServiceMode() const;

    // Opens a deployment file on the command thread (Open, dropped files).
    void OpenDocumentFile(const QString& path);
    // Opens a recorded data file in a window of its own; it reads the file
    // off this window's thread.
    CRecordedDataWnd* OpenRecordedFile(const QString& path);
    // The current placement as the settings keep it.
    rd::WindowPlacement CurrentPlacement() const;

signals:
    void FirstPaint();
    // After every procedure, once the window has its new state.
    void StateChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // CMainFrame.cpp.
    void CreateActions();
    QAction* AddAction(Command command, const QString& text, const QKeySequence& shortcut,
                       std::function<void()> handler);
    void BuildMenus();
    void BuildToolbar();
    void CreateStatusBar();
    void SetPane(int pane, const QString& text);
    void UpdateTitle();

    // CMainFrameCalibration.cpp.
    void CreateCalibrationActions();
    void AddCalibrationMenuEntries(QMenu* online);

    // CMainFrameCommands.cpp.
    void RunDocCommand(std::function<void()> work);
    void OnFileNew();
    void OnFileOpen();
    void OnOpenRecordedData();
    void OnFileSave(bool askName);
    void OnSerialPort();
    void OnViewLargeButtons();
    void OnViewMaximize();
    void OnViewFormat();
    void OnViewLog();
    void OnManual();
    void OnAbout();
    void OnToggleServiceMode();

    // CMainFrameMaintenance.cpp: the terminal and the firmware upgrade.
    void CreateMaintenanceActions();
    // CMainFrameDeployment.cpp: the planning sheet, Load From Instrument and
    // the recorder retrieval dialog.
    void CreateDeploymentActions();
    void OnDeploymentPlanning();
    void OnLoadFromInstrument();

    // CMainFrameLineWatch.cpp: every second while collecting, a silent line
    // (instrument gone or frozen) ends the collection.
    void OnLineWatchTick();

    // CMainFrameState.cpp.
    void TakeSnapshot(); // command thread
    void UpdateCommandUi();
    void OnNotification(int message, std::int64_t wParam, std::int64_t lParam);
    void ShowStreamError(std::int64_t wParam, std::int64_t lParam);
    void UpdateHealthPane();
    void OnFrameTimer();
    void ApplyPlacement();

    // CMainFrameModem.cpp.
    void CreateModemActions();
    void AddModemCommands(QMenu* menu);
    void UpdateModemCommands(const DocState& state, bool idle);
    static void TakeModemSnapshot(const CDeployDoc& doc, DocState& state);
    void OnModemSettings();
    void OnModemNotification(std::int64_t wParam, std::int64_t lParam);
    // After a status line: the window learns whether the call is still up.
    void RefreshModemState();
    // One tick's modem part of the schedule (rules 2 and 3).
    void RunModemSchedule(const DocState& state);
    void StartFrameTimer(int milliseconds);
    void StopFrameTimer();

    CDeployApp& m_app;
    CDeployDoc& m_doc;
    CQtUiHost& m_host;
    Options m_options;
    CCommandThread m_thread;
    COnlineViews* m_views = nullptr;
    QSplitter* m_splitter = nullptr;
    QToolBar* m_toolbar = nullptr;
    std::map<Command, QAction*> m_actions;
    QLabel* m_panes[5] = {};
    QTimer m_frameTimer;
    bool m_frameFirstTick = false; // set by each start of the frame timer
    QTimer m_healthTimer;
    std::atomic<bool> m_commandRunning{false};
    std::atomic<bool> m_lineCheckQueued{false};
    bool m_firstPaintSeen = false;
    bool m_closeAllowed = false;
    bool m_closePending = false;
    int m_upperPaneHeight = rd::kUpperPaneHeight;

    mutable std::mutex m_stateMutex;
    DocState m_state;
};
