// The document's deployment procedures against the simulated instrument over
// a real pseudo-terminal: recorder starts now and later, the free-space
// question, file wrapping, refusals (frequency, level, boot loader), ENU
// without compass, SDI-12 and Modbus starts, stop with the clock difference,
// set clock, and the deployment log.

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "app/CDeployDoc.h"
#include "config/DeploymentFile.h"
#include "platform/LocaleTime.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using rd::UiAnswer;

namespace {

// Runs the document's deployment, stop and set-clock procedures against a simulated instrument
// reached over a pseudo-terminal. Each test calls Start to launch the simulator, with its
// configuration optionally adjusted first, and to build a CDeployDoc aimed at the simulator's
// device. The test then queues the host's answers in the order the procedure will ask for them and
// runs the procedure. It checks the outcome, the messages shown, the simulator's state and
// configuration, and the log file written beside the document. The shared baud rate is used both
// by the simulator and by the document's settings.
constexpr std::uint32_t kBaud = 115200;
// Free space expected for an empty recorder: 64 * 65536 = 4194304, less 0x7000 = 28672, gives
// 4165632 bytes.
constexpr std::int64_t kEmptyRecorderFreeBytes = 64 * 65536 - 0x7000;

// Binary mode keeps \r\n pairs intact for comparison. A file that cannot be opened reads as an
// empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Drops each \r that sits directly before a \n and keeps lone \r characters, so "a\r\nb\rc"
// becomes "a\nb\rc". This matches the summary's text to the \n line ends found in the log file.
std::string UnixLines(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

// Clears the milliseconds, converts to a fractional day count, adds seconds / 86400 and converts
// back. For example, 93945 s adds 1.08733 days.
rd::CalendarTime AddSeconds(const rd::CalendarTime& time, double seconds) {
    rd::CalendarTime whole = time;
    whole.millisecond = 0;
    return rd::FromDayCount(rd::ToDayCount(whole) + seconds / 86400.0);
}

// The instrument's clock keeps no day of the week, so times read back from it
// compare on the date and time of day only.
rd::CalendarTime WithoutWeekday(rd::CalendarTime time) {
    time.dayOfWeek = 0;
    return time;
}

class DeployDocTest : public ::testing::Test {
protected:
    // The folder name carries the process id and the test name, so concurrent runs and separate
    // tests never share files. Any leftover from an earlier run is removed first.
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("rd-deploydoc-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    // The document is destroyed before the simulator stops, so its link closes while the
    // pseudo-terminal still exists.
    void TearDown() override {
        doc.reset();
        if (sim)
            sim->Stop();
        fs::remove_all(folder);
    }

    // The instrument (its configuration adjusted first) and a document on
    // it with a plan named RIV01 saved beside "site.dep".
    void Start(const std::function<void(CPdConf&)>& adjustInstrument = {}) {
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 10.0;
        sim = std::make_unique<CSimInstrument>(options);
        // The adjustment goes onto a copy of the configuration, which is stored back before Start,
        // so the instrument comes up with it.
        if (adjustInstrument) {
            CPdConf conf = sim->Config();
            adjustInstrument(conf);
            sim->SetConfig(conf);
        }
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;

        // No settings are saved and nothing connects automatically, so the link is opened only by
        // the procedures under test.
        CDeployDoc::Environment env;
        env.commLogFolder = folder;
        env.saveSettingsOnExit = false;
        env.autoConnect = false;
        env.cmdLine = cmdLine;
        const std::string device = sim->DevicePath();
        // The device path is captured by value. The document's settings are pointed at the
        // simulator's pseudo-terminal, at the simulator's rate.
        env.adjustSettings = [device](rd::DocumentSettings& settings) {
            settings.serialPort = device;
            settings.baudRate = kBaud;
            settings.nominalBaudRate = kBaud;
        };
        doc = std::make_unique<CDeployDoc>(host, std::move(env));
        ASSERT_TRUE(doc->Link().IsOpen());
        // The log file takes its name and folder from this path, so the log becomes site.log in
        // the test folder.
        doc->SetPathName((folder / "site.dep").string());
        doc->Plan().deploymentName = "RIV01";
    }

    // Answers for a recorder start: the dialog, No to saving the plan, the
    // clock set to the PC's time, and the summary confirmed.
    void ScriptRecorderStart(const rd::DeploymentDialogValues& values) {
        // The summary confirmation is not queued here, so each caller queues it itself and can
        // answer it with false.
        host.QueueDeploymentDialog(values);
        host.QueueAnswer(UiAnswer::No);
        rd::SetClockDialogValues clock;
        clock.usePcTime = true;
        host.QueueSetClockDialog(clock);
    }
    // The comment is checked later against the instrument's stored configuration.
    static rd::DeploymentDialogValues StartNow(const std::string& name) {
        rd::DeploymentDialogValues values;
        values.startNow = true;
        values.name = name;
        values.comment = "Bridge gauge";
        return values;
    }

    // Returns an empty string when nothing was shown, so it can be streamed into assertion text at
    // any point.
    std::string LastMessage() const {
        const auto messages = host.Messages();
        return messages.empty() ? std::string() : messages.back().text;
    }
    // Matches the exact text anywhere in the history, for messages that are followed by others.
    bool MessageShown(const std::string& text) const {
        for (const auto& message : host.Messages())
            if (message.text == text)
                return true;
        return false;
    }
    // Called after every procedure: the link must be closed and the connection pane must show the
    // disconnected text.
    void ExpectIdle() {
        EXPECT_FALSE(doc->Link().IsOpen()) << "every procedure ends disconnected";
        EXPECT_EQ(host.PaneText(rd::kPaneConnection), rd::kDisconnectedText);
    }

    fs::path folder;
    // Read by Start when it builds the environment, so a test sets it before calling Start.
    CCmdLineInfo cmdLine;
    rd::ScriptedUiHost host;
    std::unique_ptr<CSimInstrument> sim;
    std::unique_ptr<CDeployDoc> doc;
};

} // namespace

TEST_F(DeployDocTest, RecorderStartNowThenLaterAppendsBothToTheLog) {
    Start();
    ScriptRecorderStart(StartNow("RIV01"));
    host.QueueConfirmDialog(true);
    doc->StartRecorderDeployment();

    const auto first = doc->LastOutcome();
    ASSERT_TRUE(first.succeeded) << LastMessage();
    const std::string logPath = (folder / "site.log").string();
    EXPECT_EQ(first.logPath, logPath);
    EXPECT_EQ(LastMessage(), "Successful deployment!\r\rData recording will start "
                             "immediately.\r\rDeployment log file:\r" +
                                 logPath);
    EXPECT_TRUE(host.LogContains("message: Instrument clock set to "));
    EXPECT_TRUE(sim->WaitForState(rd::sim::kStateMeasuring, 5s));
    EXPECT_EQ(sim->Config().GetDeploymentModeWord(), 3);
    EXPECT_EQ(sim->Config().GetDeploymentName(), "RIV01");
    EXPECT_EQ(sim->Config().GetComment(), "Bridge gauge");
    EXPECT_TRUE(doc->Deployed());
    EXPECT_GT(doc->BatteryVolts(), 12.0);
    // The simulator, started with default options, reports the empty-recorder figure.
    EXPECT_EQ(doc->RecorderFreeBytes(), kEmptyRecorderFreeBytes);
    // The summary shows the instrument's clock as the current time.
    EXPECT_NE(first.summary.find("Current time : " + rd::FormatLocaleDateTime(first.currentTime) +
                                 "\r\nStart at     : " + rd::FormatLocaleDateTime(first.startTime) +
                                 "\r\n"),
              std::string::npos);
    EXPECT_TRUE(host.LogContains("confirm-text: " + first.summary));
    // The log holds exactly the summary, with its \r\n turned into \n.
    EXPECT_EQ(ReadFile(logPath), UnixLines(first.summary));
    ExpectIdle();

    // A later start: the instrument is found measuring and stopped first;
    // the start message counts whole days, hours and minutes ahead.
    rd::DeploymentDialogValues later;
    later.name = "RIV02";
    // 86400 + 7200 + 300 + 45 = 93945 s ahead. The expected message counts 1 day, 2 hours and 5
    // minutes. The extra 45 s do not appear in it, so the minute count holds while less than 45 s
    // pass before the document counts.
    later.startAt = AddSeconds(sim->InstrumentTime(), 86400 + 2 * 3600 + 5 * 60 + 45);
    host.QueueDeploymentDialog(later);
    host.QueueAnswer(UiAnswer::No);  // save the plan?
    // The instrument is still measuring from the first start, so the procedure asks whether to
    // stop it.
    host.QueueAnswer(UiAnswer::Yes); // collecting: stop?
    rd::SetClockDialogValues clock;
    clock.usePcTime = true;
    host.QueueSetClockDialog(clock);
    host.QueueConfirmDialog(true);
    doc->StartRecorderDeployment();

    const auto second = doc->LastOutcome();
    ASSERT_TRUE(second.succeeded) << LastMessage();
    EXPECT_EQ(LastMessage(), "Successful deployment!\r\rData recording will start in 1 "
                             "days,\r2 hours and 5 minutes from now.\r\rDeployment log file:\r" +
                                 logPath);
    EXPECT_EQ(WithoutWeekday(sim->Config().GetDeploymentStartTime()),
              WithoutWeekday(later.startAt));
    // The second summary is appended to the same log, separated by three newlines.
    EXPECT_EQ(ReadFile(logPath), UnixLines(first.summary) + "\n\n\n" + UnixLines(second.summary));
    ExpectIdle();
}

TEST_F(DeployDocTest, RecorderTooSmallAsksFirstUnlessFileWrapping) {
    Start();
    CConfig& plan = doc->Plan();
    // Recompute derives the memory required from the duration, and the assertion confirms that it
    // exceeds the empty recorder's space.
    plan.durationDays = 20000.0;
    plan.Recompute();
    ASSERT_GT(plan.memoryRequiredMb * 1048576.0, static_cast<double>(kEmptyRecorderFreeBytes));

    ScriptRecorderStart(StartNow("RIV01"));
    // Answering No ends the procedure before the configuration is written. The outcome fails, the
    // mode word is not the recorder's 3, and the instrument stays in command mode.
    host.QueueAnswer(UiAnswer::No); // continue with too little room?
    doc->StartRecorderDeployment();
    const auto messages = host.Messages();
    ASSERT_FALSE(messages.empty());
    const std::string question = messages.back().text;
    EXPECT_EQ(messages.back().buttons, rd::UiButtons::YesNo);
    // rfind with a position of 0 tests only whether the text starts with the prefix.
    EXPECT_EQ(question.rfind("The deployment is planned for 20000 day(s).\rRecorder free space "
                             "is sufficient\rfor ",
                             0),
              0u)
        << question;
    EXPECT_NE(question.find(" days of operation (" + std::to_string(kEmptyRecorderFreeBytes) +
                            " Bytes).\r\rDo you want to continue?"),
              std::string::npos)
        << question;
    EXPECT_FALSE(doc->LastOutcome().succeeded);
    EXPECT_NE(sim->Config().GetDeploymentModeWord(), 3) << "nothing written after No";
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    ExpectIdle();

    // With file wrapping the recorder's size is no question.
    plan.fileWrapping = 1;
    // Counts the messages so far, so that only the second run's messages are checked for the
    // question.
    const std::size_t before = host.Messages().size();
    ScriptRecorderStart(StartNow("RIV01"));
    host.QueueConfirmDialog(true);
    doc->StartRecorderDeployment();
    EXPECT_TRUE(doc->LastOutcome().succeeded) << LastMessage();
    const auto after = host.Messages();
    for (std::size_t i = before; i < after.size(); ++i)
        EXPECT_EQ(after[i].text.find("planned for"), std::string::npos) << after[i].text;
    EXPECT_NE(doc->LastOutcome().summary.find("File wrapping             : ON\r\n"),
              std::string::npos);
}

TEST_F(DeployDocTest, HeadOfAnotherFrequencyRefusesEveryStart) {
    Start();
    CConfig& plan = doc->Plan();
    // The new plan is for a frequency different from the simulated head's, as the expected refusal
    // text shows.
    plan.NewPlan(1000000.0, 2, -1);
    plan.deploymentName = "RIV01";
    const std::string refusal =
        "The instrument head frequency is 2000 kHz\rbut the configuration is specified "
        "for\ra 1000 kHz instrument.\r\rPlease check your configuration parameters.";

    // Each entry pairs the scripted answers with the procedure that consumes them. The struct
    // hides the fixture's Start inside this test only.
    struct Start {
        const char* name;
        std::function<void()> script;
        std::function<void()> run;
    };
    const Start starts[] = {
        {"recorder", [&] { ScriptRecorderStart(StartNow("RIV01")); },
         [&] { doc->StartRecorderDeployment(); }},
        {"SDI-12",
         [&] {
             host.QueueSdi12Dialog(rd::Sdi12DialogValues{'1', false});
             host.QueueAnswer(UiAnswer::No);
         },
         [&] { doc->StartSdi12Deployment(); }},
        {"MODBUS",
         [&] {
             host.QueueModbusDialog(5);
             host.QueueAnswer(UiAnswer::No);
         },
         [&] { doc->StartModbusDeployment(); }},
    };
    // Each procedure must refuse with the same text, fail, and leave the instrument in command
    // mode and the link closed.
    for (const Start& start : starts) {
        SCOPED_TRACE(start.name);
        start.script();
        start.run();
        EXPECT_EQ(LastMessage(), refusal);
        EXPECT_FALSE(doc->LastOutcome().succeeded);
        EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
        ExpectIdle();
    }
    // No refused start creates the log.
    EXPECT_FALSE(fs::exists(folder / "site.log"));
}

TEST_F(DeployDocTest, EnuWithoutCompassDeploysXyzAndSaysSoOnce) {
    // With only the pressure bit set, the instrument reports no compass.
    Start([](CPdConf& conf) { conf.SetSensorFlags(rd::kSensorPressureBit); });
    doc->Plan().coordinateSystem = 0;
    ScriptRecorderStart(StartNow("RIV01"));
    host.QueueConfirmDialog(true);
    doc->StartRecorderDeployment();

    ASSERT_TRUE(doc->LastOutcome().succeeded) << LastMessage();
    // Counts exact matches, so the test fails whether the notice is missing or repeated.
    int told = 0;
    for (const auto& message : host.Messages())
        told += message.text == "No compass installed.\rCannot use ENU coordinates.\r\rCoordinate "
                                "system set to XYZ.";
    EXPECT_EQ(told, 1);
    EXPECT_EQ(doc->Plan().coordinateSystem, 1);
    EXPECT_EQ(sim->Config().GetCoordinateSystem(), 1);
    EXPECT_NE(doc->LastOutcome().summary.find("Coordinate System         : XYZ\r\n"),
              std::string::npos);
}

TEST_F(DeployDocTest, Sdi12StartWithoutNameIsNamedAndSavedAsSdi12) {
    Start();
    // With the name empty, the procedure names the deployment SDI-12. That name is used for the
    // saved plan, the file dialog's default and the log file.
    doc->Plan().deploymentName.clear();
    const fs::path saved = folder / "SDI-12.dep";
    // Address '7'. The second value ends up as the RS-485 setting checked at the end. The answers
    // are Yes to saving the plan, the save path, and the summary confirmed.
    host.QueueSdi12Dialog(rd::Sdi12DialogValues{'7', true});
    host.QueueAnswer(UiAnswer::Yes);
    host.QueueSaveFileDialog(saved.string());
    host.QueueConfirmDialog(true);
    doc->StartSdi12Deployment();

    ASSERT_TRUE(doc->LastOutcome().succeeded) << LastMessage();
    const auto dialog = host.LastFileDialog();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->defaultName, "SDI-12.dep");
    EXPECT_EQ(dialog->filter, "Deployment Files (*.dep) | *.dep; | All Files (*.*) | *.*; ||");
    CConfig reloaded;
    ASSERT_TRUE(rd::LoadDeploymentFile(saved.string(), reloaded).Loaded());
    EXPECT_EQ(reloaded.deploymentName, "SDI-12");

    // The log follows the saved plan's path, not site.dep.
    const std::string logPath = (folder / "SDI-12.log").string();
    EXPECT_EQ(LastMessage(), "Successful deployment!\r\rInstrument in SDI-12 mode.\r\rPlease "
                             "disconnect the instrument\rfrom the PC before proceeding.\r\rTo exit "
                             "choose Stop Deployment.\r\rDeployment log file:\r" +
                                 logPath);
    EXPECT_EQ(ReadFile(logPath), UnixLines(doc->LastOutcome().summary));
    EXPECT_EQ(sim->Config().GetDeploymentModeWord(), 9);
    // The online mode flag is set only when the command-line start option is on, as the next test
    // shows.
    EXPECT_FALSE(sim->Config().GetOnlineModeFlag()) << "mode flags bit 5 only with switch so";
    EXPECT_EQ(sim->GetStats().lastCommand, "DI");
    EXPECT_EQ(doc->Sdi12Address(), '7');
    EXPECT_EQ(doc->Settings().sdi12Address, '7');
    EXPECT_TRUE(doc->Settings().sdi12OverRs485);
    ExpectIdle();
}

TEST_F(DeployDocTest, SwitchesSoAndBReachTheConfigurationAndTheLink) {
    // Both switches are read by Start, so they are set first.
    cmdLine.sdiModbusStartOption = true;
    cmdLine.streamBufferBytes = 32 * 1024;
    Start();
    EXPECT_EQ(doc->Link().StreamBufferBytes(), 32u * 1024u);
    host.QueueModbusDialog(17);
    host.QueueAnswer(UiAnswer::No);
    host.QueueConfirmDialog(true);
    doc->StartModbusDeployment();
    ASSERT_TRUE(doc->LastOutcome().succeeded) << LastMessage();
    EXPECT_TRUE(sim->Config().GetOnlineModeFlag());

    // The link never reads the stream in pieces smaller than 8192 bytes.
    doc->Link().SetStreamBufferBytes(1024);
    EXPECT_EQ(doc->Link().StreamBufferBytes(), 8192u);
}

TEST_F(DeployDocTest, ModbusStartAndTheLevelRefusal) {
    Start();
    host.QueueModbusDialog(17);
    host.QueueAnswer(UiAnswer::No);
    host.QueueConfirmDialog(true);
    doc->StartModbusDeployment();
    ASSERT_TRUE(doc->LastOutcome().succeeded) << LastMessage();
    // The document path was not changed, so the log keeps the name site.log.
    EXPECT_EQ(LastMessage(), "Successful deployment!\r\rInstrument in MODBUS mode.\r\rPlease "
                             "disconnect the instrument\rfrom the PC before proceeding.\r\rTo exit "
                             "choose Stop Deployment.\r\rDeployment log file:\r" +
                                 (folder / "site.log").string());
    EXPECT_EQ(sim->Config().GetDeploymentModeWord(), 11);
    EXPECT_EQ(sim->GetStats().lastCommand, "MO");
    EXPECT_EQ(doc->ModbusAddress(), 17);
}

TEST_F(DeployDocTest, HeadWithoutLevelRefusesALevelPlan) {
    // The head id set here makes the instrument report no level support. The refusal therefore
    // comes before the SDI-12 mode word 9 is written.
    Start([](CPdConf& conf) { conf.SetHeadId("SXV-2000-1"); });
    doc->Plan().levelEnabled = 1;
    host.QueueSdi12Dialog(rd::Sdi12DialogValues{'0', false});
    host.QueueAnswer(UiAnswer::No);
    doc->StartSdi12Deployment();
    EXPECT_EQ(LastMessage(),
              "The instrument does not support level measurements.\rPlease check your settings.");
    EXPECT_FALSE(doc->LastOutcome().succeeded);
    EXPECT_NE(sim->Config().GetDeploymentModeWord(), 9);
    ExpectIdle();
}

TEST_F(DeployDocTest, StopAsksThenReportsTheClockDifference) {
    Start();
    sim->SetState(rd::sim::kStateMeasuring);
    sim->SetClockOffsetSeconds(-12.0); // the instrument runs 12 s behind the PC

    // No is the only answer queued, so the stop question is the last message.
    host.QueueAnswer(UiAnswer::No);
    doc->StopDeployment();
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().back().text,
              "The instrument is collecting data.\rAre you sure you want to stop?");
    EXPECT_TRUE(host.Messages().back().topmost);
    EXPECT_EQ(sim->State(), rd::sim::kStateMeasuring) << "No leaves it measuring";
    ExpectIdle();

