// riverdesk-cli plan: loads a deployment file, the connected instrument's
// configuration (--from-instrument) or starts a new plan, applies
// settings, recomputes, prints the figures and the validation message, and
// saves the deployment file on request. Only --from-instrument needs an
// instrument.
//
// Exit status: 0 valid plan (and saved when asked); 1 the file could not be
// read or written, or the plan fails validation (its values are still
// printed, and --save writes nothing); 2 a bad option, KEY or VALUE.

#include "Cli.h"
#include "DocSession.h"

#include "app/CDeployDoc.h"
#include "config/BcdClock.h"
#include "config/CConfig.h"
#include "config/DeploymentFile.h"
#include "platform/CalendarTime.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

namespace cli {
namespace {

// ---- Value parsing ----------------------------------------------------------

std::string Lower(std::string text) {
    // Each char is cast to unsigned char before tolower, because passing a negative char value is
    // undefined behaviour.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Both bounds are inclusive. When the value is out of range, out may already hold the parsed
// number even though false is returned.
bool IntIn(const std::string& text, long long lo, long long hi, long long& out) {
    return ParseInt(text, out) && out >= lo && out <= hi;
}

bool RealIn(const std::string& text, double lo, double hi, double& out) {
    // NaN and infinities are rejected before the inclusive range check.
    return ParseDouble(text, out) && std::isfinite(out) && out >= lo && out <= hi;
}

bool Flag(const std::string& text, int& out) {
    // Case is ignored, so "Yes" gives 1 and "OFF" gives 0. Anything else, such as "2", returns
    // false and leaves out unchanged.
    const std::string v = Lower(text);
    if (v == "1" || v == "on" || v == "yes" || v == "true") {
        out = 1;
        return true;
    }
    if (v == "0" || v == "off" || v == "no" || v == "false") {
        out = 0;
        return true;
    }
    return false;
}

// Index of text among the choices (without regard to case), or -1.
int Choice(const std::string& text, std::initializer_list<const char*> choices) {
    // Returns the position in list order with case ignored; for example, Choice("xyz", {"ENU",
    // "XYZ", "BEAM"}) returns 1.
    int i = 0;
    for (const char* c : choices) {
        if (Lower(text) == Lower(c))
            return i;
        ++i;
    }
    return -1;
}

bool PowerLevel(const std::string& text, std::int32_t& out) {
    long long n = 0;
    // A name is tried first, then a number from 0 to 3. The list position equals the level code,
    // so "LOW+" and "2" both give 2.
    int index = Choice(text, {"HIGH", "HIGH-", "LOW+", "LOW"});
    if (index < 0 && IntIn(text, 0, 3, n))
        index = static_cast<int>(n);
    if (index < 0)
        return false;
    out = index;
    return true;
}

// "YYYY-MM-DDTHH:MM:SS", local time.
bool IsoTime(const std::string& text, double& dayCount) {
    rd::CalendarTime t;
    char tail = 0;
    // Exactly six conversions must succeed. Any trailing character is caught by %c as a seventh,
    // so a trailing "Z" or a space rejects the text. The field widths limit the digits read, and
    // BcdClockCanHold then checks that the instrument clock can represent the time.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &tail) != 6 ||
        !rd::BcdClockCanHold(t))
        return false;
    // The plan stores the start time as a day count, not as calendar fields.
    dayCount = rd::ToDayCount(t);
    return true;
}

std::string IsoTimeText(double dayCount) {
    // A non-finite day count prints as an empty string, both in the text output and in JSON.
    if (!std::isfinite(dayCount))
        return "";
    const rd::CalendarTime t = rd::FromDayCount(dayCount);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// "LEVEL:KA,LEVEL:KA,..." in metres and square metres; "" empties the table.
bool KaTable(const std::string& text, CConfig& plan) {
    // The arrays start zeroed, so slots past count are zero when they replace the plan's table.
    std::array<float, rd::kKaTableSize> levels{};
    std::array<float, rd::kKaTableSize> values{};
    int count = 0;
    std::stringstream entries(text);
    std::string entry;
    // The empty-text check yields zero entries, which empties the table. A 21st entry fails the
    // count check before anything is written.
    while (!text.empty() && std::getline(entries, entry, ',')) {
        const auto colon = entry.find(':');
        double level = 0, ka = 0;
        // Each entry splits at its first colon; for example, "0.5:1.2" gives level 0.5 m and k*A
        // 1.2 m2.
        if (count == rd::kKaTableSize || colon == std::string::npos ||
            !RealIn(entry.substr(0, colon), -1e6, 1e6, level) ||
            !RealIn(entry.substr(colon + 1), -1e6, 1e6, ka))
            return false;
        levels[count] = static_cast<float>(level);
        values[count] = static_cast<float>(ka);
        ++count;
    }
    // The plan is changed only after every entry has parsed, so one bad pair leaves the old table
    // in place.
    plan.kaCount = count;
    plan.kaLevelsM = levels;
    plan.kaValuesM2 = values;
    return true;
}

// ---- The settings a plan takes, named after the planning pages' labels -------

struct PlanKey {
    // The name is matched exactly, with case, by FindKey. The table's order is also the order of
    // the help text.
    const char* name;
    const char* values; // what VALUE may be
    const char* help;
    // Returning false makes PlanRun report a usage error naming the key and its values text.
    bool (*apply)(CConfig& plan, const std::string& value);
};

// Converts through long long after the range check; on failure the field is left as it was.
template <typename T> bool SetInt(const std::string& v, long long lo, long long hi, T& field) {
    long long n = 0;
    if (!IntIn(v, lo, hi, n))
        return false;
    field = static_cast<T>(n);
    return true;
}

// Maps Flag's 0 or 1 into the field's own type; a bad word leaves the field untouched.
template <typename T> bool SetFlag(const std::string& v, T& field) {
    int n = 0;
    if (!Flag(v, n))
        return false;
    field = static_cast<T>(n);
    return true;
}

// Advanced and hardware settings only last when their pages are in use.
bool Advanced(CConfig& p, bool ok) {
    // Turns the page flag on only when the value was accepted, and passes ok through so a key's
    // lambda can return Advanced(p, ...) directly.
    if (ok)
        p.useAdvancedSettings = 1;
    return ok;
}
bool Hardware(CConfig& p, bool ok) {
    if (ok)
        p.useHardwareSettings = 1;
    return ok;
}

// Each KEY maps to a validator that writes straight into the plan. Derived figures are left for
// the single Recompute in PlanRun.
const PlanKey
    kPlanKeys
        [] =
            {
                // Standard page
                {"measurement_interval", "1..65535", "measurement interval (s)",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 65535, p.measurementIntervalSeconds);
                 }},
                {"averaging_time", "1..65535", "measurement averaging time (s)",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 65535, p.averagingIntervalSeconds);
                 }},
                {"cell_size", "metres", "cell size, horizontal (m)",
                 [](CConfig& p, const std::string& v) {
                     double m = 0;
                     if (!RealIn(v, 0.0, 1000.0, m))
                         return false;
                     // The value is given horizontally but stored as the along-beam cell size.
                     p.cellSizeAlongM = rd::HorizontalToAlongBeamM(m);
                     return true;
                 }},
                {"blanking_distance", "metres", "blanking distance, horizontal (m)",
                 [](CConfig& p, const std::string& v) {
                     double m = 0;
                     if (!RealIn(v, 0.0, 1000.0, m))
                         return false;
                     // Converted to along-beam metres, then multiplied by 100 because the field
                     // holds centimetres.
                     p.blankingAlongCm = 100.0 * rd::HorizontalToAlongBeamM(m);
                     return true;
                 }},
                {"river_bank", "left|right", "river bank the instrument is mounted on",
                 [](CConfig& p, const std::string& v) {
                     const int i = Choice(v, {"left", "right"});
                     // "right" gives 1 and "left" gives 0. Any other word returns false.
                     p.riverBankRight = i == 1 ? 1 : 0;
                     return i >= 0;
                 }},
                {"ship_vessel_filter", "0|1", "ship/vessel filter",
                 [](CConfig& p, const std::string& v) { return SetFlag(v, p.shipFilterEnabled); }},
                {"tolerance", "20..100",
                 "ship/vessel filter threshold (the page's slider offers 90..100)",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 20, 100, p.shipFilterThreshold);
                 }},
                {"hold_old_value", "0..32767", "ship/vessel filter: hold old value for (s)",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 0, 32767, p.shipFilterHoldSeconds);
                 }},
                {"start_cell", "1..9", "ship/vessel filter start cell",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 9, p.shipFilterFirstCell);
                 }},
                {"end_cell", "1..9", "ship/vessel filter end cell",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 9, p.shipFilterLastCell);
                 }},
                {"power", "battery|external", "power source",
                 [](CConfig& p, const std::string& v) {
                     const int i = Choice(v, {"battery", "external"});
                     p.externalPower = i == 1 ? 1 : 0;
                     return i >= 0;
                 }},
                {"level", "0|1", "level (stage) measurement",
                 [](CConfig& p, const std::string& v) { return SetFlag(v, p.levelEnabled); }},
                {"level_averaging_time", "1..65535", "level measurement averaging time (s)",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 65535, p.levelAveragingSeconds);
                 }},
                {"stage_offset", "metres", "stage offset (m)",
                 [](CConfig& p, const std::string& v) {
                     return RealIn(v, -32.768, 32.767, p.levelOffsetM);
                 }},
                {"quality_threshold", "0..32767", "level quality threshold",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 0, 32767, p.qualityThreshold);
                 }},
                {"estimated_maximum_depth", "metres", "estimated maximum depth (m)",
                 [](CConfig& p, const std::string& v) {
                     return RealIn(v, 0.0, 1e6, p.estimatedMaxDepthM);
                 }},
                {"use_advanced_settings", "0|1",
                 "keep the advanced settings (else reset at every recompute)",
                 [](CConfig& p, const std::string& v) {
                     return SetFlag(v, p.useAdvancedSettings);
                 }},
                {"use_hardware_settings", "0|1", "derive lengths from the hardware counts",
                 [](CConfig& p, const std::string& v) {
                     return SetFlag(v, p.useHardwareSettings);
                 }},
                {"assumed_duration", "0..32768", "assumed deployment duration (days)",
                 [](CConfig& p, const std::string& v) {
                     return RealIn(v, 0.0, 32768.0, p.durationDays);
                 }},
                {"speed_of_sound", "measured|m/s",
                 "speed of sound: measured, or fixed at the given m/s",
                 [](CConfig& p, const std::string& v) {
                     // "measured" clears the fixed-speed flag. A number from 1 to 5999 sets the
                     // speed and the flag. Either way the advanced page is turned on, while a bad
                     // number returns before Advanced is called.
                     if (Lower(v) == "measured") {
                         p.fixedSoundSpeed = 0;
                         return Advanced(p, true);
                     }
                     if (!RealIn(v, 1.0, 5999.0, p.soundSpeedMps))
                         return false;
                     p.fixedSoundSpeed = 1;
                     return Advanced(p, true);
                 }},
                {"salinity", "0..6553.5", "salinity (ppt)",
                 [](CConfig& p, const std::string& v) {
                     // The advanced flag is set only when the salinity is accepted.
                     return Advanced(p, RealIn(v, 0.0, 6553.5, p.salinityPpt));
                 }},
                // Advanced page
                {"measurement_load", "0..100", "measurement load (%), used when auto is 0",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetInt(v, 0, 100, p.measurementLoadPct));
                 }},
                {"auto", "0|1",
                 "pings from the averaging interval (else from the measurement load)",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetFlag(v, p.pingsFromAveragingInterval));
                 }},
                {"power_level", "HIGH|HIGH-|LOW+|LOW|0..3", "transmit power level, flow",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, PowerLevel(v, p.powerLevel));
                 }},
                {"level_power_level", "HIGH|HIGH-|LOW+|LOW|0..3", "transmit power level, stage",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, PowerLevel(v, p.levelPowerLevel));
                 }},
                {"coordinate_system", "ENU|XYZ|BEAM", "coordinate system",
                 [](CConfig& p, const std::string& v) {
                     const int i = Choice(v, {"ENU", "XYZ", "BEAM"});
                     // The choice index becomes the coordinate-system code, in the order that
                     // CoordinateSystemName reads back.
                     if (i >= 0)
                         p.coordinateSystem = i;
                     return Advanced(p, i >= 0);
                 }},
                {"diagnostics", "0|1", "diagnostics measurements",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetFlag(v, p.diagnosticsEnabled));
                 }},
                {"diagnostics_interval", "1..32767", "diagnostics interval (min)",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetInt(v, 1, 32767, p.diagnosticsIntervalMinutes));
                 }},
                {"diagnostics_average_interval", "1..3600", "diagnostics average interval (s)",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetInt(v, 1, 3600, p.diagnosticsAveragingSeconds));
                 }},
                {"file_wrapping", "0|1", "recorder file wrapping",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetFlag(v, p.fileWrapping));
                 }},
                {"input_1", "NONE|STANDARD", "analog input 1",
                 [](CConfig& p, const std::string& v) {
                     const int i = Choice(v, {"NONE", "STANDARD"});
                     if (i >= 0)
                         p.analogInput1 = i;
                     return Advanced(p, i >= 0);
                 }},
                {"input_2", "NONE|STANDARD", "analog input 2",
                 [](CConfig& p, const std::string& v) {
                     const int i = Choice(v, {"NONE", "STANDARD"});
                     if (i >= 0)
                         p.analogInput2 = i;
                     return Advanced(p, i >= 0);
                 }},
                {"output_power", "0|1", "analog input power output",
                 [](CConfig& p, const std::string& v) {
                     return Advanced(p, SetFlag(v, p.analogPowerOut));
                 }},
                // Hardware pages: counts (setting one turns use_hardware_settings on)
                {"transmit_length", "0..65535", "transmit length count (T1)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 0, 65535, p.pulseCount));
                 }},
                {"blanking_count", "0..65535", "blanking distance count (T2)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 0, 65535, p.blankingCount));
                 }},
                {"receive_length", "0..65535", "receive length count (T3)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 0, 65535, p.receiveLengthCount));
                 }},
                {"ping_interval", "0..65535", "ping interval count (T4)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 0, 65535, p.pingIntervalCount));
                 }},
                {"burst_interval", "1..65535", "burst interval count (T5)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 1, 65535, p.burstCount));
                 }},
                {"profile", "single|continuous", "profile mode",
                 [](CConfig& p, const std::string& v) {
                     const int i = Choice(v, {"single", "continuous"});
                     if (i >= 0)
                         p.continuousProfile = i;
                     return Hardware(p, i >= 0);
                 }},
                {"number_of_beams", "1..4", "number of beams (the head's beam count)",
                 [](CConfig& p, const std::string& v) {
                     // Sets both the head's beam count and the plan's beam count. It does not go
                     // through Hardware, so use_hardware_settings is not turned on; NewPlan also
                     // reuses headBeamCount when the frequency class changes.
                     if (!SetInt(v, 1, 4, p.headBeamCount))
                         return false;
                     p.numberOfBeams = p.headBeamCount;
                     return true;
                 }},
                {"number_of_pings", "1..32767", "pings per measurement",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 1, 32767, p.pingsPerMeasurement));
                 }},
                {"number_of_cells", "1..128", "number of cells",
                 [](CConfig& p, const std::string& v) {
                     // Unlike the other hardware-page counts, this one leaves the hardware flag
                     // alone.
                     return SetInt(v, 1, 128, p.numberOfCells);
                 }},
                {"diagnostics_beams", "1..4", "diagnostics: number of beams",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 1, 4, p.diagnosticsBeams));
                 }},
                {"diagnostics_pings", "1..32767", "diagnostics: number of pings",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 1, 32767, p.diagnosticsPings));
                 }},
                {"level_blanking_count", "0..65535", "level blanking count (T2)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 0, 65535, p.levelBlankingCount));
                 }},
                {"level_receive_length", "0..65535", "level receive length count (T3)",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 0, 65535, p.levelReceiveLengthCount));
                 }},
                {"level_pings", "1..32767", "level: number of pings",
                 [](CConfig& p, const std::string& v) {
                     return Hardware(p, SetInt(v, 1, 32767, p.levelPings));
                 }},
                // Discharge page
                {"discharge", "0|1", "discharge measurement",
                 [](CConfig& p, const std::string& v) { return SetFlag(v, p.dischargeEnabled); }},
                {"discharge_averaging", "1..24", "discharge averaging period (h)",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 24, p.dischargeAveragingHours);
                 }},
                {"discharge_start_hour", "immediately|0..23", "start hour of the averaging",
                 [](CConfig& p, const std::string& v) {
                     if (Lower(v) == "immediately") {
                         // -1 stands for starting the averaging immediately; otherwise the hour is
                         // 0 to 23.
                         p.dischargeStartHour = -1;
                         return true;
                     }
                     return SetInt(v, 0, 23, p.dischargeStartHour);
                 }},
                {"discharge_start_cell", "1..9", "first cell used for discharge",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 9, p.dischargeFirstCell);
                 }},
                {"discharge_end_cell", "1..9", "last cell used for discharge",
                 [](CConfig& p, const std::string& v) {
                     return SetInt(v, 1, 9, p.dischargeLastCell);
                 }},
                {"ka_table", "L:KA,...",
                 "k*A table: up to 20 pairs of water level (m) and k*A (m2)",
                 [](CConfig& p, const std::string& v) { return KaTable(v, p); }},
                // Deployment
                {"deployment_name", "text", "deployment name (at most 6 characters)",
                 [](CConfig& p, const std::string& v) {
                     // size() counts bytes, so text with multi-byte characters reaches the limit
                     // sooner.
                     if (v.size() > 6)
                         return false;
                     p.deploymentName = v;
                     return true;
                 }},
                {"comment", "text", "comment (at most 180 characters)",
                 [](CConfig& p, const std::string& v) {
                     if (v.size() > 180)
                         return false;
                     p.comment = v;
                     return true;
                 }},
                {"start_time", "YYYY-MM-DDTHH:MM:SS, years 1990..2089",
                 "deployment start time (local)",
                 [](CConfig& p, const std::string& v) { return IsoTime(v, p.startTimeDayCount); }},
};

