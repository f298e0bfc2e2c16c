// Identity, clock, battery, timing, the rate change and rate detection.

#include "config/BcdClock.h"
#include "link/LinkFixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using test::LinkTest;

// GetID returns the identity text up to and including the first acknowledge byte it reads, so the
// expected string ends in 0x06 rather than being the bare name.
TEST_F(LinkTest, GetIdReturnsTheTextWithTheFirstAck) {
    Believe(CPdComm::kStateCommand);
    fake.SetId("QRV-2000");
    EXPECT_EQ(link.GetID(), std::string("QRV-2000\x06"));
}

TEST_F(LinkTest, GetIdChecksTheStateAndTheAnswer) {
    // Failures are read back through LastMessage, and message display is switched off before the
    // calls that fail.
    link.SetShowMessages(0);
    // In measuring mode GetID fails on its state check before writing anything, which is why the
    // fake counts no "ID" command.
    Believe(CPdComm::kStateMeasuring);
    EXPECT_EQ(link.GetID(), "");
    EXPECT_EQ(link.LastMessage(),
              "Command failed! (GetID)\rInstrument not in command or firmware upgrade mode.");
    EXPECT_EQ(fake.CountCommand("ID"), 0u); // a wrong state never sends anything

    // Boot loader mode passes GetID's state check, so on this second call only the fake's NAK
    // makes it fail, and the reason line changes to the acknowledge text.
    Believe(CPdComm::kStateBootLoader);
    fake.NakCommand("ID");
    EXPECT_EQ(link.GetID(), "");
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetID)\rAcknowledge not received.");
}

// The 400-character identity runs past the 256-byte limit before any acknowledge arrives, so GetID
// gives up and returns an empty string, not a truncated one.
TEST_F(LinkTest, GetIdGivesUpAfter256Bytes) {
    link.SetShowMessages(0);
    Believe(CPdComm::kStateCommand);
    fake.SetId(std::string(400, 'x'));
    EXPECT_EQ(link.GetID(), "");
}

// The PC's clock fixed at 2024-06-12 10:30:20 plus the given milliseconds.
std::function<rd::CalendarTime()> PcClockAt(int millisecond) {
    // The lambda captures the millisecond by value, so each clock handed to SetLocalClock stays
    // frozen at that one instant however often the link reads it.
    return [millisecond] { return rd::CalendarTime{2024, 6, 3, 12, 10, 30, 20, millisecond}; };
}

// Offset and phase from the instrument reading 10:30:15 at 9600 baud: the
// reply's 80 bits take 1/120 s and the instrument adds 0.412 ms. A phase
// that comes out negative moves one second from the offset into it.
TEST_F(LinkTest, GetClockKeepsTheOffsetAndThePhaseOfTheReading) {
    Believe(CPdComm::kStateCommand);
    ASSERT_EQ(link.BaudRate(), 9600u);
    // The date and time fields checked below are what GetClock must decode from these six BCD
    // bytes.
    fake.SetClock({0x30, 0x15, 0x12, 0x10, 0x24, 0x06});
    struct Case {
        int millisecond;
        std::int64_t offsetSeconds;
        double phase;
    } const cases[] = {
        {500, 5, 0.5 - 0.000412 - 80.0 / 9600},
        {9, 5, 0.009 - 0.000412 - 80.0 / 9600}, // just positive
        {5, 4, 1.005 - 0.000412 - 80.0 / 9600}, // negative: borrowed a second
        {0, 4, 1.0 - 0.000412 - 80.0 / 9600},
    };
    // Worked case for 500 ms: the PC's 20 s minus the instrument's 15 s gives offset 5, and the
    // phase is 0.5 − 0.000412 − 0.008333 = 0.491255. For 5 ms the phase would be 0.005 − 0.008745
    // = −0.003745, so a second moves over: the phase becomes 0.996255 and the offset 4. At 9 ms
    // the phase is 0.000255, still positive, so the offset stays 5.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.millisecond);
        link.SetLocalClock(PcClockAt(c.millisecond));
        rd::CalendarTime t;
        ASSERT_TRUE(link.GetClock(t));
        EXPECT_EQ(t.year, 2024);
        EXPECT_EQ(t.month, 6);
        EXPECT_EQ(t.day, 12);
        EXPECT_EQ(t.hour, 10);
        EXPECT_EQ(t.minute, 30);
        EXPECT_EQ(t.second, 15);
        EXPECT_EQ(link.ClockOffsetSeconds(), c.offsetSeconds);
        EXPECT_NEAR(link.SecondPhase(), c.phase, 1e-9);
    }
}