    host.QueueAnswer(UiAnswer::Yes);
    doc->StopDeployment();
    const auto& outcome = doc->LastOutcome();
    ASSERT_TRUE(outcome.stopped) << LastMessage();
    // With the instrument 12 s behind, the difference is reported as about +12 s. The tolerance
    // allows for the time the exchange takes.
    EXPECT_NEAR(outcome.clockDifferenceSeconds, 12.0, 0.5);
    const std::string text = LastMessage();
    EXPECT_EQ(text.rfind("Deployment stopped!\r\rComputer time: \t" +
                             rd::FormatLocaleDateTime(outcome.pcTime) + "\rInstrument time: \t" +
                             rd::FormatLocaleDateTime(outcome.instrumentTime) +
                             "\rTime difference: \t",
                         0),
              0u)
        << text;
    // Only the unit is pinned, because the number's formatting depends on the measured difference.
    EXPECT_EQ(text.substr(text.size() - 8), " seconds");
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    ExpectIdle();
}

TEST_F(DeployDocTest, StopReadsNoConfiguration) {
    // An instrument that falls silent once its configuration is asked for:
    // Stop never asks, so it still finds the instrument and its state.
    Start();
    // The simulator stops answering once GA is sent.
    sim->AddFault({rd::sim::FaultKind::Silent, "GA"});
    doc->StopDeployment();
    EXPECT_TRUE(doc->LastOutcome().succeeded) << LastMessage();
    EXPECT_EQ(doc->LastOutcome().stateFound, rd::sim::kStateCommand);
    ExpectIdle();
}

