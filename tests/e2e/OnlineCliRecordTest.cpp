// riverdesk-cli record against a simulated instrument: a clean stop on Ctrl+C
// with whole records in both files, a timed recording with automatic names,
// and the option checks.

#include "CSimInstrument.h"
#include "Cli.h"
#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

// posix_spawn takes this environment, so the spawned CLI inherits the test's variables.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// The real CLI binary is spawned for the Ctrl+C test, so that SIGINT reaches a separate process.
// kWait caps every wait on the simulator.
const std::string kCliProgram = std::string(RD_BIN_DIR) + "/riverdesk-cli";
constexpr auto kWait = std::chrono::seconds(30);

// Records after the header of a recorded binary file, or -1 when the file
// does not end on a whole record.
long WholeRecords(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    // An empty file counts as zero records. A non-empty file shorter than the header yields -1,
    // because pos then lies past the end.
    if (file.empty())
        return 0;
    long count = 0;
    std::size_t pos = rd::recording::kHeaderBytes;
    while (pos < file.size()) {
        // A record needs a full header and the sync byte at its start. Otherwise the tail is not a
        // whole record.
        if (file.size() - pos < rd::kRecordHeaderBytes || file[pos] != rd::kRecordSync)
            return -1;
        // The size field counts 16-bit words, so a stored 40 means an 80-byte record.
        const std::size_t bytes = 2u * rd::LoadU16(&file[pos + rd::kRecordSizeWordsOffset]);
        // A size below the header length is rejected, which also keeps a zero size from looping
        // forever at the same pos.
        if (bytes < rd::kRecordHeaderBytes || pos + bytes > file.size())
            return -1;
        pos += bytes;
        ++count;
    }
    // The count is returned only when the records fill the file exactly.
    return pos == file.size() ? count : -1;
}

std::size_t LineCount(const std::string& path) {
    std::ifstream in(path);
    std::size_t lines = 0;
    // A last line without a newline still counts.
    for (std::string line; std::getline(in, line);)
        ++lines;
    return lines;
}

class OnlineCliRecordTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kBaud = 115200;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        // Each test gets its own folder, named after the test, under gtest's temporary directory.
        // It is emptied first, so leftovers from an earlier run cannot be counted.
        folder = fs::path(testing::TempDir()) / (std::string("rd-record-") + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 60.0; // the plan's 30 s interval: two measurements a second
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        // A plan that measures every 30 s.
        dep = (folder / "fast.dep").string();
        // The CLI's plan command derives the fast plan from the sample deployment file in-process.
        // SetUp fails if it does not exit with kExitOk.
        ASSERT_EQ(Cli({"plan", "--dep", std::string(RD_SOURCE_DIR) + "/data/sample.dep", "--set",
                       "measurement_interval=30", "--set", "averaging_time=10", "--set",
                       "level_averaging_time=10", "--save", dep}),
                  cli::kExitOk)
            << err.str();
    }
    void TearDown() override {
        sim->Stop();
        fs::remove_all(folder);
    }

    int Cli(const std::vector<std::string>& args) {
        // Both streams are cleared, so out and err hold only the latest run's output.
        out.str("");
        err.str("");
        return cli::RunCli(args, out, err, cli::Terminals{});
    }
    std::vector<std::string> Line() const {
        return {"--port",     sim->DevicePath(),
                "--baud",     std::to_string(kBaud),
                "--settings", (folder / "settings.ini").string(),
                "--quiet"};
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
    std::string dep;
    std::unique_ptr<CSimInstrument> sim;
    std::ostringstream out, err;
};

} // namespace

