// deploy --dep FILE --name NAME [--comment TEXT] [--start now|TIME]
// [--save-dep FILE]: starts a recorder deployment as the desktop program's
// "Start Recorder Deployment" does, with the dialogs answered from the
// options, and prints the deployment summary and the log file.

#include "CliTime.h"
#include "DeployOptions.h"
#include "DocSession.h"
#include "app/CDeployDoc.h"
#include "app/DeploymentSummary.h"
#include "config/BcdClock.h"

namespace cli {

std::vector<OptionSpec> DeployOptions() {
    // Takes the shared plan options and adds the comment and start time.
    auto options = DeployPlanOptions();
    options.push_back({"comment", 0, true, false, "TEXT", "comment (at most 180 characters)"});
    options.push_back({"start", 0, true, false, "now|TIME",
                       "start now, or at TIME (YYYY-MM-DDTHH:MM:SS, local); default: the next "
                       "whole minute"});
    return options;
}

int DeployRun(CliContext& ctx, const Args& args) {
    DeployPlanChoice plan;
    if (const int status = ParseDeployPlanOptions(ctx, args, true, plan); status != kExitOk)
        return status;
    if (!plan.name)
        return UsageError(ctx, "give the deployment name with --name NAME");
    rd::DeploymentDialogValues values;
    values.name = *plan.name;
    values.comment = args.Value("comment").value_or("");
    // kDeploymentCommentChars sets the limit that the message below gives as 180.
    if (values.comment.size() > rd::kDeploymentCommentChars)
        return UsageError(ctx, "--comment holds at most 180 characters");
    const std::string start = args.Value("start").value_or("");
    if (start == "now") {
        values.startNow = true;
    } else if (!start.empty()) {
        const auto time = ParseIsoTime(start);
        if (!time)
            return UsageError(ctx, "--start needs now or a local time as YYYY-MM-DDTHH:MM:SS, "
                                   "not '" +
                                       start + "'");
        // The start time must fit the instrument clock, as with clock --set.
        if (!rd::BcdClockCanHold(*time))
            return UsageError(ctx, "--start " + start + ": " + rd::kClockYearRangeText);
        values.startAt = *time;
    } else {
        // Default start: the current time cut back to the minute, then plus one minute (60/86400
        // of a day). So 10:15:42.300 gives 10:16:00.
        rd::CalendarTime next = rd::LocalNow();
        next.second = 0;
        next.millisecond = 0;
        values.startAt = rd::FromDayCount(rd::ToDayCount(next) + 60.0 / 86400.0);
    }

    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    CDeployDoc& doc = session.Doc();
    ConsoleHost& host = session.Host();
    // The plan is applied before the dialog answers are preset.
    if (!ApplyDeployPlanChoice(doc, host, plan))
        return kExitFailed;
    host.PresetDeployment(values);
    // The set-clock dialog that comes up during the start is answered with the PC's time.
    rd::SetClockDialogValues clock;
    clock.usePcTime = true;
    host.PresetSetClock(clock);

    doc.StartRecorderDeployment();
    PrintDeploymentOutcome(ctx, doc, "recorder");
    // The exit status follows the document's recorded outcome, not the call itself.
    return doc.LastOutcome().succeeded ? kExitOk : kExitFailed;
}

} // namespace cli
