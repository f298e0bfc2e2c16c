/*
 * Renders the texts shown and logged when a deployment starts, from the plan, the instrument
 * configuration and the caller's input. SummaryWriter collects labelled lines ending in "\r\n",
 * and Format fills each value through vsnprintf. The other functions derive the free-space
 * question, the start message and the failure message from counts of bytes, days and files, and
 * check deployment names.
 */
#include "app/DeploymentSummary.h"

#include "config/CConfig.h"
#include "config/CPdConf.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace rd {

namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr const char* kPowerLevelNames[] = {"HIGH", "HIGH-", "LOW+", "LOW"};
constexpr const char* kCoordinateSystemNames[] = {"ENU", "XYZ", "BEAM"};

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    // Output longer than 255 characters is cut off by vsnprintf, and the buffer is always
    // terminated.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

const char* PowerLevelName(int level) {
    // A power level outside 0..3 is shown as "HIGH".
    return level >= 0 && level <= 3 ? kPowerLevelNames[level] : kPowerLevelNames[0];
}

const char* CoordinateSystemName(int system) {
    // A coordinate system outside 0..2 is shown as "XYZ".
    return system >= 0 && system <= 2 ? kCoordinateSystemNames[system] : "XYZ";
}

int Rounded(double value) {
    return static_cast<int>(RoundHalfAway(value));
}

// The label is printed as given: every one is already padded to its width.
class SummaryWriter {
public:
    void Ruler(char c) { m_text += std::string(kSummaryRulerChars, c) + kLineEnd; }
    void Line(const char* label, const std::string& value) {
        m_text += label;
        m_text += value;
        m_text += kLineEnd;
    }
    void Raw(const std::string& text) { m_text += text + kLineEnd; }
    const std::string& Text() const { return m_text; }

private:
    std::string m_text;
};

} // namespace

std::string DeploymentSummaryText(const CConfig& plan, const CPdConf& conf,
                                  const DeploymentSummaryInput& input) {
    const bool level = plan.levelEnabled != 0;
    const bool diagnostics = plan.diagnosticsEnabled != 0;
    const bool fixedSpeed = plan.fixedSoundSpeed != 0;
    // 0.01 V separates a measured battery from the input's 0 default, which means not yet
    // measured.
    const bool battery = input.batteryVolts >= 0.01;
    const std::uint64_t recorderBytes = conf.GetRecorderSizeBytes();
    // Every Line call below always runs, so the summary has the same lines whatever is enabled.
    // Disabled features get an empty value or a word such as "N/A" or "OFF" after the label.
    auto ifLevel = [&](const std::string& text) { return level ? text : std::string(); };

    SummaryWriter w;
    w.Ruler('=');
    // The name is cut to 6 characters and the comment to 180.
    w.Line("Deployment   : ", plan.deploymentName.substr(0, kDeploymentNameChars));
    w.Line("Current time : ", input.currentTimeText);
    w.Line("Start at     : ", input.startTimeText);
    w.Raw("Comment:");
    w.Raw(plan.comment.substr(0, kDeploymentCommentChars));
    w.Ruler('-');
    w.Line("Measurement interval  (s) : ", Format("%d", plan.measurementIntervalSeconds));
    w.Line("Meas. averaging time  (s) : ", Format("%d", plan.averagingIntervalSeconds));
    w.Line("Cell size             (m) : ", Format("%.2lf", plan.HorizontalCellSizeM()));
    w.Line("River bank                : ", plan.riverBankRight ? "right" : "left");
    w.Line("Level meas. avg. time (s) : ", ifLevel(Format("%d", plan.levelAveragingSeconds)));
    w.Line("Level offset          (m) : ", ifLevel(Format("%.3lf", plan.levelOffsetM)));
    w.Line("Level power level         : ", level ? PowerLevelName(plan.levelPowerLevel) : "N/A");
    w.Line("Quality threshold         : ", ifLevel(Format("%d", plan.qualityThreshold)));
    w.Line("Estimated max depth   (m) : ", ifLevel(Format("%.1lf", plan.estimatedMaxDepthM)));
    w.Line("Blanking distance     (m) : ", Format("%.2lf", plan.HorizontalBlankingM()));
    w.Line("Measurement load      (%) : ", Format("%d", plan.measurementLoadPct));
    w.Line("Power level               : ", PowerLevelName(plan.powerLevel));
    w.Line("Diagnostics interval(min) : ",
           diagnostics ? Format("%d", plan.diagnosticsIntervalMinutes) : "");
    w.Line("Diagnostics avg. int. (s) : ",
           diagnostics ? Format("%d", plan.diagnosticsAveragingSeconds) : "");
    w.Line("Coordinate System         : ", CoordinateSystemName(plan.coordinateSystem));
    // A fixed sound speed shows the rounded speed and leaves salinity blank; otherwise the speed
    // reads "MEASURED" and salinity is shown rounded.
    w.Line("Speed of sound      (m/s) : ",
           fixedSpeed ? Format("%d", Rounded(plan.soundSpeedMps)) : "MEASURED");
    w.Line("Salinity            (ppt) : ",
           fixedSpeed ? "" : Format("%d", Rounded(plan.salinityPpt)));
    w.Line("Ship/Vessel filter        : ",
           plan.shipFilterEnabled ? Format("%d (Hold %d s, cells %d-%d)", plan.shipFilterThreshold,
                                           plan.shipFilterHoldSeconds, plan.shipFilterFirstCell,
                                           plan.shipFilterLastCell)
                                  : "OFF");
    w.Line("Discharge measurement     : ",
           plan.dischargeEnabled ? Format("Cells %d to %d, %d h average", plan.dischargeFirstCell,
                                          plan.dischargeLastCell, plan.dischargeAveragingHours)
                                 : "OFF");
    w.Line("Analog input 1            : ", plan.analogInput1 ? "STANDARD" : "NONE");
    w.Line("Analog input 2            : ", plan.analogInput2 ? "STANDARD" : "NONE");
    w.Line("Analog input power out    : ", plan.analogPowerOut ? "ENABLED" : "DISABLED");
    w.Line("File wrapping             : ", plan.fileWrapping ? "ON" : "OFF");
    w.Ruler('-');
    w.Line("Assumed duration   (days) : ", Format("%.1lf", plan.durationDays));
    w.Line("Battery utilization   (%) : ", Format("%.1lf", plan.batteryUtilizationPct));
    w.Line("Battery level         (V) : ", battery ? Format("%.1lf", input.batteryVolts) : "--");
    // Whole megabytes by integer division: 1,500,000 bytes shows as 1. A size of 0 shows "--".
    w.Line("Recorder size        (MB) : ",
           recorderBytes
               ? Format("%llu", static_cast<unsigned long long>(recorderBytes / kBytesPerMegabyte))
               : "--");
    // Free space needs both a known recorder size and a measured battery; 1,572,864 bytes shows as
    // "1.500".
    w.Line("Recorder free space  (MB) : ",
           recorderBytes && battery
               ? Format("%.3lf", static_cast<double>(input.freeBytes) / 1024.0 / 1024.0)
               : "--");
    w.Line("Memory required      (MB) : ", Format("%.1lf", plan.memoryRequiredMb));
    w.Ruler('-');
    w.Line("Instrument ID             : ", conf.GetSerialNumber());
    w.Line("Head ID                   : ", conf.GetHeadId());
    w.Line("Firmware version          : ", conf.GetFirmwareVersion());
    w.Ruler('-');
    w.Raw(input.programName + " " + input.versionText);
    w.Raw(kSummaryNoticeLine);
    w.Ruler('=');
    return w.Text();
}

