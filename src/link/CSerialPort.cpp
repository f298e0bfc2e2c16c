/*
 * Presents a POSIX terminal device as a serial port whose reads and writes each run against a
 * millisecond budget. Open takes an exclusive file lock on the device, puts it in raw non-blocking
 * mode and reapplies the stored line settings, and Configure derives the per-byte time budgets
 * from the baud rate. Reads go straight to the descriptor through poll until StartEventWait starts
 * a pump thread; after that, arriving bytes pass through a queue guarded by m_queueLock, and Read
 * and WaitForData take them from there. The pump raises m_dataReady when an awaited character
 * arrives and WaitForData consumes that signal. StopEventWait, which Close calls before releasing
 * the descriptor, wakes the thread through a pipe and joins it.
 */
#include "link/CSerialPort.h"

#include "link/CTickCount.h"
#include "link/LinkTrace.h"
#include "platform/TickCount.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace rd {

namespace {

// Pairs a numeric baud rate with the termios speed constant that cfsetispeed and cfsetospeed take.
struct BaudEntry {
    std::uint32_t baud;
    speed_t speed;
};

// Only these rates can be set; a rate not listed here, such as 14400, makes ApplyLineSettings fail
// with kErrorInvalidParameter.
constexpr BaudEntry kBaudTable[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

// Linear search of kBaudTable. speed is written only on a match, and false means the rate is
// unsupported.
bool SpeedFor(std::uint32_t baud, speed_t& speed) {
    for (const BaudEntry& e : kBaudTable) {
        if (e.baud == baud) {
            speed = e.speed;
            return true;
        }
    }
    return false;
}

// Errors of the modem-control and break ioctls that mean "this device has no
// such line" (a pseudo-terminal): not a failure of the port.
bool HarmlessControlError(int error) {
    return error == ENOTTY || error == EINVAL;
}

// Unix98 pseudo-terminal devices (majors 136..143). The simulated instrument
// keeps its device open itself, so the tty's exclusive flag would outlive our
// close there and shut out the next session; the file lock guards it alone.
bool IsPseudoTerminal(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return false;
    const unsigned deviceMajor = major(info.st_rdev);
    return deviceMajor >= 136 && deviceMajor <= 143;
}

// Bytes the port keeps for a reader before it counts an overflow.
constexpr std::size_t kRxQueueLimit = 65536;
// Size of the pump thread's stack buffer, so one read hands PumpArrivedBytes at most 4096 bytes.
constexpr std::size_t kPumpChunkBytes = 4096;

} // namespace

// Absolute or dot-relative paths and the empty string pass through unchanged. "COM" followed by
// one to four decimal digits counts from one, so "COM3" becomes "/dev/ttyS2". Anything else,
// including "COM0" or lower-case "com3", is taken as a name under /dev, so "ttyUSB0" becomes
// "/dev/ttyUSB0".
std::string SerialDevicePath(const std::string& portName) {
    if (portName.empty() || portName.front() == '/' || portName.front() == '.')
        return portName;
    if (portName.size() > 3 && (portName.compare(0, 3, "COM") == 0)) {
        const std::string digits = portName.substr(3);
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return c >= '0' && c <= '9'; }) &&
            digits.size() <= 4) {
            // The digits are non-empty (size above 3) and at most four long, so stoi gets a value
            // well inside int.
            const int n = std::stoi(digits);
            if (n >= 1)
                return "/dev/ttyS" + std::to_string(n - 1);
        }
    }
    return "/dev/" + portName;
}

// Open reports a held file lock as kErrorPortInUse, and this check keeps that code equal to EBUSY.
// A busy error from open itself and a held lock therefore give the same text in OpenFailureReason.
static_assert(CSerialPort::kErrorPortInUse == EBUSY);

// Busy and permission errors get fixed texts. Zero and the port's own invalid-handle and
// invalid-parameter codes give an empty string, and any other errno gives strerror's text.
std::string OpenFailureReason(int error) {
    if (error == CSerialPort::kErrorPortInUse)
        return kPortInUseText;
    if (error == EACCES || error == EPERM)
        return kPortPermissionText;
    if (error == 0 || error == CSerialPort::kErrorInvalidHandle ||
        error == CSerialPort::kErrorInvalidParameter)
        return {};
    return std::strerror(error);
}