std::string KeyHelp() {
    // Each "name=values" part, including its newline and six-space indent, is padded to 48
    // columns; longer parts get two spaces instead. For example, "cell_size=metres" with its
    // 7-character prefix is 23 characters and is padded to 48.
    std::string text = "set one setting; KEY is one of:";
    for (const auto& key : kPlanKeys) {
        std::string left = std::string("\n      ") + key.name + "=" + key.values;
        if (left.size() < 48)
            left.resize(48, ' ');
        else
            left += "  ";
        text += left + key.help;
    }
    text += "\n    Setting an advanced key keeps the advanced settings; setting a hardware "
            "count derives the lengths from the counts.";
    return text;
}

const PlanKey* FindKey(const std::string& name) {
    // An unknown name returns nullptr, which PlanRun reports as a usage error.
    for (const auto& key : kPlanKeys)
        if (name == key.name)
            return &key;
    return nullptr;
}

// ---- Output ------------------------------------------------------------------------

const char* PowerLevelName(int level) {
    static const char* const kNames[4] = {"HIGH", "HIGH-", "LOW+", "LOW"};
    // A level outside 0 to 3 prints as "?".
    return level >= 0 && level <= 3 ? kNames[level] : "?";
}

const char* CoordinateSystemName(int system) {
    // Any code other than 0 or 1 prints as "BEAM".
    return system == 0 ? "ENU" : system == 1 ? "XYZ" : "BEAM";
}

