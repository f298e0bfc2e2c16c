/*
 * Creates and runs the instrument's end of a pseudo-terminal. Open makes and unlocks the master,
 * makes it non-blocking, opens and holds the device side, puts the line in raw mode and sets its
 * rate. Rates convert through one table of whole baud rates and termios speed constants, used in
 * both directions. Read and Write work on the master and turn would-block and interrupted calls
 * into 0, so a caller can poll. Close undoes all of it, including a link made by MakeLink, and
 * runs at the start of Open and on each failure, so a half-open pair leaves no descriptors behind.
 */
#include "CSimPty.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

namespace rd::sim {

namespace {
// Each rate appears once, so a lookup by either column has one answer; a rate not listed, such as
// 14400, has no constant.
constexpr std::array<std::pair<std::uint32_t, speed_t>, 13> kSpeeds = {{
    {110, B110},
    {300, B300},
    {600, B600},
    {1200, B1200},
    {2400, B2400},
    {4800, B4800},
    {9600, B9600},
    {19200, B19200},
    {38400, B38400},
    {57600, B57600},
    {115200, B115200},
    {230400, B230400},
    {460800, B460800},
}};
} // namespace

unsigned SpeedConstant(std::uint32_t baudRate) {
    for (const auto& [baud, speed] : kSpeeds)
        if (baud == baudRate)
            return speed;
    // 0 means no constant, and SetLineBaudRate refuses it.
    return 0;
}

std::uint32_t BaudOfSpeedConstant(unsigned speed) {
    for (const auto& [baud, constant] : kSpeeds)
        if (constant == speed)
            return baud;
    // A speed outside the table, set by some other program, reads as 0.
    return 0;
}

} // namespace rd::sim

CSimPty::~CSimPty() {
    Close();
}

bool CSimPty::Open(std::uint32_t baudRate, std::string& error) {
    // Reopening releases the previous pair and any link first.
    Close();
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    // grantpt and unlockpt must both succeed before the device side can be opened by its name.
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    const int flags = fcntl(m_master, F_GETFL);
    // Non-blocking, so Read and Write return at once when nothing is queued.
    fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
    fcntl(m_master, F_SETFD, FD_CLOEXEC);
    char name[128] = {};
    // ptsname_r fills the local buffer instead of shared static storage.
    if (ptsname_r(m_master, name, sizeof name) != 0) {
        error = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
        Close();
        return false;
    }
    m_devicePath = name;
    // From here on the line settings are changed through this descriptor; LineBaudRate reads them
    // through the master, which shares them.
    m_deviceHold = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_deviceHold < 0) {
        error = std::string("cannot open ") + name + ": " + std::strerror(errno);
        Close();
        return false;
    }
    termios settings{};
    if (tcgetattr(m_deviceHold, &settings) != 0) {
        error = std::string("cannot read the line settings: ") + std::strerror(errno);
        Close();
        return false;
    }
    // Raw from the start: an echoing line would send the instrument's own
    // output back to it before the PC has configured the port.
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    // The result is not checked here; SetLineBaudRate reads the settings again and reports its own
    // failure.
    tcsetattr(m_deviceHold, TCSANOW, &settings);
    if (!SetLineBaudRate(baudRate)) {
        error = "baud rate " + std::to_string(baudRate) + " not available";
        Close();
        return false;
    }
    return true;
}

void CSimPty::Close() {
    if (!m_linkPath.empty()) {
        unlink(m_linkPath.c_str());
        m_linkPath.clear();
    }
    if (m_deviceHold >= 0)
        close(m_deviceHold);
    if (m_master >= 0)
        close(m_master);
    m_deviceHold = -1;
    m_master = -1;
    m_devicePath.clear();
}

std::uint32_t CSimPty::LineBaudRate() const {
    termios settings{};
    if (m_master < 0 || tcgetattr(m_master, &settings) != 0)
        return 0;
    return rd::sim::BaudOfSpeedConstant(cfgetospeed(&settings));
}

bool CSimPty::SetLineBaudRate(std::uint32_t baudRate) {
    const speed_t speed = rd::sim::SpeedConstant(baudRate);
    termios settings{};
    if (speed == 0 || m_deviceHold < 0 || tcgetattr(m_deviceHold, &settings) != 0)
        return false;
    // Input and output get the same rate, so the PC side reads one rate back.
    cfsetispeed(&settings, speed);
    cfsetospeed(&settings, speed);
    return tcsetattr(m_deviceHold, TCSANOW, &settings) == 0;
}

long CSimPty::Read(std::span<std::uint8_t> buffer) {
    const ssize_t n = read(m_master, buffer.data(), buffer.size());
    if (n >= 0)
        return static_cast<long>(n);
    // EIO: no one has the device open (cannot happen while we hold it).
    return (errno == EAGAIN || errno == EINTR || errno == EIO) ? 0 : -1;
}

long CSimPty::Write(std::span<const std::uint8_t> bytes) {
    const ssize_t n = write(m_master, bytes.data(), bytes.size());
    if (n >= 0)
        return static_cast<long>(n);
    // Unlike Read, EIO is not treated as "nothing yet" here and gives -1.
    return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
}

bool CSimPty::MakeLink(const std::string& linkPath, std::string& error) {
    // Whatever already sits at linkPath is removed first, so an old link is replaced; a failed
    // unlink, as when nothing is there, is ignored.
    unlink(linkPath.c_str());
    if (symlink(m_devicePath.c_str(), linkPath.c_str()) != 0) {
        error = "cannot make the link " + linkPath + ": " + std::strerror(errno);
        return false;
    }
    // Remembered only after success, so Close removes only a link this object made.
    m_linkPath = linkPath;
    return true;
}
