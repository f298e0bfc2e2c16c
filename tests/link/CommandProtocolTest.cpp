// Send and acknowledge rules, wake and break, state codes and mode changes.

#include "link/LinkFixture.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using test::LinkTest;

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

// The reply puts a stray 'x', a lone 0x06 and a 'y' ahead of the closing ACK ACK. The send still
// succeeds and leaves an empty last message, so the acknowledgement is found behind other bytes,
// and a single 0x06 does not end the wait as a failure.
TEST_F(LinkTest, AcknowledgementIsFoundAfterOtherBytes) {
    fake.ReplaceAnswer("CO", Bytes({'x', 0x06, 'y', 0x06, 0x06}));
    EXPECT_TRUE(link.SendCommand(true, 1000, {rd::CommandWord('C', 'O')}));
    EXPECT_EQ(link.LastMessage(), "");
}

// NakCommand answers with NAK NAK. The second code in the message reports the bytes received: 1515
// here, against 0000 after silence in the next test.
TEST_F(LinkTest, NakNakEndsTheWaitAsAFailure) {
    fake.NakCommand("CO");
    // A 60 s budget that only the NAK can cut short: a wait that ran it out
    // would fail the bound below, which is generous for any loaded machine.
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(link.SendCommand(true, 60000, {rd::CommandWord('C', 'O')}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(link.LastMessage(), "Command failed! (4f43)\rAcknowledge not received. (1515)");
    EXPECT_EQ(link.LastMessageId(), rd::msg::kAcknowledgeNotReceived);
}

// A short read timeout and a 100 ms budget keep the silent case quick. With nothing received, the
// reply code reads 0000.
TEST_F(LinkTest, SilenceEndsWithTheAcknowledgeFailureText) {
    fake.SetSilent(true);
    link.SetReadTimeout(50);
    EXPECT_FALSE(link.SendCommand(true, 100, {rd::CommandWord('C', 'O')}));
    EXPECT_EQ(link.LastMessage(), "Command failed! (4f43)\rAcknowledge not received. (0000)");
}

// With the state set to measuring, a CommandLetter goes out as the single letter "A". The 0x1234
// argument does not appear in the command the fake records.
TEST_F(LinkTest, OneLetterCommandSendsOneByte) {
    Believe(CPdComm::kStateMeasuring);
    EXPECT_TRUE(link.SendCommand(true, 1000, {rd::CommandLetter('A'), 0x1234}));
    EXPECT_EQ(fake.Commands().back(), "A");
}

// The word is the two bytes just before the closing ACK ACK, low byte first. For example, 0x99
// 0x34 0x12 ACK ACK gives 0x1234, and 0x00 ACK ACK ACK gives 0x0600. A bare ACK ACK or NAK NAK,
// with fewer than four bytes, is refused.
TEST_F(LinkTest, ValueReplyNeedsMoreThanThreeBytes) {
    struct Case {
        std::vector<std::uint8_t> reply;
        bool ok;
        std::uint16_t value;
    } const cases[] = {
        {Bytes({0x34, 0x12, 0x06, 0x06}), true, 0x1234},
        {Bytes({0x00, 0x06, 0x06, 0x06}), true, 0x0600}, // ACK ACK after 3 bytes is no answer yet
        {Bytes({0x06, 0x06, 0x06, 0x06}), true, 0x0606},
        {Bytes({0x99, 0x34, 0x12, 0x06, 0x06}), true, 0x1234},
        {Bytes({0x06, 0x06}), false, 0},
        {Bytes({0x15, 0x15}), false, 0},
    };
    // A short timeout lets the refused cases end quickly instead of waiting out a long read.
    link.SetReadTimeout(50);
    for (const auto& c : cases) {
        fake.ReplaceAnswer("BV", c.reply);
        std::uint16_t value = 0;
        EXPECT_EQ(link.SendCommandReadWord(rd::CommandWord('B', 'V'), 100, value) != 0, c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// Codes 0 to 5 are returned and kept by State(). Code 6 gives -1, and the message shows it as four
// hex digits, "0006".
TEST_F(LinkTest, GetStateReturnsTheCodeOrMinusOne) {
    for (int code = 0; code <= 5; ++code) {
        fake.SetStateWord(static_cast<std::uint16_t>(code));
        EXPECT_EQ(link.GetState(), code);
        EXPECT_EQ(link.State(), code);
    }
    fake.SetStateWord(6);
    EXPECT_EQ(link.GetState(), -1);
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetState)\rUnknown state (0006).");
    EXPECT_EQ(link.LastMessageId(), rd::msg::kUnknownState);
    // A failing transaction on its own shows its text.
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().back().text, "Command failed! (GetState)\rUnknown state (0006).");
}

// With messages off, the text still lands in LastMessage but the host gets nothing. A GetState
// timeout carries no reply code, unlike SendCommand.
TEST_F(LinkTest, GetStateWithoutAnswerSaysSo) {
    link.SetShowMessages(0);
    fake.IgnoreCommand("II");
    link.SetReadTimeout(50);
    EXPECT_EQ(link.GetState(), -1);
    EXPECT_EQ(link.LastMessage(), "Command failed! (GetState)\rAcknowledge not received.");
    EXPECT_TRUE(host.Messages().empty());
}

// The soft wake sends its wake command exactly once, and the reply text kept by ReplyText holds
// the "Confirm" key word.
TEST_F(LinkTest, SoftWakeBreakSucceedsOnAConfirmation) {
    EXPECT_TRUE(link.SendBreak());
    EXPECT_NE(link.ReplyText().find("Confirm"), std::string::npos);
    EXPECT_EQ(fake.CountCommand("R4X&!Z"), 1u);
}

// The first ACK ACK closes text without the key words, so SendBreak keeps reading. ReplyText then
// starts at the confirmation and does not include the earlier "no".
TEST_F(LinkTest, BreakKeepsListeningAfterAnAckWithoutConfirmation) {
    // First ACK ACK ends a text without the key words; the confirmation follows.
    std::vector<std::uint8_t> reply = Bytes({'n', 'o', 0x06, 0x06});
    const std::string confirm = "Confirm: command mode";
    reply.insert(reply.end(), confirm.begin(), confirm.end());
    reply.push_back(0x06);
    reply.push_back(0x06);
    fake.ReplaceAnswer("R4X&!Z", reply);
    EXPECT_TRUE(link.SendBreak());
    EXPECT_EQ(link.ReplyText().substr(0, 7), "Confirm");
}

// A reply of only "awake" closed by ACK ACK still counts as success, so the key words are not
// required when nothing follows.
TEST_F(LinkTest, BreakEndingOnAckAckWithoutTheKeyWordsStillSucceeds) {
    fake.SetWakeText("awake");
    EXPECT_TRUE(link.SendBreak());
}

// With the wake unanswered and a 100 ms acknowledge wait, the failure carries the "Break failed!"
// label rather than "Command failed!".
TEST_F(LinkTest, BreakWithoutAnswerFails) {
    fake.SetAnswersSoftWake(false);
    link.SetAcknowledgeWaitMs(100);
    EXPECT_FALSE(link.SendBreak());
    EXPECT_EQ(link.LastMessage(), "Break failed!\rAcknowledge not received.");
}

// After the soft wake fails, exactly one retry is counted with the other mode, and BreakMode is
// back to soft wake afterwards. With auto connect disabled and health reset, the retry count stays
// at zero.
TEST_F(LinkTest, BreakAndGetStateTriesTheOtherBreakModeOnceAndRestoresIt) {
    fake.SetAnswersSoftWake(false);
    link.SetAcknowledgeWaitMs(100);
    link.SetShowMessages(0);
    EXPECT_EQ(link.BreakAndGetState(), -1);
    EXPECT_EQ(link.BreakMode(), CPdComm::kBreakSoftWake);
    EXPECT_EQ(link.Health().retries, 1u);
    // Without auto connect one failure ends it.
    link.SetAutoConnectEnabled(0);
    link.ResetHealth();
    EXPECT_EQ(link.BreakAndGetState(), -1);
    EXPECT_EQ(link.Health().retries, 0u);
}

// QueryState sends "NUL" at least once and stores the state it reads, so State() agrees without
// another query.
TEST_F(LinkTest, QueryStateStoresTheState) {
    fake.SetState(CPdComm::kStateDataRetrieval);
    EXPECT_EQ(link.QueryState(), CPdComm::kStateDataRetrieval);
    EXPECT_EQ(link.State(), CPdComm::kStateDataRetrieval);
    EXPECT_GE(fake.CountCommand("NUL"), 1u);
}

// From measuring, SetCommandMode needs one wake and one MC. Both the fake and the link end up in
// command mode.
TEST_F(LinkTest, CommandModeFromMeasuringBreaksInAndSendsMC) {
    fake.SetState(CPdComm::kStateMeasuring);
    EXPECT_TRUE(link.SetCommandMode());
    EXPECT_EQ(fake.State(), CPdComm::kStateCommand);
    EXPECT_EQ(link.State(), CPdComm::kStateCommand);
    EXPECT_EQ(fake.CountCommand("MC"), 1u);
    EXPECT_EQ(fake.CountCommand("R4X&!Z"), 1u);
}

// From the interrupted state, MC alone reaches command mode, and no wake is sent.
TEST_F(LinkTest, CommandModeFromInterruptedNeedsNoBreak) {
    fake.SetState(CPdComm::kStateInterrupted);
    EXPECT_TRUE(link.SetCommandMode());
    EXPECT_EQ(fake.CountCommand("MC"), 1u);
    EXPECT_EQ(fake.CountCommand("R4X&!Z"), 0u);
}

// rfind(..., 0) == 0 checks that the message starts with the transaction label, followed by the
// inner reason.
TEST_F(LinkTest, CommandModeFailsWithTheLabelAndTheReason) {
    fake.SetState(CPdComm::kStateInterrupted);
    fake.NakCommand("MC");
    link.SetAcknowledgeWaitMs(100);
    EXPECT_FALSE(link.SetCommandMode());
    EXPECT_EQ(link.LastMessage().rfind("Command failed! (SetCommandMode)\r", 0), 0u)
        << link.LastMessage();
    // One message box for the whole transaction, not one per inner step.
    EXPECT_EQ(host.Messages().size(), 1u);
}

// From the interrupted state, one RM moves the fake into data retrieval.
TEST_F(LinkTest, DataRetrievalModeFromInterruptedSendsRM) {
    fake.SetState(CPdComm::kStateInterrupted);
    EXPECT_TRUE(link.SetDataRetMode());
    EXPECT_EQ(fake.State(), CPdComm::kStateDataRetrieval);
    EXPECT_EQ(fake.CountCommand("RM"), 1u);
}

// After the device vanishes, both the word read and GetState fail. Disconnect still returns true
// and leaves the link closed.
TEST_F(LinkTest, DeviceGoneMidTransactionFailsWithTheSystemText) {
    link.SetShowMessages(0);
    fake.Disappear();
    std::uint16_t value = 0;
    EXPECT_FALSE(link.SendCommandReadWord(rd::CommandWord('B', 'V'), 100, value));
    EXPECT_EQ(link.LastMessage().rfind("Command failed!", 0), 0u);
    EXPECT_EQ(link.GetState(), -1);
    EXPECT_TRUE(link.Disconnect());
    EXPECT_FALSE(link.IsOpen());
}

} // namespace
