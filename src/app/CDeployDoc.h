#pragma once

// CDeployDoc: the single document of the program, without its windows. It
// owns every user setting, the deployment planning record (CConfig) and the
// one instrument link (CPdComm), and it runs the user's commands against the
// instrument: connect, work, disconnect.
//
// The implementation is split by concern:
//   CDeployDoc.cpp            construction, settings load/save and the link
//                             set-up, the document file (.dep) with its
//                             companion ".pcf", the communication log, reset
//   CDeployDocConnection.cpp  connecting and disconnecting, compatibility and
//                             version checks, line-rate changes, status panes,
//                             configuration preparation, the modem schedule
//   CDeployDocDeployment.cpp  recorder, SDI-12 and Modbus deployment starts,
//                             stop, set clock, the summary and the log file
//   CDeployDocOnline.cpp      on-line collection and recording
//   CDeployDocRetrieval.cpp   recorder retrieval
//
// Every person-facing step goes through the CUiHost given at construction.
// Everything here runs on the thread that runs the user's commands; the link
// reaches the document from its own threads only through the status-text
// notification, which the host delivers synchronously.

#include "app/CCmdLineInfo.h"
#include "app/CommLog.h"
#include "app/DocumentSettings.h"
#include "app/IOnlineViews.h"
#include "app/ModemDownloads.h"
#include "app/OnlineLineWatch.h"
#include "app/RecorderRetrieval.h"
#include "config/CConfig.h"
#include "link/CPdComm.h"
#include "platform/CUiHost.h"
#include "platform/CalendarTime.h"
#include "platform/SettingsStore.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rd {

// Status bar panes the document writes.
inline constexpr int kPaneMessages = 1;   // link messages and stream errors
inline constexpr int kPaneConnection = 2; // "Connected" / "Disconnected"
inline constexpr int kPanePort = 3;       // "COM1 - 9600"

inline constexpr const char* kConnectedText = "Connected";
inline constexpr const char* kDisconnectedText = "Disconnected";

// The fixed texts of connection management.
inline constexpr const char* kUnableToOpenPortText = "Unable to open port.";
inline constexpr const char* kUnableToConfigurePortText = "Unable to configure port.";
inline constexpr const char* kUnableToConnectText = "Unable to connect to instrument!";
inline constexpr const char* kUnableToEnterCommandModeText = "Unable to enter command mode!";
inline constexpr const char* kUnableToReadConfigurationText =
    "Unable read instrument configuration!";
inline constexpr const char* kFirmwareNotCompletedText =
    "The firmware upgrade was not completed.\rPlease try upgrading again.";
inline constexpr const char* kCollectingStopQuestionText =
    "The instrument is collecting data.\rDo you want to stop data collection?";
inline constexpr const char* kSaveDeploymentQuestionText =
    "Do you want to save the deployment\rconfiguration to file?";

// Pane 3: the port name, " - " and the rate ("COM1 - 9600").
std::string PortPaneText(const std::string& portName, std::uint32_t baud);

// The modem download schedule of one frame-timer tick, as a pure function.
struct ModemScheduleInput {
    bool autoStartSwitch = false; // s or r given
    bool autoStartDone = false;
    bool startWithRecorder = false; // switch d
    bool firstTick = false;         // first tick since the timer started
    int localMinute = 0;
    int startTimeMinute = 0;      // "StartTime"
    int intervalMinutes = 30;     // "Interval"
    bool noDialling = false;      // "Number" is "qoNz" (any case)
    bool modemReady = true;       // permits the no-dialling schedule to advance
    std::int64_t nowSeconds = 0;  // calendar seconds
    std::int64_t baseSeconds = 0; // schedule base
};
struct ModemScheduleAction {
    enum Kind {
        None,
        PostStartWithRecorder,   // automatic start, switch d
        PostStartDataCollection, // automatic start
        StartDownload,           // automatic modem download
        DownloadDueNoDial,       // "qoNz": due, but nothing is dialled
    };
    Kind kind = None;
    bool clearFirstTick = false;
    bool setDownloadDue = false;
    // The new schedule base when the download starts (or, without dialling,
    // when the modem is ready); nothing when the base stays.
    std::optional<std::int64_t> newBaseSeconds;
};
ModemScheduleAction ModemScheduleTick(const ModemScheduleInput& input);
// Whether the "Number" setting says that the modem download does not dial.
bool IsNoDialNumber(const std::string& number);

