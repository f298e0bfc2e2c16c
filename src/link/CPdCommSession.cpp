// The modem session: dial (with redials), wake the instrument, report its
// mode and timing, and in an automatic download session append the newest
// recorder data to a daily raw data file, set the instrument clock, resume
// the measurement and work out the next call. Runs on its own thread; every
// outcome is a status line to the owner, never a message box.

#include "link/CPdComm.h"

#include "data/RecordFormat.h"
#include "link/CTickCount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Pause after the line connects, before input is purged and the instrument's mode is asked for; a
// stop during it ends the attempt.
constexpr std::uint32_t kSettleAfterConnectMs = 2000;
// At most four mode queries per attempt. A pause of kStateRetryPauseMs follows each unknown
// answer, including the last one.
constexpr int kStateQueryTries = 4;
constexpr std::uint32_t kStateRetryPauseMs = 1000;
// Timeouts in seconds handed to HangUp. The first is used when a failed download attempt hangs up
// before redialling; the second for each of the two rounds at the end of a session.
constexpr std::uint32_t kSessionHangUpSeconds = 10;
constexpr std::uint32_t kEndSessionHangUpSeconds = 6;
// With more than this left of a measurement, the download step schedules the next call for its end
// instead of waiting on line; with 1 to 60 s left it waits.
constexpr int kLongMeasurementSeconds = 60;
// Record id handed to RecordLengthBytes to size one record for the download estimate.
constexpr int kVelocityProfileId = 0x40;

