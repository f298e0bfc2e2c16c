// Recorder transfers of riverdesk-cli tell the truth when they end early or
// when their line comes from the settings store: Ctrl+C during a download or
// a dump leaves the bytes under NAME.partial, keeps an older NAME, and
// returns the instrument to command mode at the configuration rate; the
// store's port, rates and break mode are used without options; a listing
// with an unreadable entry fails naming it; an input that is no regular file
// says so.

#include "RecorderSimFixture.h"

#include "Cli.h"
#include "app/RecorderRetrieval.h"
#include "link/CPdComm.h"
#include "platform/PartialFile.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

using test::Bytes;
using test::ReadWholeFile;

const std::string kCliProgram = std::string(RD_BIN_DIR) + "/riverdesk-cli";
constexpr auto kWait = std::chrono::seconds(60);
constexpr std::uint32_t kConfigBaud = 19200;
constexpr std::uint32_t kHighBaud = 115200;
// A downloaded file starts with the configuration header and the file's
// stored configuration record.
constexpr std::size_t kFileHeaderBytes = 784 + 124;

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string ReadText(const std::string& path) {
    const Bytes bytes = ReadWholeFile(path);
    return {bytes.begin(), bytes.end()};
}

pid_t Spawn(std::vector<std::string> args, const std::string& outPath, const std::string& errPath) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int result = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

// Polls the file system (bounded) until the file holds more than `bytes`.
bool WaitForFileAbove(const std::string& path, std::uintmax_t bytes) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code error;
        if (fs::file_size(path, error) > bytes && !error)
            return true;
        ::usleep(20000);
    }
    return false;
}

