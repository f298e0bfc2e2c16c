/*
 * Builds the plain-text header that describes one converted data file. It starts with the input's
 * counters and first and last times. Then come the user setup, hardware and head sections, read
 * from the plan (CConfig) and the instrument configuration (CPdConf), and finally the column
 * layout of each output file that was written. Each anonymous helper returns one finished section,
 * and BuildAsciiHeader concatenates them in a fixed order. Every labelled row goes through
 * HeaderLine so values line up in one column, and the found and written flags of AsciiHeaderInput
 * decide which sections appear.
 */
#include "data/AsciiHeader.h"

#include "config/CConfig.h"
#include "config/CPdConf.h"
#include "data/AsciiOutputs.h"
#include "platform/ByteOrder.h"
#include "platform/LocaleTime.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <initializer_list>
#include <vector>

namespace rd {
namespace {

// Separator printed under every section title and between the layouts in the data file format
// section.
const char kRuler[] = "---------------------------------------------------------------------\n";

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// printf-style formatting into a fixed 512-byte buffer; vsnprintf cuts longer output to 511
// characters.
std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Space-separated decimal values on one line: {3, -1, 20} gives "3 -1 20", and an empty list gives
// an empty string.
std::string Numbers(std::initializer_list<long> values) {
    std::string text;
    for (long v : values) {
        if (!text.empty())
            text += ' ';
        text += std::to_string(v);
    }
    return text;
}

// Levels 0 to 2 have their own names; any other value, negative ones included, prints as LOW.
const char* PowerLevelName(int level) {
    switch (level) {
    case 0:
        return "HIGH";
    case 1:
        return "HIGH-";
    case 2:
        return "LOW+";
    default:
        return "LOW";
    }
}

// Only 1 and 2 are named; every other setting prints as NONE.
const char* AnalogInputName(int setting) {
    return setting == 1 ? "STANDARD" : setting == 2 ? "WAVE" : "NONE";
}

// Only 0 and 1 are named; every other value prints as BEAM.
const char* CoordinateSystemName(int system) {
    return system == 0 ? "ENU" : system == 1 ? "XYZ" : "BEAM";
}

// A version byte shown as its character; a zero byte ends the text there.
std::string CharacterText(std::uint8_t byte) {
    return byte == 0 ? std::string() : std::string(1, static_cast<char>(byte));
}

const char* Enabled(bool on) {
    return on ? "ENABLED" : "DISABLED";
}

// Splits the comment at each "\r\n" into header rows. An empty comment still gives one empty
// piece, so the Comments row is always printed, and a trailing "\r\n" adds a final empty piece. A
// lone "\r" or "\n" stays inside its piece.
std::vector<std::string> CommentPieces(const std::string& comment) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = comment.find("\r\n", start);
        pieces.push_back(comment.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos)
            return pieces;
        start = end + 2;
    }
}

// Bit 1 says whether the state is known and bit 0 gives it: 3 is ON, 2 is OFF, and 0 or 1 is
// Unknown.
std::string CrcDownloadText(unsigned word) {
    if ((word & 0x2U) == 0)
        return "Unknown";
    return (word & 0x1U) != 0 ? "ON" : "OFF";
}

// Values in whole centimetres of a length already rounded to 0.01 m; the
// small allowance keeps 0.29 m from becoming 28 cm through binary fractions.
int WholeCentimetres(double metres) {
    return static_cast<int>(std::floor(metres * 100.0 + 1e-6));
}

// First section, always present: the bracketed input path, the two counts (N/A in a header-only
// run), and the two times, each N/A when absent.
std::string CountersAndTimes(const AsciiHeaderInput& in) {
    std::string text = "[" + in.inputPath + "]\n" + kRuler;
    text += HeaderLine("Number of measurements",
                       in.headerOnly ? "N/A" : std::to_string(in.measurements));
    text += HeaderLine("Number of checksum errors",
                       in.headerOnly ? "N/A" : std::to_string(in.checksumErrors));
    text += HeaderLine("Time of first measurement", HeaderTimeText(in.firstTime));
    text += HeaderLine("Time of last measurement", HeaderTimeText(in.lastTime));
    return text;
}