// True only for rates listed in kBaudTable; the speed constant that SpeedFor finds is discarded.
bool BaudRateSupported(std::uint32_t baud) {
    speed_t speed{};
    return SpeedFor(baud, speed);
}

} // namespace rd

CSerialPort::CSerialPort() = default;

// Destroying an open port goes through Close, which joins any pump thread before the descriptor is
// closed.
CSerialPort::~CSerialPort() {
    Close();
}

// Records the error for later queries and returns 0, the failure value of the int-returning
// methods, so callers can write return Fail(code).
int CSerialPort::Fail(int error) {
    m_lastError = error;
    return 0;
}

// Every method that touches the descriptor checks this first; on a closed port it records
// kErrorInvalidHandle.
bool CSerialPort::RequireOpen() {
    if (m_fd >= 0)
        return true;
    m_lastError = kErrorInvalidHandle;
    return false;
}

// Any earlier port is closed first, so one object holds at most one descriptor. O_NONBLOCK is not
// cleared afterwards, so every wait happens in poll and never in read or write.
int CSerialPort::Open(const std::string& portName) {
    Close();
    m_portName = portName;
    const std::string path = rd::SerialDevicePath(portName);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(errno);
    // termios calls fail on a non-terminal, so such a device is refused as ENOTTY before any lock
    // is taken.
    if (!::isatty(fd)) {
        ::close(fd);
        return Fail(ENOTTY);
    }
    // One program per port: a second one would steal the instrument's
    // answers from the first. The lock goes with the descriptor, so a crashed
    // program leaves none behind.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock held elsewhere gives EWOULDBLOCK and is reported as kErrorPortInUse; any other
        // flock error keeps its errno.
        const int error = errno == EWOULDBLOCK ? kErrorPortInUse : errno;
        ::close(fd);
        return Fail(error);
    }
    // On a real line also the tty's own exclusive mode, which shuts out
    // programs that take no lock (a device that refuses only loses the guard).
    m_exclusiveTty = !rd::IsPseudoTerminal(fd) && ::ioctl(fd, TIOCEXCL) == 0;
    // m_fd must be set before Configure runs, because its RequireOpen and ClearErrors refuse a
    // closed port.
    m_fd = fd;
    m_lineErrors = 0;
    // Reapplies the settings stored by the last successful Configure (or the defaults), so
    // reopening a port restores its previous rate and framing.
    if (!Configure(m_baudRate, m_byteSize, m_parity, m_stopBits, m_flowControl, m_readConstantMs,
                   m_writeConstantMs)) {
        // The error from Configure is kept across ReleaseDevice and recorded again. The caller
        // sees why configuration failed, and the port ends closed.
        const int error = m_lastError;
        ReleaseDevice();
        return Fail(error);
    }
    return 1;
}

// Undoes TIOCEXCL only when Open set it, then closes the descriptor. Both Close and a failed Open
// use it.
void CSerialPort::ReleaseDevice() {
    if (m_exclusiveTty)
        ::ioctl(m_fd, TIOCNXCL);
    m_exclusiveTty = false;
    ::close(m_fd); // ends the file lock too
    m_fd = -1;
}

// Probes a port without taking it. A read-only open that succeeds counts only if the device is a
// terminal. EBUSY counts as existing, because a line in exclusive mode refuses new opens with it.
// Any other open error, such as ENOENT or EACCES, gives 0.
int CSerialPort::PortExists(const std::string& portName) {
    const std::string path = rd::SerialDevicePath(portName);
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == EBUSY ? 1 : 0; // a line in exclusive use exists

    const bool tty = ::isatty(fd);
    ::close(fd);
    return tty ? 1 : 0;
}

int CSerialPort::IsOpen() const {
    return m_fd >= 0 ? 1 : 0;
}

// The pump thread is joined before the descriptor it polls is closed. DTR is dropped and both
// kernel buffers are flushed while the descriptor still exists. The queue is cleared last, under
// its lock, so a reopened port starts empty. Closing an already closed port returns 1.
int CSerialPort::Close() {
    if (m_fd < 0)
        return 1;
    StopEventWait();
    SetDtr(false);
    ::tcflush(m_fd, TCIOFLUSH);
    ReleaseDevice();
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_rxQueue.clear();
    m_deviceFailed = false;
    return 1;
}