// The instrument's line runs at 19200 so that a command falling back to the
// built-in 9600 shows; its wire is sped up but a large file still takes a
// while at the recorder rate.
class TruthfulTransfers : public test::RecorderSim {
protected:
    void SetUp() override {
        rd::sim::Options options;
        options.baudRate = kConfigBaud;
        options.speedUp = 8.0;
        sim = std::make_unique<CSimInstrument>(options);
        folder = test::ScratchFolder();
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    // The line as the settings store gives it; no line options.
    std::string WriteSettings(int breakMode = CPdComm::kBreakSoftWake) {
        const std::string path = Path("settings.ini");
        std::ofstream ini(path);
        ini << "[Settings]\nSerialPort=" << sim->DevicePath() << "\nBaudRate=" << kConfigBaud
            << "\nBaudRate2=" << kConfigBaud << "\nHighBaudRate=" << kHighBaud
            << "\nBreak=" << breakMode << "\n";
        return path;
    }
    CliRun Run(std::vector<std::string> args) {
        std::ostringstream out, err;
        CliRun run;
        run.status = cli::RunCli(args, out, err);
        run.out = out.str();
        run.err = err.str();
        return run;
    }
    // The instrument is in command mode at its configuration rate, and a new
    // command finds it there.
    void ExpectInstrumentReady(const std::string& settings) {
        EXPECT_EQ(sim->BaudRate(), kConfigBaud);
        EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
        const unsigned commandsBefore = sim->GetStats().commandsHandled;
        const CliRun info = Run({"--settings", settings, "--no-search", "info"});
        EXPECT_EQ(info.status, cli::kExitOk) << info.err;
        EXPECT_GT(sim->GetStats().commandsHandled, commandsBefore);
        EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    }
};

// Downloads, dumps and firmware upgrades run at the store's "HighBaudRate",
// and every command reaches the store's "SerialPort" at its "BaudRate"
// (--no-search: the built-in 9600 would not find the instrument).
TEST_F(TruthfulTransfers, TheSettingsStoreGivesPortAndRatesWithoutOptions) {
    AddPattern("GAUGE", 5000);
    const Bytes data = Recorder().FileBytes(0);
    Start();
    const std::string settings = WriteSettings();

    const std::string path = Path("gauge.qrv");
    const CliRun download =
        Run({"--settings", settings, "--no-search", "--json", "download", "GAUGE01", "-o", path});
    ASSERT_EQ(download.status, cli::kExitOk) << download.err;
    EXPECT_NE(download.out.find("\"crc_checked\": true"), std::string::npos) << download.out;
    const Bytes file = ReadWholeFile(path);
    ASSERT_EQ(file.size(), kFileHeaderBytes + data.size());
    EXPECT_EQ(Bytes(file.begin() + kFileHeaderBytes, file.end()), data);
    // The blocks came at the store's recorder rate; then the line went back.
    EXPECT_EQ(sim->GetStats().rateChanges, (std::vector<std::uint32_t>{kHighBaud, kConfigBaud}));
    EXPECT_EQ(sim->BaudRate(), kConfigBaud);

    const CliRun dump = Run({"--settings", settings, "--no-search", "--json", "dump", "--amount",
                             "2", "-o", Path("dump.bin")});
    ASSERT_EQ(dump.status, cli::kExitOk) << dump.err;
    const auto dumped = fs::file_size(Path("dump.bin"));
    EXPECT_GT(dumped, 0u);
    EXPECT_NE(dump.out.find("\"bytes\": " + std::to_string(dumped)), std::string::npos) << dump.out;
    EXPECT_EQ(sim->GetStats().rateChanges,
              (std::vector<std::uint32_t>{kHighBaud, kConfigBaud, kHighBaud, kConfigBaud}));

    // An option still overrides the store: no rate change at all.
    const CliRun sameRate =
        Run({"--settings", settings, "--no-search", "--high-baud", std::to_string(kConfigBaud),
             "--yes", "dump", "--amount", "1", "-o", Path("dump.bin")});
    ASSERT_EQ(sameRate.status, cli::kExitOk) << sameRate.err;
    EXPECT_EQ(sim->GetStats().rateChanges.size(), 4u);

    // The firmware upgrade is sent at the store's rate too.
    Bytes image(4000);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 17);
    const std::uint16_t crc = rd::Crc16Xmodem(image);
    image.push_back(static_cast<std::uint8_t>(crc));
    image.push_back(static_cast<std::uint8_t>(crc >> 8));
    const std::string imagePath = Path("fw.bin");
    std::ofstream(imagePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    const CliRun upgrade =
        Run({"--settings", settings, "--no-search", "--yes", "firmware", imagePath});
    ASSERT_EQ(upgrade.status, cli::kExitOk) << upgrade.err;
    EXPECT_TRUE(sim->FirmwareImage() == image);
    EXPECT_EQ(sim->GetStats().rateChanges.back(), kHighBaud);
    EXPECT_EQ(sim->BaudRate(), kConfigBaud);
}

// The store's "Break": a measuring instrument is stopped with the break, and
// on this line only the soft wake (mode 1) reaches it; a hardware break
// (mode 0) carries no wake code.
TEST_F(TruthfulTransfers, TheSettingsStoreGivesTheBreakMode) {
    Start();
    for (const int mode : {CPdComm::kBreakSoftWake, CPdComm::kBreakHardware}) {
        SCOPED_TRACE(mode);
        const std::string store = WriteSettings(mode);
        sim->SetState(rd::sim::kStateMeasuring);
        const unsigned wakesBefore = sim->GetStats().wakes;
        const CliRun info = Run({"--settings", store, "--no-search", "--yes", "info"});
        const bool soft = mode == CPdComm::kBreakSoftWake;
        EXPECT_EQ(info.status, soft ? cli::kExitOk : cli::kExitFailed) << info.err;
        EXPECT_EQ(sim->GetStats().wakes > wakesBefore, soft);
        EXPECT_EQ(sim->State(), soft ? rd::sim::kStateCommand : rd::sim::kStateMeasuring);
    }
    sim->SetState(rd::sim::kStateCommand);
}

// Ctrl+C once the partial file grows: the transfer is cancelled with the
// break, the line goes back, the bytes so far stay under NAME.partial, and
// the good older NAME is kept.
TEST_F(TruthfulTransfers, CtrlCLeavesThePartialFileAndTheInstrumentReady) {
    AddPattern("LONG", 1500000);
    const Bytes data = Recorder().FileBytes(0);
    Start();
    const std::string settings = WriteSettings();

    struct Case {
        const char* name;
        std::vector<std::string> command;
        const char* message;
        std::size_t dataOffset; // where the recorder's bytes start in the file
    };
    const Case cases[] = {
        {"download",
         {"download", "LONG01", "-o"},
         "Data retrieval cancelled by user.",
         kFileHeaderBytes},
        {"dump", {"dump", "--all", "-o"}, "Unable to read data or\ncancelled by user.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path(std::string(c.name) + ".qrv");
        const std::string partial = rd::PartialPath(path);
        std::ofstream(path) << "a season of river data";
        std::vector<std::string> args = {kCliProgram,   "--settings", settings,
                                         "--no-search", "--yes",      "--json"};
        args.insert(args.end(), c.command.begin(), c.command.end());
        args.push_back(path);
        const std::string outPath = Path(std::string(c.name) + "-out.txt");
        const std::string errPath = Path(std::string(c.name) + "-err.txt");
        const pid_t pid = Spawn(args, outPath, errPath);
        ASSERT_GT(pid, 0);

        ASSERT_TRUE(WaitForFileAbove(partial, 16384)) << ReadText(errPath);
        const unsigned wakesBefore = sim->GetStats().wakes;
        ASSERT_EQ(sim->BaudRate(), kHighBaud);
        ::kill(pid, SIGINT);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const std::string errors = ReadText(errPath);
        const std::string report = ReadText(outPath);
        ASSERT_TRUE(WIFEXITED(status)) << errors;
        EXPECT_EQ(WEXITSTATUS(status), cli::kExitFailed) << errors;
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        EXPECT_NE(errors.find("The data read so far is in " + partial + "."), std::string::npos)
            << errors;
        EXPECT_NE(report.find("\"ok\": false"), std::string::npos) << report;
        EXPECT_NE(report.find(partial), std::string::npos) << report;

        // The older file is untouched; the partial one holds what was read.
        EXPECT_EQ(ReadText(path), "a season of river data");
        const Bytes kept = ReadWholeFile(partial);
        ASSERT_GT(kept.size(), 16384u);
        EXPECT_LT(kept.size(), c.dataOffset + data.size());
        if (c.dataOffset > 0) {
            EXPECT_TRUE(std::equal(kept.begin() + static_cast<std::ptrdiff_t>(c.dataOffset),
                                   kept.end(), data.begin()));
        }
        // The break went out and the line came back to the configuration rate.
        EXPECT_GT(sim->GetStats().wakes, wakesBefore);
        EXPECT_EQ(sim->GetStats().rateChanges.back(), kConfigBaud);
        ExpectInstrumentReady(settings);
    }
}

TEST_F(TruthfulTransfers, AListingWithAnUnreadableEntryFailsNamingIt) {
    AddPattern("GOOD", 2000);
    Recorder().AddFile("NOCONF", CSimRecorder::FileConfig{}, Bytes(2000, 0x43)); // FC refused
    Start();
    const std::string settings = WriteSettings();

    const CliRun json = Run({"--settings", settings, "--no-search", "--json", "list"});
    EXPECT_EQ(json.status, cli::kExitFailed);
    EXPECT_NE(json.out.find("\"ok\": false"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"name\": \"GOOD01\""), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("Unable to read the recorder's information on file entry 1."),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.err.find("file entry 1."), std::string::npos) << json.err;

    const CliRun text = Run({"--settings", settings, "--no-search", "list"});
    EXPECT_EQ(text.status, cli::kExitFailed);
    EXPECT_NE(text.out.find("GOOD01"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("Unable to read the recorder's information on file entry 1."),
              std::string::npos)
        << text.err;
    ExpectInstrumentReady(settings);
}

// A folder or a named pipe given as the data file: the conversion says it
// cannot read it (a pipe without a writer must not hang the program), and
// the check holds for any user, root included.
TEST_F(TruthfulTransfers, AnInputThatIsNoRegularFileSaysItCannotBeRead) {
    fs::create_directories(Path("folder.qrv"));
    fs::create_directories(Path("out"));
    ASSERT_EQ(::mkfifo(Path("pipe.qrv").c_str(), 0600), 0);
    struct Case {
        const char* name;
        const char* reason;
    } const cases[] = {
        {"folder.qrv", "Unable to read the file: it is a folder."},
        {"pipe.qrv", "Unable to read the file: it is not a regular file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun run = Run({"--json", "convert", "--folder", Path("out"), Path(c.name)});
        EXPECT_EQ(run.status, cli::kExitFailed);
        EXPECT_NE(run.out.find("\"ok\": false"), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("File not found."), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(Path("out/folder.hdr")));
    EXPECT_FALSE(fs::exists(Path("out/pipe.hdr")));
}

} // namespace
