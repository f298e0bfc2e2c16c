// session: a modem or direct session with the instrument. Dials when a number
// is set, reports the instrument's mode and timing, and with --download runs
// the automatic download step (new recorder data appended to the daily raw
// data file, clock set, measurement resumed). Without --once it keeps calling
// on the schedule until Ctrl+C, so a station PC can run it as a service; with
// --once it suits cron or a systemd timer.

#include "CliTime.h"
#include "Connection.h"
#include "DocSession.h"
#include "Interrupt.h"
#include "Report.h"
#include "app/CDeployDoc.h"
#include "app/DocumentSettings.h"
#include "platform/SettingsStore.h"
#include "platform/TickCount.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <ctime>

namespace cli {

namespace {

std::int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string LocalIso(std::int64_t epochSeconds) {
    const std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

// Waits for the session thread, hanging up when the user asks to stop.
void WaitForSession(CDeployDoc& doc) {
    bool endRequested = false;
    while (doc.Link().SessionRunning()) {
        if (InterruptRequested() && !endRequested) {
            doc.HangUpModem();
            endRequested = true;
        }
        rd::SleepMs(100);
    }
    doc.Link().WaitForSessionEnd();
}

// Sleeps until the next call is due; false when the user stopped.
bool WaitForNextCall(std::int64_t dueSeconds) {
    while (NowSeconds() < dueSeconds) {
        if (InterruptRequested())
            return false;
        rd::SleepMs(200);
    }
    return !InterruptRequested();
}

} // namespace

std::vector<OptionSpec> SessionOptions() {
    return {
        {"download", 0, false, false, "", "run the automatic download step"},
        {"number", 0, true, false, "TEL",
         "telephone number to dial (default: the settings' \"Number\"; empty: direct line)"},
        {"once", 0, false, false, "", "one session, then end (for cron or a systemd timer)"},
        {"folder", 0, true, false, "DIR",
         "folder of the daily raw data files (default: the settings' \"DataFolder\")"},
    };
}

int SessionRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "session takes no arguments");
    const bool download = args.Has("download");
    const bool once = args.Has("once");

    DocSession docSession(ctx);
    if (const int status = docSession.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = docSession.Doc();
    if (const auto number = args.Value("number"))
        doc.Settings().number = *number;
    if (const auto folder = args.Value("folder"))
        doc.Settings().dataFolder = *folder;
    // The port is the modem's: the session opens it itself.
    doc.Link().Close();

    // Ctrl+C and SIGTERM end the session (hanging up) instead of the program.
    InterruptGuard signals;
    bool succeeded = false;
    bool downloadedAny = false;
    std::int64_t nextCall = 0;
    while (true) {
        const rd::ModemSessionSettings before = doc.Link().SessionSettings();
        if (!doc.ModemDownload(download))
            return Fail(ctx, "Unable to open port.");
        WaitForSession(doc);
        succeeded = doc.Link().SessionSucceeded();
        const rd::ModemSessionSettings after = doc.Link().SessionSettings();
        const bool downloaded = download && (after.lastAddress != before.lastAddress ||
                                             after.lastFileName != before.lastFileName);
        if (downloaded) {
            // The next run goes on from where this one ended.
            downloadedAny = true;
            doc.Settings().deployment = after.lastFileName;
            doc.Settings().recorderAddress = static_cast<int>(after.lastAddress);
            rd::SettingsStore store(SettingsStorePath(ctx));
            rd::SaveModemResult(store, "Settings", after.lastFileName,
                                static_cast<int>(after.lastAddress));
        }
        const std::int64_t interval =
            static_cast<std::int64_t>(std::max(1, doc.Settings().intervalMinutes)) * 60;
        nextCall = doc.Link().NextCallSeconds();
        if (nextCall <= NowSeconds())
            nextCall = NowSeconds() + interval;
        if (once || InterruptRequested())
            break;
        if (!ctx.options.quiet)
            ctx.err << "Next call at " << LocalIso(nextCall) << " (Ctrl+C ends)\n";
        if (!WaitForNextCall(nextCall))
            break;
    }

    const rd::ModemSessionSettings settings = doc.Link().SessionSettings();
    Report report;
    report.Field("kind", "Session", download ? "download" : "dial-up",
                 download ? "automatic download" : "dial-up");
    report.Field("ok", "Succeeded", succeeded, succeeded ? "yes" : "no");
    report.Field("downloaded", "New data", downloadedAny, downloadedAny ? "yes" : "no");
    const std::string file = doc.Link().LastDownloadPath();
    report.Field("file", "Daily file", file.empty() ? Json() : Json(file),
                 file.empty() ? "-" : file);
    report.Field("last_file", "Recorder file", settings.lastFileName, settings.lastFileName);
    report.Field("last_address", "Last address", static_cast<long long>(settings.lastAddress),
                 std::to_string(settings.lastAddress));
    if (download)
        report.Field("next_call", "Next call", LocalIso(nextCall), LocalIso(nextCall));
    Json status = Json::MakeArray();
    for (const auto& line : docSession.Host().StatusLines())
        status.Push(Json(line));
    report.JsonOnly("status", status);
    report.JsonOnly("error", succeeded ? Json() : Json("The session did not succeed."));
    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else
        ctx.out << report.Text();
    return succeeded ? kExitOk : kExitFailed;
}

} // namespace cli
