// Modem and direct sessions against the simulated instrument, with and
// without the simulated Hayes modem in front of it: dialling, result words,
// hang-up, redials, the automatic download into the daily file and its
// resumption after a dropped call.

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "link/CPdComm.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFixedNow = 1'780'000'000; // a fixed day for the daily file's name

std::vector<std::uint8_t> ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ModemSession : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("rd-modem-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        link.EndSession();
        link.WaitForSessionEnd();
        link.Close();
        if (sim)
            sim->Stop();
        fs::remove_all(folder);
    }

    void StartSim(rd::sim::Options options, bool withModem) {
        options.speedUp = 20.0;
        options.recorderFiles = 2;
        options.modem.enabled = withModem;
        options.modem.guardMs = 100;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        link.SetOwner(&host);
        link.SetModemPortName(sim->DevicePath());
        link.SetModemGuardMs(200);
        link.SetSessionClock([] { return kFixedNow; });
        ASSERT_TRUE(link.Open(sim->DevicePath()));
        ASSERT_TRUE(link.SetBaudRate(9600));
        settings.phoneNumber = withModem ? "5551234" : "";
        settings.redials = 0;
        settings.waitBeforeRedialSeconds = 1;
        settings.dialTimeoutSeconds = 10;
        settings.downloadFolder = folder.string();
        settings.connectIntervalSeconds = 60;
    }

    // Runs one session to its end.
    void RunSession(int kind) {
        link.SetSessionSettings(settings);
        ASSERT_TRUE(link.StartSession(kind));
        link.WaitForSessionEnd();
        settings = link.SessionSettings();
    }

    std::vector<std::string> StatusLines() const {
        std::vector<std::string> lines;
        for (const auto& n : host.Notifications())
            if (n.message == rd::kWmStatusText)
                lines.push_back(n.text);
        return lines;
    }
    bool Saw(const std::string& line) const {
        const auto lines = StatusLines();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string AllLines() const {
        std::string all;
        for (const auto& line : StatusLines())
            all += line + " | ";
        return all;
    }

    // The daily file of recorder file `index` as it must be: the file's
    // hardware, head and user records, then its bytes from the recorder.
    std::vector<std::uint8_t> ExpectedDailyFile(int index) {
        const auto& file = link.FileOf(index);
        std::vector<std::uint8_t> expected = file.hardware;
        expected.insert(expected.end(), file.head.begin(), file.head.end());
        expected.insert(expected.end(), file.user.begin(), file.user.end());
        const auto data = sim->Recorder().FileBytes(index);
        expected.insert(expected.end(), data.begin(), data.end());
        return expected;
    }

    fs::path folder;
    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    CPdComm link;
    rd::ModemSessionSettings settings;
};

TEST_F(ModemSession, DownloadBehindTheModemFillsTheDailyFileWithTheRecordersData) {
    StartSim({}, true);
    settings.downloadFolder = (folder / "daily").string(); // made by the first call
    RunSession(rd::kSessionDownload);
    ASSERT_TRUE(link.SessionSucceeded()) << AllLines();
    for (const char* line :
         {"Starting download session.", "Initializing modem...", "Dialing 5551234...", "Connected.",
          "Instrument mode: Command.", "Restarting...", "Hanging up...", "End of session!\r"})
        EXPECT_TRUE(Saw(line)) << line << " in " << AllLines();

    const fs::path daily = link.LastDownloadPath();
    ASSERT_TRUE(fs::exists(daily)) << daily;
    EXPECT_EQ(daily.parent_path(), folder / "daily");
    EXPECT_EQ(ReadFile(daily), ExpectedDailyFile(1));
    EXPECT_EQ(settings.lastFileName, link.FatEntryOf(1).name.substr(0, 6));
    EXPECT_EQ(settings.lastAddress, link.FatEntryOf(1).end);
    EXPECT_EQ(host.CountNotifications(rd::kWmModemNews), 1u); // (0, 0): data downloaded
    const auto modem = sim->ModemStats();
    EXPECT_EQ(modem.dials, 1);
    EXPECT_GE(modem.hangUps, 1); // the call is ended, not left up
}

TEST_F(ModemSession, DirectDownloadSendsNoModemCommandsAndAppendsOnlyNewDataTheSameDay) {
    rd::sim::Options options;
    // The instrument stays in command mode after the download (it refuses to
    // restart), so its newest file stays the one downloaded.
    options.faults.push_back(rd::sim::Fault{rd::sim::FaultKind::Nak, "SD", 1});
    StartSim(options, false);
    RunSession(rd::kSessionDownload);
    EXPECT_TRUE(Saw("Unable to restart!")) << AllLines();
    EXPECT_FALSE(Saw("Initializing modem..."));
    EXPECT_EQ(sim->GetStats().unknownCommands, 0u); // no AT command reached the instrument
    const fs::path daily = link.LastDownloadPath();
    const auto whole = ExpectedDailyFile(1);
    ASSERT_EQ(ReadFile(daily), whole);

    // As if the first call of the day had ended 5000 bytes into the file.
    constexpr std::size_t kHeaderBytes = 48 + 224 + 512;
    constexpr std::uint32_t kReached = 5000;
    fs::resize_file(daily, kHeaderBytes + kReached);
    settings.lastAddress = link.FatEntryOf(1).start + kReached;
    RunSession(rd::kSessionDownload);
    EXPECT_EQ(ReadFile(daily), whole) << AllLines(); // the rest, and no second header
    EXPECT_EQ(settings.lastAddress, link.FatEntryOf(1).end);
}