TEST_F(OnlineCliRecordTest, CtrlCStopsCleanlyWithWholeRecordsInBothFiles) {
    std::vector<std::string> args = {kCliProgram};
    for (const auto& a : Line())
        args.push_back(a);
    // The two empty strings reserve slots for the output name and the plan path. They are filled
    // in by index, because args ends in record, -o, "", --dep, "".
    for (const auto& a : {"record", "-o", "", "--dep", ""})
        args.push_back(a);
    args[args.size() - 3] = Path("live");
    args.back() = dep;
    std::vector<char*> argv;
    // a.data() gives mutable char pointers into args. args must outlive posix_spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stdout and stderr go to files, so the report and errors can be read after it
    // exits.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, Path("out.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, Path("err.txt").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, kCliProgram.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);

    // Records flow once the instrument measures; then the user presses Ctrl+C.
    EXPECT_TRUE(sim->WaitForState(CPdComm::kStateMeasuring, kWait));
    // Waits until eight more records than already counted have been streamed, then sends Ctrl+C as
    // SIGINT.
    EXPECT_TRUE(sim->WaitForRecords(sim->GetStats().recordsStreamed + 8, kWait));
    ::kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::ifstream errText(Path("err.txt"));
    const std::string errors((std::istreambuf_iterator<char>(errText)),
                             std::istreambuf_iterator<char>());
    // The child must exit normally with status 0 after SIGINT, not be killed by the signal.
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0) << errors;

    const long records = WholeRecords(Path("live.qrv"));
    EXPECT_GT(records, 0);
    // The text file must hold exactly one line for each whole binary record.
    EXPECT_EQ(LineCount(Path("live.tra")), static_cast<std::size_t>(records));
    // After the interrupt the instrument has to end up back in command mode.
    EXPECT_TRUE(sim->WaitForState(CPdComm::kStateCommand, kWait));
    std::ifstream report(Path("out.txt"));
    const std::string text((std::istreambuf_iterator<char>(report)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Instrument stopped : yes"), std::string::npos) << text;
}

TEST_F(OnlineCliRecordTest, TimedAsciiRecordingWithAutomaticNames) {
    auto args = Line();
    for (const auto& a : {"--json", "record", "--duration", "2", "--ascii", "--auto-name",
                          "--max-minutes", "5", "--dep"})
        args.push_back(a);
    args.push_back(dep);
    args.push_back("-o");
    args.push_back(Path("auto.qrv"));
    // Records for 2 s in ASCII with automatic naming, passing -o auto.qrv as the base name.
    ASSERT_EQ(Cli(args), cli::kExitOk) << err.str();

    std::vector<fs::path> written;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind("auto", 0) == 0)
            written.push_back(entry.path());
    // Exactly one file starting with "auto" may appear. It carries the .tra extension rather than
    // .qrv, and its stem adds 12 characters to "auto".
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].extension(), ".tra");
    EXPECT_EQ(written[0].stem().string().size(), std::string("auto").size() + 12);
    EXPECT_GT(LineCount(written[0].string()), 0u);
    EXPECT_NE(out.str().find(written[0].string()), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("\"stopped\": true"), std::string::npos) << out.str();
    EXPECT_TRUE(sim->WaitForState(CPdComm::kStateCommand, kWait));
}

TEST_F(OnlineCliRecordTest, OptionsAreCheckedBeforeTheInstrumentIsTouched) {
    // Each case must be refused with kExitUsage: no output, --max-minutes without --auto-name,
    // --max-minutes at 0 or 100001, an unknown mode, a negative duration, or a stray argument.
    const std::vector<std::vector<std::string>> cases = {
        {"record"},
        {"record", "-o", "x", "--max-minutes", "5"},
        {"record", "-o", "x", "--auto-name", "--max-minutes", "0"},
        {"record", "-o", "x", "--auto-name", "--max-minutes", "100001"},
        {"record", "-o", "x", "--mode", "fast"},
        {"record", "-o", "x", "--duration", "-1"},
        {"record", "-o", "x", "extra"},
    };
    const unsigned commandsBefore = sim->GetStats().commandsHandled;
    for (const auto& c : cases) {
        auto args = Line();
        args.insert(args.end(), c.begin(), c.end());
        // c.back() labels which case failed.
        EXPECT_EQ(Cli(args), cli::kExitUsage) << c.back();
    }
    // An unchanged count of handled commands shows that no refused run sent anything to the
    // instrument.
    EXPECT_EQ(sim->GetStats().commandsHandled, commandsBefore);
}