// Validates the framing and writes it to the device but does not store it; Configure stores it
// only after this succeeds. The accepted ranges are byteSize 5 to 8, parity 0 to 4 and stopBits 0
// to 2, with a rate from kBaudTable.
bool CSerialPort::ApplyLineSettings(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity,
                                    std::uint8_t stopBits) {
    speed_t speed{};
    if (!rd::SpeedFor(baud, speed) || byteSize < 5 || byteSize > 8 || parity > 4 || stopBits > 2) {
        m_lastError = kErrorInvalidParameter;
        return false;
    }
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) {
        m_lastError = errno;
        return false;
    }
    ::cfmakeraw(&tio);
    // CLOCAL lets the line work without modem-status signals, and CREAD turns the receiver on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~CSIZE;
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Indexed by byteSize - 5, which the range check keeps within 0 to 3; for 8 data bits this
    // selects CS8.
    tio.c_cflag |= kSizes[byteSize - 5];
    // Parity is generated but never checked (parity checking off).
    tio.c_cflag &= ~(PARENB | PARODD | CMSPAR);
    tio.c_iflag &= ~(INPCK | IGNPAR | PARMRK);
    // Parity codes: 0 is none, 1 odd, 2 even, 3 mark (odd plus stick parity) and 4 space (even
    // plus stick parity).
    switch (parity) {
    case 1:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case 2:
        tio.c_cflag |= PARENB;
        break;
    case 3:
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case 4:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    // One and a half stop bits do not exist here: two stand in for them.
    if (stopBits == 0)
        tio.c_cflag &= ~CSTOPB;
    else
        tio.c_cflag |= CSTOPB;
    // Flow control as stored before this call.
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cflag &= ~CRTSCTS;
    if (m_flowControl == kFlowXonXoff) {
        tio.c_iflag |= IXON | IXOFF;
        // 0x11 and 0x13 are the ASCII DC1 and DC3 characters used as XON and XOFF.
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
    } else if (m_flowControl == kFlowHardware) {
        tio.c_cflag |= CRTSCTS;
    }
    // With VMIN and VTIME both zero, read returns at once with whatever is buffered. All timing is
    // left to the poll loops in ReadDevice and Write.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // Both directions get the same speed; errno from whichever call fails becomes m_lastError.
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
        ::tcsetattr(m_fd, TCSANOW, &tio) != 0) {
        m_lastError = errno;
        return false;
    }
    return true;
}

// On success, stores every setting, raises DTR and sets both per-byte budgets to 10000 / baud + 1
// ms: 2 ms at 9600 baud and 1 ms at 115200. This overwrites per-byte values set earlier through
// SetReadTimeouts or SetWriteTimeouts, but keeps the read interval. On failure no stored setting
// changes.
int CSerialPort::Configure(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity,
                           std::uint8_t stopBits, std::uint8_t flowControl,
                           std::uint32_t readConstantMs, std::uint32_t writeConstantMs) {
    if (!RequireOpen())
        return 0;
    ClearErrors();
    if (!ApplyLineSettings(baud, byteSize, parity, stopBits)) {
        ClearErrors();
        return 0;
    }
    SetDtr(true);
    m_baudRate = baud;
    m_byteSize = byteSize;
    m_parity = parity;
    m_stopBits = stopBits;
    m_flowControl = flowControl;
    // baud cannot be zero here, because ApplyLineSettings accepted it only from kBaudTable.
    const std::uint32_t perByteMs = 10000 / baud + 1;
    m_readPerByteMs = perByteMs;
    m_readConstantMs = readConstantMs;
    m_writePerByteMs = perByteMs;
    m_writeConstantMs = writeConstantMs;
    return 1;
}

// Changes only the rate, reapplying the stored framing, flow control and constant time-outs; both
// per-byte budgets are recomputed.
int CSerialPort::SetBaudRate(std::uint32_t baud) {
    return Configure(baud, m_byteSize, m_parity, m_stopBits, m_flowControl, m_readConstantMs,
                     m_writeConstantMs);
}

