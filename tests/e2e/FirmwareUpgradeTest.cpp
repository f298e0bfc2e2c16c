// Firmware upgrade and head configuration against the simulated instrument
// and its boot loader.

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "link/CPdComm.h"
#include "platform/ScriptedUiHost.h"
#include "terminal/TerminalSession.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Exercises CPdComm's firmware upgrade, head configuration write, format and terminal session
// against the simulated instrument and its boot loader. SetUp builds a simulator at 9600 baud with
// two recorder files, and Connect starts it and opens the link at that rate. Each test writes its
// input files into a per-test folder, then calls the link. It checks the verification mode, the
// simulator's state and stored image, whether the recorder was erased, and the messages the host
// was shown. Images carry a CRC-16/XMODEM trailer, low byte first.
constexpr std::uint32_t kConfigBaud = 9600;
constexpr std::uint32_t kUpgradeBaud = 115200;
// Appended to messages about failed transfers. Tests match it as part of a prefix.
constexpr const char* kAdvice = "\r\rPlease check the serial port connection.";

// fileBytes must be at least 2. The body holds fileBytes - 2 bytes of seed + i * 31 + i / 257,
// truncated to 8 bits. For example, seed 3 at i = 300 gives 9304 mod 256 = 88.
Bytes ImageWithTrailer(std::size_t fileBytes, std::uint8_t seed) {
    Bytes file(fileBytes - 2);
    for (std::size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<std::uint8_t>(seed + i * 31 + i / 257);
    const std::uint16_t crc = rd::Crc16Xmodem(file);
    file.push_back(static_cast<std::uint8_t>(crc));
    file.push_back(static_cast<std::uint8_t>(crc >> 8));
    return file;
}

class FirmwareSim : public ::testing::Test {
protected:
    void SetUp() override {
        rd::sim::Options options;
        options.baudRate = kConfigBaud;
        options.speedUp = 4.0;
        // Two files leave the recorder not erased, so an erase by an upgrade can be seen.
        options.recorderFiles = 2;
        sim = std::make_unique<CSimInstrument>(options);
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(testing::TempDir()) /
                 (std::string("rd-firmware-") + info->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        if (link.IsOpen())
            link.Disconnect();
        sim->Stop();
        std::filesystem::remove_all(folder);
    }
    // The host is made the link's owner so the link's messages reach it. The recorder must start
    // out not erased for the later erase checks to mean anything.
    void Connect() {
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        link.SetOwner(&host);
        ASSERT_TRUE(link.Open(sim->DevicePath()));
        ASSERT_TRUE(link.SetBaudRate(kConfigBaud));
        link.SetNominalBaudRate(kConfigBaud);
        ASSERT_TRUE(link.Connect()) << link.LastMessage();
        ASSERT_FALSE(sim->Recorder().IsErased());
    }
    // The stream is a temporary that is closed at the end of the statement, so the file is
    // complete when its path is returned.
    std::string WriteFile(const std::string& name, const Bytes& bytes) {
        const std::string path = (folder / name).string();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // Command mode at the configuration rate, holding exactly the image,
    // with the recorder formatted.
    void ExpectUpgraded(const Bytes& image) {
        EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
        EXPECT_EQ(sim->BaudRate(), kConfigBaud);
        EXPECT_EQ(link.BaudRate(), kConfigBaud);
        EXPECT_EQ(link.State(), CPdComm::kStateCommand);
        EXPECT_TRUE(sim->FirmwareImage() == image);
        EXPECT_TRUE(sim->Recorder().IsErased());
        EXPECT_TRUE(host.Messages().empty()) << host.Messages().front().text;
    }

    std::unique_ptr<CSimInstrument> sim;
    std::filesystem::path folder;
    rd::ScriptedUiHost host;
    CPdComm link;
};

TEST_F(FirmwareSim, UpgradeCheckedByTheBootLoadersCrc) {
    Connect();
    const Bytes image = ImageWithTrailer(5000, 3);
    ASSERT_TRUE(link.UpgradeFirmware(WriteFile("new.bin", image), kUpgradeBaud, true))
        << link.LastMessage();
    // 1 is reported when the boot loader checked the transfer by CRC.
    EXPECT_EQ(link.UpgradeVerification(), 1);
    EXPECT_EQ(sim->FirmwareUploads(), 1u);
    ExpectUpgraded(image);
    EXPECT_TRUE(host.LogContains("Successful firmware upgrade!"));
}

TEST_F(FirmwareSim, BootLoaderWithoutCrcFallsBackToReadBackOrToNoCheck) {
    // The boot loader refuses the CRC command once, so the first upgrade falls back to 2. The
    // second upgrade asks for no check and reports 0.
    sim->AddFault({rd::sim::FaultKind::Nak, "CR", 1});
    Connect();
    const Bytes image = ImageWithTrailer(2 * 4096 + 700, 9);
    ASSERT_TRUE(link.UpgradeFirmware(WriteFile("a.bin", image), kUpgradeBaud, true))
        << link.LastMessage();
    EXPECT_EQ(link.UpgradeVerification(), 2);
    ExpectUpgraded(image);

    const Bytes second = ImageWithTrailer(4096 + 300, 77);
    ASSERT_TRUE(link.UpgradeFirmware(WriteFile("b.bin", second), kUpgradeBaud, false))
        << link.LastMessage();
    EXPECT_EQ(link.UpgradeVerification(), 0);
    ExpectUpgraded(second);
}

TEST_F(FirmwareSim, CorruptedTransferEndsWithTheCrcTextAndTheAdvice) {
    // The transfer arrives corrupted. Exactly one message is shown, and it matches the link's last
    // message.
    sim->AddFault({rd::sim::FaultKind::UpgradeCorrupt, "", 0});
    Connect();
    EXPECT_FALSE(
        link.UpgradeFirmware(WriteFile("new.bin", ImageWithTrailer(6000, 5)), kUpgradeBaud, true));
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text.rfind(std::string("CRC checksum differs!") + kAdvice, 0), 0u)
        << messages[0].text;
    EXPECT_EQ(link.LastMessage(), messages[0].text);
    // The instrument waits in its boot loader for another attempt.
    EXPECT_EQ(sim->State(), rd::sim::kStateBootLoader);
}

TEST_F(FirmwareSim, DamagedImageFileIsRefusedBeforeTheInstrumentIsTouched) {
    Connect();
    Bytes image = ImageWithTrailer(5000, 1);
    // Flipping one bit makes the trailer disagree, so the file is refused before anything is sent:
    // no upload, command mode, recorder kept.
    image[42] ^= 0x01;
    EXPECT_FALSE(link.UpgradeFirmware(WriteFile("bad.bin", image), kUpgradeBaud, true));
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(host.Messages()[0].text, "CRC checksum differs!\rInvalid or corrupted file.");
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    EXPECT_EQ(sim->FirmwareUploads(), 0u);
    EXPECT_FALSE(sim->Recorder().IsErased());
}

TEST_F(FirmwareSim, CodesComeFromTheLinksSettingsAndAMalformedOneStopsEarly) {
    Connect();
    rd::InstrumentCodes codes;
    // The link sends the codes from its settings. The simulator refuses this format code, so the
    // recorder stays as it was.
    codes.format = rd::InstrumentCodes::Code4{'N', 'O', 'P', 'E'};
    link.SetCodes(codes);
    // The instrument knows only its own code and refuses the format.
    EXPECT_FALSE(link.Format());
    EXPECT_FALSE(sim->Recorder().IsErased());

    // An empty boot code stops the upgrade before the instrument is contacted, with a message
    // naming the setting.
    codes.bootUpper.reset();
    link.SetCodes(codes);
    EXPECT_FALSE(
        link.UpgradeFirmware(WriteFile("new.bin", ImageWithTrailer(5000, 4)), kUpgradeBaud, true));
    EXPECT_EQ(link.LastMessage(), "Command failed! (UpgradeFirmware)\rThe setting "
                                  "\"BootUpperCode\" is not a valid code.");
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    EXPECT_EQ(sim->FirmwareUploads(), 0u);
}

TEST_F(FirmwareSim, CancelDuringTheTransferAsksOnlyTheCancelQuestion) {
    Connect();
    // Cancel is pressed when the transmit progress appears, and the queued Yes confirms it. The
    // cancel text is kept as the link's last message, not shown.
    host.PressCancelOnProgressText("Transmitting file...");
    host.QueueAnswer(rd::UiAnswer::Yes);
    EXPECT_FALSE(link.UpgradeFirmware(WriteFile("new.bin", ImageWithTrailer(3 * 4096 + 10, 2)),
                                      kUpgradeBaud, true));
    EXPECT_TRUE(link.UpgradeCancelled());
    const auto messages = host.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Are you sure you want to Cancel?");
    EXPECT_EQ(link.LastMessage(), "Firmware upgrade cancelled by user.");
}

TEST_F(FirmwareSim, InstrumentSilentAfterBootFailsWithTheAdvice) {
    sim->AddFault({rd::sim::FaultKind::DeadAfterBoot, "", 1});
    Connect();
    // Auto-connect is switched off before the upgrade.
    link.SetAutoConnectEnabled(0);
    EXPECT_FALSE(
        link.UpgradeFirmware(WriteFile("new.bin", ImageWithTrailer(5000, 8)), kUpgradeBaud, true));
    ASSERT_EQ(host.Messages().size(), 1u);
    EXPECT_EQ(
        host.Messages()[0].text.rfind(
            std::string("Command failed! (UpgradeFirmware)\rAcknowledge not received.") + kAdvice,
            0),
        0u)
        << host.Messages()[0].text;
}

TEST_F(FirmwareSim, ProbeFilesOf222And224BytesLoadTheHeadAndFormatTheRecorder) {
    Connect();
    CPdConf head = sim->Config();
    head.SetHeadId("NEW-HEAD-01");
    // The sealed head configuration is 224 bytes. Dropping its last two bytes gives the 222-byte
    // form, and both are accepted, while 200 bytes are refused.
    const auto sealed = head.FinaliseHeadConfig();
    const Bytes with(sealed.begin(), sealed.end());
    const Bytes without(sealed.begin(), sealed.end() - 2);
    ASSERT_EQ(with.size(), 224u);

    ASSERT_TRUE(link.WriteHeadConfig(WriteFile("full.pro", with), true)) << link.LastMessage();
    EXPECT_EQ(sim->Config().GetHeadId(), "NEW-HEAD-01");
    EXPECT_TRUE(sim->Recorder().IsErased());

    head.SetHeadId("NEW-HEAD-02");
    const auto second = head.FinaliseHeadConfig();
    ASSERT_TRUE(
        link.WriteHeadConfig(WriteFile("bare.pro", Bytes(second.begin(), second.end() - 2)), true))
        << link.LastMessage();
    EXPECT_EQ(sim->Config().GetHeadId(), "NEW-HEAD-02");

    EXPECT_FALSE(link.WriteHeadConfig(WriteFile("short.pro", Bytes(200, 0)), true));
    EXPECT_EQ(link.LastMessage(), "Command failed! (WriteHeadConfig)\rInvalid or corrupted file.");
}

// The terminal against the instrument: a command line goes out upper case
// and the reply comes back through the reader thread.
class RecordingDisplay : public rd::terminal::ITerminalDisplay {
public:
    // Appends under the lock to the text for the given direction and wakes any waiter.
    void Show(const rd::terminal::DisplayUpdate& update,
              rd::terminal::Direction direction) override {
        std::lock_guard<std::mutex> guard(lock);
        (direction == rd::terminal::Direction::Incoming ? incoming : outgoing) += update.text;
        changed.notify_all();
    }
    // Waits up to 20 s for the fragment to appear anywhere in the incoming text, returning false
    // on timeout. The predicate is re-checked after each wake-up.
    bool WaitForIncoming(const std::string& fragment) {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20),
                                [&] { return incoming.find(fragment) != std::string::npos; });
    }
    std::mutex lock;
    std::condition_variable changed;
    std::string incoming, outgoing;
};