TEST_F(DeployDocTest, RecorderWhoseFileTableCannotBeReadFailsTheDeployment) {
    Start();
    // The simulator answers RF with NAK, and the procedure must end with a failure that gives a
    // reason.
    sim->AddFault({rd::sim::FaultKind::Nak, "RF"});
    ScriptRecorderStart(StartNow("RIV01"));
    host.QueueConfirmDialog(true);
    doc->StartRecorderDeployment();
    EXPECT_FALSE(doc->LastOutcome().succeeded);
    const std::string text = LastMessage();
    EXPECT_EQ(text.rfind("Deployment failed!\r\r", 0), 0u) << text;
    EXPECT_GT(text.size(), std::string("Deployment failed!\r\r").size()) << "the reason follows";
    EXPECT_NE(sim->State(), rd::sim::kStateMeasuring);
    EXPECT_FALSE(doc->Deployed());
    ExpectIdle();
}

TEST_F(DeployDocTest, SetClockToAChosenTimeOrThePcTime) {
    Start();
    // A one-hour offset first makes any change to the clock visible.
    sim->SetClockOffsetSeconds(3600.0);
    rd::SetClockDialogValues chosen;
    // Only year, month and day are checked on the instrument, because the third field stays 0 as
    // the day of the week.
    chosen.time = {2031, 5, 0, 6, 7, 8, 9, 0};
    host.QueueSetClockDialog(chosen);
    ASSERT_EQ(doc->SetInstrumentClock(), 1);
    EXPECT_EQ(LastMessage(), "Instrument clock set to " + rd::FormatLocaleDateTime(chosen.time));
    const rd::CalendarTime instrument = sim->InstrumentTime();
    EXPECT_EQ(instrument.year, 2031);
    EXPECT_EQ(instrument.month, 5);
    EXPECT_EQ(instrument.day, 6);
    ExpectIdle();

    rd::SetClockDialogValues pc;
    pc.usePcTime = true;
    host.QueueSetClockDialog(pc);
    ASSERT_EQ(doc->SetInstrumentClock(), 1);
    EXPECT_LT(std::abs(sim->ClockOffsetSeconds()), 2.0);

    // Cancelling the dialog sets nothing and is no failure.
    sim->SetClockOffsetSeconds(600.0);
    // No dialog values are queued, so the dialog ends cancelled. The call still returns 1 and
    // leaves the 600 s offset unchanged.
    EXPECT_EQ(doc->SetInstrumentClock(), 1);
    EXPECT_TRUE(doc->LastOutcome().cancelled);
    EXPECT_NEAR(sim->ClockOffsetSeconds(), 600.0, 0.01);
    ExpectIdle();
}