// Called from UserSetup only when the discharge block was found. The ship filter row is printed
// either way, while the discharge rows collapse to a single OFF line when discharge is disabled.
std::string DischargeLines(const AsciiHeaderInput& in) {
    const CConfig& plan = *in.plan;
    std::string text;
    text += HeaderLine("Ship/Vessel filter",
                       plan.shipFilterEnabled
                           ? Format("%d (Hold %d sec, cells %d-%d)", plan.shipFilterThreshold,
                                    plan.shipFilterHoldSeconds, plan.shipFilterFirstCell,
                                    plan.shipFilterLastCell)
                           : std::string("OFF"));
    if (plan.dischargeEnabled) {
        text +=
            HeaderLine("Discharge measurement start cell", std::to_string(plan.dischargeFirstCell));
        text +=
            HeaderLine("Discharge measurement end cell", std::to_string(plan.dischargeLastCell));
        text +=
            HeaderLine("Total volume interval", Format("%d hours", plan.dischargeAveragingHours));
    } else {
        text += HeaderLine("Discharge measurement", "OFF");
    }
    return text;
}

// Rows read straight from the stored user image by byte offset. Most values are 16-bit words read
// through U16At, with label and offset taken from the tables. Offset 54 is read as one 32-bit
// value, and offsets 454 and 455 as single bytes; offsets not listed are not printed.
std::string UserSystemLines(const CPdConf& conf) {
    const auto user = conf.UserImage();
    auto word = [&](std::size_t offset) { return std::to_string(U16At(user, offset)); };
    std::string text;
    const std::pair<const char*, std::size_t> words[] = {
        {"System1", 4},   {"System2", 6},   {"System3", 8},   {"System4", 10},  {"System5", 12},
        {"System9", 20},  {"System10", 22}, {"System11", 24}, {"System12", 26}, {"System13", 28},
        {"System14", 30}, {"System16", 34}, {"System17", 36}};
    for (const auto& [label, offset] : words)
        text += HeaderLine(label, word(offset));
    text += HeaderLine("System22", std::to_string(U32At(user, 54)));
    for (const auto& [label, offset] :
         {std::pair<const char*, std::size_t>{"System28", 62}, {"System29", 64}, {"System30", 66}})
        text += HeaderLine(label, word(offset));
    // The four words at offsets 76 to 82 share the System31 row, separated by spaces through
    // Numbers.
    text += HeaderLine(
        "System31", Numbers({U16At(user, 76), U16At(user, 78), U16At(user, 80), U16At(user, 82)}));
    text += HeaderLine("System32", word(436));
    text += HeaderLine("System37", word(446));
    text += HeaderLine("System38", word(448));
    text += HeaderLine("System39", std::to_string(U8At(user, 454)));
    text += HeaderLine("System40", std::to_string(U8At(user, 455)));
    text += HeaderLine("System42", word(456));
    text += HeaderLine("System43", word(458));
    text += HeaderLine("Start command", word(464));
    text += HeaderLine("CRC download", CrcDownloadText(U16At(user, 466)));
    return text;
}