std::string TwoDigits(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

// A duration in seconds as hh:mm:ss.
std::string DurationText(std::int64_t seconds) {
    // Negative input prints as 00:00:00; 3725 gives 01:02:05. Hours are not wrapped at 24.
    if (seconds < 0)
        seconds = 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

rd::CalendarTime LocalCalendar(std::int64_t epochSeconds) {
    return rd::LocalTimeAt(epochSeconds);
}

// A time of day (local) as hh:mm:ss.
std::string ClockText(std::int64_t epochSeconds) {
    const rd::CalendarTime c = LocalCalendar(epochSeconds);
    return TwoDigits(c.hour) + ":" + TwoDigits(c.minute) + ":" + TwoDigits(c.second);
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%x", value);
    return text;
}

// Seconds since the epoch from the system clock; this is the session clock until SetSessionClock
// replaces it.
std::int64_t SystemNowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The name a recorder file gives its daily file: the stored name without
// padding, and nothing that could lead out of the download folder.
std::string SafeFileName(const std::string& stored) {
    // Copying stops at the first NUL, and trailing spaces are then trimmed. For example, "AB/C\d
    // " followed by NUL padding gives "AB_C_d".
    std::string name;
    for (char c : stored) {
        if (c == '\0')
            break;
        const bool unsafe = c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
        name += unsafe ? '_' : c;
    }
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    // An empty result or a bare "." or ".." would name the folder itself or its parent, so it
    // becomes NONAME.
    if (name.empty() || name == "." || name == "..")
        name = "NONAME";
    return name;
}

} // namespace

namespace rd {

// Builds the folder, the safe name, "_YYYY_MM_DD" from the local date and the extension. A slash
// is added only when the folder is non-empty and lacks one, so an empty folder gives a relative
// path.
std::string DailyDataFilePath(const std::string& folder, const std::string& name,
                              const CalendarTime& localDate, const std::string& extension) {
    char date[32];
    std::snprintf(date, sizeof date, "_%04d_%02d_%02d", localDate.year, localDate.month,
                  localDate.day);
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path + SafeFileName(name) + date + extension;
}

// Estimates the download time: one record per measurement interval of a connect interval, 11 bits
// per byte over the baud rate, plus 10 s.
std::uint32_t EstimatedDownloadSeconds(std::uint32_t connectIntervalSeconds,
                                       std::uint32_t measurementIntervalSeconds, int recordBytes,
                                       std::uint32_t nominalBaud) {
    std::uint64_t records = 1;
    // Fewer than two measurements per connect interval, or a zero measurement interval, counts as
    // one record. Example: 3600 s between calls, 600 s per measurement and 500-byte records at
    // 9600 baud give 6 records and 3000 bytes; 33000/9600 = 3, so the result is 13 s.
    if (measurementIntervalSeconds > 0 && connectIntervalSeconds / measurementIntervalSeconds >= 2)
        records = connectIntervalSeconds / measurementIntervalSeconds;
    const std::uint64_t bytes = records * static_cast<std::uint64_t>(std::max(recordBytes, 0));
    // A zero baud rate is taken as 9600, so the division never divides by zero.
    const std::uint32_t baud = nominalBaud > 0 ? nominalBaud : 9600;
    return static_cast<std::uint32_t>(bytes * 11 / baud + 10);
}

} // namespace rd

// State shared by the user-interface thread and the session thread. The session thread reads
// settings and kind at the start of each attempt, and the last address and file name it writes
// back into settings are where the next download resumes.
struct CPdComm::ModemSession {
    mutable std::mutex lock; // guards everything below but the thread handle
    // Notified when running is cleared, so SessionWait returns at once.
    std::condition_variable wake;
    rd::ModemSessionSettings settings;
    int kind = rd::kSessionDialUp;
    bool running = false;
    // dialBusy is set from StartSession until the line is hung up or left open; StartSession
    // refuses while it is set.
    bool dialBusy = false;
    bool succeeded = false;
    std::int64_t startSeconds = 0;
    std::int64_t nextCallSeconds = 0;
    int measurementLeftSeconds = 0;
    int timeToMeasurementSeconds = 0;
    std::string lastDownloadPath;
    // Clock for the start time, the next call and the daily file's date.
    std::function<std::int64_t()> now = SystemNowSeconds;
    std::thread thread;
};

// Created on first use. The const accessors use SessionIfAny instead and answer defaults when no
// session exists.
CPdComm::ModemSession& CPdComm::Session() {
    if (!m_session)
        m_session = std::make_shared<ModemSession>();
    return *m_session;
}

void CPdComm::SetSessionSettings(const rd::ModemSessionSettings& settings) {
    ModemSession& session = Session();
    std::lock_guard guard(session.lock);
    session.settings = settings;
}

rd::ModemSessionSettings CPdComm::SessionSettings() const {
    const ModemSession* session = SessionIfAny();
    if (!session)
        return {};
    std::lock_guard guard(session->lock);
    return session->settings;
}

void CPdComm::SetSessionClock(std::function<std::int64_t()> nowSeconds) {
    ModemSession& session = Session();
    std::lock_guard guard(session.lock);
    // An empty function restores the system clock.
    session.now = nowSeconds ? std::move(nowSeconds) : SystemNowSeconds;
}

bool CPdComm::SessionRunning() const {
    const ModemSession* session = SessionIfAny();
    if (!session)
        return false;
    std::lock_guard guard(session->lock);
    return session->running;
}

bool CPdComm::DialBusy() const {
    const ModemSession* session = SessionIfAny();
    if (!session)
        return false;
    std::lock_guard guard(session->lock);
    return session->dialBusy;
}

std::int64_t CPdComm::NextCallSeconds() const {
    const ModemSession* session = SessionIfAny();
    if (!session)
        return 0;
    std::lock_guard guard(session->lock);
    return session->nextCallSeconds;
}

bool CPdComm::SessionSucceeded() const {
    const ModemSession* session = SessionIfAny();
    if (!session)
        return false;
    std::lock_guard guard(session->lock);
    return session->succeeded;
}

std::string CPdComm::LastDownloadPath() const {
    const ModemSession* session = SessionIfAny();
    if (!session)
        return {};
    std::lock_guard guard(session->lock);
    return session->lastDownloadPath;
}

// Without an owner the text is dropped.
void CPdComm::SessionStatus(const std::string& text) {
    if (m_owner)
        m_owner->SendStatusText(1, text);
}

// Waits, but wakes at once when the session is stopped; false then.
bool CPdComm::SessionWait(std::uint32_t milliseconds) {
    ModemSession& session = Session();
    std::unique_lock guard(session.lock);
    // Returns false if the session is stopped before or during the wait, and true only when the
    // full time passed with the session still running.
    session.wake.wait_for(guard, std::chrono::milliseconds(milliseconds),
                          [&] { return !session.running; });
    return session.running;
}

int CPdComm::StartSession(int kind) {
    ModemSession& session = Session();
    {
        std::lock_guard guard(session.lock);
        // Refused while a connection is up, a session runs, or a hang-up is still under way.
        if (m_connected || session.running || session.dialBusy)
            return 0;
    }
    WaitForSessionEnd(); // a thread that ended by itself is joined here
    SetShowMessages(0);
    // The modem port is opened only when the link is closed and a port name is configured. On
    // failure, messages are switched back on here, since no session thread will do it.
    if (!IsOpen() && !ModemPortName().empty() && !Open(ModemPortName())) {
        SessionStatus("Unable to open port.");
        SetShowMessages(1);
        return 0;
    }
    // The lock is held while the thread is created, so the thread's first locked read of kind and
    // settings sees every field set here.
    std::lock_guard guard(session.lock);
    session.kind = kind;
    session.startSeconds = session.now();
    session.running = true;
    session.dialBusy = true;
    session.succeeded = false;
    session.thread = std::thread([this] { SessionMain(); });
    return 1;
}

// A std::thread cannot join itself, so a call made on the session thread skips the join.
void CPdComm::WaitForSessionEnd() {
    ModemSession* session = m_session.get();
    if (session && session->thread.joinable() &&
        session->thread.get_id() != std::this_thread::get_id())
        session->thread.join();
}

// Clearing running under the lock and notifying wakes any SessionWait at once; the join then waits
// for the thread to hang up and finish.
void CPdComm::ShutdownSession() {
    if (!m_session)
        return;
    {
        std::lock_guard guard(m_session->lock);
        m_session->running = false;
    }
    m_session->wake.notify_all();
    WaitForSessionEnd();
}

void CPdComm::SessionMain() {
    const rd::ModemSessionSettings settings = SessionSettings();
    int kind = rd::kSessionDialUp;
    {
        std::lock_guard guard(Session().lock);
        kind = Session().kind;
    }
    SessionStatus(kind == rd::kSessionDownload ? "Starting download session."
                                               : "Starting dialup session.");
    bool downloaded = false;
    // attempt runs from 0 to redials inclusive, so redials = 2 gives three attempts.
    for (int attempt = 0; attempt <= settings.redials; ++attempt) {
        if (!SessionRunning())
            break;
        bool leaveLoop = false;
        const int endAtOnce = SessionAttempt(attempt, downloaded, leaveLoop);
        // Reached only when afterwards returned 1 (a dialled dial-up session that was not told to
        // hang up). The line stays open and EndSessionLine is skipped, so dialBusy is cleared here
        // instead.
        if (endAtOnce) {
            // The user stays on line: the session ends without hanging up.
            std::lock_guard guard(Session().lock);
            Session().running = false;
            Session().dialBusy = false;
            SetShowMessages(1);
            return;
        }
        if (leaveLoop || !SessionRunning())
            break;
        // The redial pause is skipped after the last attempt; a stop during the pause ends the
        // loop.
        if (attempt < settings.redials && !SessionWait(settings.waitBeforeRedialSeconds * 1000u))
            break;
    }
    {
        std::lock_guard guard(Session().lock);
        Session().running = false;
    }
    // Every other ending hangs up. The owner is notified only when some bytes reached a daily
    // file.
    EndSessionLine();
    SessionStatus("End of session!\r");
    if (downloaded)
        PostNotification(rd::kWmModemNews, 0, 0);
}

// One attempt: dial, wake, report, download or test, then decide. Returns
// nonzero when the session ends at once with the line left open.
int CPdComm::SessionAttempt(int attempt, bool& downloaded, bool& leaveLoop) {
    const rd::ModemSessionSettings settings = SessionSettings();
    int kind = rd::kSessionDialUp;
    {
        std::lock_guard guard(Session().lock);
        kind = Session().kind;
    }
    const bool dialling = !settings.phoneNumber.empty();
    bool stepSucceeded = false;

    // Decides what follows an attempt. In a dialled dial-up session, a No from the user leaves the
    // loop for the hang-up in SessionMain; otherwise it returns 1. In a dialled download session,
    // success leaves the loop and failure hangs up now, so the next attempt redials. Without a
    // number, only a failed download is retried.
    auto afterwards = [&]() -> int {
        if (dialling) {
            if (kind != rd::kSessionDownload) {
                if (ModemConnected() && m_owner &&
                    !m_owner->AskYesNo(
                        "Connected!\r\rPress Yes to stay online or No to hang up.")) {
                    leaveLoop = true;
                    return 0;
                }
                return 1;
            }
            if (stepSucceeded) {
                leaveLoop = true;
                return 0;
            }
            SessionStatus("Hanging up...");
            std::string reply;
            StopStream();
            if (!HangUp(reply, kSessionHangUpSeconds))
                SessionStatus(LastError() == kErrorTimeout ? "Hang up command timed out!"
                                                           : "Hang up command failed!");
            return 0;
        }
        if (kind != rd::kSessionDownload || stepSucceeded)
            leaveLoop = true;
        else
            SessionStatus("Hanging up...");
        return 0;
    };

    if (dialling) {
        SessionStatus("Initializing modem...");
        std::string reply;
        if (!InitModem(reply)) {
            SessionStatus("Unable to initialize!");
            return afterwards();
        }
        SessionStatus(attempt == 0 ? "Dialing " + settings.phoneNumber + "..."
                                   : "Redialing (" + std::to_string(attempt) + ") " +
                                         settings.phoneNumber + "...");
        if (!Dial(settings.phoneNumber, reply, settings.dialTimeoutSeconds)) {
            SessionStatus(LastError() == kErrorTimeout ? "Dial up connection timed out!"
                                                       : "Dial up connection failed!");
            return afterwards();
        }
        // A stop while dialling leaves without going through afterwards; SessionMain still hangs
        // up.
        if (!SessionRunning()) {
            leaveLoop = true;
            return 0;
        }
    }

    SessionStatus("Connected.");
    // A stop during the settle pause still goes through afterwards, which in a dialled dial-up
    // session still asks the user.
    if (!SessionWait(kSettleAfterConnectMs)) {
        leaveLoop = true;
        return afterwards();
    }
    // Bytes left over from dialling are discarded before the mode query reads its replies.
    PurgeInput();
    int state = kStateUnknown;
    if (!ReportInstrumentMode(state))
        return afterwards();

    // A download session gets its result from DownloadStep. A dial-up session counts boot loader,
    // measuring or command as success, and sends Continue in any other known mode.
    if (kind == rd::kSessionDownload) {
        stepSucceeded = DownloadStep(downloaded) != 0;
    } else if (state == kStateBootLoader || state == kStateMeasuring || state == kStateCommand) {
        SessionStatus("Comm test OK!");
        stepSucceeded = true;
    } else {
        stepSucceeded = Continue() != 0;
        SessionStatus(stepSucceeded ? "Comm test OK!" : "Continue command failed!");
    }
    if (stepSucceeded) {
        std::lock_guard guard(Session().lock);
        Session().succeeded = true;
    }
    return afterwards();
}

// Session steps b and c: the instrument's state and timing as status lines.
// Zero when the session cannot go on with this instrument.
int CPdComm::ReportInstrumentMode(int& state) {
    ModemSession& session = Session();
    for (int tries = 0; tries < kStateQueryTries; ++tries) {
        state = QueryState();
        if (state != kStateUnknown)
            break;
        SessionStatus("Instrument mode: Unknown. Retrying...");
        if (!SessionWait(kStateRetryPauseMs))
            return 0;
    }
    // The timing stored here is what DownloadStep reads to decide whether to read now, wait, or
    // call later.
    auto storeTiming = [&](int left, int toNext) {
        std::lock_guard guard(session.lock);
        session.measurementLeftSeconds = left;
        session.timeToMeasurementSeconds = toNext;
    };
    auto reportTimeToMeasurement = [&](int left) {
        const int toNext = GetTimeToMeas();
        storeTiming(left, toNext);
        SessionStatus("Time to next measurement: " + DurationText(toNext));
    };
    switch (state) {
    case kStateBootLoader:
        SessionStatus("Instrument mode: Firmware upgrade.");
        return 1;
    case kStateCommand:
        SessionStatus("Instrument mode: Command.");
        return 1;
    case kStateMeasuring: {
        SessionStatus("Instrument mode: Measuring.");
        const int left = GetMeasTimeLeft();
        // Measuring first stores the time left with zero to go; reportTimeToMeasurement then
        // overwrites both with the queried time to the next measurement.
        storeTiming(left, 0);
        SessionStatus("Time left of measurement: " + DurationText(left));
        reportTimeToMeasurement(left);
        return 1;
    }
    case kStateDataRetrieval:
        SessionStatus("Instrument mode: Data retrieval.");
        reportTimeToMeasurement(0);
        return 1;
    case kStateInterrupted:
        SessionStatus("Instrument mode: Measuring (Sleeping).");
        // A sleeping instrument is put into data retrieval first; if that fails, the session
        // cannot read from it.
        if (!SetDataRetMode()) {
            SessionStatus("Unable to enter data retrieval mode!");
            return 0;
        }
        reportTimeToMeasurement(0);
        return 1;
    default:
        SessionStatus("Instrument mode: Unknown.");
        if (!LastMessage().empty())
            SessionStatus(LastMessage());
        return 0;
    }
}

int CPdComm::DownloadStep(bool& downloaded) {
    ModemSession& session = Session();
    // Reads the link's state member rather than the mode reported in this attempt. Any state other
    // than measuring, command or data retrieval fails the step.
    const int state = m_state;
    if (state != kStateMeasuring && state != kStateCommand && state != kStateDataRetrieval)
        return 0;
    rd::ModemSessionSettings settings;
    std::int64_t startSeconds = 0;
    int left = 0;
    int toNext = 0;
    std::function<std::int64_t()> now;
    {
        std::lock_guard guard(session.lock);
        settings = session.settings;
        startSeconds = session.startSeconds;
        left = session.measurementLeftSeconds;
        toNext = session.timeToMeasurementSeconds;
        now = session.now;
    }
    auto setNextCall = [&](std::int64_t seconds) {
        std::lock_guard guard(session.lock);
        session.nextCallSeconds = seconds;
    };

    // 1-2: is there time to read before the instrument measures again?
    const int recordBytes =
        rd::RecordLengthBytes(kVelocityProfileId, m_conf.GetBeamCount(), m_conf.GetCellCount());
    const std::uint32_t estimate = rd::EstimatedDownloadSeconds(
        settings.connectIntervalSeconds, m_conf.GetMeasurementIntervalSeconds(), recordBytes,
        NominalBaudRate());
    // By default the next call is one connect interval after the session started.
    std::int64_t nextCall = startSeconds + settings.connectIntervalSeconds;
    if (state == kStateMeasuring || state == kStateDataRetrieval) {
        // Too little time before the next measurement: nothing is read, the next call is moved
        // past that measurement and its averaging, and the step still counts as a success.
        // Example: a 13 s estimate, 5 s to go and 30 s of averaging give a next call at now + 35
        // s.
        if (toNext > 0 && static_cast<std::uint32_t>(toNext) < estimate) {
            nextCall = now() + m_conf.GetAveragingIntervalSeconds() + toNext;
            setNextCall(nextCall);
            SessionStatus("Need " + std::to_string(estimate) +
                          " sec to download, will connect at " + ClockText(nextCall));
            return 1;
        }
        if (left > kLongMeasurementSeconds) {
            nextCall = now() + left;
            setNextCall(nextCall);
            SessionStatus("Will connect at " + ClockText(nextCall));
            return 1;
        }
        // With 1 to 60 s left, the owner is told of the planned call first. The wait then runs one
        // second at a time, so a stop ends it within a second.
        if (left >= 1) {
            nextCall = now() + settings.connectIntervalSeconds + left;
            PostNotification(rd::kWmModemNews, 1, nextCall);
            SessionStatus("Waiting for measurement to complete");
            for (int second = 0; second < left; ++second)
                if (!SessionWait(1000))
                    return 0;
        }
        setNextCall(nextCall);
        // Only a measuring instrument is switched; one in data retrieval already is, and command
        // mode is read as it is.
        if (state == kStateMeasuring && !SetDataRetMode()) {
            SessionStatus("Unable to enter data retrieval mode!");
            return 0;
        }
    }
    // The command state arrives here directly, with the default next call.
    setNextCall(nextCall);

    // 3-7: the newest recorder file into the daily file.
    if (GetID().empty()) {
        SessionStatus("Could not get identification string.");
        return 0;
    }
    // A recorder without files, or without new data, still returns success from this call.
    if (!AppendNewRecorderData(downloaded))
        return 0;

    // 8-10: clock, measurement, next call.
    const rd::CalendarTime pcTime = LocalCalendar(now());
    // The instrument is set to the PC's local time; the status line reads the clock again.
    SessionStatus(SetClock(pcTime) ? "Instrument clock set to " + ClockText(now())
                                   : "Unable to set instrument clock!");
    // The state after the download decides how measuring resumes: data retrieval continues, and
    // command mode starts a deployment.
    if (m_state == kStateDataRetrieval) {
        SessionStatus("Continuing...");
        if (!Continue())
            SessionStatus("Unable to continue!");
    } else if (m_state == kStateCommand) {
        SessionStatus("Restarting...");
        const int restarted = StartMeasurement(kStartDeployment);
        // A recorder deployment records in the instrument: nothing is read
        // from the line, and the reader must be gone before the line closes.
        StopStream();
        // StopStream has already run at this point, so the reader is gone even when the restart
        // failed.
        if (!restarted) {
            SessionStatus("Unable to restart!");
            return 0;
        }
    }
    SessionStatus("Next connect at " + ClockText(NextCallSeconds()));
    return 1;
}

// Steps 4-7 of the download: file table, newest file, daily file, new bytes.
int CPdComm::AppendNewRecorderData(bool& downloaded) {
    ModemSession& session = Session();
    // A negative count is a read error of the file table.
    const int listed = BuildFileList(false, true);
    if (listed < 0) {
        SessionStatus("Error reading recorder FAT!");
        return 0;
    }
    if (listed == 0 || m_filesInUse == 0) {
        SessionStatus("No files on recorder!");
        return 1;
    }
    // The newest file is taken to be the last one in use.
    const int index = m_filesInUse - 1;
    const rd::FatEntry entry = m_fatEntries[static_cast<std::size_t>(index)];
    // Called before the m_files entry is referenced below.
    ReadFileConfig(index);
    const RecorderFile& file = m_files[static_cast<std::size_t>(index)];

    rd::ModemSessionSettings settings;
    std::int64_t nowSeconds = 0;
    {
        std::lock_guard guard(session.lock);
        settings = session.settings;
        nowSeconds = session.now();
    }
    // Only the first six characters of the stored name are used, both for the daily file and for
    // matching the previous download.
    const std::string name = entry.name.substr(0, 6);
    const std::string path = rd::DailyDataFilePath(
        settings.downloadFolder, name, LocalCalendar(nowSeconds), settings.dataFileExtension);
    std::uint32_t start = entry.start;
    // Resumes from the previous download only for the same name and a nonzero saved address.
    // Example: an entry spanning 0x1000 to 0x5000 with 0x3000 saved reads 0x3000 to 0x5000. A
    // saved 0x6000 past an unwrapped end sets end to 0x6000, so start equals end and nothing is
    // read.
    if (name == settings.lastFileName && settings.lastAddress != 0)
        start = settings.lastAddress;
    std::uint32_t end = entry.end;
    if (!entry.Wrapped() && end < start)
        end = start;
    SessionStatus("File info: " + std::to_string(index) + (entry.Wrapped() ? "W" : "") + " " +
                  Hex(settings.lastAddress) + " " + Hex(entry.end));
    SessionStatus("Retrieving data (" + name + ": " + Hex(start) + " - " + Hex(end) + ")...");
    {
        // The path is recorded even when nothing new is read.
        std::lock_guard guard(session.lock);
        session.lastDownloadPath = path;
    }
    if (start == end) {
        SessionStatus("No new data!");
        return 1;
    }

    // The link's file lock, also taken by stream recording appends, is held for the whole
    // download, so a recording waits until the download ends.
    std::lock_guard fileGuard(m_fileLock);
    // A download folder that is not there yet is made, as a station PC's
    // first call would otherwise save nothing.
    if (!settings.downloadFolder.empty()) {
        // Errors here are ignored; the open below reports any that matter.
        std::error_code ignored;
        std::filesystem::create_directories(settings.downloadFolder, ignored);
    }
    // Opened for append, so a second call on the same day adds to that day's file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        SessionStatus("Data saved in file: " + path + " " + std::strerror(errno));
        return 0;
    }
    std::string fileError;
    // Writes every byte, retrying on EINTR; a zero-byte write is reported as no space left. The
    // recorder read feeds its blocks through this same function.
    auto append = [&](std::span<const std::uint8_t> bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fileError = std::strerror(n < 0 ? errno : ENOSPC);
                return false;
            }
            done += static_cast<std::size_t>(n);
        }
        return true;
    };
    struct stat info {};
    // A file of size zero, whether new or left empty, gets the configuration blocks first; a
    // failed fstat counts as not empty.
    const bool empty = fstat(fd, &info) == 0 && info.st_size == 0;
    bool ok = true;
    if (empty) {
        // A new daily file starts with the recorder file's hardware, head
        // and user records, so it reads like any downloaded file.
        if (file.hardware.empty() || file.head.empty() || file.user.empty()) {
            ok = false;
            fileError = "no stored configuration";
        }
        // Once ok is false the && skips the remaining writes, so a missing block means nothing is
        // written.
        for (const auto* block : {&file.hardware, &file.head, &file.user})
            ok = ok && append(*block);
    }

    std::uint32_t reached = start;
    int readOk = 0;
    if (ok) {
        // ReaderPause stays in scope across the read and CloseProgress.
        ReaderPause pause(*this);
        readOk = ReadRangePlain(start, end, reached, append);
        CloseProgress();
    }
    // A failed close counts as a write error unless an earlier one is already noted.
    if (::close(fd) != 0 && fileError.empty())
        fileError = std::strerror(errno);
    if (ok && !readOk && fileError.empty())
        SessionStatus("Read data failed (" + Hex(reached) + ")!");
    // Any progress is saved, even from a failed read, so the next call resumes at the last address
    // reached instead of reading it again.
    if (reached != start) {
        std::lock_guard guard(session.lock);
        session.settings.lastAddress = reached;
        session.settings.lastFileName = name;
        downloaded = true;
    }
    if (downloaded || !fileError.empty())
        SessionStatus("Data saved in file: " + path + (fileError.empty() ? "" : " " + fileError));
    // Returns 1 only when the configuration, the read and the file all succeeded.
    return ok && readOk && fileError.empty();
}

