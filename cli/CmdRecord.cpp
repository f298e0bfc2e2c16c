// record -o BASE [--duration S] [--binary] [--ascii] [--auto-name --max-minutes N]
// [--mode normal|recorder|range|level|test|listen] [--dep FILE]: on-line
// collection with recording to disk, as the desktop program's start commands
// and "Record to file" do. One status line per record on a terminal; Ctrl+C
// or the end of the duration stops cleanly: the instrument goes back to
// command mode and the files are closed on a whole record.

#include "CSimInstrument.h"
#include "CliTime.h"
#include "Connection.h"
#include "ConsoleHost.h"
#include "Interrupt.h"
#include "Report.h"
#include "app/CDeployDoc.h"
#include "app/IOnlineViews.h"
#include "data/RecordFormat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <ostream>
#include <set>

namespace cli {

namespace {

// Passed to PresetAnswer before each stop so the question is answered Yes with no prompt; the
// text, the \r included, has to be exactly what the document asks.
constexpr const char* kStopQuestionText =
    "The instrument is collecting data.\rAre you sure you want to stop?";
constexpr const char* kCollectingQuestionText =
    "The instrument is collecting data.\rDo you want to stop data collection?";
// TakeRecords waits at most this long, so the interrupt, duration and line checks in the
// collection loop still run about five times a second when no record comes.
constexpr auto kPollInterval = std::chrono::milliseconds(200);

// The console host with the main window's record notifications: the reader
// thread posts them here and the command's loop hands them to the document.
class RecordHost : public ConsoleHost {
public:
    using ConsoleHost::ConsoleHost;

    // Runs on the reader thread. Only record-arrived and stream-error messages change state; any
    // other message just wakes the waiter, and the wait's predicate sends it back to sleep because
    // no record was queued.
    void PostNotification(int message, std::int64_t wParam, std::int64_t lParam) override {
        std::lock_guard<std::mutex> guard(m_lock);
        // For a record notification wParam holds the record id, which the loop later hands to
        // OnRecordArrived.
        if (message == rd::kWmRecordArrived)
            m_records.push_back(static_cast<int>(wParam));
        else if (message == rd::kWmStreamError)
            ++m_streamErrors;
        (void)lParam;
        m_arrived.notify_all();
    }