// Only stores the values, which take effect on the next Read. intervalMs caps the silence allowed
// between bytes once one has arrived; zero turns that cap off.
int CSerialPort::SetReadTimeouts(std::uint32_t intervalMs, std::uint32_t perByteMs,
                                 std::uint32_t constantMs) {
    if (!RequireOpen())
        return 0;
    m_readIntervalMs = intervalMs;
    m_readPerByteMs = perByteMs;
    m_readConstantMs = constantMs;
    return 1;
}

int CSerialPort::SetWriteTimeouts(std::uint32_t perByteMs, std::uint32_t constantMs) {
    if (!RequireOpen())
        return 0;
    m_writePerByteMs = perByteMs;
    m_writeConstantMs = constantMs;
    return 1;
}

// Both single-value setters change only the constant part and keep the stored interval and
// per-byte values.
int CSerialPort::SetReadTimeout(std::uint32_t constantMs) {
    return SetReadTimeouts(m_readIntervalMs, m_readPerByteMs, constantMs);
}

int CSerialPort::SetWriteTimeout(std::uint32_t constantMs) {
    return SetWriteTimeouts(m_writePerByteMs, constantMs);
}

// For example, 100 bytes at 2 ms each plus a 500 ms constant give 700 ms. The 64-bit sum is
// clamped so that large counts cannot wrap.
std::uint32_t CSerialPort::ReadBudgetMs(std::uint32_t count) const {
    const std::uint64_t budget =
        static_cast<std::uint64_t>(count) * m_readPerByteMs + m_readConstantMs;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(budget, 0xFFFFFFFFu));
}

// got is both input and output: reading continues after bytes already in out, so ReadQueue can
// hand over a partly filled buffer. Returns true when count is reached, the budget runs out or an
// inter-byte gap ends the read, so a short read is not an error. Returns false only on a device
// error or hangup, with m_lastError set. A totalMs of 0 takes what is already buffered without
// waiting.
bool CSerialPort::ReadDevice(std::uint8_t* out, std::uint32_t count, std::uint32_t& got,
                             std::uint32_t totalMs) {
    CTickCount clock;
    while (got < count) {
        // The descriptor is non-blocking, so an empty buffer gives EAGAIN at once; EINTR is
        // handled the same way, by falling through to poll.
        const ssize_t n = ::read(m_fd, out + got, count - got);
        if (n > 0) {
            rd::TraceWire("RX",
                          std::span<const std::uint8_t>(out + got, static_cast<std::size_t>(n)));
            got += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            m_lastError = errno;
            return false;
        }
        const std::uint32_t elapsed = clock.Elapsed();
        if (elapsed >= totalMs)
            break;
        // Waits for the rest of the budget, but once a byte has come, no longer than the read
        // interval.
        std::uint32_t waitMs = totalMs - elapsed;
        if (got > 0 && m_readIntervalMs > 0)
            waitMs = std::min(waitMs, m_readIntervalMs);
        pollfd pfd{m_fd, POLLIN, 0};
        // poll takes an int, so any single wait is capped at 2^30 ms.
        const int ready =
            ::poll(&pfd, 1, static_cast<int>(std::min<std::uint32_t>(waitMs, 1u << 30)));
        if (ready < 0 && errno != EINTR) {
            m_lastError = errno;
            return false;
        }
        if (ready == 0) {
            // Only an expired interval-limited wait ends the read here. An ordinary expiry loops
            // back, and the elapsed check then ends it.
            if (got > 0 && m_readIntervalMs > 0 && waitMs == m_readIntervalMs)
                break; // silent gap between two bytes
            continue;
        }
        if (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            m_lastError = EIO; // the other end of the line has gone
            return false;
        }
    }
    return true;
}