// The values of the "Serial Port" dialog.
struct SerialPortValues {
    std::string portName;
    int baudRate = 9600;
    int nominalBaudRate = 9600;
    int highBaudRate = 9600;
    bool noBreak = false; // the inverse of break mode 1
};
// The sensor calibrations' commands.
enum class CalibrationKind { Compass, Magnetometer, Pressure, Temperature, Tilt };
inline constexpr const char* kUnableToChangeBaudRateText = "Unable to change baud rate!";
inline constexpr const char* kUpdateInstrumentQuestionText = "Update instrument?";
inline constexpr const char* kTemperatureCalSucceededText = "Temperature calibration succeeded!";
inline constexpr const char* kTiltCalSucceededText = "Tilt calibration succeeded!";
inline constexpr const char* kBadSamplesWarningText = "Warning!\r\rData set contains bad samples.";
inline constexpr const char* kOrientationDownText =
    "Instrument orientation should be\rwith the Z axis pointing DOWN.\r\rPlease stop and rerun "
    "this step.";
inline constexpr const char* kOrientationUpText =
    "Instrument orientation should be\rwith the Z axis pointing UP.\r\rPlease stop and rerun "
    "this step.";
// The recorder is erased when the head configuration is written: the warning
// each calibration shows before it writes anything.
const char* CalibrationEraseWarning(CalibrationKind kind);
// The line rate of the compass and magnetometer dialogs.
inline constexpr std::uint32_t kCompassCalibrationBaud = 38400;
inline constexpr const char* kHeadConfigSucceededText = "Head configuration succeeded!";
inline constexpr const char* kHeadConfigWarningText =
    "Please be aware that all data on the recorder\rwill be erased when loading new head "
    "configuration.\rPress Cancel to abort.";

} // namespace rd

class IRetrievalDialog;

class CDeployDoc {
public:
    // What the document needs from the program around it. The desktop
    // program passes the application object's values; the command-line
    // program and the tests choose their own.
    struct Environment {
        CCmdLineInfo cmdLine;
        rd::SettingsStore* store = nullptr; // null: defaults, nothing written
        std::string section = "Settings";
        std::string programName = "VYR QRV Riverdesk";
        std::string versionText = "Version 2.02";
        std::uint16_t versionWord = 20200;
        // Folder of "Comm.Log" (empty: the current folder).
        std::filesystem::path commLogFolder;
        // Written back at destruction (the command line keeps the user's
        // store as it was).
        bool saveSettingsOnExit = true;
        // Applied to the settings after they are read and before the link is
        // set up with them (the command line's --port and --baud).
        std::function<void(rd::DocumentSettings&)> adjustSettings;
        // Opens and configures the port while loading the settings.
        bool openPortOnLoad = true;
        // The rate search when the instrument does not answer: production
        // mode (switch prod) unless set here.
        std::optional<bool> autoConnect;
        // Status texts go to "Comm.Log"; without it they go to the host.
        bool writeCommLog = true;
    };

    // Reads every setting and sets up the link (LoadSettings), then resets
    // the document.
    CDeployDoc(CUiHost& host, Environment environment);
    ~CDeployDoc();
    CDeployDoc(const CDeployDoc&) = delete;
    CDeployDoc& operator=(const CDeployDoc&) = delete;

    // ---- Parts the rest of the program borrows ---------------------------
    CUiHost& Host() { return m_host; }
    CPdComm& Link() { return *m_link; }
    CConfig& Plan() { return m_plan; }
    const CConfig& Plan() const { return m_plan; }
    rd::DocumentSettings& Settings() { return m_settings; }
    const rd::DocumentSettings& Settings() const { return m_settings; }
    const CCmdLineInfo& CmdLine() const { return m_env.cmdLine; }
    const Environment& Env() const { return m_env; }

