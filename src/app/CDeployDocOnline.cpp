// CDeployDoc: on-line collection. The instrument stays attached and measuring
// while its record stream is shown (table, charts or probe view) and, on
// request, recorded to disk with automatic names, time-based splits and a
// stop when the disk runs low.

#include "app/CDeployDoc.h"

#include "data/RecordFormat.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sys/statvfs.h>

namespace {

// "\r" breaks the line in the messages shown by the host.
constexpr const char* kNoLevelSupportText =
    "The instrument does not support level measurements.\rPlease check your settings.";
constexpr const char* kUnableToWriteConfigText = "Unable to write configuration!";
constexpr const char* kStopCollectingQuestionText =
    "The instrument is collecting data.\rAre you sure you want to stop?";
constexpr const char* kCloseCollectingQuestionText = "Do you want to stop data collection?";
constexpr const char* kFailedToStartRecordingText = "Failed to start data recording!";
constexpr const char* kReplaceQuestionText = " already exists.\rDo you want to replace it?";
constexpr const char* kStartWithRecorderTitle = "Start With Recorder";

// Deployment mode words (user configuration) and start modes of the starts.
constexpr int kModeOnline = 1;
// Mode 2 is written to the configuration and also selects the second on-line start mode in
// StartOnline.
constexpr int kModeOnlineWithRecorder = 2;
constexpr int kModeTest = 5;
constexpr int kModeRangeCheck = 7;
constexpr int kModeLevelCheck = 8;
// Written as the diagnostics averaging for range checks only.
constexpr std::uint16_t kRangeCheckAveragingSeconds = 1;

// StartWithRecorder cuts the deployment name to 6 characters and the comment to 180.
constexpr std::size_t kNameChars = 6;
constexpr std::size_t kCommentChars = 180;

// The chart span covers at least this many measurement intervals.
constexpr int kTimeSpanIntervals = 4;
// Recording on an automatic start waits for at most this long.
constexpr std::uint32_t kAutoRecordWaitMaxSeconds = 5;
// The disk check begins after a file's first 300 s and stops below 5 MiB.
constexpr std::int64_t kLowDiskCheckAfterSeconds = 300;
// 5 × 1024 × 1024 bytes.
constexpr std::int64_t kLowDiskBytes = 5242880;
constexpr std::int64_t kSecondsPerMinute = 60;

// Asks statvfs about the file's folder, or the current folder when the path has none. The result
// is the bytes available to unprivileged users, f_bavail × f_frsize.
std::int64_t FreeBytesOfDisk(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty())
        folder = ".";
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0)
        return std::numeric_limits<std::int64_t>::max(); // unknown: never a reason to stop
    return static_cast<std::int64_t>(disk.f_bavail) * static_cast<std::int64_t>(disk.f_frsize);
}

bool FileExists(const std::string& path) {
    std::error_code error;
    // The error_code overload makes a failed check read as "does not exist" instead of throwing.
    return std::filesystem::exists(path, error);
}

// Records with these ids add points to both the profile chart and the sensor chart.
bool IsProfileRecord(int id) {
    switch (id) {
    case rd::record_id::kDischarge:
    case rd::record_id::kAttitudeProfile:
    case rd::record_id::kAttitudeProfileAlt:
    case rd::record_id::kThreeCell:
    case rd::record_id::kVelocityProfile:
        return true;
    default:
        return false;
    }
}

} // namespace

// The last diagnostics and stage records as received; the link keeps only
// the raw block record itself.
struct CDeployDoc::RawRecordCopies {
    // Both vectors are written by the record observer and copied out by OnRecordArrived, each time
    // under the link's DataLock.
    std::vector<std::uint8_t> diagnostics;
    std::vector<std::uint8_t> stage;
};

// ---- Clock and disk ----------------------------------------------------------

void CDeployDoc::SetOnlineClock(std::function<rd::CalendarTime()> localTime) {
    // The link gets the same clock, so file recording and NowSeconds share one time source.
    m_onlineClock = std::move(localTime);
    m_link->SetRecordingClock(m_onlineClock);
}

void CDeployDoc::SetFreeSpaceFunction(
    std::function<std::int64_t(const std::string& path)> freeBytes) {
    // When set, this replaces FreeBytesOfDisk in ApplyRecordingRules.
    m_freeSpace = std::move(freeBytes);
}