// Needs both plan and conf non-null, which BuildAsciiHeader checks before calling. Most rows come
// from the plan. The diagnostics interval, version, salinity condition, deployment start time and
// the user image rows come from the instrument configuration.
std::string UserSetup(const AsciiHeaderInput& in) {
    const CConfig& plan = *in.plan;
    const CPdConf& conf = *in.conf;
    std::string text = std::string("\nUser setup\n") + kRuler;
    text += HeaderLine("Measurement interval", Format("%d sec", plan.measurementIntervalSeconds));
    text += HeaderLine("Meas. averaging time", Format("%d sec", plan.averagingIntervalSeconds));
    // The cell size arrives precomputed in metres in the input and is printed in whole
    // centimetres.
    text += HeaderLine("Cell size", Format("%d cm", WholeCentimetres(in.horizontalCellSizeM)));
    // The blanking is stored along the beam in centimetres. It is turned into metres, passed
    // through AlongBeamToHorizontalM, and rounded to a 0.05 m step before printing with two
    // decimals.
    const double blankingM = RoundToStep(AlongBeamToHorizontalM(plan.blankingAlongCm * 0.01), 0.05);
    text += HeaderLine("Blanking distance", Format("%.2lf m", blankingM));
    text += HeaderLine("Measurement load", Format("%d %%", plan.measurementLoadPct));
    text += HeaderLine("River bank", plan.riverBankRight ? "right" : "left");
    text += HeaderLine("Diagnostics measurements", Enabled(plan.diagnosticsEnabled));
    text +=
        HeaderLine("Diagnostics - Interval",
                   Format("%u sec", static_cast<unsigned>(conf.GetDiagnosticsIntervalSeconds())));
    text += HeaderLine("Diagnostics - Average interval",
                       Format("%d sec", plan.diagnosticsAveragingSeconds));
    text += HeaderLine("Diagnostics - Number of beams", std::to_string(plan.diagnosticsBeams));
    text += HeaderLine("Diagnostics - Number of pings", std::to_string(plan.diagnosticsPings));
    text += HeaderLine("Stage measurements", Enabled(plan.levelEnabled));
    text += HeaderLine("Stage - Powerlevel", PowerLevelName(plan.levelPowerLevel));
    text += HeaderLine("Stage - Offset", Format("%.3lf m", plan.levelOffsetM));
    text +=
        HeaderLine("Stage - meas. averaging time", Format("%d sec", plan.levelAveragingSeconds));
    text += HeaderLine("Stage - Quality threshold", std::to_string(plan.qualityThreshold));
    text += HeaderLine("Stage - Number of pings", std::to_string(plan.levelPings));
    if (in.dischargeFound)
        text += DischargeLines(in);
    text += HeaderLine("Analog input 1", AnalogInputName(plan.analogInput1));
    text += HeaderLine("Analog input 2", AnalogInputName(plan.analogInput2));
    // Unlike the other on/off rows, only the value 1 counts as enabled here.
    text += HeaderLine("Power output", plan.analogPowerOut == 1 ? "ENABLED" : "DISABLED");
    text += HeaderLine("Powerlevel", PowerLevelName(plan.powerLevel));
    text += HeaderLine("Coordinate system", CoordinateSystemName(plan.coordinateSystem));
    // The cast truncates the fixed speed to whole m/s, so 1482.9 prints as 1482 m/s.
    if (plan.fixedSoundSpeed)
        text += HeaderLine("Sound speed (user specified)",
                           Format("%d m/s", static_cast<int>(plan.soundSpeedMps)));
    else
        text += HeaderLine("Sound speed", "MEASURED");
    // A zero program version word makes both this row and the Software version row print N/A.
    text += HeaderLine("Salinity", conf.GetProgramVersionWord() != 0
                                       ? Format("%.1lf ppt", plan.salinityPpt)
                                       : std::string("N/A"));
    // The ping interval length in centimetres is rounded to a whole centimetre first, then printed
    // in metres with two decimals.
    text += HeaderLine("Distance between pings",
                       Format("%.2lf m", RoundHalfAway(plan.pingIntervalLengthCm) * 0.01));
    text += HeaderLine("Number of beams", std::to_string(plan.numberOfBeams));
    text += HeaderLine("Number of pings per burst", std::to_string(plan.pingsPerMeasurement));
    text += HeaderLine("Software version", SoftwareVersionText(conf.GetProgramVersionWord()));
    text += HeaderLine("Deployment name", plan.deploymentName);
    text += HeaderLine("Wrap mode", plan.fileWrapping ? "ON" : "OFF");
    // An invalid stored start time is passed on as absent and so prints as N/A.
    const CalendarTime start = conf.GetDeploymentStartTime();
    text += HeaderLine(
        "Deployment time",
        HeaderTimeText(IsValidCalendarTime(start) ? std::optional(start) : std::nullopt));
    // The first piece carries the Comments label; the rest get an empty label, which HeaderLine
    // pads to blanks so they continue under the same value column.
    const auto pieces = CommentPieces(plan.comment);
    for (std::size_t i = 0; i < pieces.size(); ++i)
        text += HeaderLine(i == 0 ? "Comments" : "", pieces[i]);
    text += UserSystemLines(conf);
    return text;
}