    // ---- Settings (CDeployDoc.cpp) ----------------------------------------
    // Reads every key, then configures the link: recorder rate, break mode,
    // port open, line rate, nominal rate. Port problems are reported and the
    // document carries on disconnected.
    void LoadSettings();
    // Writes every key (the link's break mode as "Break"); false when the
    // store could not be written.
    bool SaveSettings();
    bool SaveModemResult();
    // Opens the port with "SerialPort" and sets "BaudRate" and "BaudRate2";
    // reports "Unable to open port." / "Unable to configure port.".
    bool OpenAndConfigurePort();

    // ---- Document file (CDeployDoc.cpp) ------------------------------------
    // New document: the reset below and a default plan.
    void OnNewDocument();
    // Reads a ".dep" file into the plan (only when not collecting). An
    // invalid file gives the default plan and "Invalid configuration
    // file!\rUsing default settings"; another program version warns.
    // False when nothing could be read or the plan was replaced by defaults.
    bool OnOpenDocument(const std::string& path);
    // Writes the plan, then the companion ".pcf" when the c switch names
    // blocks. False (after the message) when the document file failed.
    bool OnSaveDocument(const std::string& path);
    // The bytes form of the two directions.
    bool SerializeLoad(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> SerializeStore();
    const std::string& PathName() const { return m_pathName; }
    void SetPathName(const std::string& path) { m_pathName = path; }
    // A default plan for the "Frequency" setting.
    void ResetPlan();
    // Document reset: state flags, the tm / b / prod switches into the link,
    // pane 2 "Disconnected".
    void ResetDocument();

    // ---- Communication log (CDeployDoc.cpp) --------------------------------
    // A status text of the link: appended to "Comm.Log" and shown in pane 1.
    void LogText(const std::string& text, bool stamped);
    rd::CommLog& CommunicationLog() { return *m_commLog; }

    // ---- Connection (CDeployDocConnection.cpp) -----------------------------
    int ConnectInstrument(bool checkCompatibility, bool readConfiguration = true);
    int ConnectForCommand(bool checkCompatibility);
    void DisconnectInstrument();
    int ChangeLineRate(std::uint32_t baud, bool restart);
    void ShowLineRate(std::uint32_t baud);
    // The plan into the instrument configuration before a write; nonzero on
    // success.
    int PrepareConfiguration();
    // The instrument's configuration into the plan; false when the version
    // check refused it (the plan is unchanged).
    bool LoadDeploymentSettings(bool checkVersion);
    // The "Connect" command: connection test with the instrument's wake reply.
    void ConnectCommand();
    // Fast transfers: back to "BaudRate" on both sides, or on the PC side
    // alone when the instrument could not be switched.
    void RestoreLineRate();

    // State flags (0 after a reset, modem ready 1).
    bool Collecting() const { return m_collecting; }
    bool ProbeCheck() const { return m_probeCheck; }
    bool Recording() const { return m_recording; }
    bool ListenMode() const { return m_listenMode; }
    bool AutoStartDone() const { return m_autoStartDone; }
    bool DownloadDue() const { return m_downloadDue; }
    bool ModemReady() const { return m_modemReady; }
    void SetAutoStartDone(bool done) { m_autoStartDone = done; }

    // ---- Deployment (CDeployDocDeployment.cpp) -----------------------------
    // What the last deployment procedure did, for callers that report it
    // (the command line); the user has already been told by message.
    struct DeploymentOutcome {
        bool succeeded = false;
        bool cancelled = false;
        std::string summary; // "\r\n" line ends; empty until built
        std::string logPath;
        bool logWritten = false;
        rd::CalendarTime currentTime{};
        rd::CalendarTime startTime{};
        bool startNow = false;
        // Stop: whether the instrument was measuring and was stopped, and
        // the clock difference then read (PC minus instrument).
        int stateFound = CPdComm::kStateUnknown;
        bool stopped = false;
        rd::CalendarTime pcTime{};
        rd::CalendarTime instrumentTime{};
        double clockDifferenceSeconds = 0.0;
        std::string savedDeploymentFile;
    };

    void StartRecorderDeployment();
    void StartSdi12Deployment();
    void StartModbusDeployment();
    void StopDeployment();
    // "Set Clock...": nonzero when the clock was set or the dialog was
    // cancelled (LastOutcome().cancelled tells which), 0 on failure.
    int SetInstrumentClock();
    const DeploymentOutcome& LastOutcome() const { return m_outcome; }

    bool Deployed() const { return m_deployed; }
    double BatteryVolts() const { return m_batteryVolts; }
    std::int64_t RecorderFreeBytes() const { return m_recorderFreeBytes; }
    int RecorderFileCount() const { return m_recorderFileCount; }
    std::uint16_t Sdi12Address() const { return m_sdi12Address; }
    std::uint16_t ModbusAddress() const { return m_modbusAddress; }

    // The deployment summary of the plan and the connected instrument.
    std::string BuildDeploymentSummary(const rd::CalendarTime& currentTime,
                                       const rd::CalendarTime& startTime) const;
    // The log file path: the document path with ".log" for its extension,
    // or the deployment name + ".log".
    std::string DeploymentLogPath() const;

    // ---- On-line collection and recording (CDeployDocOnline.cpp) -----------
    // The windows that show the on-line data (null: none; the Disk Files
    // dialog then counts as cancelled).
    void SetOnlineViews(IOnlineViews* views) { m_views = views; }
    // Starts; nonzero when collection runs. StartOnline takes mode 1
    // (normal) or 2 (with the recorder running); StartProbeCheck a kind
    // rd::kProbeRangeCheck, rd::kProbeLevelCheck or rd::kProbeTest.
    int StartOnline(int mode);
    int StartWithRecorder();
    int StartProbeCheck(int kind);
    int StartListening();
    // Stop Data Collection.
    void StopOnline();
    // What the last StopOnline did to the instrument.
    enum class OnlineStop { None, Stopped, HadStopped, NotReached, Declined, ListenOnly };
    OnlineStop LastOnlineStop() const { return m_lastOnlineStop; }
    // The line watch (CDeployDocLineWatch.cpp), called periodically on the
    // command thread while collecting (the window's timer, the command
    // line's loop): true once when no record has come for the silence limit
    // or the stream ended; the status pane and a message say so.
    bool CheckOnlineLine();
    // Silence limit in ms; 0 (the default) takes it from the plan's
    // measurement interval (rd::OnlineSilenceLimitMs).
    void SetOnlineSilenceLimitMs(std::uint32_t limitMs) { m_silenceLimitMs = limitMs; }
    std::uint32_t OnlineSilenceLimitMs() const;
    const rd::OnlineLineWatch& LineWatch() const { return m_lineWatch; }
    // Ends a collection whose line was lost: Stop Data Collection without the
    // rate search (a lost instrument is not searched for a minute). The
    // instrument is stopped when it answers at the configured rate.
    void StopLostOnline();
    // Document close while collecting: a probe check stops at once, other
    // collection after the user agrees.
    void CloseOnline();
    // The record notification, on the command thread; ignored unless
    // collecting.
    void OnRecordArrived(int recordId);
    // "Disk Files" (Filename); 1 when confirmed.
    int DiskFilesDialog();
    // Record to file / Stop Recording.
    int StartRecording();
    void StopRecording();

    // What the views read: copies taken under the link's data lock.
    const CurrentValues& OnlineCurrentData() const { return m_onlineCurrent; }
    const SensorValues& OnlineSensorData() const { return m_onlineSensor; }
    const std::vector<std::uint8_t>& DiagnosticsRecordCopy() const { return m_diagnosticsCopy; }
    const std::vector<std::uint8_t>& StageRecordCopy() const { return m_stageCopy; }
    const std::vector<std::uint8_t>& RawBlockRecordCopy() const { return m_rawBlockCopy; }
    int LowerPane() const { return m_lowerPane; }
    int ProbeKind() const { return m_probeKind; }
    bool AutoRestart() const { return m_autoRestart; }
    std::int64_t RecordingStartSeconds() const { return m_recordingStartSeconds; }
    const rd::CalendarTime& PcStartTime() const { return m_pcStartTime; }

    // The local time and the free bytes of the disk that holds a path, as
    // the recording rules see them (tests put in their own).
    void SetOnlineClock(std::function<rd::CalendarTime()> localTime);
    void SetFreeSpaceFunction(std::function<std::int64_t(const std::string& path)> freeBytes);

    // ---- Recorder retrieval (CDeployDocRetrieval.cpp) -----------------------
    // "Recorder Data Retrieval": connects, raises the line to "HighBaudRate",
    // runs the dialog and returns the line to "BaudRate"; Done keeps the split
    // options in the settings. Nonzero when the dialog ran.
    int RetrieveData(IRetrievalDialog& dialog);
    // What the dialog calls while it runs.
    rd::RecorderFileList FillFileList();
    // Downloads the selected row (nothing happens without one).
    rd::DownloadOutcome RetrieveFile(const rd::RecorderFileRow* row,
                                     const rd::RetrievalOptions& options);
    int DumpMemory(const rd::DumpOptions& options);
    // "Erase Recorder..." (nothing while collecting); nonzero when erased.
    int EraseRecorder();

    // ---- Planning sheet (CDeployDocPlanning.cpp) ---------------------------
    // The button that closed the "Deployment Planning" sheet.
    enum class SheetButton { Ok, Start, Update };
    // "Update": connect, prepare and write the configuration with the
    // discharge block; "The instrument was successfully configured." and the
    // connection stays open. A failed preparation or write disconnects.
    // Nonzero on success.
    int UpdateInstrumentConfiguration();
    // "Load From Instrument": connect, read the instrument's configuration
    // into the plan and disconnect; "Using existing configuration." when the
    // instrument cannot be reached. Nonzero when the plan was read.
    int LoadPlanFromInstrument();
    // Hands the sheet's plan back (refused while collecting), makes the chart
    // span follow a new interval and carries out the button: Start starts
    // on-line collection, Update writes the instrument, OK asks whether to
    // start data collection. Nonzero when the plan was taken.
    int FinishPlanningSheet(const CConfig& sheetPlan, std::uint16_t intervalAtStart,
                            SheetButton button);
    // The document holds changes not yet saved to its file.
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }
    // "Erase Recorder" from the open retrieval dialog, on the connection the
    // dialog holds: asks, formats and rereads the hardware configuration.
    int EraseRecorderWhileConnected();
    // ---- Firmware upgrade and sensor head (CDeployDocFirmware.cpp) ---------
    // "Firmware Upgrade": the file dialog, then FirmwareUpgrade.
    int FirmwareUpgradeCommand();
    // The warning (OK/Cancel), connect, the upgrade through the boot loader
    // at "HighBaudRate" (at most 115200), the line back to "BaudRate",
    // disconnect. Nonzero on success.
    int FirmwareUpgrade(const std::string& path, bool readBack = true);
    // "Sensor Head": the file dialog, then LoadSensorHead.
    int SensorHeadCommand();
    // The warning, connect, the head configuration from the probe file with
    // the recorder formatted, "Head configuration succeeded!", disconnect.
    int LoadSensorHead(const std::string& path);
    // Whether the last of the two ended at the user's Cancel (question or
    // progress), so nothing failed.
    bool MaintenanceCancelled() const { return m_maintenanceCancelled; }
    // ---- Modem (CDeployDocModem.cpp) -----------------------------------------
    // The modem settings into the link: number ("qoNz" dials nothing),
    // initialisation string, interval × 60, redials, delay, time-out, data
    // folder, ".qrv", and the last download's file and address.
    void ApplyModemSettings();
    // "Dial Modem" (automatic false: a dial-up session) or the schedule's
    // automatic download; nonzero when the session started.
    int ModemDownload(bool automatic);
    // "Hang Up".
    void HangUpModem();
    // The modem layer's news (WM_USER + 13): (1, T) the next download is due
    // at T; (0, 0) a download finished with data.
    void OnModemNews(std::int64_t wParam, std::int64_t lParam);
    // The schedule base (calendar seconds) the news moved, 0 until then.
    std::int64_t ModemScheduleBase() const { return m_modemScheduleBase; }
    // "Modem": the dialog with the stored values; on OK they are stored and
    // given to the modem layer and the recording options, and switching the
    // automatic download on or off sets the charts to a day ("TimeSpan"
    // 86400). Nonzero on OK; the window then runs or stops its timer as
    // Settings().autoDownload says.
    int ModemCommand(const std::function<bool(rd::ModemDialogValues&)>& dialog);
    // One frame-timer tick's modem action: download due, the automatic
    // download, and the schedule base when the download started (or as the
    // action says without one). Nonzero when a download started.
    int ApplyModemSchedule(const rd::ModemScheduleAction& action);
    // The ASCII files of the new part of the last download's daily file, when
    // the dialog asks for them; the outcome is told as status text.
    rd::DownloadAsciiOutcome GenerateModemAscii();
    // ---- Serial port and sensor head (CDeployDocPort.cpp) -------------------
    // "Serial Port": unless collecting, the port is closed while the dialog is
    // open and reopened afterwards; on OK the five settings are taken.
    int SerialPortCommand(const std::function<bool(rd::SerialPortValues&)>& dialog);
    // ---- Terminal (CDeployDocTerminal.cpp) ------------------------------------
    // "Terminal Emulator": the port opened and configured when it is closed
    // ("Unable to open port." stops), "Connected", the terminal on the link
    // until it ends, "Disconnected", and the port closed again unless a modem
    // call is up. False when the terminal could not run.
    bool TerminalCommand(const std::function<void()>& terminal);
    // ---- Sensor calibrations (CDeployDocCalibration.cpp) ---------------------
    // The command around a calibration dialog: connect for a command with the
    // compatibility check; the compass and magnetometer raise the line to
    // 38400 for the dialog and lower it afterwards ("Unable to change baud
    // rate!" and no dialog when raising fails); disconnect. The dialog runs
    // on this thread with the connection open. Nonzero when it ran.
    int RunCalibrationCommand(rd::CalibrationKind kind, const std::function<void()>& dialog);
    // What the calibration dialogs' buttons do on the open connection.
    // Start wakes the instrument first. The magnetometer's second step takes
    // the first step's turn from the settings store when this run did not
    // collect it.
    int StartCompassCalibration(unsigned mode, bool tilt, bool rescale);
    // Stops; calculates in the compass and the first two magnetometer steps
    // (steps 3 and 4 only stop). Nonzero when stopped and calculated. A
    // first step turned the wrong way up is not kept for the second.
    int StopCompassCalibration(bool orientationFailed = false);
    int WriteCompassCalibration();
    // Temperature (tilt false) or tilt measurement with the calibration
    // configuration; stopping puts the user configuration back.
    int StartSensorCalibration(bool tilt, bool singleStart);
    int StopSensorCalibration();
    // The head word written, then "Temperature calibration succeeded!" /
    // "Tilt calibration succeeded!".
    int WriteTemperatureCalibration(double knownC);
    int WriteTiltCalibration(bool zAxisDown);
    // "Set Pressure Offset" / "Set Zero Pressure" (depth 0) after the dialog:
    // connect, wait cursor, the pressure procedure with its progress window,
    // disconnect. Nonzero on success.
    int PressureOffsetCommand(double depthM);
    // "Save...": the held head configuration, checksum recomputed, 224 bytes.
    // False with the file error's text.
    bool SaveHeadConfiguration(const std::string& path, std::string& error);
    // Called on the link's reader thread with each sensor record's readings
    // (copied under the data lock) while a calibration command runs.
    void SetCalibrationObserver(std::function<void(const CPdComm::CalibrationReading&)> observer);

private:
    class LinkHost;
    friend class LinkHost;