rd::CalendarTime CDeployDoc::OnlineNow() const {
    return m_onlineClock ? m_onlineClock() : rd::LocalNow();
}

// Milliseconds are dropped and the day count is rounded to whole seconds: a day count of 1.5 gives
// 129600.
std::int64_t CDeployDoc::NowSeconds() const {
    constexpr double kSecondsPerDay = 86400.0;
    rd::CalendarTime now = OnlineNow();
    now.millisecond = 0;
    return std::llround(rd::ToDayCount(now) * kSecondsPerDay);
}

// ---- Starts ------------------------------------------------------------------

void CDeployDoc::WatchRawRecords() {
    // The copies are created once and shared with the observer. The lambda holds its own
    // shared_ptr, so the struct lives as long as the link keeps the observer. DataLock is captured
    // by reference.
    if (!m_rawCopies)
        m_rawCopies = std::make_shared<RawRecordCopies>();
    std::shared_ptr<RawRecordCopies> copies = m_rawCopies;
    std::mutex& dataLock = m_link->DataLock();
    m_link->SetRecordObserver([copies, &dataLock](std::span<const std::uint8_t> record) {
        const std::uint8_t id = record[rd::kRecordIdOffset];
        // Only diagnostics and stage records are copied; the lock is not taken for any other
        // record.
        if (id != rd::record_id::kDiagnostics && id != rd::record_id::kStage)
            return;
        std::lock_guard<std::mutex> guard(dataLock);
        auto& copy = id == rd::record_id::kDiagnostics ? copies->diagnostics : copies->stage;
        copy.assign(record.begin(), record.end());
    });
}

// The command-line auto-start and listen flags are latched first. Listen mode skips configuration
// entirely. After that the steps are: connect, level check, prepare, mode word, write
// configuration, chart span, clock, observer, start. Every failure after connecting disconnects
// and returns 0.
int CDeployDoc::StartOnline(int mode) {
    const CCmdLineInfo& cmdLine = m_env.cmdLine;
    if (cmdLine.autoStart)
        m_autoStartDone = true;
    if (cmdLine.listenMode)
        m_listenMode = true;
    if (m_listenMode)
        return StartListening();

    if (!ConnectForCommand(true))
        return 0;
    CPdComm& link = *m_link;
    if (m_plan.levelEnabled && !link.Conf().HeadCanMeasureLevel()) {
        m_host.Message(kNoLevelSupportText, rd::UiIcon::Warning);
        DisconnectInstrument();
        return 0;
    }

    CUiHost::WaitCursor wait(m_host);
    if (!PrepareConfiguration()) {
        DisconnectInstrument();
        return 0;
    }
    link.Conf().SetDeploymentModeWord(static_cast<std::uint16_t>(mode));
    if (!link.WriteConfig(true)) {
        m_host.Message(kUnableToWriteConfigText, rd::UiIcon::Error);
        DisconnectInstrument();
        return 0;
    }

    const int intervalSeconds = m_plan.measurementIntervalSeconds;
    // The span is at least four intervals: with a 600 s interval and a 1200 s span it grows to
    // 2400 s. A longer span is kept as it is.
    m_settings.timeSpanSeconds =
        std::max(m_settings.timeSpanSeconds, kTimeSpanIntervals * intervalSeconds);
    if (m_views) {
        m_views->SetChartTimeSpan(m_settings.timeSpanSeconds);
        m_views->ResetCharts();
        m_views->RefreshAllViews();
    }

    rd::CalendarTime instrumentTime;
    link.GetClock(instrumentTime);
    m_pcStartTime = OnlineNow();
    // The instrument clock is set to PC time only on an auto start with that option enabled.
    if (cmdLine.autoStart && cmdLine.setClockOnAutoStart)
        link.SetClock(m_pcStartTime);

    // The observer is in place before the start, so the first diagnostics and stage records are
    // caught.
    WatchRawRecords();
    // Only mode 2 uses the second start mode; every other mode starts plainly on-line.
    const int startMode =
        mode == kModeOnlineWithRecorder ? CPdComm::kStartOnlineSecond : CPdComm::kStartOnline;
    if (!link.StartMeasurement(startMode)) {
        DisconnectInstrument();
        return 0;
    }
    m_collecting = true;

    if (cmdLine.autoStart && cmdLine.recordOnAutoStart && !m_settings.diskFile.empty()) {
        ApplyRecordingOptions();
        // The first records come one measurement interval after the start.
        const auto waitSeconds = std::min<std::uint32_t>(
            static_cast<std::uint32_t>(std::max(0, intervalSeconds)), kAutoRecordWaitMaxSeconds);
        rd::SleepMs(waitSeconds * 1000);
        StartRecording();
    }
    return 1;
}

