// calibrate compass|magnetometer|pressure|temperature|tilt: the sensor
// calibrations without a window. The collecting ones run until N samples, S
// seconds or Ctrl+C, with a live line per sample on a terminal, then ask
// "Update instrument?" (--write or --yes answer Yes).

#include "DocSession.h"
#include "Report.h"
#include "app/CDeployDoc.h"
#include "calibration/SensorCalibration.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <ostream>
#include <thread>

namespace cli {

namespace {

// Carries out the calibrate command. CalibrateRun checks the kind, opens a DocSession and
// dispatches to the compass or magnetometer, pressure, or temperature or tilt runner. The
// collecting runners read the stop limits first, warn that the recorder will be erased, and pass a
// lambda to RunCalibrationCommand. That lambda starts the calibration, polls the latest sensor
// reading through Collect, stops, fills the Report and writes only after a Yes. Ctrl+C or SIGTERM
// during Collect sets a shared flag that ends the polling loop, and Finish prints the report as
// text or JSON and turns a failure into exit status 1.
constexpr auto kPollInterval = std::chrono::milliseconds(50);
// No sensor record for this long: the instrument has stopped streaming.
constexpr double kStreamSilenceSeconds = 15.0;

// This flag is the only state the signal handler touches, and Collect's loop reads it.
std::atomic<bool> g_calibrationStop{false};
extern "C" void OnCalibrationStopSignal(int) {
    g_calibrationStop = true;
}

class StopOnSignals {
public:
    // The flag is cleared first so that a stop from an earlier collection does not end this one at
    // once. The previous handlers are saved and restored by the destructor, so after Collect
    // returns Ctrl+C behaves as before. Copying is deleted so that restoration happens exactly
    // once.
    StopOnSignals() {
        g_calibrationStop = false;
        struct sigaction action {};
        action.sa_handler = OnCalibrationStopSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &m_oldInt);
        sigaction(SIGTERM, &action, &m_oldTerm);
    }
    ~StopOnSignals() {
        sigaction(SIGINT, &m_oldInt, nullptr);
        sigaction(SIGTERM, &m_oldTerm, nullptr);
    }
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;

private:
    struct sigaction m_oldInt {};
    struct sigaction m_oldTerm {};
};

// Zero means unset. Both limits may be given, and the first one reached ends the collection.
struct Collection {
    long long samples = 0; // stop after this many (0: not set)
    double durationS = 0.0;
};

// The magnetometer values are shown divided by 100: 1234 prints as 12.34.
std::string LiveLine(const CPdComm::CalibrationReading& r, std::uint64_t count) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "%6llu  heading %5.1lf  pitch %5.1lf  roll %5.1lf  Mx %7.2lf My %7.2lf Mz %7.2lf"
                  "  T %6.2lf  P %7.3lf",
                  static_cast<unsigned long long>(count), r.headingDeg, r.pitchDeg, r.rollDeg,
                  r.magnetometer[0] / 100.0, r.magnetometer[1] / 100.0, r.magnetometer[2] / 100.0,
                  r.temperatureC, r.pressureDbar);
    return text;
}