    // The record ids that have come, waiting at most `wait` for the first.
    std::deque<int> TakeRecords(std::chrono::milliseconds wait) {
        std::unique_lock<std::mutex> guard(m_lock);
        // Returns early only once a record is queued; after the timeout it goes on with whatever
        // is there, which can be nothing.
        m_arrived.wait_for(guard, wait, [this] { return !m_records.empty(); });
        std::deque<int> taken;
        // Swapping empties the shared queue under the lock, so each id is handed out once and the
        // reader thread can keep posting into the fresh queue.
        taken.swap(m_records);
        return taken;
    }
    int StreamErrors() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_streamErrors;
    }

private:
    // Guards the queue and the error count, which the reader thread writes and the command's loop
    // reads.
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<int> m_records;
    int m_streamErrors = 0;
};

// The views of the command line: nothing to draw, no "Disk Files" dialog
// (the options give its values).
class NoViews : public IOnlineViews {
public:
    void RefreshTable() override {}
    void RefreshAllViews() override {}
    void ShowLowerPane(int) override {}
    void SetChartTimeSpan(int) override {}
    void ResetCharts() override {}
    void AppendProfilePoint() override {}
    void AppendSensorPoint() override {}
    void PrepareProbeView(int) override {}
    void UpdateProbeView(int) override {}
    bool DiskFilesDialog(rd::DiskFilesValues&) override { return false; }
};

// One value per --mode word; Listen also sets the document's listen-mode flag before it is built.
enum class Mode { Normal, Recorder, Range, Level, Test, Listen };

// Exact, case-sensitive match against the table; on an unknown word `mode` is left unchanged and
// false is returned.
bool ParseMode(const std::string& text, Mode& mode) {
    static const std::pair<const char*, Mode> kModes[] = {
        {"normal", Mode::Normal}, {"recorder", Mode::Recorder}, {"range", Mode::Range},
        {"level", Mode::Level},   {"test", Mode::Test},         {"listen", Mode::Listen}};
    for (const auto& [name, value] : kModes) {
        if (text == name) {
            mode = value;
            return true;
        }
    }
    return false;
}

// Returns the document's start result, which RecordRun treats as a bool: 0 means the collection
// did not start. The 0 after the switch is reached only for a value outside the enum.
int Start(CDeployDoc& doc, Mode mode) {
    switch (mode) {
    case Mode::Normal:
        return doc.StartOnline(1);
    case Mode::Recorder:
        return doc.StartWithRecorder();
    case Mode::Range:
        return doc.StartProbeCheck(rd::kProbeRangeCheck);
    case Mode::Level:
        return doc.StartProbeCheck(rd::kProbeLevelCheck);
    case Mode::Test:
        return doc.StartProbeCheck(rd::kProbeTest);
    case Mode::Listen:
        return doc.StartListening();
    }
    return 0;
}

// Any id not listed here, unknown ones included, is shown as "profile".
std::string RecordName(int id) {
    switch (id) {
    case rd::record_id::kSensor:
        return "sensor";
    case rd::record_id::kRawBlock:
        return "raw block";
    case rd::record_id::kDischarge:
        return "discharge";
    case rd::record_id::kDiagnostics:
        return "diagnostics";
    case rd::record_id::kStage:
        return "stage";
    default:
        return "profile";
    }
}

// One line: record count, the record, its time and the main values, and the
// file being written with its size.
std::string StatusLine(CDeployDoc& doc, int id, std::uint64_t records) {
    // Read after OnRecordArrived has passed the record to the document, so these are the values of
    // the record just counted; the velocity shown is the first value of the first cell.
    const CurrentValues& current = doc.OnlineCurrentData();
    const SensorValues& sensor = doc.OnlineSensorData();
    const rd::CalendarTime& t = current.displayTime;
    // snprintf cuts the text at 255 characters instead of overrunning; the same buffer is reused
    // below for the file suffix.
    char text[256];
    std::snprintf(text, sizeof text,
                  "%6llu %-11s %02d:%02d:%02d  v1 %7.3f m/s  level %6.3f m  temp %6.2f C  "
                  "batt %5.1f V",
                  static_cast<unsigned long long>(records), RecordName(id).c_str(), t.hour,
                  t.minute, t.second, current.cell[0].velocityMps[0], current.stageM,
                  sensor.temperatureC, sensor.batteryVolts);
    // Copied out before the buffer is overwritten by the file suffix.
    std::string line = text;
    // Only while recording; just the file's name is shown, without its folder.
    if (doc.Recording()) {
        std::snprintf(text, sizeof text, "  -> %s",
                      std::filesystem::path(doc.Link().RecordingFileName()).filename().c_str());
        line += text;
    }
    return line;
}

// A missing or unreadable file gives 0, so the report lists a file that was never created as 0
// bytes instead of failing.
std::uintmax_t SizeOf(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

} // namespace

std::vector<OptionSpec> RecordOptions() {
    return {
        {"output", 'o', true, false, "BASE", "folder and base name of the files (without .qrv)"},
        {"duration", 0, true, false, "S", "stop after S seconds (default: at Ctrl+C)"},
        {"binary", 0, false, false, "", "record the binary .qrv file (default: both formats)"},
        {"ascii", 0, false, false, "", "record the ASCII .tra file (default: both formats)"},
        {"auto-name", 0, false, false, "", "time-stamped file names, a new file every N minutes"},
        {"max-minutes", 0, true, false, "N", "with --auto-name: minutes per file, 1..100000"},
        {"mode", 0, true, false, "MODE",
         "normal, recorder, range, level, test or listen (default normal)"},
        {"dep", 0, true, false, "FILE", "deployment file with the plan to measure with"},
        {"silence-limit", 0, true, false, "S",
         "the line counts as lost after S seconds without a record (default: 3 measurement "
         "intervals + 10 s)"},
    };
}

// Checks every option before anything is opened, then opens the line and the document, starts
// collection and recording, runs the collection loop until interrupt, duration or line loss, stops
// the instrument and prints one report. Exit 2 for bad options, 1 when any error text was
// collected, 0 otherwise.
int RecordRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "unexpected argument '" + args.Positional().front() + "'");
    std::string base = args.Value("output").value_or("");
    // A missing or empty -o is refused here; the .qrv removal below turns "data/run.qrv" into
    // "data/run", and "a.qrv.qrv" into "a.qrv".
    if (base.empty())
        return UsageError(ctx, "give the base name of the files with -o BASE");
    // As "Disk Files" does: the first ".qrv" in the name is dropped.
    if (const auto at = base.find(".qrv"); at != std::string::npos)
        base.erase(at, 4);
    // 0 means no limit: timeUp only checks the clock when this is above 0.
    double durationSeconds = 0.0;
    if (const auto text = args.Value("duration");
        text && (!ParseDouble(*text, durationSeconds) || durationSeconds <= 0.0))
        return UsageError(ctx, "--duration needs a number of seconds above 0");
    const bool autoName = args.Has("auto-name");
    // The default of 60 is passed to the settings even without --auto-name.
    long long maxMinutes = 60;
    if (const auto text = args.Value("max-minutes")) {
        if (!autoName)
            return UsageError(ctx, "--max-minutes goes with --auto-name");
        // Bounds come from the rd constants; the message quotes them as 1..100000.
        if (!ParseInt(*text, maxMinutes) || maxMinutes < rd::kMinMaxLengthMinutes ||
            maxMinutes > rd::kMaxMaxLengthMinutes)
            return UsageError(ctx, "--max-minutes needs a whole number 1..100000");
    }
    Mode mode = Mode::Normal;
    if (const auto text = args.Value("mode"); text && !ParseMode(*text, mode))
        return UsageError(ctx, "--mode needs normal, recorder, range, level, test or listen");
    // Neither flag or both flags: both formats. Only --binary: binary true, ascii false. Only
    // --ascii: the reverse.
    const bool binary = args.Has("binary") || !args.Has("ascii");
    const bool ascii = args.Has("ascii") || !args.Has("binary");
    // 0 here means not given, and the document's own limit stays. The negated test also refuses
    // NaN, which fails every comparison.
    double silenceLimitSeconds = 0.0;
    if (const auto text = args.Value("silence-limit");
        text && (!ParseDouble(*text, silenceLimitSeconds) || !(silenceLimitSeconds >= 1.0) ||
                 silenceLimitSeconds > 86400.0))
        return UsageError(ctx, "--silence-limit needs a number of seconds from 1 to 86400");
    // The folder must be there before the instrument is started for nothing.
    {
        // A bare name such as "run" has no parent part, so the current folder is used unchecked;
        // an error from is_directory counts as no folder.
        const std::filesystem::path folder = std::filesystem::path(base).parent_path();
        std::error_code error;
        if (!folder.empty() && !std::filesystem::is_directory(folder, error))
            return Fail(ctx, "Failed to start data recording!\r" + folder.string() +
                                 ": no such folder.");
    }

    // The line and the document, as the deployment commands have them.
    const LineSettings line = ResolveLineSettings(ctx);
    if (line.port.empty())
        return UsageError(ctx, "no serial port: give --port DEV (a device path, a name such as "
                               "ttyUSB0, COMn, or sim)");
    const auto port = ResolvePort(line.port);
    if (!port)
        return UsageError(ctx, "--port " + line.port + " names no serial port");
    std::string device = port->device;
    std::unique_ptr<CSimInstrument> sim;
    // The simulated instrument is started on its own device, and the document is then pointed at
    // that device path instead of the name given with --port.
    if (port->isSim) {
        rd::sim::Options simOptions;
        simOptions.baudRate = line.baudRate;
        sim = std::make_unique<CSimInstrument>(simOptions);
        std::string error;
        if (!rd::sim::IsSupportedBaudRate(line.baudRate) || !sim->Start(error))
            return Fail(ctx, "Unable to open port.\r" + error);
        device = sim->DevicePath();
    }

    RecordHost host(ctx.err, ConsoleHostOptions{ctx.options.yes, ctx.options.quiet,
                                                ctx.stdinIsTerminal, ctx.stderrIsTerminal});
    rd::SettingsStore store(SettingsStorePath(ctx));
    CDeployDoc::Environment env;
    env.store = &store;
    env.saveSettingsOnExit = false;
    env.writeCommLog = false;
    env.autoConnect = !ctx.options.noSearch;
    if (mode == Mode::Listen)
        env.cmdLine.listenMode = true;
    // Read now because the settings lambda below decides from it whether the nominal rate is
    // replaced.
    const bool baudGiven = ctx.options.baud.has_value();
    // Captures locals by reference and writes the command's choices over the stored settings, so
    // the line, file name and formats come from the options, not from earlier runs.
    env.adjustSettings = [&](rd::DocumentSettings& settings) {
        settings.serialPort = device;
        settings.baudRate = static_cast<int>(line.baudRate);
        // A stored positive nominal rate survives unless --baud was given; e.g. stored 9600 and no
        // --baud keeps 9600.
        if (baudGiven || settings.nominalBaudRate <= 0)
            settings.nominalBaudRate = static_cast<int>(line.baudRate);
        settings.highBaudRate = static_cast<int>(line.highBaudRate);
        settings.diskFile = base;
        settings.binaryFormat = binary;
        settings.asciiFormat = ascii;
        settings.autoName = autoName;
        settings.maxLengthMinutes = static_cast<int>(maxMinutes);
    };
    auto doc = std::make_unique<CDeployDoc>(host, std::move(env));
    NoViews views;
    doc->SetOnlineViews(&views);
    if (!doc->Link().IsOpen())
        return kExitFailed; // the document has said why
    // Seconds to milliseconds: 2.5 gives 2500.
    if (silenceLimitSeconds > 0.0)
        doc->SetOnlineSilenceLimitMs(static_cast<std::uint32_t>(silenceLimitSeconds * 1000.0));
    // The deployment file is loaded only after the link is open; its plan then supplies the name
    // and comment that are preset so the dialog needs no answer.
    if (const auto dep = args.Value("dep"); dep && !doc->OnOpenDocument(*dep))
        return kExitFailed;
    rd::NameCommentDialogValues nameComment{doc->Plan().deploymentName, doc->Plan().comment};
    host.PresetNameComment(nameComment);

    // Ctrl+C and SIGTERM end the collection instead of the program.
    InterruptGuard signals;
    // Signals are already diverted, so Ctrl+C during a slow start is held for the loop instead of
    // killing the program with the instrument running.
    if (!Start(*doc, mode))
        return Fail(ctx, "Unable to start data collection.");
    // Collection is already running here, so it is stopped, with the stop question answered,
    // before failing.
    if (!doc->StartRecording()) {
        host.PresetAnswer(kStopQuestionText, true);
        doc->StopOnline();
        return Fail(ctx, "Nothing was recorded.");
    }

    // Collection: the records as the main window would see them.
    std::set<std::string> files;
    // A set keeps each name once; with --auto-name every new file name is added as the document
    // switches files.
    files.insert(doc->Link().RecordingFileName());
    std::uint64_t records = 0;
    bool recordingLost = false;
    std::string recordingStopReason;
    bool lineLost = false;
    const auto started = std::chrono::steady_clock::now();
    const bool showStatus = ctx.stderrIsTerminal && !ctx.options.quiet && !ctx.options.json;
    // steady_clock, so changing the system clock neither shortens nor lengthens the run.
    auto timeUp = [&] {
        return durationSeconds > 0.0 &&
               std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count() >=
                   durationSeconds;
    };
    while (!InterruptRequested() && !timeUp()) {
        // Records are handed to the document on this thread, in arrival order, so document code
        // never runs on the reader thread.
        for (const int id : host.TakeRecords(kPollInterval)) {
            ++records;
            doc->OnRecordArrived(id);
            if (doc->Recording())
                files.insert(doc->Link().RecordingFileName());
            if (showStatus)
                ctx.err << "\r" << StatusLine(*doc, id, records) << "\x1b[K" << std::flush;
        }
        // Reported once; the loop goes on collecting. An empty error from the link is reported as
        // low disk space.
        if (!doc->Recording() && !recordingLost) {
            recordingLost = true;
            const std::string reason = doc->Link().FileRecordingError();
            recordingStopReason = reason.empty() ? std::string("low disk space") : reason;
            ctx.err << (showStatus ? "\n" : "") << "Recording stopped: " << recordingStopReason
                    << "; collection goes on.\n";
        }
        // A killed, switched-off or frozen instrument: the host has printed
        // the message.
        if (doc->CheckOnlineLine()) {
            // Stops collecting without waiting for the interrupt or duration; the stop below then
            // takes the lost-line path.
            lineLost = true;
            break;
        }
    }
    if (showStatus)
        ctx.err << "\n";

    // The user asked for the stop: the questions on the way are answered Yes.
    host.PresetAnswer(kStopQuestionText, true);
    // Both questions are answered before stopping, since either may be asked on the way depending
    // on the instrument's state.
    host.PresetAnswer(kCollectingQuestionText, true);
    // Taken before stopping, so the counts are those of the collection itself.
    const rd::LinkHealth health = doc->Link().Health();
    if (lineLost)
        doc->StopLostOnline();
    else
        doc->StopOnline();
    // Stopped means the instrument is known to measure no more.
    const auto stop = doc->LastOnlineStop();
    // Listen-only counts as stopped only when the line was not lost.
    const bool stopped = stop == CDeployDoc::OnlineStop::Stopped ||
                         stop == CDeployDoc::OnlineStop::HadStopped ||
                         (stop == CDeployDoc::OnlineStop::ListenOnly && !lineLost);
    // Parts are joined with \r, e.g. a lost line plus a recording stop gives two lines;
    // WithLineBreaks converts them for JSON.
    std::string error;
    if (lineLost)
        error = rd::LineLostText(doc->LineWatch().SilentMs());
    else if (!stopped)
        error = "The instrument could not be stopped.";
    if (!recordingStopReason.empty())
        error +=
            (error.empty() ? "" : "\r") + std::string("Recording stopped: ") + recordingStopReason;

    Report report;
    report.Field("records", "Records received", static_cast<long long>(health.recordsReceived),
                 std::to_string(health.recordsReceived));
    report.Field("checksum_errors", "Checksum errors",
                 static_cast<long long>(health.checksumErrors),
                 std::to_string(health.checksumErrors));
    Json fileList = Json::MakeArray();
    std::string fileText;
    for (const std::string& binaryPath : files) {
        // The last four characters are dropped for the ASCII name: "data/run_01.qrv" gives
        // "data/run_01.tra". Each file of the set yields up to two paths, one per chosen format.
        const std::string stem = binaryPath.substr(0, binaryPath.size() - 4);
        for (const auto& [wanted, path] :
             {std::pair{binary, binaryPath}, std::pair{ascii, stem + ".tra"}}) {
            if (!wanted)
                continue;
            fileList.Push(Json(path));
            // The first path follows the label; later ones go on new lines indented by two spaces.
            fileText += (fileText.empty() ? "" : "\n  ") + path + " (" +
                        std::to_string(SizeOf(path)) + " bytes)";
        }
    }
    report.Field("files", "Files", fileList, fileText);
    report.Field("stopped", "Instrument stopped", stopped, stopped ? "yes" : "no");
    report.Field("line_lost", "Line lost", lineLost, lineLost ? "yes" : "no");
    report.Field("recording_stopped", "Recording stopped",
                 recordingStopReason.empty() ? Json() : Json(recordingStopReason),
                 recordingStopReason.empty() ? "no" : recordingStopReason);
    report.JsonOnly("ok", error.empty());
    report.JsonOnly("error", error.empty() ? Json() : Json(WithLineBreaks(error)));
    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else
        ctx.out << report.Text();
    // Any error text, a stopped recording alone included, makes the exit status 1.
    return error.empty() ? kExitOk : kExitFailed;
}

} // namespace cli