// Cancelling the dialog returns 0 and leaves the plan untouched. Otherwise the start time is set
// to now before the start.
int CDeployDoc::StartWithRecorder() {
    rd::NameCommentDialogValues values;
    values.name = m_plan.deploymentName;
    values.comment = m_plan.comment;
    if (!m_host.NameCommentDialog(kStartWithRecorderTitle, values))
        return 0;
    m_plan.startTimeDayCount = rd::ToDayCount(OnlineNow());
    m_plan.deploymentName = values.name.substr(0, kNameChars);
    m_plan.comment = values.comment.substr(0, kCommentChars);
    return StartOnline(kModeOnlineWithRecorder);
}

// An unknown kind falls back to the test mode (5), and kind is reset to kProbeTest so the probe
// view always gets a known kind.
int CDeployDoc::StartProbeCheck(int kind) {
    int mode = kModeTest;
    if (kind == rd::kProbeRangeCheck)
        mode = kModeRangeCheck;
    else if (kind == rd::kProbeLevelCheck)
        mode = kModeLevelCheck;
    else
        kind = rd::kProbeTest;

    if (!ConnectForCommand(true))
        return 0;
    CPdComm& link = *m_link;
    CUiHost::WaitCursor wait(m_host);
    if (!PrepareConfiguration()) {
        DisconnectInstrument();
        return 0;
    }
    if (kind == rd::kProbeRangeCheck)
        link.Conf().SetDiagnosticsAveragingSeconds(kRangeCheckAveragingSeconds);
    link.Conf().SetDeploymentModeWord(static_cast<std::uint16_t>(mode));
    if (!link.WriteConfig(false)) {
        m_host.Message(kUnableToWriteConfigText, rd::UiIcon::Error);
        DisconnectInstrument();
        return 0;
    }

    // The probe view is shown before the start. If the start fails, the charts come back.
    m_lowerPane = rd::kLowerPaneProbeView;
    m_probeKind = kind;
    if (m_views) {
        m_views->ShowLowerPane(m_lowerPane);
        m_views->PrepareProbeView(kind);
    }
    WatchRawRecords();
    if (!link.StartMeasurement(mode)) {
        DisconnectInstrument();
        m_lowerPane = rd::kLowerPaneCharts;
        if (m_views)
            m_views->ShowLowerPane(m_lowerPane);
        return 0;
    }
    // m_probeCheck makes StopOnline and CloseOnline stop the instrument without asking.
    m_probeCheck = true;
    m_collecting = true;
    if (m_views)
        m_views->RefreshAllViews();
    return 1;
}

// The panes report a connection before the port is even opened.
int CDeployDoc::StartListening() {
    CPdComm& link = *m_link;
    const auto baud = static_cast<std::uint32_t>(std::max(0, m_settings.baudRate));
    m_host.SetPaneText(rd::kPaneConnection, rd::kConnectedText);
    m_host.SetPaneText(rd::kPanePort, rd::PortPaneText(m_settings.serialPort, baud));
    if (m_views) {
        m_views->SetChartTimeSpan(m_settings.timeSpanSeconds);
        m_views->ResetCharts();
    }

    // The decoders follow the plan: nothing is read from an instrument that
    // is only listened to.
    const int showMessages = link.ShowMessages();
    // Messages are silenced only while ApplyPlan runs, then the previous value is restored. The
    // frequency goes in as truncated thousands of hertz: 1500.0 Hz gives 1.
    link.SetShowMessages(0);
    link.ApplyPlan(m_plan, static_cast<int>(m_plan.frequencyHz / 1000.0));
    link.SetShowMessages(showMessages);

    // The port is opened only if it is closed, and then set to the rate. Because of
    // short-circuiting, a failure in either step skips the attach and disconnects.
    bool started = (link.IsOpen() || link.Open(m_settings.serialPort)) && link.SetBaudRate(baud);
    if (started) {
        link.SetNominalBaudRate(
            static_cast<std::uint32_t>(std::max(0, m_settings.nominalBaudRate)));
        // Listening attaches to an instrument that is already measuring.
        link.SetState(CPdComm::kStateMeasuring);
        WatchRawRecords();
        started = link.StartMeasurement(CPdComm::kStartAttach) != 0;
    }
    if (!started) {
        DisconnectInstrument();
        return 0;
    }
    m_listenMode = true;
    m_collecting = true;
    return 1;
}