// Empty paths become nulls. PlanRun passes the save path only when the file was actually written.
Json PlanJson(const CConfig& p, const std::string& depPath, const std::string& savedPath) {
    Json counts = Json::MakeObject();
    counts.Set("pulse", p.pulseCount)
        .Set("blanking", p.blankingCount)
        .Set("receive_length", p.receiveLengthCount)
        .Set("ping_interval", p.pingIntervalCount)
        .Set("burst", p.burstCount);
    Json lengths = Json::MakeObject();
    lengths.Set("pulse", p.pulseLengthCm)
        .Set("cell", p.cellLengthCm)
        .Set("ping_interval", p.pingIntervalLengthCm)
        .Set("burst", p.burstLengthCm);
    Json json = Json::MakeObject();
    json.Set("valid", p.IsValid())
        .Set("message", p.validationMessage)
        .Set("frequency_hz", p.frequencyHz)
        .Set("measurement_interval_s", p.measurementIntervalSeconds)
        .Set("averaging_interval_s", p.averagingIntervalSeconds)
        .Set("cells", p.numberOfCells)
        .Set("cell_size_along_m", p.cellSizeAlongM)
        .Set("blanking_along_cm", p.blankingAlongCm)
        .Set("counts", counts)
        .Set("lengths_cm", lengths)
        .Set("pings", p.pingsPerMeasurement)
        .Set("load_pct", p.measurementLoadPct)
        .Set("continuous_profile", p.continuousProfile != 0)
        .Set("diagnostics_pings", p.diagnosticsPings)
        .Set("power_w", p.powerW)
        .Set("energy_wh", p.energyWh)
        .Set("battery_pct", p.batteryUtilizationPct)
        .Set("memory_mb", p.memoryRequiredMb)
        .Set("profile_end_m", p.profileEndM)
        .Set("std_dev_cm_s", p.stdDevCmPerS)
        .Set("cell_size_m", p.HorizontalCellSizeM())
        .Set("blanking_m", p.HorizontalBlankingM())
        .Set("beams", p.numberOfBeams)
        .Set("power_wh_per_day", p.PowerConsumptionWhPerDay())
        .Set("level", p.levelEnabled != 0)
        .Set("discharge", p.dischargeEnabled != 0)
        .Set("use_advanced_settings", p.useAdvancedSettings != 0)
        .Set("use_hardware_settings", p.useHardwareSettings != 0)
        .Set("deployment_name", p.deploymentName)
        .Set("start_time", IsoTimeText(p.startTimeDayCount))
        .Set("duration_days", p.durationDays)
        .Set("dep", depPath.empty() ? Json() : Json(depPath))
        .Set("saved", savedPath.empty() ? Json() : Json(savedPath));
    return json;
}

