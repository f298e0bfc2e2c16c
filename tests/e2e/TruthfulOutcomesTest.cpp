// What riverdesk-cli reports at the end of an operation is what happened:
// a lost instrument during record, one program per port, clock dates the
// instrument can hold, and the option checks that refuse before the
// instrument is touched.

#include "CSimInstrument.h"
#include "Cli.h"
#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so that child programs inherit the test's environment.
extern char** environ;

namespace fs = std::filesystem;

namespace {

const std::string kCliProgram = std::string(RD_BIN_DIR) + "/riverdesk-cli";
const std::string kSimProgram = std::string(RD_BIN_DIR) + "/riverdesk-sim";
// Bounds every polling wait in this file.
constexpr auto kWait = std::chrono::seconds(60);

// A missing file reads as an empty string, so the text and record checks simply fail instead of
// throwing.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// posix_spawn does not search PATH, so args[0] must be a full path. The copy exists because argv
// needs non-const char pointers. Both output files are created or truncated.
pid_t Spawn(const std::vector<std::string>& args, const std::string& outPath,
            const std::string& errPath) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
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

// Waits (polling the file system, bounded) until the file exists with more
// than `bytes` bytes.
bool WaitForFileAbove(const std::string& path, std::uintmax_t bytes) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        std::error_code error;
        // With an error_code, file_size returns the largest uintmax_t on failure, which would pass
        // the size test, so a missing file is excluded by the error check.
        if (fs::file_size(path, error) > bytes && !error)
            return true;
        ::usleep(50000);
    }
    return false;
}

// Starts the program with a file-size limit, as a disk that fills up: a write
// beyond `limitBytes` fails with EFBIG instead of ending the program.
pid_t SpawnWithFileLimit(const std::vector<std::string>& args, rlim_t limitBytes,
                         const std::string& outPath, const std::string& errPath) {
    // argv is built before fork, so the child only opens, duplicates, lowers its limit and execs.
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered and the hard limit stays, which an unprivileged process is
    // allowed to do.
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // The limit is in bytes, so each output file of the program can grow to at most limitBytes.
    limit.rlim_cur = limitBytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

bool WaitForText(const std::string& path, const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < until) {
        if (ReadAll(path).find(text) != std::string::npos)
            return true;
        ::usleep(20000);
    }
    return false;
}

// Records after the header of a recorded binary file, or -1 when the file
// does not end on a whole record.
long WholeRecords(const std::string& path) {
    // A file exactly as long as the header holds 0 records. A record shorter than its own header
    // returns -1, which also stops a zero length from looping forever.
    const std::string file = ReadAll(path);
    long count = 0;
    std::size_t pos = rd::recording::kHeaderBytes;
    if (file.size() < pos)
        return -1;
    while (pos < file.size()) {
        const auto* at = reinterpret_cast<const std::uint8_t*>(file.data()) + pos;
        if (file.size() - pos < rd::kRecordHeaderBytes || at[0] != rd::kRecordSync)
            return -1;
        const std::size_t bytes = 2u * rd::LoadU16(at + rd::kRecordSizeWordsOffset);
        if (bytes < rd::kRecordHeaderBytes || pos + bytes > file.size())
            return -1;
        pos += bytes;
        ++count;
    }
    return count;
}

class TruthfulOutcomesTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kBaud = 115200;

    // Each test gets its own emptied folder named after the test. The saved plan has a 30 s
    // interval and 10 s averaging times.
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::path(testing::TempDir()) / (std::string("rd-truth-") + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        dep = Path("fast.dep");
        ASSERT_EQ(Cli({"plan", "--dep", std::string(RD_SOURCE_DIR) + "/data/sample.dep", "--set",
                       "measurement_interval=30", "--set", "averaging_time=10", "--set",
                       "level_averaging_time=10", "--save", dep}),
                  cli::kExitOk)
            << err.str();
    }
    void TearDown() override {
        if (sim)
            sim->Stop();
        fs::remove_all(folder);
    }
    // Runs at 60 times speed with 2 recorder files on the fixture's 115200 rate.
    void StartSim() {
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 60.0;
        options.recorderFiles = 2;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    // Runs the CLI in-process and clears both streams first, so each check sees only this call's
    // output.
    int Cli(const std::vector<std::string>& args) {
        out.str("");
        err.str("");
        return cli::RunCli(args, out, err, cli::Terminals{});
    }
    // Options shared by every call: port, rate, a settings file inside the test folder, and
    // --quiet.
    std::vector<std::string> Line(const std::string& device) const {
        return {
            "--port", device, "--baud", std::to_string(kBaud), "--settings", Path("settings.ini"),
            "--quiet"};
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
    std::string dep;
    std::unique_ptr<CSimInstrument> sim;
    std::ostringstream out, err;
};

// The instrument runs as its own program so that it can be killed or frozen
// under a running record.
TEST_F(TruthfulOutcomesTest, RecordNoticesALostInstrumentAndSaysItWasNotStopped) {
    // SIGKILL ends the instrument program while SIGSTOP freezes it. In both cases the line goes
    // silent, and the record run must end on its own.
    for (const int signal : {SIGKILL, SIGSTOP}) {
        SCOPED_TRACE(signal == SIGKILL ? "killed" : "frozen");
        const std::string tag = signal == SIGKILL ? "killed" : "frozen";
        const pid_t simPid = Spawn({kSimProgram, "--baud", std::to_string(kBaud), "--speed-up",
                                    "60", "--link", Path(tag + ".dev")},
                                   Path(tag + "-sim.txt"), "/dev/null");
        ASSERT_GT(simPid, 0);
        // Any output from the simulator is taken as the sign that it has started, so its link path
        // can be handed to the CLI.
        ASSERT_TRUE(WaitForFileAbove(Path(tag + "-sim.txt"), 0));
        std::vector<std::string> args = {kCliProgram};
        for (const auto& a : Line(Path(tag + ".dev")))
            args.push_back(a);
        for (const auto& a :
             {"--json", "record", "--dep", dep.c_str(), "--silence-limit", "3", "-o"})
            args.push_back(a);
        args.push_back(Path(tag));
        const pid_t cliPid = Spawn(args, Path(tag + "-out.txt"), Path(tag + "-err.txt"));
        ASSERT_GT(cliPid, 0);

        // Records are on disk: the instrument measures. Then it is lost.
        ASSERT_TRUE(WaitForFileAbove(Path(tag + ".qrv"), 908 + 200))
            << ReadAll(Path(tag + "-err.txt"));
        ::kill(simPid, signal);
        // Waiting on the CLI without a time-out relies on the silence limit of 3 ending the record
        // run.
        int status = 0;
        ASSERT_EQ(::waitpid(cliPid, &status, 0), cliPid);
        const std::string report = ReadAll(Path(tag + "-out.txt"));
        const std::string errors = ReadAll(Path(tag + "-err.txt"));
        ASSERT_TRUE(WIFEXITED(status)) << errors;
        EXPECT_EQ(WEXITSTATUS(status), 1) << errors;
        EXPECT_NE(errors.find("No record has come from the instrument"), std::string::npos)
            << errors;
        EXPECT_NE(report.find("\"stopped\": false"), std::string::npos) << report;
        EXPECT_NE(report.find("\"line_lost\": true"), std::string::npos) << report;
        EXPECT_NE(report.find("\"ok\": false"), std::string::npos) << report;
        EXPECT_GT(fs::file_size(Path(tag + ".qrv")), 908u);

        // A frozen simulator is resumed first, then killed and reaped, so no process is left over
        // for the next round.
        if (signal == SIGSTOP)
            ::kill(simPid, SIGCONT);
        ::kill(simPid, SIGKILL);
        ::waitpid(simPid, &status, 0);
    }
}

TEST_F(TruthfulOutcomesTest, ASecondProgramOnThePortIsToldItIsInUse) {
    StartSim();
    // The first port object keeps the device open, so the CLI's info must fail without sending a
    // single command, which the unchanged counter confirms.
    CPdComm first;
    ASSERT_TRUE(first.Open(sim->DevicePath()));
    const unsigned commandsBefore = sim->GetStats().commandsHandled;
    auto args = Line(sim->DevicePath());
    args.push_back("--json");
    args.push_back("info");
    EXPECT_EQ(Cli(args), cli::kExitFailed);
    EXPECT_NE(err.str().find("The port is in use by another program."), std::string::npos)
        << err.str();
    EXPECT_NE(out.str().find("\"ok\": false"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("in use"), std::string::npos) << out.str();
    EXPECT_EQ(sim->GetStats().commandsHandled, commandsBefore);

    // A second port object in the same program is refused the same way, and
    // the port is free again once the first one closes it.
    CPdComm second;
    // A second port object in the same process gets kErrorPortInUse. After the first closes, the
    // same CLI call succeeds.
    EXPECT_FALSE(second.Open(sim->DevicePath()));
    EXPECT_EQ(second.LastError(), CSerialPort::kErrorPortInUse);
    first.Close();
    EXPECT_EQ(Cli(args), cli::kExitOk) << err.str();
}

TEST_F(TruthfulOutcomesTest, DatesTheClockCannotHoldAreRefusedBeforeAnythingIsSent) {
    StartSim();
    const unsigned commandsBefore = sim->GetStats().commandsHandled;
    // The instrument clock holds 1990 to 2089, so 2100, 1989 and a 2090 deployment start are usage
    // errors that reach the instrument not at all.
    const std::vector<std::vector<std::string>> cases = {
        {"clock", "--set", "2100-01-01T00:00:00"},
        {"clock", "--set", "1989-12-31T23:59:59"},
        {"deploy", "--dep", dep, "--name", "SITE", "--start", "2090-01-01T00:00:00"},
    };
    for (const auto& c : cases) {
        auto args = Line(sim->DevicePath());
        args.push_back("--json");
        args.insert(args.end(), c.begin(), c.end());
        EXPECT_EQ(Cli(args), cli::kExitUsage) << c.back();
        EXPECT_NE(err.str().find("1990 to 2089"), std::string::npos) << err.str();
        EXPECT_NE(out.str().find("\"ok\": false"), std::string::npos) << out.str();
    }
    EXPECT_EQ(sim->GetStats().commandsHandled, commandsBefore);
    // The plan refuses such a start time too; the edge years are taken.
    EXPECT_EQ(Cli({"plan", "--set", "start_time=2100-01-01T00:00:00"}), cli::kExitUsage);
    // The last second of 2089 is accepted, so the upper limit includes the whole year.
    EXPECT_EQ(Cli({"plan", "--set", "start_time=2089-12-31T23:59:59"}), cli::kExitOk) << err.str();
    // The link itself never sends such a time.
    CPdComm link;
    // Talks to the simulator through the link directly, with messages switched off. SetClock must
    // return 0 and name the allowed range.
    ASSERT_TRUE(link.Open(sim->DevicePath()));
    link.SetBaudRate(kBaud);
    link.SetNominalBaudRate(kBaud);
    link.SetShowMessages(0);
    ASSERT_TRUE(link.Connect()) << link.LastMessage();
    rd::CalendarTime late{};
    late.year = 2100;
    late.month = 1;
    late.day = 1;
    EXPECT_EQ(link.SetClock(late), 0);
    EXPECT_NE(link.LastMessage().find("1990 to 2089"), std::string::npos) << link.LastMessage();
}

TEST_F(TruthfulOutcomesTest, BadOptionsAreRefusedBeforeTheInstrumentIsTouched) {
    StartSim();
    const unsigned commandsBefore = sim->GetStats().commandsHandled;
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    // The first three cases are usage errors. A missing output folder only shows up when files are
    // opened, so it gives kExitFailed instead, yet still with no command sent and no folder
    // created.
    const std::vector<Case> cases = {
        {{"--port", "", "info"}, cli::kExitUsage},
        {{"plan", "--save", ""}, cli::kExitUsage},
        {{"convert", "x.qrv", "--from", "2024-01-02T00:00:00", "--to", "2024-01-01T00:00:00"},
         cli::kExitUsage},
        {{"--port", sim->DevicePath(), "--baud", std::to_string(kBaud), "record", "-o",
          Path("missing/folder/base")},
         cli::kExitFailed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cli(c.args), c.status) << c.args.back() << "\n" << err.str();
    }
    EXPECT_EQ(sim->GetStats().commandsHandled, commandsBefore);
    EXPECT_FALSE(fs::exists(Path("missing")));
    // "--" ends the options: what follows is a file name, even "--json".
    EXPECT_EQ(Cli({"convert", "--folder", folder.string(), "--", "--json"}), cli::kExitFailed);
    // "--json" after "--" must be taken as a file name, so neither the JSON error block nor
    // "unknown option" may appear.
    EXPECT_EQ(out.str().find("\"ok\": false,\n  \"error\": \"riverdesk-cli"), std::string::npos);
    EXPECT_EQ(err.str().find("unknown option"), std::string::npos) << err.str();
}

// The disk fills while recording: the files end on a whole record and a
// whole line, the line's date is the PC's arrival time where the stream has
// none yet, collection goes on until the user stops it, and the run fails
// saying that recording stopped.
TEST_F(TruthfulOutcomesTest, RecordOntoAFullDiskKeepsWholeRecordsAndFails) {
    // The CLI runs as its own process so that its output files can be limited to 4000 bytes each.
    StartSim();
    std::vector<std::string> args = {kCliProgram};
    for (const auto& a : Line(sim->DevicePath()))
        args.push_back(a);
    for (const auto& a : {"--json", "record", "--binary", "--ascii", "--dep", dep.c_str(), "-o"})
        args.push_back(a);
    args.push_back(Path("full"));
    const pid_t cliPid = SpawnWithFileLimit(args, 4000, Path("out.txt"), Path("err.txt"));
    ASSERT_GT(cliPid, 0);

    ASSERT_TRUE(WaitForText(Path("err.txt"), "Recording stopped: ")) << ReadAll(Path("err.txt"));
    EXPECT_NE(ReadAll(Path("err.txt")).find("collection goes on"), std::string::npos);
    // Collection goes on after the disk is full.
    ASSERT_TRUE(sim->WaitForRecords(sim->GetStats().recordsStreamed + 3,
                                    std::chrono::duration_cast<std::chrono::milliseconds>(kWait)));
    ::kill(cliPid, SIGINT);
    // SIGINT stands for the user stopping the run. The exit code must still be kExitFailed,
    // because recording had stopped.
    int status = 0;
    ASSERT_EQ(::waitpid(cliPid, &status, 0), cliPid);
    const std::string report = ReadAll(Path("out.txt"));
    const std::string errors = ReadAll(Path("err.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << errors;
    EXPECT_EQ(WEXITSTATUS(status), cli::kExitFailed) << errors;
    EXPECT_NE(report.find("\"ok\": false"), std::string::npos) << report;
    EXPECT_NE(report.find("\"error\": \"Recording stopped: "), std::string::npos) << report;
    EXPECT_EQ(report.find("\"recording_stopped\": null"), std::string::npos) << report;
    EXPECT_NE(report.find("\"stopped\": true"), std::string::npos) << report;

    // -1 would mean that the binary file ends partway through a record.
    const long records = WholeRecords(Path("full.qrv"));
    EXPECT_GE(records, 0) << "the .qrv ends inside a record";
    EXPECT_LE(fs::file_size(Path("full.qrv")), 4000u);
    const std::string lines = ReadAll(Path("full.tra"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), '\n') << "the .tra ends inside a line";
    EXPECT_LE(lines.size(), 4000u);
    std::istringstream in(lines);
    std::size_t lineCount = 0;
    // Each ASCII line begins with month, day and year, and every date must be plausible and no
    // earlier than 1990.
    for (std::string line; std::getline(in, line); ++lineCount) {
        int month = 0, day = 0, year = 0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d", &month, &day, &year), 3) << line;
        EXPECT_TRUE(month >= 1 && month <= 12 && day >= 1 && day <= 31 && year >= 1990) << line;
    }
    EXPECT_GT(lineCount, 0u);
    // More records came than the files hold: collection went on to the end.
    const auto at = report.find("\"records\": ");
    ASSERT_NE(at, std::string::npos) << report;
    EXPECT_GT(std::stol(report.substr(at + 11)),
              std::max<long>(records, static_cast<long>(lineCount)) + 2)
        << report;
    // After the CLI is stopped, the simulator must be back in command mode, which shows that the
    // measurement was ended.
    EXPECT_TRUE(sim->WaitForState(rd::sim::kStateCommand,
                                  std::chrono::duration_cast<std::chrono::milliseconds>(kWait)));
}

} // namespace