// Waits for sensor records; a check on each new one may end the collection.
// False when the stream fell silent.
bool Collect(
    CliContext& ctx, CPdComm& link, const Collection& until,
    const std::function<bool(const CPdComm::CalibrationReading&, std::uint64_t)>& onRecord) {
    // Counts are measured from the sensor-record counter's value at entry. Polling happens every
    // 50 ms, and only the newest reading is passed on, so if the counter jumps from 5 to 8 between
    // polls, onRecord sees one call with the count for 8.
    StopOnSignals signals;
    const bool live = ctx.stderrIsTerminal && !ctx.options.quiet && !ctx.options.json;
    const auto started = std::chrono::steady_clock::now();
    auto lastRecord = started;
    const std::uint64_t first = link.LatestCalibrationReading().sensorRecords;
    std::uint64_t seen = first;
    bool streaming = true;
    while (!g_calibrationStop.load()) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - started).count();
        if (until.durationS > 0.0 && elapsed >= until.durationS)
            break;
        const auto reading = link.LatestCalibrationReading();
        if (reading.sensorRecords != seen) {
            seen = reading.sensorRecords;
            lastRecord = now;
            if (live)
                ctx.err << "\r" << LiveLine(reading, seen - first) << "\x1b[K" << std::flush;
            if (onRecord && !onRecord(reading, seen - first))
                break;
            // With --samples 100, the loop stops once the counter has advanced by 100.
            if (until.samples > 0 && static_cast<long long>(seen - first) >= until.samples)
                break;
        } else if (std::chrono::duration<double>(now - lastRecord).count() >
                   kStreamSilenceSeconds) {
            // Silence is measured from the last new record, or from the start when none has come.
            // A signal or a limit ending the loop returns true.
            streaming = false;
            break;
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    if (live)
        ctx.err << "\n";
    return streaming;
}

// status is written only when false is returned. Each limit is optional, but at least one is
// needed. "--duration nan" fails the > 0 test.
bool ReadCollection(CliContext& ctx, const Args& args, Collection& until, int& status) {
    if (const auto text = args.Value("samples");
        text && (!ParseInt(*text, until.samples) || until.samples <= 0)) {
        status = UsageError(ctx, "--samples needs a number above 0");
        return false;
    }
    if (const auto text = args.Value("duration");
        text && (!ParseDouble(*text, until.durationS) || !(until.durationS > 0.0))) {
        status = UsageError(ctx, "--duration needs a number of seconds above 0");
        return false;
    }
    if (until.samples == 0 && until.durationS == 0.0) {
        status = UsageError(ctx, "give --samples N or --duration S");
        return false;
    }
    return true;
}

// --write or the global --yes skip the question. Otherwise the host asks it.
bool AnswerUpdate(CliContext& ctx, DocSession& session, const Args& args) {
    if (args.Has("write") || ctx.options.yes)
        return true;
    return session.Host().AskYesNo(rd::kUpdateInstrumentQuestionText);
}

// The ok and error fields always go into the JSON. Either way stdout gets output, so RunCli adds
// no fallback document, and a failure also prints its error on stderr through Fail.
int Finish(CliContext& ctx, Report& report, bool ok, const std::string& error) {
    report.JsonOnly("ok", ok);
    report.JsonOnly("error", error.empty() ? Json() : Json(error));
    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else
        ctx.out << report.Text();
    if (!ok)
        return Fail(ctx, error);
    return kExitOk;
}

// What the calibration writes erases the recorder: said before anything is.
void WarnOfErase(DocSession& session, rd::CalibrationKind kind) {
    session.Host().Message(rd::CalibrationEraseWarning(kind), rd::UiIcon::Warning);
}

// Builds a JSON array holding the given values.
Json NumberArray(std::span<const double> values) {
    Json array = Json::MakeArray();
    for (double v : values)
        array.Push(v);
    return array;
}

// ---- compass and magnetometer -------------------------------------------------

