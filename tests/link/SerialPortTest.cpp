/*
 * Tests the serial port wrapper both on its own and on the fake instrument's pseudo-terminal. The
 * areas covered are port-name mapping, tick wraparound, refusals on a closed port, rate-derived
 * time-outs, and the background event wait. That wait collects incoming bytes, wakes on an event
 * character, can be interrupted, and ends when the device goes away. PortOnPty opens the port in
 * SetUp, and each event-wait test stops its wait before the port is destroyed. A process-wide
 * trace sink receives one hex line per transfer.
 */
#include "link/CSerialPort.h"
#include "link/CTickCount.h"
#include "link/FakeInstrument.h"
#include "link/LinkTrace.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

// "COMn" maps to /dev/ttyS(n−1), so COM12 becomes ttyS11. COM0 and COMX do not fit that pattern
// and just get "/dev/" put in front, like bare names; full paths pass unchanged.
TEST(SerialDevicePath, MapsPortNames) {
    struct Case {
        const char* name;
        const char* path;
    } const cases[] = {
        {"COM1", "/dev/ttyS0"},       {"COM12", "/dev/ttyS11"}, {"ttyUSB0", "/dev/ttyUSB0"},
        {"/dev/pts/3", "/dev/pts/3"}, {"COM0", "/dev/COM0"},    {"COMX", "/dev/COMX"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rd::SerialDevicePath(c.name), c.path) << c.name;
}

// The difference is taken in unsigned 32-bit arithmetic, so 0x10 − 0xFFFFFFF0 wraps to 0x20.
TEST(TickCount, ElapsedSurvivesTheCounterWrapping) {
    EXPECT_EQ(CTickCount::ElapsedSince(0xFFFFFFF0u, 0x10u), 0x20u);
    EXPECT_EQ(CTickCount::ElapsedSince(100u, 250u), 150u);
}

// Close on a port that was never opened succeeds. Read reports kErrorInvalidHandle, and
// BytesWaiting answers 0 rather than failing.
TEST(SerialPort, ClosedPortRefusesDeviceOperations) {
    CSerialPort port;
    EXPECT_TRUE(port.Close()); // closing a closed port succeeds
    std::uint8_t byte = 0;
    std::uint32_t count = 0;
    EXPECT_FALSE(port.Read(&byte, 1, count));
    EXPECT_EQ(port.LastError(), CSerialPort::kErrorInvalidHandle);
    EXPECT_FALSE(port.Write(&byte, 1, count));
    EXPECT_FALSE(port.SetBaudRate(9600));
    EXPECT_FALSE(port.PurgeInput());
    EXPECT_EQ(port.BytesWaiting(), 0u);
}

TEST(SerialPort, OpenFailsForAMissingDeviceAndForAPlainFile) {
    CSerialPort port;
    EXPECT_FALSE(port.Open("/dev/no-such-port-here"));
    EXPECT_NE(port.LastError(), 0);
    EXPECT_FALSE(port.IsOpen());
    // /dev/null can be opened as a file but is not a terminal, so Open refuses it.
    EXPECT_FALSE(port.Open("/dev/null")); // not a terminal
    EXPECT_FALSE(CSerialPort::PortExists("/dev/no-such-port-here"));
}

class PortOnPty : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(port.Open(fake.DevicePath())); }
    test::FakeInstrument fake;
    CSerialPort port;
};

TEST_F(PortOnPty, ConfigureDerivesPerByteTimeoutsFromTheRate) {
    struct Case {
        std::uint32_t baud;
        std::uint32_t perByteMs;
    } const cases[] = {{300, 34}, {9600, 2}, {19200, 1}, {115200, 1}};
    for (const Case& c : cases) {
        ASSERT_TRUE(port.SetBaudRate(c.baud)) << c.baud;
        EXPECT_EQ(port.BaudRate(), c.baud);
        EXPECT_EQ(port.ReadPerByteTimeoutMs(), c.perByteMs) << c.baud;
        EXPECT_EQ(port.WritePerByteTimeoutMs(), c.perByteMs) << c.baud;
        EXPECT_EQ(port.ReadConstantTimeoutMs(), 1000u);
    }
}

// 14400 and 0 are refused with kErrorInvalidParameter, and the rate set before, 19200, stays in
// force.
TEST_F(PortOnPty, AnUnsupportedRateFailsAndKeepsTheOldOne) {
    ASSERT_TRUE(port.SetBaudRate(19200));
    EXPECT_FALSE(port.SetBaudRate(14400));
    EXPECT_FALSE(port.SetBaudRate(0));
    EXPECT_EQ(port.LastError(), CSerialPort::kErrorInvalidParameter);
    EXPECT_EQ(port.BaudRate(), 19200u);
}

// A time-out is not an error: Read succeeds and overwrites the preset 99 with a count of 0.
TEST_F(PortOnPty, AReadThatTimesOutSucceedsWithNoBytes) {
    ASSERT_TRUE(port.SetReadTimeout(50));
    std::uint8_t bytes[4] = {};
    std::uint32_t got = 99;
    EXPECT_TRUE(port.Read(bytes, sizeof bytes, got));
    EXPECT_EQ(got, 0u);
}

TEST_F(PortOnPty, ModemControlAndBreakAreHarmlessOnAPseudoTerminal) {
    EXPECT_TRUE(port.SetDtr(true));
    EXPECT_TRUE(port.SetDtr(false));
    EXPECT_TRUE(port.SendBreak(10));
}