std::string HardwareSection(const AsciiHeaderInput& in) {
    const CPdConf& conf = *in.conf;
    std::string text = std::string("\nHardware configuration\n") + kRuler;
    text += HeaderLine("Serial number", conf.GetSerialNumber());
    text += HeaderLine("Internal code version", std::to_string(conf.GetInternalCodeVersion()));
    text += HeaderLine("Revision number", std::to_string(conf.GetRevisionNumber()));
    // Integer division by 2^20 keeps whole mebibytes and drops any remainder: 1.5 MiB of bytes
    // prints as 1 MByte.
    const unsigned long long megabytes = conf.GetRecorderSizeBytes() / 1048576ULL;
    text += HeaderLine("Recorder size", Format("%llu MByte", megabytes));
    text += HeaderLine("Firmware version", conf.GetFirmwareVersion());
    // This row is the same constant whatever the configuration holds.
    text += HeaderLine("Velocity range", "NORMAL");
    // The production block is added only when the input's production flag is set.
    if (in.vyrProdFound) {
        text += HeaderLine("VYR Serial number", conf.GetVyrSerialNumber());
        text += HeaderLine("VYR Charge number", std::to_string(conf.GetVyrChargeNumber()));
        text +=
            HeaderLine("VYR Consecutive number", std::to_string(conf.GetVyrConsecutiveNumber()));
        text += HeaderLine("VYR Layout version", CharacterText(conf.GetVyrLayoutVersion()));
        text += HeaderLine("VYR BOM version", CharacterText(conf.GetVyrBomVersion()));
        text +=
            HeaderLine("VYR Ultrasonic transducer S/N",
                       Numbers({conf.GetVyrTransducerSerial(0), conf.GetVyrTransducerSerial(1),
                                conf.GetVyrTransducerSerial(2), conf.GetVyrTransducerSerial(3)}));
    }
    return text;
}

// One row of signed head words, `count` words from byte offset `first`.
std::string HeadRow(const CPdConf& conf, const std::string& label, std::size_t first, int count) {
    std::string values;
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            values += ' ';
        // Word i is read at byte offset first + 2i, so first 30 with count 3 prints the words at
        // 30, 32 and 34.
        values += std::to_string(conf.GetHeadSystemWord(first + 2 * static_cast<std::size_t>(i)));
    }
    return HeaderLine(label, values);
}

// Prints sensor presence as YES or NO, then frequency and id, then rows of signed head words by
// byte offset. A row with an empty label continues the block above it: the transformation matrix
// is three rows of three words starting at offsets 30, 36 and 42.
std::string HeadSection(const AsciiHeaderInput& in) {
    const CPdConf& conf = *in.conf;
    const auto yesNo = [](bool on) { return on ? "YES" : "NO"; };
    std::string text = std::string("\nHead configuration\n") + kRuler;
    text += HeaderLine("Pressure sensor", yesNo(conf.HasPressureSensor()));
    text += HeaderLine("Compass", yesNo(conf.HasCompass()));
    text += HeaderLine("Tilt sensor", yesNo(conf.HasTiltSensor()));
    text += HeaderLine("System 1", conf.GetSystem1Flag() ? "1" : "0");
    text += HeaderLine("Head frequency", Format("%d kHz", conf.GetHeadFrequencyKHz()));
    text += HeaderLine("Serial number", conf.GetHeadId());
    struct Row {
        const char* label;
        std::size_t first;
        int count;
    };
    const Row matrixRows[] = {{"Transformation matrix", 30, 3},
                              {"", 36, 3},
                              {"", 42, 3},
                              {"Pressure sensor calibration", 118, 4}};
    for (const auto& row : matrixRows)
        text += HeadRow(conf, row.label, row.first, row.count);
    text += HeaderLine("Number of beams", std::to_string(conf.GetHeadBeamCount()));
    // The remaining blocks follow the same scheme: each labelled row starts a block and the
    // unlabelled rows after it continue it. For example, System8 spans the words from 66 to 82 in
    // three rows of three.
    const Row systemRows[] = {
        {"System5", 22, 4},   {"System7", 48, 4},   {"", 56, 4},          {"System8", 66, 3},
        {"", 72, 3},          {"", 78, 3},          {"System9", 84, 3},   {"", 90, 3},
        {"", 96, 3},          {"System10", 102, 4}, {"System11", 110, 4}, {"System13", 126, 4},
        {"System14", 134, 4}, {"", 142, 4},         {"System15", 150, 4}, {"", 158, 4},
        {"", 166, 4},         {"", 174, 4},         {"System16", 182, 4}};
    for (const auto& row : systemRows)
        text += HeadRow(conf, row.label, row.first, row.count);
    // Single words: offsets 190 and 196 go through the signed reader, and 192 and 194 through the
    // unsigned one.
    text += HeaderLine("System17", std::to_string(conf.GetHeadSystemWord(190)));
    text += HeaderLine("System18", std::to_string(conf.GetHeadSystemWordUnsigned(192)));
    text += HeaderLine("System19", std::to_string(conf.GetHeadSystemWordUnsigned(194)));
    text += HeaderLine("System20", std::to_string(conf.GetHeadSystemWord(196)));
    return text;
}

