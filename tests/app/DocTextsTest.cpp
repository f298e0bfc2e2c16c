// The texts of a deployment start without an instrument: the summary line
// for line, the free-space question, the start and failure messages, the
// name check, the log file's path and separators, and the modem schedule.

#include "app/CDeployDoc.h"
#include "app/DeploymentLog.h"
#include "app/DeploymentSummary.h"
#include "config/CConfig.h"
#include "config/CPdConf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Splits text at each "\r\n" and drops the separators. A tail with no "\r\n" fails the test and is
// left out. Empty input gives no lines, and "a\r\n\r\n" gives "a" and "".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos) << "every line ends in \\r\\n";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The plan switches every optional feature on, with values picked so that each summary line has a
// number to check; the fixture adds an instrument configuration and the times, battery and free
// space that the summary prints.
class SummaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        plan.NewPlan(2000000.0, 2, -1);
        plan.deploymentName = "RIV01";
        plan.comment = "Left bank gauge";
        plan.measurementIntervalSeconds = 600;
        plan.averagingIntervalSeconds = 300;
        plan.cellSizeAlongM = 1.0;
        plan.blankingAlongCm = 50.0;
        plan.riverBankRight = 0;
        plan.levelEnabled = 1;
        plan.levelAveragingSeconds = 60;
        plan.levelOffsetM = 0.125;
        plan.levelPowerLevel = 1;
        plan.qualityThreshold = 150;
        plan.estimatedMaxDepthM = 4.5;
        plan.measurementLoadPct = 12;
        plan.powerLevel = 2;
        plan.diagnosticsEnabled = 1;
        plan.diagnosticsIntervalMinutes = 1440;
        plan.diagnosticsAveragingSeconds = 10;
        plan.coordinateSystem = 2;
        plan.fixedSoundSpeed = 1;
        plan.soundSpeedMps = 1480.0;
        plan.shipFilterEnabled = 1;
        plan.shipFilterThreshold = 50;
        plan.shipFilterHoldSeconds = 300;
        plan.shipFilterFirstCell = 2;
        plan.shipFilterLastCell = 8;
        plan.dischargeEnabled = 1;
        plan.dischargeFirstCell = 1;
        plan.dischargeLastCell = 9;
        plan.dischargeAveragingHours = 2;
        plan.analogInput1 = 1;
        plan.analogInput2 = 0;
        plan.analogPowerOut = 1;
        plan.fileWrapping = 1;
        plan.durationDays = 45.3;
        plan.batteryUtilizationPct = 37.5;
        plan.memoryRequiredMb = 2.25;

        conf.SetSerialNumber("VNX-0815");
        conf.SetHeadId("SWQ-2000-7");
        conf.SetFirmwareVersion("3.41");
        // 64 recorder-size units are expected to show as 4 MB.
        conf.SetRecorderSizeUnits(64);

        input.currentTimeText = "2024-05-24 10:07:30";
        input.startTimeText = "2024-05-25 12:12:30";
        input.batteryVolts = 12.34;
        // 2621440 bytes is 2.5 × 1048576, shown below as 2.500.
        input.freeBytes = 2621440;
        input.programName = "VYR QRV Riverdesk";
        input.versionText = "Version 2.02";
    }

    CConfig plan;
    CPdConf conf;
    rd::DeploymentSummaryInput input;
};

} // namespace

TEST_F(SummaryTest, EveryLineInOrder) {
    const std::string equals(60, '=');
    const std::string dashes(60, '-');
    // Cell size 1.0 shows as 0.91 and blanking 50 as 0.45. riverBankRight 0 reads "left",
    // levelPowerLevel 1 reads "HIGH-", powerLevel 2 reads "LOW+" and coordinateSystem 2 reads
    // "BEAM". Salinity stays empty while the sound speed is fixed. The battery's 12.34 shows as
    // 12.3 and the memory's 2.25 as 2.2.
    const std::vector<std::string> expected = {
        equals,
        "Deployment   : RIV01",
        "Current time : 2024-05-24 10:07:30",
        "Start at     : 2024-05-25 12:12:30",
        "Comment:",
        "Left bank gauge",
        dashes,
        "Measurement interval  (s) : 600",
        "Meas. averaging time  (s) : 300",
        "Cell size             (m) : 0.91",
        "River bank                : left",
        "Level meas. avg. time (s) : 60",
        "Level offset          (m) : 0.125",
        "Level power level         : HIGH-",
        "Quality threshold         : 150",
        "Estimated max depth   (m) : 4.5",
        "Blanking distance     (m) : 0.45",
        "Measurement load      (%) : 12",
        "Power level               : LOW+",
        "Diagnostics interval(min) : 1440",
        "Diagnostics avg. int. (s) : 10",
        "Coordinate System         : BEAM",
        "Speed of sound      (m/s) : 1480",
        "Salinity            (ppt) : ",
        "Ship/Vessel filter        : 50 (Hold 300 s, cells 2-8)",
        "Discharge measurement     : Cells 1 to 9, 2 h average",
        "Analog input 1            : STANDARD",
        "Analog input 2            : NONE",
        "Analog input power out    : ENABLED",
        "File wrapping             : ON",
        dashes,
        "Assumed duration   (days) : 45.3",
        "Battery utilization   (%) : 37.5",
        "Battery level         (V) : 12.3",
        "Recorder size        (MB) : 4",
        "Recorder free space  (MB) : 2.500",
        "Memory required      (MB) : 2.2",
        dashes,
        "Instrument ID             : VNX-0815",
        "Head ID                   : SWQ-2000-7",
        "Firmware version          : 3.41",
        dashes,
        "VYR QRV Riverdesk Version 2.02",
        rd::kSummaryNoticeLine,
        equals,
    };
    const auto lines = Lines(rd::DeploymentSummaryText(plan, conf, input));
    ASSERT_EQ(lines.size(), expected.size());
    // Each line is compared on its own, so a failure names the line that differs.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
}