// Takes bytes as they are queued and sleeps on m_queueChanged between arrivals, until the deadline
// or, after the first byte, the read interval. If the pump stops mid-read, the rest comes straight
// from the device with a fresh budget of totalMs. A failed device gives EIO. A time-out with an
// empty queue returns true with a short count.
bool CSerialPort::ReadQueue(std::uint8_t* out, std::uint32_t count, std::uint32_t& got,
                            std::uint32_t totalMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(totalMs);
    std::unique_lock<std::mutex> guard(m_queueLock);
    while (got < count) {
        const std::uint32_t take =
            std::min<std::uint32_t>(count - got, static_cast<std::uint32_t>(m_rxQueue.size()));
        std::copy_n(m_rxQueue.begin(), take, out + got);
        m_rxQueue.erase(m_rxQueue.begin(), m_rxQueue.begin() + take);
        got += take;
        if (got == count)
            break;
        if (m_deviceFailed) {
            m_lastError = EIO;
            return false;
        }
        if (!m_eventThreadRunning) {
            guard.unlock();
            return ReadDevice(out, count, got, totalMs);
        }
        auto until = deadline;
        if (got > 0 && m_readIntervalMs > 0)
            until = std::min(until, std::chrono::steady_clock::now() +
                                        std::chrono::milliseconds(m_readIntervalMs));
        // A time-out with bytes still queued loops once more to take them, and a wake with no new
        // bytes simply waits again.
        if (m_queueChanged.wait_until(guard, until) == std::cv_status::timeout && m_rxQueue.empty())
            break;
    }
    return true;
}

// Uses the queue while the pump runs, or while the queue still holds bytes left from an earlier
// wait, so those bytes come before newer device input. A short or empty read at the end of the
// budget still returns 1; bytesRead tells how many bytes arrived.
int CSerialPort::Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!RequireOpen())
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    bool fromQueue = false;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        fromQueue = m_eventThreadRunning || !m_rxQueue.empty();
    }
    const bool ok = fromQueue ? ReadQueue(out, count, bytesRead, ReadBudgetMs(count))
                              : ReadDevice(out, count, bytesRead, ReadBudgetMs(count));
    if (!ok) {
        ClearErrors();
        return 0;
    }
    return 1;
}

// The budget is count times the write per-byte value plus the constant, clamped to 2^30 ms for
// poll; 20 bytes at 2 ms plus 100 ms give 140 ms. A write still unfinished after the budget fails
// with ETIMEDOUT, and bytesWritten holds what was sent.
int CSerialPort::Write(const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten) {
    bytesWritten = 0;
    if (!RequireOpen())
        return 0;
    const auto* in = static_cast<const std::uint8_t*>(buffer);
    const std::uint64_t budget64 =
        static_cast<std::uint64_t>(count) * m_writePerByteMs + m_writeConstantMs;
    const auto budgetMs = static_cast<std::uint32_t>(std::min<std::uint64_t>(budget64, 1u << 30));
    CTickCount clock;
    while (bytesWritten < count) {
        const ssize_t n = ::write(m_fd, in + bytesWritten, count - bytesWritten);
        if (n > 0) {
            rd::TraceWire("TX", std::span<const std::uint8_t>(in + bytesWritten,
                                                              static_cast<std::size_t>(n)));
            bytesWritten += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) {
            const int error = errno;
            ClearErrors();
            return Fail(error);
        }
        const std::uint32_t elapsed = clock.Elapsed();
        if (elapsed >= budgetMs) {
            ClearErrors();
            return Fail(ETIMEDOUT);
        }
        pollfd pfd{m_fd, POLLOUT, 0};
        ::poll(&pfd, 1, static_cast<int>(budgetMs - elapsed));
    }
    return 1;
}

// Returns the number of bytes written, or 0 after a failure; an empty string also yields 0.
std::uint32_t CSerialPort::WriteString(const std::string& text) {
    std::uint32_t written = 0;
    if (!Write(text.data(), static_cast<std::uint32_t>(text.size()), written))
        return 0;
    return written;
}

// Allocates maxCount bytes, reads with the normal budget and shrinks the string to what arrived; a
// failed read gives an empty string.
std::string CSerialPort::ReadString(std::uint32_t maxCount) {
    std::string text(maxCount, '\0');
    std::uint32_t got = 0;
    Read(text.data(), maxCount, got);
    text.resize(got);
    return text;
}

// A device without a DTR line, as judged by HarmlessControlError, still returns 1. Configure and
// StartEventWait therefore work on pseudo-terminals.
int CSerialPort::SetDtr(bool on) {
    if (!RequireOpen())
        return 0;
    int bits = TIOCM_DTR;
    if (::ioctl(m_fd, on ? TIOCMBIS : TIOCMBIC, &bits) != 0) {
        const int error = errno;
        ClearErrors();
        if (!rd::HarmlessControlError(error))
            return Fail(error);
    }
    return 1;
}