// Data retrieval mode passes GetClock's state check. A NAK there yields only "Command failed!
// (GetClock)" with no reason line, unlike the state failure.
TEST_F(LinkTest, GetClockNeedsCommandOrRetrievalModeAndTheAck) {
    link.SetShowMessages(0);
    Believe(CPdComm::kStateMeasuring);
    rd::CalendarTime t;
    EXPECT_FALSE(link.GetClock(t));
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetClock)\rInstrument not in command mode.");
    Believe(CPdComm::kStateDataRetrieval);
    fake.NakCommand("RC");
    EXPECT_FALSE(link.GetClock(t));
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetClock)");
}

// The instrument takes a new time at its next whole second: with the phase
// below 0.5 the time goes out unchanged while the PC's millisecond is still
// below the phase and one second later from the phase on; at or above 0.5,
// one second later while the millisecond is below the phase, else two.
TEST_F(LinkTest, SetClockAdvancesTheTimeByThePhaseRule) {
    Believe(CPdComm::kStateCommand);
    struct Case {
        double phase;
        int millisecond;
        int second; // of the time given
        int sentMinute, sentSecond;
    } const cases[] = {
        {0.3, 200, 15, 30, 15}, // +0
        {0.3, 300, 15, 30, 16}, // +1 at the phase itself
        {0.3, 400, 15, 30, 16}, // +1
        {0.7, 600, 15, 30, 16}, // +1
        {0.7, 700, 15, 30, 17}, // +2 at the phase itself
        {0.7, 800, 58, 31, 0},  // +2 across the minute
    };
    // For the last row, phase 0.7 and millisecond 800 fall in the two-second case, so second 58
    // goes out as 0 and the minute rolls from 30 to 31.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " ms " << c.millisecond);
        link.SetSecondPhase(c.phase);
        link.SetLocalClock(PcClockAt(c.millisecond));
        ASSERT_TRUE(link.SetClock(rd::CalendarTime{2024, 6, 0, 12, 10, 30, c.second, 0}));
        const auto payload = fake.Payload("SC");
        ASSERT_EQ(payload.size(), 6u);
        // Only the second, minute and hour bytes are checked. They are found through the rd BCD
        // offset constants, so the test follows whatever byte layout those constants give.
        EXPECT_EQ(rd::DecodeBcdByte(payload[rd::kBcdSecondOffset]), c.sentSecond);
        EXPECT_EQ(rd::DecodeBcdByte(payload[rd::kBcdMinuteOffset]), c.sentMinute);
        EXPECT_EQ(rd::DecodeBcdByte(payload[rd::kBcdHourOffset]), 10);
    }
}

TEST_F(LinkTest, SetClockOfAnInvalidTimeSendsTheUnreadableCode) {
    Believe(CPdComm::kStateCommand);
    link.SetSecondPhase(0.0);
    // Month 13 and hour 40 make the time invalid. SetClock still reports success, but every
    // payload byte it sends is 0x99.
    ASSERT_TRUE(link.SetClock(rd::CalendarTime{2024, 13, 0, 40, 10, 30, 15, 0}));
    for (std::uint8_t b : fake.Payload("SC"))
        EXPECT_EQ(b, 0x99);
}