// The six date and time columns that open the velocity, sensor and range layouts, numbered 1 to 6.
const char* const kTimeColumns[] = {" 1   Month                            (1-12)\n",
                                    " 2   Day                              (1-31)\n",
                                    " 3   Year\n",
                                    " 4   Hour                             (0-23)\n",
                                    " 5   Minute                           (0-59)\n",
                                    " 6   Second                           (0-59)\n"};

// Column list of the .dat file. The per-cell group of four columns repeats for every cell, so its
// numbers after 17 are left out. When present, the discharge columns follow the last cell without
// numbers.
std::string VelocityColumns(bool withDischarge) {
    std::string text;
    for (const char* line : kTimeColumns)
        text += line;
    text += " 7   Error code\n"
            " 8   Status code\n"
            " 9   Battery voltage                  (V)\n"
            "10   Soundspeed                       (m/s)\n"
            "11   Temperature                      (degrees C)\n"
            "12   Analog input 1\n"
            "13   Analog input 2\n"
            "14   Velocity Cell 1 (Beam1|X)        (m/s)\n"
            "15   Velocity Cell 1 (Beam2|Y)        (m/s)\n"
            "16   Amplitude Cell 1 (Beam1)         (counts)\n"
            "17   Amplitude Cell 1 (Beam2)         (counts)\n"
            "     .\n"
            "     .\n"
            "     Velocity Cell n (Beam1|X)        (m/s)\n"
            "     Velocity Cell n (Beam2|Y)        (m/s)\n"
            "     Amplitude Cell n (Beam1)         (counts)\n"
            "     Amplitude Cell n (Beam2)         (counts)\n";
    if (withDischarge)
        text += "     Month of discharge meas.         (1-12)\n"
                "     Day of discharge meas.           (1-31)\n"
                "     Year of discharge meas.\n"
                "     Hour of discharge meas.          (0-23)\n"
                "     Minute of discharge meas.        (0-59)\n"
                "     Second of discharge meas.        (0-59)\n"
                "     Discharge                        (m^3/s)\n"
                "     Total volume                     (m^3)\n"
                "     Status\n";
    return text;
}

// The fourteen stage columns, one per line; NumberedStageColumns finds each line end by its
// newline, including the last one.
const char kStageColumns[] = "Blanking                         (m)\n"
                             "Pitch                            (degrees)\n"
                             "Roll                             (degrees)\n"
                             "Pressure                         (dbar)\n"
                             "Stage                            (m)\n"
                             "Quality                          (counts)\n"
                             "Stage (P)                        (m)\n"
                             "Quality (P)                      (counts)\n"
                             "Sound speed                      (m/s)\n"
                             "Stage meas above threshold       (%)\n"
                             "Press meas above threshold       (%)\n"
                             "Temperature                      (degrees C)\n"
                             "Spare 1\n"
                             "Spare 2\n";

// The fourteen stage columns numbered from `first`.
std::string NumberedStageColumns(int first) {
    std::string text;
    std::size_t start = 0;
    const std::string columns = kStageColumns;
    // Each pass takes one line with its newline and prefixes the number right-aligned in two
    // places. With first 7, the lines are numbered 7 to 20 after the time columns; with first 1,
    // they are numbered 1 to 14 in the stage file.
    for (int number = first; start < columns.size(); ++number) {
        const auto end = columns.find('\n', start);
        text += Format("%2d   ", number) + columns.substr(start, end - start + 1);
        start = end + 1;
    }
    return text;
}

std::string SensorColumns() {
    std::string text;
    for (const char* line : kTimeColumns)
        text += line;
    return text + NumberedStageColumns(7);
}