// Holds the line in break for durationMs by sleeping between setting and clearing it. On a device
// without break support, both ioctl errors are tolerated and only the sleep happens.
int CSerialPort::SendBreak(std::uint32_t durationMs) {
    if (!RequireOpen())
        return 0;
    if (::ioctl(m_fd, TIOCSBRK) != 0 && !rd::HarmlessControlError(errno))
        return Fail(errno);
    rd::SleepMs(durationMs);
    if (::ioctl(m_fd, TIOCCBRK) != 0 && !rd::HarmlessControlError(errno))
        return Fail(errno);
    return 1;
}

// Gives 0 when the ioctl fails; the callers check that the port is open.
std::uint32_t CSerialPort::DeviceBytesWaiting() {
    int waiting = 0;
    if (::ioctl(m_fd, FIONREAD, &waiting) != 0 || waiting < 0)
        return 0;
    return static_cast<std::uint32_t>(waiting);
}

// The sum of the bytes already queued and the bytes the kernel buffer still holds.
std::uint32_t CSerialPort::BytesWaiting() {
    if (!RequireOpen())
        return 0;
    ClearErrors();
    std::lock_guard<std::mutex> guard(m_queueLock);
    return static_cast<std::uint32_t>(m_rxQueue.size()) + DeviceBytesWaiting();
}

// Moves the line errors gathered by the pump thread into m_lineErrors and resets the pending set.
// m_lineErrors therefore shows what was noted since the previous call; failure paths call this so
// that state is current when they return.
int CSerialPort::ClearErrors() {
    if (!RequireOpen())
        return 0;
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_lineErrors = m_pendingLineErrors;
    m_pendingLineErrors = 0;
    return 1;
}

// Discards bytes written to the device but not yet sent.
int CSerialPort::PurgeOutput() {
    if (!RequireOpen())
        return 0;
    if (::tcflush(m_fd, TCOFLUSH) != 0)
        return Fail(errno);
    return 1;
}

// The queue is cleared first and then the kernel buffer, so neither keeps bytes from before the
// call.
int CSerialPort::PurgeInput() {
    if (!RequireOpen())
        return 0;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_rxQueue.clear();
    }
    if (::tcflush(m_fd, TCIFLUSH) != 0)
        return Fail(errno);
    ClearErrors();
    return 1;
}

// Repeats a 100 ms sleep followed by a purge until a round finds nothing waiting or the limit has
// passed, then returns the time spent. At least one round always runs, so even a limitMs of 0
// takes about 100 ms.
std::uint32_t CSerialPort::DrainInput(std::uint32_t limitMs) {
    CTickCount clock;
    std::uint32_t noted = 0;
    do {
        rd::SleepMs(100);
        noted = BytesWaiting();
        PurgeInput();
    } while (clock.Elapsed() <= limitMs && noted > 0);
    return clock.Elapsed();
}

// Sleeps n * 10000 / rate ms at the nominal rate (9600 when unset), then discards input. For
// example, n = 20 at 9600 gives 200000 / 9600 = 20 ms.
void CSerialPort::WaitCharTimes(std::uint32_t n) {
    const std::uint32_t nominal = m_nominalBaudRate == 0 ? 9600 : m_nominalBaudRate;
    rd::SleepMs(static_cast<std::uint32_t>(static_cast<std::uint64_t>(n) * 10000 / nominal));
    PurgeInput();
}

// Any running pump is stopped first, so its fields are reset with no thread reading them. Modes
// above kWaitCharList are refused, and list mode keeps at most kMaxWaitChars characters. The
// priority argument is unused. Output and input are purged before the thread starts, so bytes from
// before the call never reach the queue or raise a signal.
int CSerialPort::StartEventWait(std::uint8_t mode, std::uint8_t stampMode,
                                std::span<const std::uint8_t> characters, int /*priority*/) {
    if (mode > kWaitCharList)
        return Fail(kErrorInvalidParameter);
    if (!RequireOpen())
        return 0;
    StopEventWait();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_waitMode = mode;
        m_stampMode = stampMode;
        m_waitCharCount = 0;
        m_waitChars.fill(0);
        if (mode == kWaitCharList) {
            m_waitCharCount = std::min(characters.size(), kMaxWaitChars);
            std::copy_n(characters.begin(), m_waitCharCount, m_waitChars.begin());
        }
        // Line-feed mode waits for '\n'; the other single-character modes wait for the first given
        // byte, or byte 0 when none is given.
        m_eventChar = mode == kWaitLineFeed ? '\n' : (characters.empty() ? 0 : characters[0]);
        m_deviceFailed = false;
        m_waitInterrupted = false;
        m_signalPending = false;
    }
    // The thread polls the pipe's read end next to the device. StopEventWait writes one byte to it
    // to end a poll that otherwise has no time-out.
    if (::pipe2(m_stopPipe, O_NONBLOCK | O_CLOEXEC) != 0)
        return Fail(errno);
    SetDtr(true);
    PurgeOutput();
    PurgeInput();
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_dataReady = false;
        m_eventRun = true;
        m_eventThreadRunning = true;
    }
    m_eventThread = std::thread(&CSerialPort::EventThreadMain, this);
    return 1;
}