TEST_F(SummaryTest, SwitchedOffSettingsAndMissingMeasurements) {
    plan.levelEnabled = 0;
    plan.diagnosticsEnabled = 0;
    plan.fixedSoundSpeed = 0;
    plan.salinityPpt = 35.0;
    plan.shipFilterEnabled = 0;
    plan.dischargeEnabled = 0;
    plan.coordinateSystem = 0;
    plan.powerLevel = 3;
    plan.fileWrapping = 0;
    plan.riverBankRight = 1;
    input.batteryVolts = 0.0; // not measured

    struct Row {
        std::size_t line; // 1-based
        std::string text;
    };
    // Disabled level and diagnostics settings leave their values empty, and the level power shows
    // N/A. With measured sound speed the salinity is printed. powerLevel 3 reads "LOW" and
    // coordinateSystem 0 reads "ENU". A battery of 0 V shows "--", and so does the free space,
    // while the recorder size still shows 4.
    const Row rows[] = {
        {11, "River bank                : right"},    {12, "Level meas. avg. time (s) : "},
        {13, "Level offset          (m) : "},         {14, "Level power level         : N/A"},
        {15, "Quality threshold         : "},         {16, "Estimated max depth   (m) : "},
        {19, "Power level               : LOW"},      {20, "Diagnostics interval(min) : "},
        {21, "Diagnostics avg. int. (s) : "},         {22, "Coordinate System         : ENU"},
        {23, "Speed of sound      (m/s) : MEASURED"}, {24, "Salinity            (ppt) : 35"},
        {25, "Ship/Vessel filter        : OFF"},      {26, "Discharge measurement     : OFF"},
        {30, "File wrapping             : OFF"},      {34, "Battery level         (V) : --"},
        {35, "Recorder size        (MB) : 4"},        {36, "Recorder free space  (MB) : --"},
    };
    const auto lines = Lines(rd::DeploymentSummaryText(plan, conf, input));
    for (const Row& row : rows) {
        // row.line - 1 turns the 1-based row into an index; the assert stops the test before it
        // reads past the last line.
        ASSERT_LT(row.line - 1, lines.size());
        EXPECT_EQ(lines[row.line - 1], row.text) << "line " << row.line;
    }

    // Without a recorder both recorder lines are "--" whatever the battery.
    input.batteryVolts = 12.0;
    conf.SetRecorderSizeUnits(0);
    const auto noRecorder = Lines(rd::DeploymentSummaryText(plan, conf, input));
    EXPECT_EQ(noRecorder[34], "Recorder size        (MB) : --");
    EXPECT_EQ(noRecorder[35], "Recorder free space  (MB) : --");
}

TEST_F(SummaryTest, LongNameAndCommentAreCutToTheirFields) {
    plan.deploymentName = "ABCDEFGHI";
    plan.comment = std::string(200, 'c');
    // The name field holds six characters, so "ABCDEFGHI" becomes "ABCDEF"; the comment is cut to
    // 180 characters.
    const auto lines = Lines(rd::DeploymentSummaryText(plan, conf, input));
    EXPECT_EQ(lines[1], "Deployment   : ABCDEF");
    EXPECT_EQ(lines[5], std::string(180, 'c'));
}

