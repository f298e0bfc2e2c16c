// info: connects, reads identity, state, clock, battery and every
// configuration record, and prints them.

#include "CliTime.h"
#include "Connection.h"
#include "Report.h"
#include "link/CPdComm.h"

#include <cstdio>

namespace cli {

namespace {

// Formats a single double with a printf format into a 64-byte buffer; snprintf truncates anything
// longer. Int arguments convert to double, so "%2.0f:00" with 7 gives " 7:00".
std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string YesNo(bool value) {
    return value ? "yes" : "no";
}

// Maps the link's state codes to text. Any code not listed gives "Unknown".
const char* StateText(int state) {
    switch (state) {
    case CPdComm::kStateBootLoader:
        return "Firmware upgrade";
    case CPdComm::kStateMeasuring:
        return "Measuring";
    case CPdComm::kStateCommand:
        return "Command";
    case CPdComm::kStateDataRetrieval:
        return "Data retrieval";
    case CPdComm::kStateInterrupted:
        return "Measuring (Sleeping)";
    default:
        return "Unknown";
    }
}

// Maps coordinate-system codes 0, 1 and 2 to names. Any other value gives "unknown" rather than
// failing.
const char* CoordinateSystemText(int system) {
    switch (system) {
    case 0:
        return "ENU";
    case 1:
        return "XYZ";
    case 2:
        return "BEAM";
    default:
        return "unknown";
    }
}

// Each Add function writes either an Absent entry or a section of fields. Every field takes a JSON
// key, a text label, a JSON value and the text shown in text mode.
void AddHardware(Report& report, const CPdConf& conf) {
    if (!conf.HasHardwareConfig()) {
        report.Absent("hardware", "Hardware configuration", "none");
        return;
    }
    report.Section("hardware", "Hardware configuration");
    report.Field("serial_number", "Serial number", conf.GetSerialNumber(), conf.GetSerialNumber());
    report.Field("firmware_version", "Firmware version", conf.GetFirmwareVersion(),
                 conf.GetFirmwareVersion());
    report.Field("internal_code_version", "Internal code version", conf.GetInternalCodeVersion(),
                 std::to_string(conf.GetInternalCodeVersion()));
    report.Field("revision", "Revision number", conf.GetRevisionNumber(),
                 std::to_string(conf.GetRevisionNumber()));
    // JSON keeps the raw byte count, 0 included. The text shows "no recorder" for 0, otherwise the
    // size in whole MB.
    report.Field("recorder_bytes", "Recorder size (MB)", conf.GetRecorderSizeBytes(),
                 conf.GetRecorderSizeBytes() == 0 ? "no recorder"
                                                  : Format("%.0f", conf.GetRecorderSizeMB()));
    report.EndSection();
}

void AddHead(Report& report, const CPdConf& conf) {
    if (!conf.HasHeadConfig()) {
        report.Absent("head", "Head configuration", "none");
        return;
    }
    report.Section("head", "Head configuration");
    report.Field("head_id", "Head ID", conf.GetHeadId(), conf.GetHeadId());
    report.Field("frequency_khz", "Frequency (kHz)", conf.GetHeadFrequencyKHz(),
                 std::to_string(conf.GetHeadFrequencyKHz()));
    report.Field("beams", "Beams", conf.GetHeadBeamCount(),
                 std::to_string(conf.GetHeadBeamCount()));
    report.Field("pressure_sensor", "Pressure sensor", conf.HasPressureSensor(),
                 YesNo(conf.HasPressureSensor()));
    report.Field("compass", "Compass", conf.HasCompass(), YesNo(conf.HasCompass()));
    report.Field("tilt_sensor", "Tilt sensor", conf.HasTiltSensor(), YesNo(conf.HasTiltSensor()));
    report.Field("level_capable", "Level measurement", conf.HeadCanMeasureLevel(),
                 YesNo(conf.HeadCanMeasureLevel()));
    report.EndSection();
}

void AddUser(Report& report, const CPdConf& conf) {
    if (!conf.HasUserConfig()) {
        report.Absent("user", "User configuration", "none");
        return;
    }
    report.Section("user", "User configuration");
    report.Field("deployment_name", "Deployment name", conf.GetDeploymentName(),
                 conf.GetDeploymentName());
    report.Field("comment", "Comment", conf.GetComment(), conf.GetComment());
    // JSON always gets the converted time. The text shows "--" when the stored start time is not a
    // valid calendar time.
    const rd::CalendarTime start = conf.GetDeploymentStartTime();
    report.Field("start_time", "Start at", IsoTimeJson(start),
                 rd::IsValidCalendarTime(start) ? IsoTime(start) : "--");
    report.Field("measurement_interval_s", "Measurement interval (s)",
                 conf.GetMeasurementIntervalSeconds(),
                 std::to_string(conf.GetMeasurementIntervalSeconds()));
    report.Field("averaging_interval_s", "Meas. averaging time (s)",
                 conf.GetAveragingIntervalSeconds(),
                 std::to_string(conf.GetAveragingIntervalSeconds()));
    report.Field("pings", "Pings per measurement", conf.GetPingsPerMeasurement(),
                 std::to_string(conf.GetPingsPerMeasurement()));
    report.Field("beams", "Beams", conf.GetBeamCount(), std::to_string(conf.GetBeamCount()));
    report.Field("cells", "Cells", conf.GetCellCount(), std::to_string(conf.GetCellCount()));
    report.Field("cell_size_count", "Cell size count", conf.GetCellSizeCount(),
                 std::to_string(conf.GetCellSizeCount()));
    report.Field("coordinate_system", "Coordinate system",
                 CoordinateSystemText(conf.GetCoordinateSystem()),
                 CoordinateSystemText(conf.GetCoordinateSystem()));
    // With a fixed speed, JSON gets a number. Otherwise both JSON and text carry the string
    // "MEASURED".
    const bool fixedSpeed = conf.GetFixedSoundSpeed();
    report.Field("sound_speed_mps", "Speed of sound (m/s)",
                 fixedSpeed ? Json(conf.GetSoundSpeedMps()) : Json("MEASURED"),
                 fixedSpeed ? std::to_string(conf.GetSoundSpeedMps()) : "MEASURED");
    report.Field("salinity_ppt", "Salinity (ppt)", conf.GetSalinityPpt(),
                 Format("%.1f", conf.GetSalinityPpt()));
    report.Field("level_enabled", "Level measurement", conf.GetLevelEnabled(),
                 YesNo(conf.GetLevelEnabled()));
    report.Field("diagnostics_enabled", "Diagnostics", conf.GetDiagnosticsEnabled(),
                 YesNo(conf.GetDiagnosticsEnabled()));
    report.Field("discharge_enabled", "Discharge measurement", conf.GetDischargeEnabled(),
                 YesNo(conf.GetDischargeEnabled()));
    // Only the value 1 counts as ON; every other value shows OFF and false.
    report.Field("file_wrapping", "File wrapping", conf.GetFileWrapping() == 1,
                 conf.GetFileWrapping() == 1 ? "ON" : "OFF");
    report.Field("deployment_mode_word", "Deployment mode word", conf.GetDeploymentModeWord(),
                 std::to_string(conf.GetDeploymentModeWord()));
    // The text shows the flags as at least four zero-padded hex digits, so 18 shows as 0x0012.
    // JSON keeps the number.
    char flags[16];
    std::snprintf(flags, sizeof flags, "0x%04x", conf.GetModeFlags());
    report.Field("mode_flags", "Mode flags", conf.GetModeFlags(), flags);
    report.EndSection();
}

void AddVyrProd(Report& report, const CPdConf& conf) {
    if (!conf.HasVyrProdConfig()) {
        report.Absent("vyrprod", "Production configuration", "none");
        return;
    }
    report.Section("vyrprod", "Production configuration");
    report.Field("serial_number", "VYR Serial number", conf.GetVyrSerialNumber(),
                 conf.GetVyrSerialNumber());
    report.Field("charge_number", "VYR Charge number", conf.GetVyrChargeNumber(),
                 std::to_string(conf.GetVyrChargeNumber()));
    report.Field("consecutive_number", "VYR Consecutive number", conf.GetVyrConsecutiveNumber(),
                 std::to_string(conf.GetVyrConsecutiveNumber()));
    report.Field("layout_version", "VYR Layout version", conf.GetVyrLayoutVersion(),
                 std::to_string(conf.GetVyrLayoutVersion()));
    report.Field("bom_version", "VYR BOM version", conf.GetVyrBomVersion(),
                 std::to_string(conf.GetVyrBomVersion()));
    Json serials = Json::MakeArray();
    std::string serialText;
    // Every transducer serial goes both into a JSON array and into a space-separated text line.
    for (std::size_t i = 0; i < rd::vyrprod_offset::kTransducerCount; ++i) {
        serials.Push(conf.GetVyrTransducerSerial(i));
        serialText += (i ? " " : "") + std::to_string(conf.GetVyrTransducerSerial(i));
    }
    report.Field("transducer_serials", "VYR Ultrasonic transducer S/N", std::move(serials),
                 serialText);
    report.EndSection();
}

void AddDischarge(Report& report, const CPdConf& conf) {
    if (!conf.HasDischargeConfig()) {
        report.Absent("discharge", "Discharge configuration", "none");
        return;
    }
    report.Section("discharge", "Discharge configuration");
    report.Field("first_cell", "First cell", conf.GetDischargeFirstCell(),
                 std::to_string(conf.GetDischargeFirstCell()));
    report.Field("last_cell", "Last cell", conf.GetDischargeLastCell(),
                 std::to_string(conf.GetDischargeLastCell()));
    report.Field("averaging_min", "Averaging (min)", conf.GetDischargeAveragingMinutes(),
                 std::to_string(conf.GetDischargeAveragingMinutes()));
    // A negative start hour means the measurement starts immediately. JSON then gets null instead
    // of the number.
    const int startHour = conf.GetDischargeStartHour();
    report.Field("start_hour", "Start hour", startHour < 0 ? Json() : Json(startHour),
                 startHour < 0 ? "Immediately" : Format("%2.0f:00", startHour));
    // The arrays are zeroed and sized to the table capacity. GetKaTable returns how many pairs it
    // filled, and only that many are reported.
    float levels[rd::kKaTableCapacity] = {};
    float values[rd::kKaTableCapacity] = {};
    const int entries = conf.GetKaTable(levels, values);
    Json table = Json::MakeArray();
    std::string tableText;
    for (int i = 0; i < entries; ++i) {
        Json pair = Json::MakeObject();
        pair.Set("level_m", static_cast<double>(levels[i]));
        pair.Set("ka_m2", static_cast<double>(values[i]));
        table.Push(std::move(pair));
        // Each pair reads like "0.500 m 1.2 m2"; pairs are separated by commas.
        tableText += (i ? ", " : "") + Format("%.3f m", levels[i]) + Format(" %.1f m2", values[i]);
    }
    report.Field("ka_table", "k*A table", std::move(table),
                 entries == 0 ? std::string("empty") : tableText);
    report.EndSection();
}

} // namespace

std::vector<OptionSpec> InfoOptions() {
    return {};
}

// Reads the identity, clock and battery after the configuration check, and fails at the first read
// that fails. The report is only built once every value is in hand.
int InfoRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "info takes no arguments");
    Connection connection(ctx);
    if (const int status = connection.Open(); status != kExitOk)
        return status;
    CPdComm& link = connection.Link();
    // Connecting carries on with default records when the configuration
    // cannot be read; info exists to show the instrument's own records, so
    // it reads them again and fails rather than print the defaults.
    if (!link.ConfigurationRead() && !link.ReadAllConfig())
        return connection.FailWithLinkMessage("Unable read instrument configuration!");

    // An empty identification string is treated as a failed command.
    const std::string id = link.GetID();
    if (id.empty())
        return connection.FailWithLinkMessage("Could not get identification string.");
    rd::CalendarTime instrumentTime;
    if (!link.GetClock(instrumentTime))
        return connection.FailWithLinkMessage("Command failed! (GetClock)");
    const rd::CalendarTime pcTime = rd::LocalNow();
    // A battery reading of 0 is treated as a failed command. Otherwise millivolts become volts, so
    // 12300 shows as 12.30.
    const int batteryMv = link.GetBattery();
    if (batteryMv == 0)
        return connection.FailWithLinkMessage("Command failed! (GetBattery)");

    Report report;
    report.Field("port", "Port", connection.DevicePath(), connection.DevicePath());
    report.Field("baud_rate", "Baud rate", link.BaudRate(), std::to_string(link.BaudRate()));
    // The identification ends in the first of its two acknowledgements.
    std::string idText = id;
    // Only trailing ACK, CR and LF characters are removed; the same characters inside the string
    // stay.
    while (!idText.empty() &&
           (idText.back() == '\x06' || idText.back() == '\r' || idText.back() == '\n'))
        idText.pop_back();
    report.Field("identification", "Identification", idText, idText);
    report.Field("state", "State", link.State(),
                 std::to_string(link.State()) + " (" + StateText(link.State()) + ")");
    // The state name is added as a separate JSON field; in text it is already part of the state
    // line.
    report.JsonOnly("state_text", StateText(link.State()));
    // The whole-second offset plus the fractional part from SecondPhase. An offset of 2 with a
    // phase of 0.25 prints +2.250.
    const double differenceSeconds =
        static_cast<double>(link.ClockOffsetSeconds()) + link.SecondPhase();
    report.Field("instrument_time", "Instrument clock", IsoTimeJson(instrumentTime),
                 IsoTime(instrumentTime));
    report.Field("pc_time", "PC clock", IsoTimeJson(pcTime), IsoTime(pcTime));
    report.Field("clock_difference_s", "PC - instrument (s)", differenceSeconds,
                 Format("%+.3f", differenceSeconds));
    report.Field("battery_v", "Battery (V)", batteryMv / 1000.0,
                 Format("%.2f", batteryMv / 1000.0));

    // The configuration sections always appear in this order. A record that is not present still
    // gets an entry marked "none".
    const CPdConf& conf = link.Conf();
    AddHardware(report, conf);
    AddHead(report, conf);
    AddUser(report, conf);
    AddVyrProd(report, conf);
    AddDischarge(report, conf);

    // The same Report feeds both outputs: the JSON document in JSON mode, otherwise its text form.
    if (ctx.options.json)
        ctx.out << report.ToJson().Dump() << "\n";
    else
        ctx.out << report.Text();
    return kExitOk;
}

} // namespace cli