// The reply is read as one word of millivolts. After a NAK, GetBattery returns 0 and records the
// acknowledge failure in LastMessage.
TEST_F(LinkTest, BatteryIsAWordInMillivolts) {
    Believe(CPdComm::kStateCommand);
    fake.SetBattery(11800);
    EXPECT_EQ(link.GetBattery(), 11800);
    link.SetShowMessages(0);
    fake.NakCommand("BV");
    EXPECT_EQ(link.GetBattery(), 0);
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetBattery)\rAcknowledge not received.");
}

// The fake counts one "M" command across the two measuring-mode queries. In retrieval mode
// GetTimeToMeas sends "MM" instead, while GetMeasTimeLeft is refused. In command mode
// GetTimeToMeas is refused too, with 0 as its result.
TEST_F(LinkTest, TimingQueriesPickTheirCommandByState) {
    link.SetShowMessages(0);
    Believe(CPdComm::kStateMeasuring);
    EXPECT_EQ(link.GetMeasTimeLeft(), 120);
    EXPECT_EQ(link.GetTimeToMeas(), 42);
    EXPECT_EQ(fake.CountCommand("M"), 1u);

    Believe(CPdComm::kStateDataRetrieval);
    EXPECT_EQ(link.GetTimeToMeas(), 42);
    EXPECT_EQ(fake.CountCommand("MM"), 1u);
    EXPECT_EQ(link.GetMeasTimeLeft(), 0);
    EXPECT_EQ(link.LastMessage(),
              "Command failed! (GetMeasTimeLeft)\rInstrument not in measurement mode.");

    Believe(CPdComm::kStateCommand);
    EXPECT_EQ(link.GetTimeToMeas(), 0);
    EXPECT_EQ(link.LastMessage(),
              "Command failed! (GetTimeToMeas)\rInstrument not in measurement mode.");
}

// Several rates share a digit pair, for example 14400 and 19200, or 115200 through 256000. Rates
// the table does not list, such as 230400 and 0, get "55", the same pair as 9600.
TEST(BaudRateDigits, FollowTheInstrumentTable) {
    struct Case {
        std::uint32_t baud;
        const char* digits;
    } const cases[] = {
        {110, "00"},    {300, "00"},     {600, "11"},    {1200, "22"},   {2400, "33"},
        {4800, "44"},   {9600, "55"},    {14400, "66"},  {19200, "66"},  {38400, "77"},
        {56000, "88"},  {57600, "88"},   {115200, "99"}, {128000, "99"}, {256000, "99"},
        {600000, "10"}, {1200000, "12"}, {230400, "55"}, {0, "55"},
    };
    for (const Case& c : cases) {
        const auto d = CPdComm::BaudRateDigits(c.baud);
        EXPECT_EQ(std::string(d.begin(), d.end()), c.digits) << c.baud;
    }
}

TEST_F(LinkTest, InstrumentRateChangeMovesBothEnds) {
    Believe(CPdComm::kStateCommand);
    // With restart false, the link sends "55" as the "BR" payload and ends up at the 9600 it asked
    // for.
    ASSERT_TRUE(link.SetInstrumentBaudRate(9600, false));
    const auto payload = fake.Payload("BR");
    EXPECT_EQ(std::string(payload.begin(), payload.end()), "55");
    EXPECT_EQ(link.BaudRate(), 9600u);
}

TEST_F(LinkTest, RateChangeWithRestartProbesAtTheNewRate) {
    Believe(CPdComm::kStateCommand);
    // With restart true, the link checks the new rate with a single "RATEOK" and sends no "ST".
    ASSERT_TRUE(link.SetInstrumentBaudRate(9600, true));
    EXPECT_EQ(fake.CountCommand("RATEOK"), 1u);
    EXPECT_EQ(fake.CountCommand("ST"), 0u);
}