void PrintPlan(std::ostream& out, const CConfig& p) {
    // Pads each label to 34 columns so that the values line up.
    auto line = [&out](const char* label, const std::string& value) {
        std::string left = label;
        if (left.size() < 34)
            left.resize(34, ' ');
        out << left << value << "\n";
    };
    // Formats one double with a printf format; integer fields are passed as doubles for the "%.0f"
    // formats.
    auto number = [](const char* format, double value) {
        char text[64];
        std::snprintf(text, sizeof text, format, value);
        return std::string(text);
    };
    line("Frequency:", number("%.0f Hz", p.frequencyHz));
    line("Measurement interval:", number("%.0f s", p.measurementIntervalSeconds));
    line("Measurement averaging time:", number("%.0f s", p.averagingIntervalSeconds));
    line("Cell size:", number("%.2f m", p.HorizontalCellSizeM()) +
                           number(" (%.2f m along the beam)", p.cellSizeAlongM));
    line("Blanking distance:", number("%.2f m", p.HorizontalBlankingM()) +
                                   number(" (%.0f cm along the beam)", p.blankingAlongCm));
    line("Number of cells:", number("%.0f", p.numberOfCells));
    line("Number of beams:", number("%.0f", p.numberOfBeams));
    line("Counts T1..T5:", std::to_string(p.pulseCount) + " " + std::to_string(p.blankingCount) +
                               " " + std::to_string(p.receiveLengthCount) + " " +
                               std::to_string(p.pingIntervalCount) + " " +
                               std::to_string(p.burstCount));
    line("Lengths T1, T3, T4, T5 (cm):",
         number("%.0f", p.pulseLengthCm) + number(" %.0f", p.cellLengthCm) +
             number(" %.0f", p.pingIntervalLengthCm) + number(" %.0f", p.burstLengthCm));
    line("Pings per measurement:", number("%.0f", p.pingsPerMeasurement));
    line("Measurement load:", number("%.0f %%", p.measurementLoadPct));
    line("Profile:", p.continuousProfile ? "continuous" : "single");
    line("Level measurement:", p.levelEnabled ? "on" : "off");
    line("Discharge measurement:", p.dischargeEnabled ? "on" : "off");
    line("Diagnostics:",
         p.diagnosticsEnabled ? number("every %.0f min", p.diagnosticsIntervalMinutes) : "off");
    line("Power level - flow:", PowerLevelName(p.powerLevel));
    line("Power level - stage:", PowerLevelName(p.levelPowerLevel));
    line("Coordinate system:", CoordinateSystemName(p.coordinateSystem));
    line("Assumed duration:", number("%g days", p.durationDays));
    line("Power:",
         number("%.3f W", p.powerW) + number(" (%.0f Wh/day)", p.PowerConsumptionWhPerDay()));
    line("Energy for the deployment:", number("%.1f Wh", p.energyWh));
    line("Battery utilization (% of 50 Wh):", number("%.0f %%", p.batteryUtilizationPct));
    line("Memory required:", number("%.1f MB", p.memoryRequiredMb));
    line("Profile end:", number("%.2f m", p.profileEndM));
    line("Standard deviation:", number("%.1f cm/s", p.stdDevCmPerS));
    line("Deployment name:", p.deploymentName);
    line("Start time:", IsoTimeText(p.startTimeDayCount));
    line("Plan:", p.IsValid() ? "valid" : "invalid");
}