int RunCompass(CliContext& ctx, const Args& args, DocSession& session, bool threeD) {
    // The limits are checked before --step, so a missing limit is reported first.
    Collection until;
    int status = kExitOk;
    if (!ReadCollection(ctx, args, until, status))
        return status;
    long long step = 0;
    if (threeD) {
        const auto text = args.Value("step");
        // --step is required only for the magnetometer, and steps 1..4 map to modes 0..3. --tilt
        // and --rescale apply only to the two-dimensional compass.
        if (!text || !ParseInt(*text, step) || step < 1 || step > 4)
            return UsageError(ctx, "--step needs 1, 2, 3 or 4");
    }
    CDeployDoc& doc = session.Doc();
    CPdComm& link = doc.Link();
    const unsigned mode = threeD ? static_cast<unsigned>(step - 1) : CCompassCalib::kMode2D;
    Report report;
    std::string error;
    bool ok = false;
    bool written = false;
    const auto calibrate = [&] {
        if (doc.StartCompassCalibration(mode, !threeD && args.Has("tilt"),
                                        !threeD && args.Has("rescale"))) {
            bool orientationFailed = false;
            // In steps 1 and 2, the record counted as 1 must show the z axis down for step 1 and
            // up for step 2. Returning false ends Collect early.
            const bool testOrientation = threeD && step <= 2;
            const bool streaming = Collect(
                ctx, link, until, [&](const CPdComm::CalibrationReading& r, std::uint64_t n) {
                    if (testOrientation && n == 1 && r.zAxisDown != (step == 1)) {
                        orientationFailed = true;
                        session.Host().Message(step == 1 ? rd::kOrientationDownText
                                                         : rd::kOrientationUpText);
                        return false;
                    }
                    return true;
                });
            // The calibration is stopped even after a wrong orientation, which is passed in. The
            // orientation message then replaces any link message.
            ok = doc.StopCompassCalibration(orientationFailed) != 0;
            error = ok ? "" : link.LastMessage();
            if (orientationFailed) {
                ok = false;
                error = "The instrument orientation was wrong for this step.";
            } else if (!streaming && !ok) {
                // The "\r" becomes a line break when Fail prints the error.
                error = "The record stream has ended.\r" + error;
            }
            // The result is reported whether or not the calibration succeeded.
            const auto result = link.GetCompassCalResult();
            report.Field("samples", "Samples", result.result.samples,
                         std::to_string(result.result.samples));
            report.Field("bad_samples", "Bad samples", result.result.badSamples,
                         std::to_string(result.result.badSamples));
            char text[160];
            std::snprintf(text, sizeof text, "%.4f %.4f %.4f / %.4f %.4f %.4f / %.4f %.4f %.4f",
                          result.result.matrix[0], result.result.matrix[1], result.result.matrix[2],
                          result.result.matrix[3], result.result.matrix[4], result.result.matrix[5],
                          result.result.matrix[6], result.result.matrix[7],
                          result.result.matrix[8]);
            report.Field("matrix", "Matrix", NumberArray(result.result.matrix), text);
            std::snprintf(text, sizeof text, "%.3f %.3f %.3f", result.result.offsets[0],
                          result.result.offsets[1], result.result.offsets[2]);
            report.Field("offsets", "Offsets", NumberArray(result.result.offsets), text);
            if (!threeD) {
                // The text shows at least 1.0, while the JSON keeps the raw value: 0.4 is printed
                // as "1.0" and stored as 0.4.
                std::snprintf(text, sizeof text, "%.1f", std::max(result.errorEstimateDeg, 1.0));
                report.Field("error_estimate_deg",
                             "Estimated maximum error after calibration (deg)",
                             result.errorEstimateDeg, text);
            }
            if (ok && result.result.badSamples != 0)
                session.Host().Message(rd::kBadSamplesWarningText);
            // The three-dimensional result is written after step 2, which completes step 1.
            if (ok && (!threeD || step == 2) && AnswerUpdate(ctx, session, args)) {
                // A failed write turns the run into a failure carrying the link's message.
                written = doc.WriteCompassCalibration() != 0;
                if (!written) {
                    ok = false;
                    error = link.LastMessage();
                }
            }
        } else {
            error = link.LastMessage();
        }
    };
    const auto kind = threeD ? rd::CalibrationKind::Magnetometer : rd::CalibrationKind::Compass;
    WarnOfErase(session, kind);
    // All the collection happens inside calibrate, handed to RunCalibrationCommand. If that
    // returns false, the report is never printed.
    if (!doc.RunCalibrationCommand(kind, calibrate))
        return kExitFailed; // the connection's or the line rate's message is printed
    Json words;
    // The head words are read back only after a write. Otherwise the field is null.
    if (written) {
        words = Json::MakeArray();
        for (const auto w : link.CompassHeadWords())
            words.Push(static_cast<int>(w));
    }
    report.JsonOnly("head_words", words);
    report.Field("written", "Written", written, written ? "yes" : "no");
    return Finish(ctx, report, ok, error);
}