// ---- Stop ------------------------------------------------------------------------

void CDeployDoc::EndOnline() {
    // File recording stops if either the document or the link thinks it is on. The observer is
    // removed only once the stream has stopped. Every collection flag is cleared.
    if (m_recording || m_link->FileRecordingOn())
        m_link->StopFileRecording();
    if (!m_link->StreamRunning())
        m_link->SetRecordObserver(nullptr);
    m_autoStartDone = false;
    m_collecting = false;
    m_probeCheck = false;
    m_recording = false;
    m_autoRestart = false;
    if (m_views)
        m_views->RefreshAllViews();
}

// m_lastOnlineStop is set step by step, so each early return leaves the outcome that applies to
// it.
void CDeployDoc::StopOnline() {
    CUiHost::WaitCursor wait(m_host);
    CPdComm& link = *m_link;
    m_lastOnlineStop = OnlineStop::ListenOnly;
    if (m_listenMode) {
        DisconnectInstrument();
        EndOnline();
        return;
    }
    m_lastOnlineStop = OnlineStop::NotReached;
    if (!ConnectInstrument(true)) {
        DisconnectInstrument();
        m_host.Message(rd::kUnableToConnectText, rd::UiIcon::Error);
        EndOnline();
        return;
    }

    // The instrument is queried only when the link is not already in command state.
    int state = link.State();
    if (state != CPdComm::kStateCommand)
        state = link.QueryState();
    // An interrupted instrument counts as measuring and needs the question before it is stopped.
    const bool measuring = state == CPdComm::kStateMeasuring || state == CPdComm::kStateInterrupted;
    if (measuring && !m_probeCheck) {
        if (!m_host.AskYesNo(kStopCollectingQuestionText, true)) {
            m_lastOnlineStop = OnlineStop::Declined;
            if (m_views)
                m_views->RefreshAllViews();
            // If the user declines, the collection flags stay set and collection goes on.
            return;
        }
    } else if (!measuring && !m_probeCheck) {
        // The instrument has stopped by itself: nothing to stop.
        m_lastOnlineStop = OnlineStop::HadStopped;
        DisconnectInstrument();
        EndOnline();
        return;
    }

    // Even when the stop is not confirmed (NotReached), the document still ends the collection
    // below.
    m_lastOnlineStop = link.StopMeasurement(true) ? OnlineStop::Stopped : OnlineStop::NotReached;
    const auto baud = static_cast<std::uint32_t>(std::max(0, m_settings.baudRate));
    // The line goes back to the configured rate if the stop left it on another one.
    if (link.BaudRate() != baud)
        ChangeLineRate(baud, true);
    DisconnectInstrument();
    if (m_probeCheck || m_lowerPane != rd::kLowerPaneCharts) {
        m_lowerPane = rd::kLowerPaneCharts;
        if (m_views)
            m_views->ShowLowerPane(m_lowerPane);
    }
    EndOnline();
}

// A probe check stops without asking. If the user declines, the instrument keeps measuring, but
// the document still ends the collection. Unlike EndOnline, the observer is always removed here.
void CDeployDoc::CloseOnline() {
    if (!m_collecting)
        return;
    if (m_probeCheck || m_host.AskYesNo(kCloseCollectingQuestionText))
        m_link->StopMeasurement(true);
    DisconnectInstrument();
    if (m_recording || m_link->FileRecordingOn())
        m_link->StopFileRecording();
    m_link->SetRecordObserver(nullptr);
    m_collecting = false;
    m_probeCheck = false;
    m_recording = false;
    m_autoRestart = false;
}

// ---- Records -----------------------------------------------------------------------

