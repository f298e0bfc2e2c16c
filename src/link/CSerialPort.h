#pragma once

// One serial line to the instrument on a terminal device (termios). Reads and
// writes are bounded by per-byte plus constant time-outs; a line break, purge,
// drain and DTR are offered; and a character-wait thread can signal when a
// chosen character (or any character) has arrived.
//
// Results: nonzero for success, 0 for failure with LastError() set, unless a
// function says otherwise. Every operation that touches the device, except
// Open, PortExists and Close, fails with kErrorInvalidHandle when no port is
// open.
//
// A pseudo-terminal is a port like any other, which is how the simulated
// instrument is reached. It carries no line break and no modem-control lines:
// the break and DTR ioctls that fail there (ENOTTY, EINVAL) are harmless.
//
// While the character-wait thread runs it is the only reader of the device:
// it moves arriving bytes into the port's receive queue, and Read,
// BytesWaiting and WaitForData serve from that queue.

#include "platform/CalendarTime.h"

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace rd {

// "COM3" -> "/dev/ttyS2", "ttyUSB0" -> "/dev/ttyUSB0", a path stays as it is.
std::string SerialDevicePath(const std::string& portName);

// The termios speed for a baud rate; false for a rate the platform lacks.
bool BaudRateSupported(std::uint32_t baud);

inline constexpr const char* kPortInUseText = "The port is in use by another program.";
inline constexpr const char* kPortPermissionText =
    "You have no permission to use this serial port.\rAdd your user to the group that owns it "
    "(on Debian \"dialout\": sudo adduser $USER dialout), then log out and in again.";
// Why Open failed, for the line after "Unable to open port." ("" when the
// error number says nothing useful).
std::string OpenFailureReason(int error);

} // namespace rd

class CSerialPort {
public:
    // Error numbers besides errno: no port open, a bad argument.
    static constexpr int kErrorInvalidHandle = 6;
    static constexpr int kErrorInvalidParameter = 87;
    // Open: another program (or another port object) holds the device.
    static constexpr int kErrorPortInUse = 16; // EBUSY

    // Flow control choices.
    static constexpr std::uint8_t kFlowXonXoff = 0;
    static constexpr std::uint8_t kFlowHardware = 1;
    static constexpr std::uint8_t kFlowNone = 2;

    // Character-wait modes of StartEventWait.
    static constexpr std::uint8_t kWaitAnyChar = 0;   // any received byte
    static constexpr std::uint8_t kWaitLineFeed = 1;  // event character '\n'
    static constexpr std::uint8_t kWaitEventChar = 2; // event character = first given
    static constexpr std::uint8_t kWaitCharList = 3;  // one of up to 16 characters
    static constexpr std::size_t kMaxWaitChars = 16;

    // Time-stamp modes of StartEventWait.
    static constexpr std::uint8_t kStampNone = 0;
    static constexpr std::uint8_t kStampAtLineEvent = 1;
    static constexpr std::uint8_t kStampAtWake = 2;

    // Line error flag: bytes were lost because the receive queue was full.
    static constexpr std::uint32_t kLineErrorRxOverflow = 0x0001;

    CSerialPort();
    virtual ~CSerialPort();
    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    int Open(const std::string& portName);
    static int PortExists(const std::string& portName);
    int IsOpen() const;
    int Close();

    int Configure(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity,
                  std::uint8_t stopBits, std::uint8_t flowControl, std::uint32_t readConstantMs,
                  std::uint32_t writeConstantMs);
    int SetBaudRate(std::uint32_t baud);
    void SetNominalBaudRate(std::uint32_t baud) { m_nominalBaudRate = baud; }
    int SetReadTimeouts(std::uint32_t intervalMs, std::uint32_t perByteMs,
                        std::uint32_t constantMs);
    int SetWriteTimeouts(std::uint32_t perByteMs, std::uint32_t constantMs);
    int SetReadTimeout(std::uint32_t constantMs);
    int SetWriteTimeout(std::uint32_t constantMs);

