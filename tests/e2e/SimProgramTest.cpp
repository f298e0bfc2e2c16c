// The riverdesk-sim program: prints its device on the first line, answers
// there, and ends cleanly on SIGTERM; bad options are usage errors.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so that the child inherits the test's environment.
extern char** environ;

namespace {

// RD_BIN_DIR is supplied at build time, and the program is started by this full path.
const std::string kSimProgram = std::string(RD_BIN_DIR) + "/riverdesk-sim";

// pid stays -1 when spawning fails. stdoutFd is the read end of a pipe carrying the child's
// standard output.
struct Spawned {
    pid_t pid = -1;
    int stdoutFd = -1;
};

// The child's standard output goes into a pipe and its standard error to /dev/null, and the child
// closes its copy of the read end. The parent closes the write end so reads see end-of-file once
// the child exits.
Spawned Spawn(std::vector<std::string> args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    args.insert(args.begin(), kSimProgram);
    std::vector<char*> argv;
    // argv points into the strings held in args, which live until the function returns.
    for (auto& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    Spawned spawned;
    if (posix_spawn(&spawned.pid, kSimProgram.c_str(), &actions, nullptr, argv.data(), environ) !=
        0)
        spawned.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    spawned.stdoutFd = pipeFds[0];
    return spawned;
}

// The first line of the program's output, waiting up to the time-out.
std::string FirstLine(int fd, int timeoutMs) {
    // Reads one byte at a time so nothing after the first newline is taken. The time-out applies
    // to each byte, not to the whole line, and a partial line is returned on time-out or
    // end-of-file.
    std::string line;
    char c = 0;
    while (line.find('\n') == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0 || read(fd, &c, 1) != 1)
            break;
        line += c;
    }
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

// Retries waitpid when a signal interrupts it. A child ended by a signal gives -1 rather than an
// exit code.
int WaitExit(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SimProgramTest, PrintsItsDeviceAnswersThereAndEndsOnSigterm) {
    Spawned sim = Spawn({"--baud", "19200", "--seed", "7"});
    ASSERT_GT(sim.pid, 0);
    const std::string device = FirstLine(sim.stdoutFd, 10000);
    // rfind with position 0 only matches at the start, so this checks that the line begins with
    // "/dev/".
    ASSERT_EQ(device.rfind("/dev/", 0), 0u) << device;

    const int fd = open(device.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios settings{};
    tcgetattr(fd, &settings);
    cfmakeraw(&settings);
    cfsetspeed(&settings, B19200);
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 50; // 5 s per read at most
    tcsetattr(fd, TCSANOW, &settings);
    ASSERT_EQ(write(fd, "II", 2), 2);
    std::vector<unsigned char> reply;
    unsigned char buffer[16];
    // Four bytes are expected: the two-byte II body and ACK ACK.
    while (reply.size() < 4) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.insert(reply.end(), buffer, buffer + n);
    }
    EXPECT_EQ(reply, (std::vector<unsigned char>{0x02, 0x00, 0x06, 0x06}));
    close(fd);

    // SIGTERM must end the program with exit code 0.
    kill(sim.pid, SIGTERM);
    EXPECT_EQ(WaitExit(sim.pid), 0);
    close(sim.stdoutFd);
}

TEST(SimProgramTest, BadOptionsAreUsageErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--baud", "12345"}, {"--fault", "explode"}, {"--files", "40"}, {"--nonsense"}}) {
        SCOPED_TRACE(args.front());
        Spawned sim = Spawn(args);
        ASSERT_GT(sim.pid, 0);
        // Every bad option must end the program with code 2 by itself, without any signal.
        EXPECT_EQ(WaitExit(sim.pid), 2);
        close(sim.stdoutFd);
    }
}

} // namespace