// Changing the frequency class resets the plan to the new frequency's
// defaults, as the standard page does; within a class only the frequency changes.
void ChangeFrequency(CConfig& plan, double frequencyHz) {
    // A frequency in another class restarts the plan from that frequency's defaults, keeping the
    // head beam count and configuration tag. Within the same class, only the frequency field
    // changes and the figures wait for Recompute.
    if (rd::ClassOfFrequency(frequencyHz) != rd::ClassOfFrequency(plan.frequencyHz)) {
        plan.NewPlan(frequencyHz, plan.headBeamCount, plan.configurationTag);
        return;
    }
    plan.frequencyHz = frequencyHz;
}

// "Load From Instrument": the plan is the instrument's configuration. The
// sheet would go on with the plan it had; without a sheet there is nothing to
// go on with, so not reaching the instrument is a failure here.
int LoadPlanFromInstrument(CliContext& ctx, CConfig& plan) {
    // Opening the session connects to the instrument; a failed open returns its status.
    DocSession session(ctx);
    if (const int status = session.Open(); status != kExitOk)
        return status;
    if (!session.Doc().LoadPlanFromInstrument())
        return kExitFailed; // "Using existing configuration." and why are printed
    // The plan is copied out of the document, so it outlives the session.
    plan = session.Doc().Plan();
    return kExitOk;
}

} // namespace