void CPdComm::EndSessionLine() {
    ModemSession& session = Session();
    StopStream(); // the port is closed below; no reader may be left on it
    const std::string number = SessionSettings().phoneNumber;
    {
        std::lock_guard guard(session.lock);
        // dialBusy is set again during the hang-up, so StartSession refuses until the line is
        // free.
        session.dialBusy = true;
    }
    SessionStatus("Hanging up...");
    // Only a dialled session is hung up: at most two rounds, stopping as soon as the modem reports
    // no connection.
    if (!number.empty()) {
        for (int round = 0; round < 2; ++round) {
            std::string reply;
            if (!HangUp(reply, kEndSessionHangUpSeconds)) {
                SessionStatus(LastError() == kErrorTimeout ? "Hang up command timed out!"
                                                           : "Hang up command failed!");
                SessionStatus("Toggled DTR to hang up!");
            }
            if (!ModemConnected())
                break;
        }
    }
    {
        std::lock_guard guard(session.lock);
        session.dialBusy = false;
    }
    SetShowMessages(1);
}

// While a session runs, this only signals it, and the session thread then hangs up itself.
// Otherwise the finished thread is joined and the line is hung up here.
void CPdComm::EndSession() {
    ModemSession& session = Session();
    {
        std::lock_guard guard(session.lock);
        if (session.running) {
            session.running = false;
            session.wake.notify_all();
            return;
        }
    }
    WaitForSessionEnd();
    EndSessionLine();
}