TEST(RecorderSpaceQuestion, DaysHoursOrNoQuestion) {
    const std::int64_t mb = 1048576;
    struct Row {
        bool wrapping;
        double days;
        std::int64_t freeBytes;
        std::int64_t requiredBytes;
        const char* expected; // nullptr: no question
    };
    // A question appears only without wrapping and when the free bytes are below the required
    // bytes. 2621440 of 10485760 bytes covers 30 × 0.25 = 7.5 days, shown as 7 days. 209715 bytes
    // covers about 30 × 0.02 = 0.6 days, shown as 14:24:00 hours. Zero bytes shows 00:00:00.
    const Row rows[] = {
        {false, 30, 5 * mb / 2, 10 * mb,
         "The deployment is planned for 30 day(s).\rRecorder free space is sufficient\rfor 7 "
         "days of operation (2621440 Bytes).\r\rDo you want to continue?"},
        {false, 30, 2 * mb / 10, 10 * mb,
         "The deployment is planned for 30 day(s).\rRecorder free space is sufficient\rfor "
         "14:24:00 hours of operation (209715 Bytes).\r\rDo you want to continue?"},
        {false, 30, 0, 10 * mb,
         "The deployment is planned for 30 day(s).\rRecorder free space is sufficient\rfor "
         "00:00:00 hours of operation (0 Bytes).\r\rDo you want to continue?"},
        {true, 30, 0, 10 * mb, nullptr},        // wrapping: never asked
        {false, 30, 10 * mb, 10 * mb, nullptr}, // exactly enough
        {false, 30, 3 * mb, 0, nullptr},        // nothing needed
    };
    for (const Row& row : rows) {
        const auto question =
            rd::RecorderSpaceQuestion(row.wrapping, row.days, row.freeBytes, row.requiredBytes);
        if (row.expected == nullptr)
            EXPECT_FALSE(question.has_value()) << row.freeBytes;
        else
            EXPECT_EQ(question.value_or("(none)"), row.expected);
    }
}

TEST(RecorderStartText, AheadOrImmediately) {
    const double current = rd::ToDayCount({2024, 5, 0, 24, 10, 7, 30, 0});
    // ahead lies 1 day, 2 hours and 5 minutes after current; the part beyond the whole day is
    // (7200 + 300) / 86400 of a day.
    const double ahead = current + 1.0 + (2 * 3600 + 5 * 60) / 86400.0;
    EXPECT_EQ(rd::RecorderStartText(ahead, current),
              "Successful deployment!\r\rData recording will start in 1 days,\r2 hours and 5 "
              "minutes from now.\r\r");
    EXPECT_EQ(rd::RecorderStartText(current, current),
              "Successful deployment!\r\rData recording will start immediately.\r\r");
    // A start time at or before the current time reads "immediately".
    EXPECT_EQ(rd::RecorderStartText(current - 0.5, current),
              "Successful deployment!\r\rData recording will start immediately.\r\r");
}

TEST(DeploymentFailedText, RecorderReasons) {
    // A first argument of 0 gives the recorder-full reason. Code 31 gives the FAT reason and takes
    // precedence even when the first argument is 0. 4096 with code 30 gives only the heading.
    EXPECT_EQ(rd::DeploymentFailedText(0, 3),
              "Deployment failed!\r\rThe recorder is full or near its capacity.\rPlease erase the "
              "recorder and restart the deployment.");
    EXPECT_EQ(rd::DeploymentFailedText(4096, 31),
              "Deployment failed!\r\rThe recorder FAT is full.\rPlease erase the recorder and "
              "restart the deployment.");
    // A full table reads as no free bytes too: its own reason is the one given.
    EXPECT_EQ(rd::DeploymentFailedText(0, 31),
              "Deployment failed!\r\rThe recorder FAT is full.\rPlease erase the recorder and "
              "restart the deployment.");
    EXPECT_EQ(rd::DeploymentFailedText(4096, 30), "Deployment failed!");
}

TEST(DeploymentNameProblem, EmptyAndFileNameCharacters) {
    EXPECT_EQ(rd::DeploymentNameProblem(""), "Please enter a deployment name.");
    for (const char* bad : {"a/b", "a\\b", "c:", "x*", "q?", "\"q\"", "<a", "a>", "a|b"})
        EXPECT_EQ(rd::DeploymentNameProblem(bad), "Please enter a valid deployment name.") << bad;
    EXPECT_EQ(rd::DeploymentNameProblem("RIV-01"), "");
}

TEST(DeploymentLog, PathFromDocumentOrName) {
    // With a document path, the extension after the file name's last dot is replaced by ".log", so
    // "a.b.dep" gives "a.b.log", unlike the companion path. With no document path, the deployment
    // name plus ".log" is used; with neither, the result is empty.
    EXPECT_EQ(rd::DeploymentLogPath("/data/site.dep", "RIV01"), "/data/site.log");
    EXPECT_EQ(rd::DeploymentLogPath("/data/a.b.dep", "RIV01"), "/data/a.b.log");
    EXPECT_EQ(rd::DeploymentLogPath("/data.v2/site", "RIV01"), "/data.v2/site.log");
    EXPECT_EQ(rd::DeploymentLogPath("", "RIV01"), "RIV01.log");
    EXPECT_EQ(rd::DeploymentLogPath("", ""), "");
}