int CSerialPort::EventWaitRunning() const {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return m_eventThreadRunning ? 1 : 0;
}

// The flags are set under the lock and waiters are notified; WaitForData's predicate includes
// !m_eventRun. The pipe byte then ends the thread's poll. Both pipe ends are closed only after the
// join, because the thread polls the read end. Setting m_consumerDone lets the next pump's first
// signal through.
int CSerialPort::StopEventWait() {
    if (!m_eventThread.joinable())
        return 1;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_eventRun = false;
        m_stampMode = kStampNone;
        m_consumerDone = true;
    }
    m_queueChanged.notify_all();
    const std::uint8_t wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_stopPipe[1], &wake, 1);
    m_eventThread.join();
    ::close(m_stopPipe[0]);
    ::close(m_stopPipe[1]);
    m_stopPipe[0] = m_stopPipe[1] = -1;
    return 1;
}

// Blocks in poll with no time-out on the device and the stop pipe, then reads up to
// kPumpChunkBytes per round for PumpArrivedBytes. It exits on a stop byte, on a poll error other
// than EINTR, or on a device error or hangup, which marks the device failed. On exit it clears
// m_eventThreadRunning and notifies, which moves Read and WaitForData back to direct device reads.
void CSerialPort::EventThreadMain() {
    std::array<std::uint8_t, rd::kPumpChunkBytes> chunk{};
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_queueLock);
            if (!m_eventRun)
                break;
        }
        pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // A stop request wins over data that arrived in the same round.
        if (fds[1].revents)
            break;
        const ssize_t n = ::read(m_fd, chunk.data(), chunk.size());
        if (n > 0) {
            PumpArrivedBytes(
                std::span<const std::uint8_t>(chunk.data(), static_cast<std::size_t>(n)));
            continue;
        }
        // A read of 0, or EAGAIN without a hangup flag, loops back to poll.
        const bool gone = (n < 0 && errno != EAGAIN && errno != EINTR) ||
                          (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL));
        if (gone) {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_deviceFailed = true;
            m_dataReady = true; // wakes the waiter, whose read then fails
            break;
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_eventThreadRunning = false;
    }
    m_queueChanged.notify_all();
}

// Stamps, filters, queues and signals one chunk under the lock, then notifies outside it.
void CSerialPort::PumpArrivedBytes(std::span<const std::uint8_t> bytes) {
    rd::TraceWire("RX", bytes);
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        // With kStampAtLineEvent, the time is taken for every chunk in a mode other than
        // kWaitAnyChar, not only for chunks holding the awaited character.
        if (m_waitMode != kWaitAnyChar && m_stampMode == kStampAtLineEvent)
            m_timestamp = rd::LocalNow();
        std::size_t keepFrom = 0;
        // A chunk with no listed byte is dropped whole, because keepFrom ends at its size, and
        // each later chunk is scanned the same way. With list {0x7E}, the chunk 41 7E 42 43 queues
        // only 42 43.
        if (m_waitMode == kWaitCharList) {
            // The thread takes bytes up to and including the first wait
            // character; what follows stays for the waiter.
            for (std::size_t i = 0; i < bytes.size(); ++i) {
                const auto end = m_waitChars.begin() + static_cast<std::ptrdiff_t>(m_waitCharCount);
                if (std::find(m_waitChars.begin(), end, bytes[i]) != end) {
                    m_signalPending = true;
                    keepFrom = i + 1;
                    break;
                }
                keepFrom = i + 1;
            }
        } else if (m_waitMode == kWaitAnyChar) {
            m_signalPending = true;
        } else if (std::find(bytes.begin(), bytes.end(), m_eventChar) != bytes.end()) {
            m_signalPending = true;
        }
        for (std::size_t i = keepFrom; i < bytes.size(); ++i) {
            // At kRxQueueLimit bytes, the rest of the chunk is discarded and kLineErrorRxOverflow
            // is noted for the next ClearErrors.
            if (m_rxQueue.size() >= rd::kRxQueueLimit) {
                m_pendingLineErrors |= kLineErrorRxOverflow;
                break;
            }
            m_rxQueue.push_back(bytes[i]);
        }
        // A signal is delivered only after the waiter has finished with the previous one.
        // Otherwise it stays pending and WaitForData raises it after copying, so several events
        // before one wake collapse into one.
        if (m_signalPending && m_consumerDone) {
            m_consumerDone = false;
            m_dataReady = true;
            m_signalPending = false;
        }
    }
    m_queueChanged.notify_all();
}