// ---- pressure -------------------------------------------------------------------

int RunPressure(CliContext& ctx, const Args& args, DocSession& session) {
    double depth = 0.0;
    const auto text = args.Value("depth");
    // --depth is required and any number is accepted, negative ones included.
    if (!text || !ParseDouble(*text, depth))
        return UsageError(ctx, "--depth needs the sensor depth in metres (0 in air)");
    CDeployDoc& doc = session.Doc();
    WarnOfErase(session, rd::CalibrationKind::Pressure);
    const bool ok = doc.PressureOffsetCommand(depth) != 0;
    const auto outcome = doc.Link().LastPressureCalibration();
    // A failure with no outcome text exits 1 without a report.
    if (!ok && outcome.text.empty())
        return kExitFailed; // not connected: the connection's message is printed
    Report report;
    char value[64];
    std::snprintf(value, sizeof value, "%.3f", outcome.pressure);
    report.Field("pressure_m", "Pressure reading (m)", outcome.pressure, value);
    report.Field("offset_word", "Offset word",
                 outcome.word ? Json(static_cast<int>(*outcome.word)) : Json(),
                 outcome.word ? std::to_string(*outcome.word) : "-");
    std::snprintf(value, sizeof value, "%.2f", outcome.reportedOffsetM);
    report.Field("reported_offset_m", "Reported offset (m)", outcome.reportedOffsetM, value);
    report.Field("written", "Written", ok, ok ? "yes" : "no");
    // On success the outcome text goes to stdout in text mode. On failure it becomes the error
    // that Fail prints on stderr.
    if (ok && !ctx.options.json)
        ctx.out << WithLineBreaks(outcome.text) << "\n";
    return Finish(ctx, report, ok, ok ? "" : outcome.text);
}

// ---- temperature and tilt -------------------------------------------------------------