TEST_F(PortOnPty, OpenOnAnOpenPortReopensIt) {
    EXPECT_TRUE(port.Open(fake.DevicePath()));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(PortOnPty, EventWaitChecksItsModeAndKeepsSixteenCharacters) {
    // Mode 4 is refused as an invalid parameter. A character list keeps only its first 16 entries,
    // 'a' through 'p'.
    EXPECT_FALSE(port.StartEventWait(4, 0, {}));
    EXPECT_EQ(port.LastError(), CSerialPort::kErrorInvalidParameter);
    std::vector<std::uint8_t> twenty(20);
    for (std::size_t i = 0; i < twenty.size(); ++i)
        twenty[i] = static_cast<std::uint8_t>('a' + i);
    ASSERT_TRUE(port.StartEventWait(CSerialPort::kWaitCharList, 0, twenty));
    EXPECT_EQ(port.WaitCharacterCount(), 16u);
    EXPECT_EQ(port.WaitCharacters()[15], 'p');
    EXPECT_TRUE(port.StopEventWait());
    EXPECT_FALSE(port.EventWaitRunning());
}

TEST_F(PortOnPty, EventCharacterWakesTheWaiterWithEverythingReceived) {
    const std::uint8_t sync[1] = {0xA5};
    ASSERT_TRUE(port.StartEventWait(CSerialPort::kWaitEventChar, CSerialPort::kStampAtWake, sync));
    std::uint8_t buffer[64] = {};
    std::uint32_t got = 0;
    // Bytes without the event character do not wake the waiter.
    const std::uint8_t noise[3] = {1, 2, 3};
    // The noise alone does not wake the wait within 300 ms. Once 0xA5 arrives, the buffer holds
    // the three noise bytes first, so the event character sits at index 3, and kStampAtWake gives
    // a timestamp.
    fake.Send(noise);
    EXPECT_FALSE(port.WaitForData(buffer, sizeof buffer, 300, got));
    const std::uint8_t record[3] = {0xA5, 0x40, 0x07};
    fake.Send(record);
    ASSERT_TRUE(port.WaitForData(buffer, sizeof buffer, 5000, got));
    // What came before the event character is delivered too.
    ASSERT_GE(got, 6u);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 0xA5);
    EXPECT_NE(port.Timestamp().year, 0);
    port.StopEventWait();
}

// While the event wait runs, Read still returns all four bytes sent, taken from what the wait has
// queued.
TEST_F(PortOnPty, ReadsAreServedFromTheQueueWhileTheEventWaitRuns) {
    const std::uint8_t sync[1] = {0xA5};
    ASSERT_TRUE(port.StartEventWait(CSerialPort::kWaitEventChar, 0, sync));
    const std::uint8_t bytes[4] = {0x06, 0x06, 0x41, 0x42};
    fake.Send(bytes);
    std::uint8_t got[4] = {};
    std::uint32_t count = 0;
    ASSERT_TRUE(port.Read(got, 4, count));
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(got[3], 0x42);
    port.StopEventWait();
}

TEST_F(PortOnPty, InterruptEndsAPendingWaitAtOnce) {
    const std::uint8_t sync[1] = {0xA5};
    ASSERT_TRUE(port.StartEventWait(CSerialPort::kWaitEventChar, 0, sync));
    // The interrupt is issued before the wait begins, yet the 60-second WaitForData still returns
    // false at once with no bytes.
    port.InterruptWaitForData();
    std::uint8_t buffer[8];
    std::uint32_t got = 0;
    EXPECT_FALSE(port.WaitForData(buffer, sizeof buffer, 60000, got));
    EXPECT_EQ(got, 0u);
    port.StopEventWait();
}

TEST_F(PortOnPty, ADeviceThatDisappearsFailsTheReadAndEndsTheWait) {
    const std::uint8_t sync[1] = {0xA5};
    ASSERT_TRUE(port.StartEventWait(CSerialPort::kWaitEventChar, 0, sync));
    // Once the device is gone, the pending wait fails, the event wait stops by itself, reads fail,
    // and Close still succeeds.
    fake.Disappear();
    std::uint8_t buffer[8];
    std::uint32_t got = 0;
    EXPECT_FALSE(port.WaitForData(buffer, sizeof buffer, 60000, got));
    EXPECT_FALSE(port.EventWaitRunning());
    EXPECT_FALSE(port.Read(buffer, 1, got));
    EXPECT_TRUE(port.Close());
}

TEST_F(PortOnPty, WireTraceShowsBothDirectionsInHex) {
    std::mutex lock;
    std::vector<std::string> lines;
    // Trace lines are appended under a mutex, since the sink may be called from another thread.
    // The sink is cleared before the lines are inspected. 'B' and 'V' appear as "TX 42 56".
    rd::SetWireTraceSink([&](const std::string& line) {
        std::lock_guard<std::mutex> guard(lock);
        lines.push_back(line);
    });
    const std::uint8_t command[2] = {'B', 'V'};
    std::uint32_t count = 0;
    ASSERT_TRUE(port.Write(command, 2, count));
    ASSERT_TRUE(fake.WaitForCommand("BV", std::chrono::seconds(5)));
    std::uint8_t reply[4] = {};
    ASSERT_TRUE(port.Read(reply, 4, count));
    rd::SetWireTraceSink({});
    std::lock_guard<std::mutex> guard(lock);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines.front(), "TX 42 56");
    EXPECT_EQ(lines.back().substr(0, 2), "RX");
    EXPECT_EQ(rd::FormatWireTrace("RX", std::vector<std::uint8_t>{0x06, 0xA5}), "RX 06 A5");
}

} // namespace