void CSerialPort::InterruptWaitForData() {
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_waitInterrupted = true;
    }
    m_queueChanged.notify_all();
}

// Waits up to timeoutMs for the pump's signal, then returns queued bytes up to size. It returns 0
// with bytesRead 0 on a time-out, on InterruptWaitForData, or when the pump stops without data. On
// device failure it stops the pump and fails with EIO. With no pump it does not wait and copies
// only queued bytes and bytes the device has already buffered.
int CSerialPort::WaitForData(void* buffer, std::uint32_t size, std::uint32_t timeoutMs,
                             std::uint32_t& bytesRead) {
    bytesRead = 0;
    if (!RequireOpen())
        return 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::unique_lock<std::mutex> guard(m_queueLock);
    if (m_eventThreadRunning || m_deviceFailed) {
        const bool woke = m_queueChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] {
            return m_dataReady || m_waitInterrupted || m_deviceFailed || !m_eventRun;
        });
        // The interrupt flag is consumed here. An interrupt made while no one waits ends the next
        // wait at once.
        const bool interrupted = m_waitInterrupted;
        m_waitInterrupted = false;
        if (!woke || interrupted || (!m_dataReady && !m_deviceFailed)) {
            m_consumerDone = true;
            return 0;
        }
        m_dataReady = false;
        if (m_deviceFailed) {
            m_consumerDone = true;
            // The lock is released first, because StopEventWait takes m_queueLock and joins the
            // thread.
            guard.unlock();
            StopEventWait();
            ClearErrors();
            return Fail(EIO);
        }
        // With kStampAtWake, the timestamp marks when the waiter woke rather than when the pump
        // received the bytes.
        if (m_stampMode == kStampAtWake)
            m_timestamp = rd::LocalNow();
        m_consumerDone = true;
    }
    const std::uint32_t take =
        std::min<std::uint32_t>(size, static_cast<std::uint32_t>(m_rxQueue.size()));
    std::copy_n(m_rxQueue.begin(), take, out);
    m_rxQueue.erase(m_rxQueue.begin(), m_rxQueue.begin() + take);
    bytesRead = take;
    // An awaited character that came while the waiter was busy wakes it again.
    if (m_signalPending && m_consumerDone && m_eventThreadRunning) {
        m_consumerDone = false;
        m_dataReady = true;
        m_signalPending = false;
    }
    // Once the pump has stopped, bytes still in the kernel buffer are added with a zero budget:
    // only what FIONREAD reports, with no waiting.
    if (!m_eventThreadRunning && bytesRead < size) {
        guard.unlock();
        std::uint32_t more = 0;
        const std::uint32_t waiting = std::min(size - bytesRead, DeviceBytesWaiting());
        if (waiting > 0 && !ReadDevice(out + bytesRead, waiting, more, 0)) {
            ClearErrors();
            return 0;
        }
        bytesRead += more;
    }
    return 1;
}

// The time last set by the pump under kStampAtLineEvent, or by WaitForData under kStampAtWake,
// read under the lock.
rd::CalendarTime CSerialPort::Timestamp() const {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return m_timestamp;
}