TEST_F(ModemSession, BusyHangsUpBeforeFailingAndNoDialToneDoesNot) {
    rd::sim::Options busy;
    busy.modem.busyDials = -1;
    StartSim(busy, true);
    std::string reply;
    ASSERT_TRUE(link.InitModem(reply)) << reply;
    EXPECT_FALSE(link.Dial("5551234", reply, 10));
    EXPECT_NE(CModem::CleanReply(reply).find("BUSY"), std::string::npos) << reply;
    EXPECT_EQ(sim->ModemStats().hangUps, 1);
    EXPECT_FALSE(link.ModemConnected());
    sim->Stop();
    sim.reset();
    link.Close();

    rd::sim::Options noTone;
    noTone.modem.noDialToneDials = -1;
    StartSim(noTone, true);
    ASSERT_TRUE(link.InitModem(reply)) << reply;
    EXPECT_FALSE(link.Dial("5551234", reply, 10));
    EXPECT_NE(CModem::CleanReply(reply).find("NO DIAL TONE"), std::string::npos) << reply;
    EXPECT_EQ(sim->ModemStats().hangUps, 0);
}

TEST_F(ModemSession, AnUnansweredDialTimesOut) {
    rd::sim::Options options;
    options.modem.noAnswerDials = -1;
    StartSim(options, true);
    std::string reply;
    ASSERT_TRUE(link.InitModem(reply));
    EXPECT_FALSE(link.Dial("5551234", reply, 1));
    EXPECT_EQ(link.LastError(), CModem::kErrorTimeout);
}

TEST_F(ModemSession, RedialsAfterBusyWithTheirStatusLinesThenDownloads) {
    rd::sim::Options options;
    options.modem.busyDials = 2;
    StartSim(options, true);
    settings.redials = 3;
    RunSession(rd::kSessionDownload);
    EXPECT_TRUE(link.SessionSucceeded()) << AllLines();
    EXPECT_TRUE(Saw("Dialing 5551234..."));
    EXPECT_TRUE(Saw("Redialing (1) 5551234..."));
    EXPECT_TRUE(Saw("Redialing (2) 5551234..."));
    EXPECT_FALSE(Saw("Redialing (3) 5551234..."));
    EXPECT_TRUE(Saw("Dial up connection failed!"));
    EXPECT_EQ(sim->ModemStats().dials, 3);
}

TEST_F(ModemSession, ACallDroppedMidDownloadLosesNothingAndTheRedialGoesOnWithoutASecondHeader) {
    rd::sim::Options options;
    options.modem.dropAfterBytes = 12000; // inside the 34 800-byte file
    StartSim(options, true);
    settings.redials = 1;
    RunSession(rd::kSessionDownload);
    ASSERT_TRUE(link.SessionSucceeded()) << AllLines();
    EXPECT_EQ(sim->ModemStats().drops, 1);
    EXPECT_EQ(sim->ModemStats().dials, 2);
    EXPECT_TRUE(Saw("Redialing (1) 5551234...")) << AllLines();
    // Every byte of the recorder file once, after one header.
    EXPECT_EQ(ReadFile(link.LastDownloadPath()), ExpectedDailyFile(1));
}

TEST_F(ModemSession, AMeasurementDueBeforeTheDownloadCouldEndIsNotRead) {
    StartSim({}, false);
    // Ten minutes between measurements, thirty seconds of averaging: right
    // after the start the next measurement is some nine minutes away.
    CPdConf config = sim->Config();
    config.SetMeasurementIntervalSeconds(600);
    config.SetAveragingIntervalSeconds(30);
    sim->SetConfig(config);
    sim->SetState(rd::sim::kStateMeasuring);
    // The estimate uses the configuration the link holds (from an earlier
    // connection or download).
    link.Conf() = config;
    // A year between calls makes the estimated download longer than that.
    settings.connectIntervalSeconds = 365 * 24 * 3600;
    RunSession(rd::kSessionDownload);
    bool needLine = false;
    for (const auto& line : StatusLines())
        needLine = needLine || line.rfind("Need ", 0) == 0;
    EXPECT_TRUE(needLine) << AllLines();
    EXPECT_TRUE(fs::is_empty(folder)) << AllLines(); // nothing was read
    EXPECT_GT(link.NextCallSeconds(), kFixedNow);
    EXPECT_EQ(sim->State(), rd::sim::kStateMeasuring); // left measuring
}

} // namespace