int RunTemperatureOrTilt(CliContext& ctx, const Args& args, DocSession& session, bool tilt) {
    Collection until;
    int status = kExitOk;
    if (!ReadCollection(ctx, args, until, status))
        return status;
    double known = 0.0;
    if (!tilt) {
        const auto text = args.Value("known");
        if (!text || !ParseDouble(*text, known))
            return UsageError(ctx, "--known needs the known temperature in degrees C");
    }
    CDeployDoc& doc = session.Doc();
    CPdComm& link = doc.Link();
    Report report;
    bool ok = false;
    std::string error;
    const auto calibrate = [&] {
        // If the start fails, the report stays empty and Finish prints only the error.
        if (!doc.StartSensorCalibration(tilt, args.Has("single-start"))) {
            error = link.LastMessage();
            return;
        }
        const bool streaming = Collect(ctx, link, until, nullptr);
        ok = doc.StopSensorCalibration() != 0;
        error = ok ? "" : link.LastMessage();
        const auto reading = link.LatestCalibrationReading();
        // A stop that reports success with the record counter still at zero becomes a failure. The
        // text depends on whether the stream went silent.
        if (ok && reading.sensorRecords == 0) {
            ok = false;
            error = streaming ? "No sensor data." : "The record stream has ended.";
        }
        bool written = false;
        namespace hw = rd::calib::head_word;
        char value[64];
        // The reported values come from the last reading seen after the stop.
        if (tilt) {
            std::snprintf(value, sizeof value, "%.1f", reading.pitchDeg);
            report.Field("pitch_deg", "Pitch (deg)", reading.pitchDeg, value);
            std::snprintf(value, sizeof value, "%.1f", reading.rollDeg);
            report.Field("roll_deg", "Roll (deg)", reading.rollDeg, value);
            report.Field("z_axis_down", "Orientation", reading.zAxisDown,
                         reading.zAxisDown ? "DOWN" : "UP");
        } else {
            std::snprintf(value, sizeof value, "%.2f", reading.temperatureC);
            report.Field("temperature_c", "Temperature (deg C)", reading.temperatureC, value);
            std::snprintf(value, sizeof value, "%.2f", known);
            report.Field("known_c", "Known temperature (deg C)", known, value);
        }
        if (ok && AnswerUpdate(ctx, session, args)) {
            // Tilt writes the orientation of the last reading, and temperature writes the --known
            // value.
            written = tilt ? doc.WriteTiltCalibration(reading.zAxisDown) != 0
                           : doc.WriteTemperatureCalibration(known) != 0;
            if (!written) {
                ok = false;
                error = link.LastMessage();
            }
        }
        if (tilt) {
            Json words;
            if (written) {
                // After a tilt write, the two head system words at the offsets chosen from head
                // id, firmware version and orientation are read back for the JSON.
                const auto offsets = rd::calib::SelectTiltOffsets(
                    link.Conf().GetHeadId(), link.Conf().GetFirmwareVersionNumber(),
                    reading.zAxisDown, 0.0, 0.0);
                words = Json::MakeArray();
                words.Push(static_cast<int>(link.Conf().GetHeadSystemWord(offsets.firstOffset)));
                words.Push(static_cast<int>(link.Conf().GetHeadSystemWord(offsets.secondOffset)));
            }
            report.JsonOnly("offset_words", words);
        } else {
            report.JsonOnly("offset_word",
                            written ? Json(static_cast<int>(
                                          link.Conf().GetHeadSystemWord(hw::kTemperatureOffset)))
                                    : Json());
        }
        report.Field("written", "Written", written, written ? "yes" : "no");
    };
    const auto kind = tilt ? rd::CalibrationKind::Tilt : rd::CalibrationKind::Temperature;
    WarnOfErase(session, kind);
    if (!doc.RunCalibrationCommand(kind, calibrate))
        return kExitFailed; // the connection's message is printed
    return Finish(ctx, report, ok, error);
}

} // namespace

// These options are shared by every kind. A run never checks an option that belongs to another
// kind, so such options are accepted and ignored.
std::vector<OptionSpec> CalibrateOptions() {
    return {
        {"tilt", 0, false, false, "", "compass: transformation with pitch and roll"},
        {"rescale", 0, false, false, "", "compass: reset axis scaling"},
        {"samples", 0, true, false, "N", "stop after N samples"},
        {"duration", 0, true, false, "S", "stop after S seconds"},
        {"write", 0, false, false, "", "answer Yes to \"Update instrument?\""},
        {"step", 0, true, false, "1|2|3|4", "magnetometer: the step"},
        {"depth", 0, true, false, "M", "pressure: sensor depth in metres (0 in air)"},
        {"known", 0, true, false, "C", "temperature: the known temperature"},
        {"single-start", 0, false, false, "", "tilt: start once"},
    };
}

int CalibrateRun(CliContext& ctx, const Args& args) {
    // Exactly one positional word, the calibration kind, is accepted.
    if (args.Positional().size() != 1)
        return UsageError(ctx, "calibrate needs one of compass, magnetometer, pressure, "
                               "temperature, tilt");
    const std::string kind = args.Positional()[0];
    if (kind != "compass" && kind != "magnetometer" && kind != "pressure" &&
        kind != "temperature" && kind != "tilt")
        return UsageError(ctx, "unknown calibration " + kind);
    // The session is opened only after the kind is checked, so usage errors need no instrument.
    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    if (kind == "compass" || kind == "magnetometer")
        return RunCompass(ctx, args, session, kind == "magnetometer");
    if (kind == "pressure")
        return RunPressure(ctx, args, session);
    return RunTemperatureOrTilt(ctx, args, session, kind == "tilt");
}

} // namespace cli