std::vector<OptionSpec> PlanOptions() {
    return {
        {"dep", 0, true, false, "FILE", "load this deployment file"},
        {"from-instrument", 0, false, false, "",
         "start from the connected instrument's configuration (Load From Instrument)"},
        {"frequency", 0, true, false, "HZ",
         "frequency of a new plan (default 2000000); with --dep, another class resets the plan"},
        {"set", 0, true, true, "KEY=VALUE", KeyHelp()},
        {"save", 0, true, false, "FILE", "write the deployment file (only a valid plan)"},
    };
}

int PlanRun(CliContext& ctx, const Args& args) {
    if (!args.Positional().empty())
        return UsageError(ctx, "plan takes no arguments: '" + args.Positional().front() + "'");

    // The default is 2000000 Hz; a given value must be finite and from 1 kHz to 100 MHz.
    double frequencyHz = 2000000.0;
    const auto frequencyText = args.Value("frequency");
    if (frequencyText &&
        (!ParseDouble(*frequencyText, frequencyHz) || !std::isfinite(frequencyHz) ||
         frequencyHz < 1000.0 || frequencyHz > 100000000.0))
        return UsageError(ctx, "--frequency needs a frequency in Hz, e.g. 2000000");

    CConfig plan;
    const std::string depPath = args.Value("dep").value_or("");
    const bool fromInstrument = args.Has("from-instrument");
    // --from-instrument excludes both --dep and --frequency, since the instrument supplies the
    // frequency.
    if (fromInstrument && (!depPath.empty() || frequencyText))
        return UsageError(ctx, "--from-instrument takes the plan from the instrument: give "
                               "neither --dep nor --frequency");
    if (fromInstrument) {
        if (const int status = LoadPlanFromInstrument(ctx, plan); status != kExitOk)
            return status;
    } else if (!depPath.empty()) {
        const rd::DeploymentLoadResult loaded = rd::LoadDeploymentFile(depPath, plan);
        if (!loaded.Loaded())
            return Fail(ctx, loaded.message);
        // A file of another version still loads; its message goes to stderr as a notice and the
        // run continues.
        if (loaded.status == rd::DeploymentLoadStatus::OtherVersion)
            ctx.err << WithLineBreaks(loaded.message) << "\n";
        // The frequency change comes before any --set values, so a class reset cannot wipe them.
        if (frequencyText)
            ChangeFrequency(plan, frequencyHz);
    } else {
        // A new plan starts with 2 beams and configuration tag -1.
        plan.NewPlan(frequencyHz, 2, -1);
    }

    // Settings apply in command-line order, so a repeated key keeps its last value. The first bad
    // setting stops the run before anything is printed or saved.
    for (const std::string& setting : args.Values("set")) {
        const auto equals = setting.find('=');
        if (equals == std::string::npos)
            return UsageError(ctx, "--set needs KEY=VALUE: '" + setting + "'");
        const std::string name = setting.substr(0, equals);
        const PlanKey* key = FindKey(name);
        if (!key)
            return UsageError(ctx, "unknown plan setting '" + name + "' (see plan --help)");
        if (!key->apply(plan, setting.substr(equals + 1)))
            return UsageError(ctx, "bad value for " + name + ": '" + setting.substr(equals + 1) +
                                       "' (" + key->values + ")");
    }
    // Recompute runs once after all settings; the derived figures and IsValid depend on it.
    plan.Recompute();

    const std::string savePath = args.Value("save").value_or("");
    // A --save without a file name is a usage error, caught before anything is written or printed.
    if (args.Has("save") && savePath.empty())
        return UsageError(ctx, "--save needs a file name");
    std::string saveError;
    bool saved = false;
    // Only a valid plan is saved; on failure, SaveDeploymentFile's reason is left in saveError.
    if (!savePath.empty() && plan.IsValid())
        saved = rd::SaveDeploymentFile(savePath, plan, saveError);

    // The plan is printed whether or not it is valid, so its values can be inspected.
    if (ctx.options.json)
        ctx.out << PlanJson(plan, depPath, saved ? savePath : "").Dump() << "\n";
    else
        PrintPlan(ctx.out, plan);

    // An invalid plan exits 1 with the validation message, and says why the --save file was not
    // written.
    if (!plan.IsValid()) {
        Fail(ctx, plan.validationMessage);
        if (!savePath.empty())
            ctx.err << "The plan is not valid; " << savePath << " was not written.\n";
        return kExitFailed;
    }
    // A failed save is reported after the plan has been printed.
    if (!savePath.empty() && !saved)
        return Fail(ctx, saveError);
    if (saved && !ctx.options.json)
        ctx.out << "Saved " << savePath << "\n";
    return kExitOk;
}

} // namespace cli