    // CDeployDocDeployment.cpp.
    bool OfferDeploymentFileSave();
    int RunSetClock(bool& cancelled);
    bool MeasureBatteryAndRecorder();
    // Preparation, mode word, write, summary and confirmation; false (and
    // disconnected) when the deployment goes no further.
    bool WriteAndConfirm(std::uint16_t modeWord);
    bool AppendDeploymentLog();
    void StartBusDeployment(bool sdi12);

    CUiHost& m_host;
    Environment m_env;
    std::unique_ptr<LinkHost> m_linkHost;
    std::unique_ptr<CPdComm> m_link;
    std::unique_ptr<rd::CommLog> m_commLog;
    rd::DocumentSettings m_settings;
    CConfig m_plan;
    std::string m_pathName;

    // State flags.
    bool m_collecting = false;
    bool m_probeCheck = false;
    bool m_recording = false;
    bool m_listenMode = false;
    bool m_autoStartDone = false;
    bool m_downloadDue = false;
    bool m_modemReady = true;
    bool m_modified = false;
    // The ENU refusal is told once per connection.
    bool m_noCompassReported = false;

    // Deployment.
    DeploymentOutcome m_outcome;
    bool m_deployed = false;
    double m_batteryVolts = 0.0;
    std::int64_t m_recorderFreeBytes = 0;
    int m_recorderFileCount = 0;
    std::uint16_t m_sdi12Address = '0';
    std::uint16_t m_sdi12Option = 0;
    std::uint16_t m_modbusAddress = 1;