TEST(DeploymentLog, AppendsRunsWithSeparatorsAndUnixLineEnds) {
    const fs::path folder = fs::temp_directory_path() / ("rd-deplog-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "site.log").string();
    // Each "\r\n" becomes "\n", and three extra "\n" appear between the two runs.
    ASSERT_TRUE(rd::AppendDeploymentLog(path, "first\r\nrun\r\n"));
    ASSERT_TRUE(rd::AppendDeploymentLog(path, "second\r\n"));
    std::ifstream in(path, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "first\nrun\n\n\n\nsecond\n");

    EXPECT_FALSE(rd::AppendDeploymentLog((folder / "missing" / "x.log").string(), "x\r\n"));
    // A path that names a folder is refused, and so is an empty path.
    EXPECT_FALSE(rd::AppendDeploymentLog(folder.string(), "x\r\n")) << "a folder is no log";
    EXPECT_FALSE(rd::AppendDeploymentLog("", "x\r\n"));
    fs::remove_all(folder);
}

TEST(ModemSchedule, OnlyTheFirstApplicableRuleActs) {
    using Action = rd::ModemScheduleAction;
    // The rules are checked in order, and the first that applies decides the action: automatic
    // start first, then the first tick waiting for its start minute, then the interval.
    rd::ModemScheduleInput in;
    in.intervalMinutes = 30;
    in.nowSeconds = 100000;
    // The base lies exactly one interval, 30 × 60 = 1800 s, before now.
    in.baseSeconds = 100000 - 30 * 60;

    // Automatic start first, whatever else is due.
    in.autoStartSwitch = true;
    in.firstTick = true;
    EXPECT_EQ(rd::ModemScheduleTick(in).kind, Action::PostStartDataCollection);
    in.startWithRecorder = true;
    EXPECT_EQ(rd::ModemScheduleTick(in).kind, Action::PostStartWithRecorder);
    in.autoStartDone = true;

    // First tick: waits for the start minute, then downloads and sets the base.
    in.localMinute = 14;
    in.startTimeMinute = 15;
    Action waiting = rd::ModemScheduleTick(in);
    EXPECT_EQ(waiting.kind, Action::None);
    EXPECT_FALSE(waiting.clearFirstTick);
    EXPECT_FALSE(waiting.setDownloadDue) << "the interval waits for the first download";
    in.localMinute = 15;
    Action first = rd::ModemScheduleTick(in);
    EXPECT_EQ(first.kind, Action::StartDownload);
    EXPECT_TRUE(first.clearFirstTick);
    EXPECT_EQ(first.newBaseSeconds, in.nowSeconds);
    // With no dialling, the first tick gives no action but still clears the first-tick flag.
    in.noDialling = true;
    EXPECT_EQ(rd::ModemScheduleTick(in).kind, Action::None);
    EXPECT_TRUE(rd::ModemScheduleTick(in).clearFirstTick);

    // Interval: due after Interval x 60 s, not a second earlier.
    in.firstTick = false;
    in.noDialling = false;
    // 1799 s after the base the download is not due; at exactly 1800 s it is.
    in.baseSeconds = in.nowSeconds - 30 * 60 + 1;
    EXPECT_EQ(rd::ModemScheduleTick(in).kind, Action::None);
    in.baseSeconds = in.nowSeconds - 30 * 60;
    Action due = rd::ModemScheduleTick(in);
    EXPECT_EQ(due.kind, Action::StartDownload);
    EXPECT_TRUE(due.setDownloadDue);
    EXPECT_EQ(due.newBaseSeconds, in.nowSeconds);

    // Without dialling the base moves on only while the modem is ready.
    in.noDialling = true;
    Action noDial = rd::ModemScheduleTick(in);
    EXPECT_EQ(noDial.kind, Action::DownloadDueNoDial);
    EXPECT_TRUE(noDial.setDownloadDue);
    EXPECT_EQ(noDial.newBaseSeconds, in.nowSeconds);
    // With the modem not ready, no new base is returned, so the base stays where it was.
    in.modemReady = false;
    EXPECT_FALSE(rd::ModemScheduleTick(in).newBaseSeconds.has_value());
}

TEST(ModemSchedule, NoDialNumberInAnyCase) {
    // The no-dial number must match exactly, ignoring letter case; a longer string and the empty
    // string do not match.
    EXPECT_TRUE(rd::IsNoDialNumber("qoNz"));
    EXPECT_TRUE(rd::IsNoDialNumber("QONZ"));
    EXPECT_FALSE(rd::IsNoDialNumber("qoNz1"));
    EXPECT_FALSE(rd::IsNoDialNumber("0123456"));
    EXPECT_FALSE(rd::IsNoDialNumber(""));
}