// Stage file: the fourteen stage columns as 1 to 14, then the per-cell amplitudes from 15 on.
std::string StageColumns() {
    return NumberedStageColumns(1) + "15   Amplitude Cell 1                 (counts)\n"
                                     "16   Amplitude Cell 2                 (counts)\n"
                                     "     .\n"
                                     "     .\n"
                                     "     Amplitude Cell n                 (counts)\n";
}

// Range file: the time columns, beam count, blanking and four noise amplitudes as 7 to 12, then
// the per-cell amplitudes from 13 on.
std::string RangeColumns() {
    std::string text;
    for (const char* line : kTimeColumns)
        text += line;
    return text + " 7   Number of beams                  \n"
                  " 8   Blanking                         (m)\n"
                  " 9   Noise amplitude beam 1           (counts)\n"
                  "10   Noise amplitude beam 2           (counts)\n"
                  "11   Noise amplitude beam 3           (counts)\n"
                  "12   Noise amplitude beam 4           (counts)\n"
                  "13   Amplitude Cell 1                 (counts)\n"
                  "14   Amplitude Cell 2                 (counts)\n"
                  "     .\n"
                  "     .\n"
                  "     Amplitude Cell n                 (counts)\n";
}

std::string DataFileFormat(const AsciiHeaderInput& in) {
    // The sections name the input file with the data file's extension.
    const std::string base = StripExtension(in.inputPath);
    // Discharge columns are listed only when the block was found, a plan is present and discharge
    // is enabled in it. The plan check matters because this section is built even when
    // BuildAsciiHeader had no configuration.
    const bool withDischarge =
        in.dischargeFound && in.plan != nullptr && in.plan->dischargeEnabled != 0;
    // Only files that were written get a layout, each under a ruler and its bracketed file name.
    std::string text = "\nData file format\n";
    if (in.velocityWritten)
        text += kRuler + ("[" + base + ".dat]\n") + VelocityColumns(withDischarge);
    if (in.sensorWritten)
        text += kRuler + ("[" + base + ".sen]\n") + SensorColumns();
    if (in.stageWritten)
        text += kRuler + ("[" + base + ".stg]\n") + StageColumns();
    // The range files share one layout, so one section stands for all beams.
    const bool anyRangeWritten =
        std::find(in.rangeWritten.begin(), in.rangeWritten.end(), true) != in.rangeWritten.end();
    if (anyRangeWritten)
        text += kRuler + ("[" + base + ".ra[n]]\n") + RangeColumns();
    return text;
}

} // namespace

// Cuts the label to kHeaderLabelWidth characters and pads it with spaces to that width, so every
// value starts in the same column; an empty label gives a run of blanks before the value.
std::string HeaderLine(const std::string& label, const std::string& value) {
    std::string line = label.substr(0, kHeaderLabelWidth);
    line.resize(kHeaderLabelWidth, ' ');
    return line + value + "\n";
}

// The last two decimal digits are a beta number, and the word divided by 10000 is the version:
// 10305 gives "1.03 Beta5", 10300 gives "1.03", and zero gives N/A.
std::string SoftwareVersionText(unsigned versionWord) {
    if (versionWord == 0)
        return "N/A";
    const unsigned beta = versionWord % 100;
    if (beta != 0)
        return Format("%.2lf Beta%u", (versionWord - beta) / 10000.0, beta);
    return Format("%.2lf", versionWord / 10000.0);
}

// An absent time prints as N/A, and a present one in the locale's date and time format.
std::string HeaderTimeText(const std::optional<CalendarTime>& time) {
    return time ? FormatLocaleDateTime(*time) : std::string("N/A");
}

std::string BuildAsciiHeader(const AsciiHeaderInput& in) {
    std::string text = CountersAndTimes(in);
    // The user, hardware and head sections each need both the instrument configuration and the
    // plan, plus their own found flag; a missing pointer drops all three.
    const bool haveConfiguration = in.conf != nullptr && in.plan != nullptr;
    if (haveConfiguration && in.userFound)
        text += UserSetup(in);
    if (haveConfiguration && in.hardwareFound)
        text += HardwareSection(in);
    if (haveConfiguration && in.headFound)
        text += HeadSection(in);
    // A header-only run stops before the file layouts.
    if (!in.headerOnly)
        text += DataFileFormat(in);
    return text;
}

} // namespace rd