    // Modem (CDeployDocModem.cpp).
    std::int64_t m_modemScheduleBase = 0;
    std::string m_modemDeployment;           // the name the last download reported
    std::uint64_t m_modemConvertedBytes = 0; // of the daily file, by the ASCII generation
    std::string m_modemConvertedPath;        // the daily file those bytes belong to

    // On-line collection (CDeployDocOnline.cpp).
    struct RawRecordCopies; // filled on the reader thread under the data lock
    void WatchRawRecords();
    void ApplyRecordingOptions();
    void ApplyRecordingRules();
    void SplitRecording();
    void EndOnline();
    std::int64_t NowSeconds() const;
    rd::CalendarTime OnlineNow() const;
    IOnlineViews* m_views = nullptr;
    int m_lowerPane = rd::kLowerPaneCharts;
    int m_probeKind = 0;
    bool m_autoRestart = false;
    std::int64_t m_recordingStartSeconds = 0;
    rd::CalendarTime m_pcStartTime{};
    CurrentValues m_onlineCurrent{};
    SensorValues m_onlineSensor{};
    std::vector<std::uint8_t> m_diagnosticsCopy;
    std::vector<std::uint8_t> m_stageCopy;
    std::vector<std::uint8_t> m_rawBlockCopy;
    std::shared_ptr<RawRecordCopies> m_rawCopies;
    std::function<rd::CalendarTime()> m_onlineClock;
    std::function<std::int64_t(const std::string&)> m_freeSpace;
    OnlineStop m_lastOnlineStop = OnlineStop::None;
    rd::OnlineLineWatch m_lineWatch;
    std::uint32_t m_silenceLimitMs = 0;

    // Firmware upgrade and sensor head (CDeployDocFirmware.cpp).
    bool ConnectForMaintenance(bool checkCompatibility);
    void RestorePortRate();
    bool m_maintenanceCancelled = false;
    // Sensor calibrations (CDeployDocCalibration.cpp).
    void KeepFirstTurn(const CCompassCalib::StepData* turn);
    void TakeKeptFirstTurn();
    unsigned m_compassCalMode = 0;
};