void CDeployDoc::OnRecordArrived(int recordId) {
    // Records are ignored unless collecting. Decoded values are copied under DataLock so the link
    // cannot change them mid-copy.
    if (!m_collecting)
        return;
    CPdComm& link = *m_link;
    auto copyDecoded = [&](bool velocity, bool sensor) {
        std::lock_guard<std::mutex> guard(link.DataLock());
        if (velocity)
            m_onlineCurrent = link.CurrentData().Values();
        if (sensor)
            m_onlineSensor = link.SensorData().Values();
    };
    auto copyRaw = [&](bool diagnostics) {
        if (!m_rawCopies)
            return;
        std::lock_guard<std::mutex> guard(link.DataLock());
        if (diagnostics)
            m_diagnosticsCopy = m_rawCopies->diagnostics;
        else
            m_stageCopy = m_rawCopies->stage;
    };
    // While the probe view is shown, sensor records add no chart points.
    const bool probeShown = m_lowerPane == rd::kLowerPaneProbeView;

    if (recordId == rd::record_id::kSensor) {
        copyDecoded(false, true);
        if (m_views && !probeShown) {
            m_views->AppendSensorPoint();
            m_views->RefreshTable();
        }
    } else if (recordId == rd::record_id::kRawBlock) {
        copyDecoded(true, true);
        m_rawBlockCopy = link.CopyLastRawRecord();
        if (m_views) {
            m_views->RefreshTable();
            m_views->UpdateProbeView(recordId);
        }
    } else if (IsProfileRecord(recordId)) {
        copyDecoded(true, true);
        if (m_views) {
            m_views->RefreshTable();
            m_views->AppendProfilePoint();
            m_views->AppendSensorPoint();
        }
    } else if (recordId == rd::record_id::kDiagnostics) {
        copyRaw(true);
        if (m_views) {
            m_views->RefreshTable();
            m_views->UpdateProbeView(recordId);
        }
    } else if (recordId == rd::record_id::kStage) {
        // During a probe check, stage records go raw to the probe view; otherwise their decoded
        // velocity values refresh the table.
        if (m_probeCheck) {
            copyRaw(false);
            if (m_views)
                m_views->UpdateProbeView(recordId);
        } else {
            copyDecoded(true, false);
            if (m_views)
                m_views->RefreshTable();
        }
    }

    // The recording rules are checked after every record while recording.
    if (m_recording)
        ApplyRecordingRules();
}

// The checks run in order: a writer error first, then low disk space, then a time-based split.
// Each stop returns before the later checks.
void CDeployDoc::ApplyRecordingRules() {
    CPdComm& link = *m_link;
    if (!link.FileRecordingOn()) {
        // The writer met a file error and closed the files; collection goes on.
        const std::string reason = link.FileRecordingError();
        m_recording = false;
        m_autoRestart = false;
        if (!reason.empty())
            LogText("Recording stopped: " + reason, true);
        if (m_views)
            m_views->RefreshAllViews();
        return;
    }
    const std::int64_t elapsedSeconds = NowSeconds() - m_recordingStartSeconds;
    // Disk space is checked only after the file's first 300 s. For example, after 301 s with 4 MiB
    // free, recording stops.
    if (elapsedSeconds > kLowDiskCheckAfterSeconds) {
        const std::int64_t freeBytes =
            m_freeSpace ? m_freeSpace(m_settings.diskFile) : FreeBytesOfDisk(m_settings.diskFile);
        if (freeBytes < kLowDiskBytes) {
            StopRecording();
            m_autoRestart = false;
            return;
        }
    }
    // A split comes one interval before the maximum length so the file stays within it: 60 minutes
    // with a 30 s interval splits after 3570 s. Splits happen only with automatic names.
    const std::int64_t splitAfterSeconds =
        static_cast<std::int64_t>(m_settings.maxLengthMinutes) * kSecondsPerMinute -
        m_plan.measurementIntervalSeconds;
    if (m_settings.autoName && elapsedSeconds > splitAfterSeconds)
        SplitRecording();
}

// ---- Recording -----------------------------------------------------------------------

void CDeployDoc::ApplyRecordingOptions() {
    rd::RecordingOptions options;
    options.binaryFormat = m_settings.binaryFormat;
    options.asciiFormat = m_settings.asciiFormat;
    // Appending per record follows the command-line option, not the dialog.
    options.appendPerRecord = m_env.cmdLine.recordingOption3;
    m_link->SetRecordingOptions(options);
}