TEST_F(FirmwareSim, TerminalSendsUpperCaseLinesAndShowsTheReplies) {
    Connect();
    RecordingDisplay display;
    rd::terminal::TerminalSession session(link, display);
    ASSERT_TRUE(session.Start());
    // With these options, the line "id" goes out as "ID". The later options send "49 49" as the
    // bytes shown in its comment.
    session.SetOptions({true, false, false});
    const std::string logPath = (folder / "term.log").string();
    std::string error;
    ASSERT_TRUE(session.StartLog(logPath, error));
    EXPECT_EQ(session.Title(), "Terminal - term.log");
    ASSERT_TRUE(session.SendCommandLine("id"));
    ASSERT_TRUE(display.WaitForIncoming("(simulated)\r\n\u00B6\u00B6"));
    {
        std::lock_guard<std::mutex> guard(display.lock);
        EXPECT_EQ(display.outgoing, "ID");
    }
    session.SetOptions({false, false, true});
    ASSERT_TRUE(session.SendCommandLine("49 49")); // II: the state word 2, ACK ACK
    ASSERT_TRUE(display.WaitForIncoming("..\u00B6\u00B6"));
    ASSERT_TRUE(session.Stop());
    const Bytes logged = [&] {
        std::ifstream in(logPath, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    ASSERT_GE(logged.size(), 4u);
    // The log ends with the raw reply bytes: the state word followed by ACK ACK.
    EXPECT_EQ(Bytes(logged.end() - 4, logged.end()), (Bytes{0x02, 0x00, 0x06, 0x06}));
    // A missing command file fails, and the error is the path followed directly by "File not
    // found.", with no separator.
    EXPECT_EQ(session.SendCommandFile((folder / "none.pdc").string(), error), false);
    EXPECT_EQ(error, (folder / "none.pdc").string() + "File not found.");
}

} // namespace
