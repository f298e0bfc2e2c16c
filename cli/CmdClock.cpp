// clock [--set [TIME]]: prints the instrument clock and its difference to
// the PC clock; --set sets it to the PC's time or to TIME first.

#include "CliTime.h"
#include "Connection.h"
#include "Report.h"
#include "config/BcdClock.h"
#include "link/CPdComm.h"

#include <cstdio>

namespace cli {

namespace {

// One clock sample: the instrument's clock, the PC clock read right after it, and the gap between
// them in seconds, positive when the PC is ahead.
struct ClockReading {
    rd::CalendarTime instrument;
    rd::CalendarTime pc;
    double differenceSeconds = 0.0; // PC minus instrument
};

// The PC time is read only after GetClock succeeds, so both times come from about the same moment.
// The difference is not found by subtracting the two calendar times. It is the link's whole-second
// offset plus its sub-second phase.
bool ReadClock(CPdComm& link, ClockReading& reading) {
    if (!link.GetClock(reading.instrument))
        return false;
    reading.pc = rd::LocalNow();
    reading.differenceSeconds = static_cast<double>(link.ClockOffsetSeconds()) + link.SecondPhase();
    return true;
}

// Always signed, with three decimals: 1.5 gives "+1.500" and -0.25 gives "-0.250".
std::string Seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%+.3f", value);
    return text;
}

} // namespace

std::vector<OptionSpec> ClockOptions() {
    OptionSpec set{
        "set", 0,      true,
        false, "TIME", "set the clock to the PC's time, or to TIME (YYYY-MM-DDTHH:MM:SS, local)"};
    // Lets a bare --set through, with no TIME; ClockRun then uses the PC's time.
    set.optionalValue = true;
    return {set};
}

int ClockRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "clock takes no arguments besides --set TIME");
    const bool set = args.Has("set");
    std::optional<rd::CalendarTime> setTo;
    // An absent or empty value leaves setTo empty, which means "use the PC's time".
    if (set && !args.Value("set").value_or("").empty()) {
        setTo = ParseIsoTime(*args.Value("set"));
        if (!setTo)
            return UsageError(ctx, "--set needs a local time as YYYY-MM-DDTHH:MM:SS, not '" +
                                       *args.Value("set") + "'");
        // The instrument clock cannot hold every year, so TIME is range-checked here, before any
        // connection is opened.
        if (!rd::BcdClockCanHold(*setTo))
            return UsageError(ctx, std::string("--set ") + *args.Value("set") + ": " +
                                       rd::kClockYearRangeText);
    }

    Connection connection(ctx);
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();

    Report report;
    // When nothing is set, this one reading is all the report shows.
    ClockReading before;
    if (!ReadClock(link, before))
        return connection.FailWithLinkMessage("Command failed! (GetClock)");
    if (set) {
        // Without TIME, the PC's time as it is when the command goes out;
        // the link keeps the instrument's second phase in step.
        rd::CalendarTime time = setTo.value_or(rd::LocalNow());
        // SetClock is given whole seconds only.
        time.millisecond = 0;
        if (!link.SetClock(time))
            return connection.FailWithLinkMessage("Command failed! (SetClock)");
        report.Field("previous_instrument_time", "Instrument clock before",
                     IsoTimeJson(before.instrument), IsoTime(before.instrument));
        report.Field("previous_difference_s", "PC - instrument before (s)",
                     before.differenceSeconds, Seconds(before.differenceSeconds));
        report.Field("set_to", "Set to", IsoTimeJson(time), IsoTime(time));
    }
    // After a set, the clock is read again, so the fields below show the clock as it was set.
    // Without --set, the first reading is reused.
    ClockReading now = before;
    if (set && !ReadClock(link, now))
        return connection.FailWithLinkMessage("Command failed! (GetClock)");
    report.Field("instrument_time", "Instrument clock", IsoTimeJson(now.instrument),
                 IsoTime(now.instrument));
    report.Field("pc_time", "PC clock", IsoTimeJson(now.pc), IsoTime(now.pc));
    report.Field("difference_s", "PC - instrument (s)", now.differenceSeconds,
                 Seconds(now.differenceSeconds));
    // This appears in JSON output only; the text output has no line for it.
    report.JsonOnly("set", set);

    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else
        ctx.out << report.Text();
    return kExitOk;
}

} // namespace cli