TEST_F(DeployDocTest, LogThatCannotBeOpenedIsReportedAndTheStartStillCounts) {
    Start();
    // The subfolder does not exist, so the log beside this document cannot be created.
    const fs::path document = folder / "missing" / "site.dep";
    doc->SetPathName(document.string());
    ScriptRecorderStart(StartNow("RIV01"));
    host.QueueConfirmDialog(true);
    doc->StartRecorderDeployment();

    const std::string logPath = (folder / "missing" / "site.log").string();
    EXPECT_TRUE(MessageShown(logPath + "\rUnable to open file."));
    // A log that fails to open does not undo the start: the outcome succeeds, with logWritten
    // false.
    EXPECT_TRUE(doc->LastOutcome().succeeded);
    EXPECT_FALSE(doc->LastOutcome().logWritten);
    EXPECT_EQ(LastMessage().rfind("Successful deployment!", 0), 0u);
    EXPECT_TRUE(sim->WaitForState(rd::sim::kStateMeasuring, 5s));
}

TEST_F(DeployDocTest, BootLoaderAndCancelledDialogsEndIdle) {
    Start();
    // A cancelled summary writes the configuration but never starts.
    ScriptRecorderStart(StartNow("RIV01"));
    // Cancelling the summary leaves the outcome marked cancelled and the instrument in command
    // mode.
    host.QueueConfirmDialog(false);
    doc->StartRecorderDeployment();
    EXPECT_TRUE(doc->LastOutcome().cancelled);
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    ExpectIdle();

    // A bad name is refused before anything happens.
    host.QueueDeploymentDialog(StartNow("a:b"));
    doc->StartRecorderDeployment();
    EXPECT_EQ(LastMessage(), "Please enter a valid deployment name.");

    // In the boot loader, the firmware notice is shown, and the procedure ends with the clock
    // warning as the last message.
    sim->SetState(rd::sim::kStateBootLoader);
    ScriptRecorderStart(StartNow("RIV01"));
    doc->StartRecorderDeployment();
    EXPECT_TRUE(MessageShown(rd::kFirmwareNotCompletedText));
    EXPECT_EQ(LastMessage(), "Warning\rInstrument clock not set!");
    EXPECT_FALSE(doc->LastOutcome().succeeded);
    ExpectIdle();
}

