// A serial port the user may not open says why and how to fix it, in the
// document (the desktop program's message) and in riverdesk-cli.

#include "Cli.h"
#include "app/CDeployDoc.h"
#include "link/CSerialPort.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child's verdict, as its exit status.
enum Verdict { kBothSaySo = 0, kDocumentSilent = 10, kCliSilent = 11, kCliSucceeded = 12 };

int CheckAsUserWithoutPermission(const std::string& device) {
    if (geteuid() == 0) {
        // Root may open anything: drop to "nobody" for the check.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 20;
    }
    {
        rd::ScriptedUiHost host;
        CDeployDoc::Environment env;
        env.saveSettingsOnExit = false;
        env.writeCommLog = false;
        env.adjustSettings = [&](rd::DocumentSettings& settings) { settings.serialPort = device; };
        CDeployDoc doc(host, std::move(env));
        const auto messages = host.Messages();
        if (messages.empty() || messages.front().text != std::string(rd::kUnableToOpenPortText) +
                                                             "\r" + rd::kPortPermissionText)
            return kDocumentSilent;
    }
    std::ostringstream out;
    std::ostringstream err;
    const int status =
        cli::RunCli({"--port", device, "--settings", "/nonexistent/store.ini", "info"}, out, err);
    if (status == 0)
        return kCliSucceeded;
    return err.str().find("dialout") != std::string::npos ? kBothSaySo : kCliSilent;
}

TEST(PortPermission, APortTheUserMayNotOpenSaysHowToGetAccess) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const std::string device = ptsname(master);
    // Owner only (root when the tests run as root), and not even the owner
    // when they do not: either way the user below may not open it.
    ASSERT_EQ(chmod(device.c_str(), geteuid() == 0 ? 0600 : 0000), 0);

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(CheckAsUserWithoutPermission(device));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), kBothSaySo);
}

TEST(PortPermission, OtherOpenFailuresKeepTheirOwnReasons) {
    EXPECT_EQ(rd::OpenFailureReason(EACCES), rd::kPortPermissionText);
    EXPECT_EQ(rd::OpenFailureReason(CSerialPort::kErrorPortInUse), rd::kPortInUseText);
    EXPECT_EQ(rd::OpenFailureReason(ENOENT), std::strerror(ENOENT));
}

} // namespace