// The link starts at 9600 while the fake listens at 19200. The search therefore steps through
// other rates, beginning at 300 bps as the log shows, and the fake counts the bytes it received at
// a wrong rate before the match. The link stays at the found rate and in command state.
TEST_F(LinkTest, DetectBaudRateFindsAnInstrumentAtAnotherRate) {
    fake.SetRate(19200);
    ASSERT_TRUE(link.SetBaudRate(9600));
    std::uint32_t found = 0;
    ASSERT_TRUE(link.DetectBaudRate(found, true));
    EXPECT_EQ(found, 19200u);
    EXPECT_EQ(link.BaudRate(), 19200u);
    EXPECT_EQ(link.State(), CPdComm::kStateCommand);
    EXPECT_GT(fake.BytesAtWrongRate(), 0u);
    EXPECT_TRUE(host.LogContains("progress: Connecting, please wait..."));
    EXPECT_TRUE(host.LogContains("Searching (300 bps)"));
    EXPECT_TRUE(host.LogContains("Found instrument (19200 bps) ..."));
    // The search's short time-outs are undone.
    EXPECT_EQ(link.AcknowledgeWaitMs(), 1000u);
    EXPECT_EQ(link.ReadConstantTimeoutMs(), 1000u);
}

// The silent fake keeps the search going. The host presses Cancel when the 115200 step appears,
// and the queued Yes answers the confirmation question. DetectBaudRate then fails as a user cancel
// and puts the link back at the rate it had before the search.
TEST_F(LinkTest, CancellingTheRateSearchAsksFirst) {
    fake.SetSilent(true);
    ASSERT_TRUE(link.SetBaudRate(9600));
    host.PressCancelOnProgressText("Searching (115200 bps)");
    host.QueueAnswer(rd::UiAnswer::Yes);
    std::uint32_t found = 0;
    EXPECT_FALSE(link.DetectBaudRate(found, true));
    EXPECT_TRUE(link.UserCancelled());
    EXPECT_EQ(link.LastMessage(), "Connection cancelled by user.");
    EXPECT_TRUE(host.LogContains("message: Are you sure you want to Cancel?"));
    EXPECT_EQ(link.BaudRate(), 9600u); // the rate in use before the search
}

TEST_F(LinkTest, ConnectReadsIdentityAndConfiguration) {
    fake.SetExtension(true);
    // With the fake's extension enabled, Connect reads both the user and discharge configuration
    // and the serial number. Disconnect afterwards returns the state to unknown.
    ASSERT_TRUE(link.Connect());
    EXPECT_TRUE(link.IsConnected());
    EXPECT_EQ(link.State(), CPdComm::kStateCommand);
    EXPECT_TRUE(link.Conf().HasUserConfig());
    EXPECT_TRUE(link.Conf().HasDischargeConfig());
    EXPECT_EQ(link.Conf().GetSerialNumber(), "VNX1234");
    EXPECT_TRUE(link.Disconnect());
    EXPECT_FALSE(link.IsConnected());
    EXPECT_EQ(link.State(), CPdComm::kStateUnknown);
}

TEST_F(LinkTest, ConnectToASilentLineFailsWithTheSystemTexts) {
    fake.SetSilent(true);
    link.SetAutoConnectEnabled(0);
    // The 100 ms waits keep the failing connect short. Only the "Connection failed." prefix is
    // compared, because the rest of the message is system text; rfind at position 0 is a prefix
    // test.
    link.SetAcknowledgeWaitMs(100);
    link.SetReadTimeout(100);
    EXPECT_FALSE(link.Connect());
    EXPECT_EQ(link.LastMessage().rfind("Connection failed.", 0), 0u) << link.LastMessage();
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().back().text.rfind("Connection failed.", 0), 0u);
}

TEST_F(LinkTest, ConnectWithoutAPortSaysSo) {
    CPdComm missing;
    missing.SetShowMessages(0);
    // Open's result is ignored on purpose. Connect on the unopened link fails with the port
    // message and the matching message id.
    missing.Open("/dev/no-such-port-here");
    EXPECT_FALSE(missing.Connect());
    EXPECT_EQ(missing.LastMessage(), "Unable to open port.");
    EXPECT_EQ(missing.LastMessageId(), rd::msg::kUnableToOpenPort);
}

} // namespace