// A refused start leaves nothing behind that says it worked: the exact
// message, no deployment log, not marked deployed, the line closed.
namespace {
// Chooses which of the three start procedures a case runs.
enum class DeployKind { Recorder, Sdi12, Modbus };
struct RefusalCase {
    DeployKind kind;
    const char* refused; // the command the instrument answers with NAK NAK
    int filesOnRecorder; // files on the recorder before the start
    const char* message;
};
// Reuses the fixture, adding one RefusalCase as the parameter.
class DeployRefusal : public DeployDocTest, public ::testing::WithParamInterface<RefusalCase> {};
} // namespace

TEST_P(DeployRefusal, SaysWhyAndLeavesNoTrace) {
    const RefusalCase& c = GetParam();
    Start();
    // Files are given a configuration derived from the simulator's own configuration.
    const auto fileConfig = CSimRecorder::ConfigOf(sim->Config());
    // Each file holds 64 bytes, all set to its index.
    for (int i = 0; i < c.filesOnRecorder; ++i)
        sim->Recorder().AddFile("F" + std::to_string(i), fileConfig,
                                std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i)));
    // A negative count instead adds one file that takes all but 0x7000 bytes of the recorder.
    if (c.filesOnRecorder < 0)
        sim->Recorder().AddFile(
            "FULL", fileConfig,
            std::vector<std::uint8_t>(sim->Recorder().RecorderBytes() - 0x7000, 0x5A));
    // The command named by the case is answered with NAK, so the refusal comes at that step.
    sim->AddFault(rd::sim::Fault{rd::sim::FaultKind::Nak, c.refused, 1});
    switch (c.kind) {
    case DeployKind::Recorder:
        ScriptRecorderStart(StartNow("RIV01"));
        // When the recorder holds files, two more answers are queued: Ok to the clock message and
        // Yes to continuing despite the space question.
        if (c.filesOnRecorder != 0) {
            host.QueueAnswer(UiAnswer::Ok);  // "Instrument clock set to ..."
            host.QueueAnswer(UiAnswer::Yes); // go on although there is no room
        }
        host.QueueConfirmDialog(true);
        doc->StartRecorderDeployment();
        if (c.filesOnRecorder != 0) {
            // The question reports 0 bytes of free space in both the 31-file and the full-recorder
            // cases.
            EXPECT_TRUE(MessageShown("The deployment is planned for 30 day(s).\rRecorder free "
                                     "space is sufficient\rfor 00:00:00 hours of operation (0 "
                                     "Bytes).\r\rDo you want to continue?"));
        }
        break;
    case DeployKind::Sdi12:
        host.QueueSdi12Dialog(rd::Sdi12DialogValues{'3', false});
        host.QueueAnswer(UiAnswer::No);
        host.QueueConfirmDialog(true);
        doc->StartSdi12Deployment();
        break;
    case DeployKind::Modbus:
        host.QueueModbusDialog(17);
        host.QueueAnswer(UiAnswer::No);
        host.QueueConfirmDialog(true);
        doc->StartModbusDeployment();
        break;
    }
    EXPECT_FALSE(doc->LastOutcome().succeeded);
    EXPECT_EQ(LastMessage(), c.message);
    EXPECT_FALSE(doc->Deployed());
    // No log exists under any of the three names a start could use.
    EXPECT_FALSE(fs::exists(folder / "site.log"));
    EXPECT_FALSE(fs::exists(folder / "SDI-12.log"));
    EXPECT_FALSE(fs::exists(folder / "MODBUS.log"));
    ExpectIdle();
}

INSTANTIATE_TEST_SUITE_P(
    FaultByKind, DeployRefusal,
    ::testing::Values(RefusalCase{DeployKind::Recorder, "CC", 0, "Unable to write configuration!"},
                      RefusalCase{DeployKind::Sdi12, "CC", 0, "Unable to write configuration!"},
                      RefusalCase{DeployKind::Modbus, "CC", 0, "Unable to write configuration!"},
                      RefusalCase{DeployKind::Recorder, "SD", 0, "Deployment failed!"},
                      RefusalCase{DeployKind::Sdi12, "DI", 0, "Deployment failed!"},
                      RefusalCase{DeployKind::Modbus, "MO", 0, "Deployment failed!"},
                      RefusalCase{DeployKind::Recorder, "SD", 31,
                                  "Deployment failed!\r\rThe recorder FAT is full.\rPlease "
                                  "erase the recorder and restart the deployment."},
                      RefusalCase{DeployKind::Recorder, "SD", -1,
                                  "Deployment failed!\r\rThe recorder is full or near its "
                                  "capacity.\rPlease erase the recorder and restart the "
                                  "deployment."}));