std::string DeploymentNameProblem(const std::string& name) {
    // The empty check comes first so it gets its own message.
    if (name.empty())
        return "Please enter a deployment name.";
    // A name with any of these characters is refused. The name can also become a file name through
    // DeploymentLogPath.
    if (name.find_first_of("/\\:*?\"<>|") != std::string::npos)
        return "Please enter a valid deployment name.";
    return {};
}

std::optional<std::string> RecorderSpaceQuestion(bool fileWrapping, double durationDays,
                                                 std::int64_t freeBytes,
                                                 std::int64_t requiredBytes) {
    // No question is asked with file wrapping on, with a requirement of 0 or less (which also
    // keeps the division below off zero), or when the free space covers the need.
    if (fileWrapping || requiredBytes <= 0 || freeBytes >= requiredBytes)
        return std::nullopt;
    // Days covered = free × planned days / required. For example, 500 free bytes, 10 days and 1000
    // required bytes give 5. Negative free space counts as 0.
    const double days = static_cast<double>(std::max<std::int64_t>(freeBytes, 0)) * durationDays /
                        static_cast<double>(requiredBytes);
    // The planned days are truncated, so 2.9 shows as 2.
    const int plannedDays = static_cast<int>(durationDays);
    const long long free = static_cast<long long>(freeBytes);
    if (days < 1.0) {
        // The time of day the span reaches, to the nearest second.
        const long totalSeconds = std::lround(days * 24.0 * 3600.0);
        const std::string time = Format("%02ld:%02ld:%02ld", totalSeconds / 3600,
                                        totalSeconds % 3600 / 60, totalSeconds % 60);
        return Format("The deployment is planned for %d day(s).\rRecorder free space is "
                      "sufficient\rfor %s hours of operation (%lld Bytes).\r\rDo you want to "
                      "continue?",
                      plannedDays, time.c_str(), free);
    }
    // Whole days covered are truncated, so 5.8 shows as 5 days.
    return Format("The deployment is planned for %d day(s).\rRecorder free space is "
                  "sufficient\rfor %d days of operation (%lld Bytes).\r\rDo you want to "
                  "continue?",
                  plannedDays, static_cast<int>(days), free);
}

std::string RecorderStartText(double startDayCount, double currentDayCount) {
    std::string text = "Successful deployment!\r\r";
    // The gap is rounded to whole seconds first. For example, 1.0423611 days is 90060 s, which
    // shows as 1 day, 1 hour and 1 minute; the leftover seconds are dropped.
    const long long aheadSeconds = std::llround((startDayCount - currentDayCount) * 86400.0);
    if (aheadSeconds > 0) {
        const long long days = aheadSeconds / 86400;
        const long long hours = aheadSeconds % 86400 / 3600;
        const long long minutes = aheadSeconds % 3600 / 60;
        text += Format("Data recording will start in %lld days,\r%lld hours and %lld minutes "
                       "from now.\r\r",
                       days, hours, minutes);
    } else {
        text += "Data recording will start immediately.\r\r";
    }
    return text;
}

// The threshold is more than 30 files. With 31 files and 0 free bytes only the FAT reason is
// given; if neither check applies, the text is just "Deployment failed!".
std::string DeploymentFailedText(std::int64_t freeBytes, int fileCount) {
    std::string text = "Deployment failed!";
    // A full file table also reads as no free bytes, so it is named first:
    // otherwise its own reason could never be given.
    if (fileCount > 30)
        text += "\r\rThe recorder FAT is full.\rPlease erase the recorder and restart the "
                "deployment.";
    else if (freeBytes < 1)
        text += "\r\rThe recorder is full or near its capacity.\rPlease erase the recorder and "
                "restart the deployment.";
    return text;
}

} // namespace rd
