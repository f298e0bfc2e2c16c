// stop: stops a running deployment (asking first unless --yes) and prints the
// clock difference the instrument had, as "Stop Recorder Deployment" does.

#include "CliTime.h"
#include "DocSession.h"
#include "Report.h"
#include "app/CDeployDoc.h"

#include <cstdio>

namespace cli {

// Opens the document through a DocSession, has the document stop the deployment, and turns its
// last outcome into a Report. The report always has the state found and whether the deployment
// stopped; it adds the computer time, the instrument time and their difference only when it
// stopped. With --json the report is printed whatever the result, but as text only on success. The
// exit status follows the outcome's succeeded flag, not its stopped flag.
std::vector<OptionSpec> StopOptions() {
    return {};
}

int StopRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "stop takes no arguments");
    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    doc.StopDeployment();
    const auto& outcome = doc.LastOutcome();

    Report report;
    // Both the measuring and the interrupted state count as collecting data, so either one gets
    // the " (measuring)" note after its number.
    const bool measuring = outcome.stateFound == CPdComm::kStateMeasuring ||
                           outcome.stateFound == CPdComm::kStateInterrupted;
    report.Field("state", "Instrument state found", outcome.stateFound,
                 std::to_string(outcome.stateFound) + (measuring ? " (measuring)" : ""));
    report.Field("stopped", "Stopped", outcome.stopped, outcome.stopped ? "yes" : "no");
    if (outcome.stopped) {
        char difference[32];
        // Three decimals are used for the text form, e.g. 1.23456 prints as "1.235"; the JSON
        // field keeps the full double.
        std::snprintf(difference, sizeof difference, "%.3f", outcome.clockDifferenceSeconds);
        report.Field("pc_time", "Computer time", IsoTimeJson(outcome.pcTime),
                     IsoTime(outcome.pcTime));
        report.Field("instrument_time", "Instrument time", IsoTimeJson(outcome.instrumentTime),
                     IsoTime(outcome.instrumentTime));
        report.Field("difference_s", "Time difference (s)", outcome.clockDifferenceSeconds,
                     difference);
    }
    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else if (outcome.succeeded)
        ctx.out << report.Text();
    return outcome.succeeded ? kExitOk : kExitFailed;
}

} // namespace cli