    // A read of up to count bytes; a time-out is not a failure (fewer bytes).
    int Read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead);
    int Write(const void* buffer, std::uint32_t count, std::uint32_t& bytesWritten);
    std::uint32_t WriteString(const std::string& text);
    std::string ReadString(std::uint32_t maxCount);

    // Sets the break state, sleeps durationMs, clears it.
    int SendBreak(std::uint32_t durationMs);
    std::uint32_t BytesWaiting();
    int ClearErrors();
    int PurgeOutput();
    int PurgeInput();
    // Purges in 100 ms steps until a step passes silently or limitMs is
    // exceeded; returns the elapsed milliseconds.
    std::uint32_t DrainInput(std::uint32_t limitMs);
    // Sleeps for n characters of 10 bits at the nominal rate, then purges.
    void WaitCharTimes(std::uint32_t n);
    int SetDtr(bool on);

    // Starts the character-wait thread; the priority is advisory.
    int StartEventWait(std::uint8_t mode, std::uint8_t stampMode,
                       std::span<const std::uint8_t> characters, int priority = 0);
    int StopEventWait();
    int EventWaitRunning() const;
    // Waits up to timeoutMs for the awaited input, then reads what is waiting
    // (at most size bytes). 0 on time-out or failure.
    int WaitForData(void* buffer, std::uint32_t size, std::uint32_t timeoutMs,
                    std::uint32_t& bytesRead);
    // Makes a pending (or the next) WaitForData return at once as if timed out.
    void InterruptWaitForData();

    rd::CalendarTime Timestamp() const;
    int LastError() const { return m_lastError; }
    void SetLastError(int error) { m_lastError = error; }

    const std::string& PortName() const { return m_portName; }
    std::uint32_t BaudRate() const { return m_baudRate; }
    std::uint32_t NominalBaudRate() const { return m_nominalBaudRate; }
    std::uint8_t FlowControl() const { return m_flowControl; }
    std::uint32_t ReadIntervalTimeoutMs() const { return m_readIntervalMs; }
    std::uint32_t ReadPerByteTimeoutMs() const { return m_readPerByteMs; }
    std::uint32_t ReadConstantTimeoutMs() const { return m_readConstantMs; }
    std::uint32_t WritePerByteTimeoutMs() const { return m_writePerByteMs; }
    std::uint32_t WriteConstantTimeoutMs() const { return m_writeConstantMs; }
    std::uint32_t LineErrors() const { return m_lineErrors; }
    const std::array<std::uint8_t, kMaxWaitChars>& WaitCharacters() const { return m_waitChars; }
    std::size_t WaitCharacterCount() const { return m_waitCharCount; }

private:
    bool RequireOpen();
    int Fail(int error);
    bool ApplyLineSettings(std::uint32_t baud, std::uint8_t byteSize, std::uint8_t parity,
                           std::uint8_t stopBits);
    // Reads from the device (no character-wait thread) until count bytes or
    // the deadline; false on a device error.
    bool ReadDevice(std::uint8_t* out, std::uint32_t count, std::uint32_t& got,
                    std::uint32_t totalMs);
    // Takes bytes from the receive queue filled by the character-wait thread.
    bool ReadQueue(std::uint8_t* out, std::uint32_t count, std::uint32_t& got,
                   std::uint32_t totalMs);
    std::uint32_t ReadBudgetMs(std::uint32_t count) const;
    void EventThreadMain();
    void PumpArrivedBytes(std::span<const std::uint8_t> bytes);
    std::uint32_t DeviceBytesWaiting();
    void ReleaseDevice();

    std::string m_portName = "COM1";
    std::uint32_t m_baudRate = 9600;
    std::uint32_t m_nominalBaudRate = 9600;
    std::uint8_t m_byteSize = 8;
    std::uint8_t m_parity = 0;
    std::uint8_t m_stopBits = 0;
    std::uint8_t m_flowControl = kFlowNone;
    std::uint32_t m_readIntervalMs = 0;
    std::uint32_t m_readPerByteMs = 2;
    std::uint32_t m_readConstantMs = 1000;
    std::uint32_t m_writePerByteMs = 2;
    std::uint32_t m_writeConstantMs = 1000;
    std::uint32_t m_inputQueueBytes = 8192;
    std::uint32_t m_outputQueueBytes = 8192;
    int m_lastError = 0;
    std::uint32_t m_lineErrors = 0;
    std::uint32_t m_pendingLineErrors = 0; // guarded by m_queueLock
    int m_fd = -1;
    bool m_exclusiveTty = false; // TIOCEXCL set by us, cleared before close

    // Character-wait thread and the queue it fills. All below m_queueLock is
    // guarded by it.
    std::thread m_eventThread;
    int m_stopPipe[2] = {-1, -1};
    mutable std::mutex m_queueLock;
    std::condition_variable m_queueChanged;
    std::deque<std::uint8_t> m_rxQueue;
    bool m_eventRun = false;
    bool m_eventThreadRunning = false;
    bool m_dataReady = true;    // manual-reset, initially signalled
    bool m_consumerDone = true; // manual-reset, initially signalled
    bool m_signalPending = false;
    bool m_waitInterrupted = false;
    bool m_deviceFailed = false;
    std::uint8_t m_waitMode = 0;
    std::uint8_t m_stampMode = kStampNone;
    std::uint8_t m_eventChar = 0;
    std::array<std::uint8_t, kMaxWaitChars> m_waitChars{};
    std::size_t m_waitCharCount = 0;
    rd::CalendarTime m_timestamp{};
};