int CDeployDoc::DiskFilesDialog() {
    rd::DiskFilesValues values;
    values.baseName = m_settings.diskFile;
    values.binaryFormat = m_settings.binaryFormat;
    values.asciiFormat = m_settings.asciiFormat;
    values.automaticName = m_settings.autoName;
    values.maxLengthMinutes = m_settings.maxLengthMinutes;
    if (!m_views || !m_views->DiskFilesDialog(values))
        return 0;

    // The first ".qrv" found anywhere in the name is removed: "run.qrv" becomes "run".
    static constexpr std::string_view kBinaryExtension = ".qrv";
    if (const auto at = values.baseName.find(kBinaryExtension); at != std::string::npos)
        values.baseName.erase(at, kBinaryExtension.size());
    m_settings.diskFile = values.baseName;
    m_settings.binaryFormat = values.binaryFormat;
    m_settings.asciiFormat = values.asciiFormat;
    m_settings.autoName = values.automaticName;
    // The maximum length is clamped into the allowed range of minutes.
    m_settings.maxLengthMinutes =
        std::clamp(values.maxLengthMinutes, rd::kMinMaxLengthMinutes, rd::kMaxMaxLengthMinutes);
    ApplyRecordingOptions();
    return 1;
}

int CDeployDoc::StartRecording() {
    // With no file name the dialog opens. If the name is still empty afterwards, 0 is returned.
    if (m_settings.diskFile.empty()) {
        DiskFilesDialog();
        if (m_settings.diskFile.empty())
            return 0;
    }

    // A file that would be emptied is replaced only when the user says so:
    // the binary file, and the ASCII file unless it is appended to.
    auto fileToReplace = [this]() -> std::string {
        const std::string& base = m_settings.diskFile;
        if (m_settings.binaryFormat && FileExists(base + rd::recording::kBinaryExtension))
            return base + rd::recording::kBinaryExtension;
        if (m_settings.asciiFormat && !m_env.cmdLine.recordingOption3 &&
            FileExists(base + rd::recording::kAsciiExtension))
            return base + rd::recording::kAsciiExtension;
        return {};
    };
    // This loop runs only without automatic names. Answering No reopens the dialog with the next
    // name. Cancelling it, or clearing the name, returns 0.
    while (!m_settings.autoName) {
        const std::string existing = fileToReplace();
        if (existing.empty() || m_host.AskYesNo(existing + kReplaceQuestionText))
            break;
        if (!DiskFilesDialog() || m_settings.diskFile.empty())
            return 0;
    }

    // The start time is taken before the files open, and the low-disk and split checks measure
    // from it.
    m_recordingStartSeconds = NowSeconds();
    ApplyRecordingOptions();
    if (!m_link->StartFileRecording(m_settings.diskFile, m_settings.autoName)) {
        m_recording = false;
        m_host.Message(kFailedToStartRecordingText, rd::UiIcon::Error);
        return 0;
    }
    m_recording = true;
    if (m_views)
        m_views->RefreshAllViews();
    return 1;
}

void CDeployDoc::StopRecording() {
    m_link->StopFileRecording();
    m_recording = false;
}

void CDeployDoc::SplitRecording() {
    // The link moves to the new time-stamped files in one step, so every
    // record lands in exactly one of the two. While the minute has not moved
    // on the name stays the same and the file in use goes on.
    CPdComm& link = *m_link;
    const std::string before = link.RecordingFileName();
    ApplyRecordingOptions();
    // Passing true asks the link for a new time-stamped name.
    if (!link.StartFileRecording(m_settings.diskFile, true)) {
        m_recording = false;
        m_autoRestart = false;
        m_host.Message(kFailedToStartRecordingText, rd::UiIcon::Error);
        if (m_views)
            m_views->RefreshAllViews();
        return;
    }
    // An unchanged name keeps the old start time, so the next record tries the split again.
    if (link.RecordingFileName() == before)
        return;
    m_autoRestart = true;
    // The split's start time resets the elapsed time for the next low-disk and split checks.
    m_recordingStartSeconds = NowSeconds();
    if (m_views)
        m_views->RefreshAllViews();
}
