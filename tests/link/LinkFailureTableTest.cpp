// Every transaction's failure as the technician reads it: the main text, the
// transaction's label and the reason, for a wrong state (where nothing may go
// on the line), a NAK NAK and an instrument that says nothing.

#include "link/LinkFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using test::LinkTest;

// One row of the transaction table; Named finds a row by name, so the names in the cases below
// must match these exactly.
struct Transaction {
    const char* name;
    std::function<bool(CPdComm&)> run; // true when the transaction succeeded
};

// The link reports success as a positive int; zero and negative both count as failure.
bool Succeeded(int result) {
    return result > 0;
}

// Built once on first use and shared by all tests. Each lambda runs one transaction with fixed
// arguments; GetID returns no status code, so an empty ID counts as failure.
const std::vector<Transaction>& CommandModeTransactions() {
    static const std::vector<Transaction> all = {
        {"GetClock",
         [](CPdComm& l) {
             rd::CalendarTime t;
             return Succeeded(l.GetClock(t));
         }},
        {"SetClock",
         [](CPdComm& l) {
             return Succeeded(l.SetClock({2024, 6, 0, 12, 10, 30, 15, 0}));
         }},
        {"GetBattery", [](CPdComm& l) { return Succeeded(l.GetBattery()); }},
        {"ReadConfig", [](CPdComm& l) { return Succeeded(l.ReadConfig(false)); }},
        {"ReadHeadConfig", [](CPdComm& l) { return Succeeded(l.ReadHeadConfig(false)); }},
        {"ReadProdConfig", [](CPdComm& l) { return Succeeded(l.ReadProdConfig()); }},
        {"ReadDischargeConfig", [](CPdComm& l) { return Succeeded(l.ReadDischargeConfig(false)); }},
        {"ReadAllConfig", [](CPdComm& l) { return Succeeded(l.ReadAllConfig()); }},
        {"WriteConfig", [](CPdComm& l) { return Succeeded(l.WriteConfig(false)); }},
        {"WriteHeadConfig", [](CPdComm& l) { return Succeeded(l.WriteHeadConfig("", false)); }},
        {"WriteDischargeConfig", [](CPdComm& l) { return Succeeded(l.WriteDischargeConfig()); }},
        {"Format", [](CPdComm& l) { return Succeeded(l.Format()); }},
        {"ReadFAT",
         [](CPdComm& l) {
             int inUse = 0;
             return Succeeded(l.ReadFAT(true, inUse));
         }},
        {"ReadFileConfig", [](CPdComm& l) { return Succeeded(l.ReadFileConfig(0)); }},
        {"ReadRange",
         [](CPdComm& l) {
             // The range 0x7000 to 0x7010 asks for 16 bytes, and the sink accepts every block.
             std::uint32_t next = 0;
             return Succeeded(l.ReadRange(
                 0x7000, 0x7010, next, [](auto) { return true; }, true, true));
         }},
        {"GetID", [](CPdComm& l) { return !l.GetID().empty(); }},
        {"StartMeasurement",
         [](CPdComm& l) { return Succeeded(l.StartMeasurement(CPdComm::kStartDeployment)); }},
    };
    return all;
}

// An unknown name records a test failure but still returns the first row, so the caller gets a
// valid reference and the test goes on.
const Transaction& Named(const std::string& name) {
    for (const Transaction& t : CommandModeTransactions())
        if (name == t.name)
            return t;
    ADD_FAILURE() << "no transaction " << name;
    return CommandModeTransactions().front();
}

class LinkFailures : public LinkTest {
protected:
    // The fake sends its extension records, so ReadAllConfig receives all five and the write
    // transactions have every record to send. The silent cases below run into the read and
    // acknowledge waits, so these are kept short.
    void SetUp() override {
        LinkTest::SetUp();
        Believe(CPdComm::kStateCommand);
        fake.SetExtension(true);
        ASSERT_TRUE(link.ReadAllConfig()); // the write transactions need records to send
        link.SetShowMessages(0);
        link.SetReadTimeout(50);
        link.SetAcknowledgeWaitMs(100);
    }
};

// A wrong state fails before anything goes on the line.
TEST_F(LinkFailures, WrongStateSendsNothingAndNamesTheState) {
    // Each text is the label in parentheses followed by a reason that starts with \r.
    const std::string notCommand = "\rInstrument not in command mode.";
    struct Case {
        const char* transaction;
        int state;
        std::string text;
    } const cases[] = {
        {"GetClock", CPdComm::kStateNoMode, "Command failed! (GetClock)" + notCommand},
        {"SetClock", CPdComm::kStateMeasuring, "Command failed! (SetClock)" + notCommand},
        {"GetBattery", CPdComm::kStateInterrupted, "Command failed! (GetBattery)" + notCommand},
        {"ReadConfig", CPdComm::kStateDataRetrieval, "Command failed! (ReadConfig)" + notCommand},
        {"ReadHeadConfig", CPdComm::kStateNoMode, "Command failed! (ReadHeadConfig)" + notCommand},
        {"ReadProdConfig", CPdComm::kStateDataRetrieval,
         "Command failed! (ReadProdConfig)\rInstrument not in command or firmware upgrade mode."},
        {"ReadDischargeConfig", CPdComm::kStateNoMode,
         "Command failed! (ReadDischargeConfig)" + notCommand},
        {"ReadAllConfig", CPdComm::kStateBootLoader,
         "Command failed! (ReadAllConfig)" + notCommand},
        {"WriteConfig", CPdComm::kStateDataRetrieval, "Command failed! (WriteConfig)" + notCommand},
        {"WriteHeadConfig", CPdComm::kStateNoMode,
         "Command failed! (WriteHeadConfig)" + notCommand},
        {"WriteDischargeConfig", CPdComm::kStateInterrupted,
         "Command failed! (WriteDischargeConfig)" + notCommand},
        {"Format", CPdComm::kStateMeasuring, "Command failed! (Format)" + notCommand},
        {"ReadFAT", CPdComm::kStateNoMode, "Command failed! (ReadFAT)" + notCommand},
        {"ReadFileConfig", CPdComm::kStateInterrupted,
         "Command failed! (ReadFileConfig-Start)" + notCommand},
        {"ReadRange", CPdComm::kStateBootLoader, "Command failed! (ReadRange)" + notCommand},
        {"GetID", CPdComm::kStateNoMode,
         "Command failed! (GetID)\rInstrument not in command or firmware upgrade mode."},
        {"StartMeasurement", CPdComm::kStateDataRetrieval,
         "Command failed! (StartMeasurement)\rInstrument not in command or measurement mode."},
    };
    // The command count is taken before and after, so any command the transaction put on the line
    // shows as a new entry in the fake's history.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.transaction);
        Believe(c.state);
        const std::size_t before = fake.Commands().size();
        EXPECT_FALSE(Named(c.transaction).run(link));
        EXPECT_EQ(link.LastMessage(), c.text);
        EXPECT_EQ(fake.Commands().size(), before) << "sent " << fake.Commands().back();
    }
}

// The same texts whether the instrument refuses (NAK NAK) or stays silent.
TEST_F(LinkFailures, RefusalAndSilenceGiveTheLabelledText) {
    // StartMeasurement's text is the only one that differs between the two runs: it ends in (1515)
    // after NAK NAK and in (0000) after silence, and its label is 4453 rather than the transaction
    // name. GetClock and Format carry no reason at all.
    const std::string noAck = "\rAcknowledge not received.";
    const std::string hint =
        "\r\rThe configuration may be invalid.\rPlease check your deployment parameters.";
    struct Case {
        const char* transaction;
        const char* command; // the one the instrument refuses or ignores
        std::string nakText;
        std::string silenceText;
    } const cases[] = {
        {"GetClock", "RC", "Command failed! (GetClock)", "Command failed! (GetClock)"},
        {"SetClock", "SC", "Command failed! (SetClock)" + noAck,
         "Command failed! (SetClock)" + noAck},
        {"GetBattery", "BV", "Command failed! (GetBattery)" + noAck,
         "Command failed! (GetBattery)" + noAck},
        {"ReadConfig", "GC", "Command failed! (ReadConfig)\rInvalid data header.",
         "Command failed! (ReadConfig)\rInvalid data header."},
        {"ReadHeadConfig", "GH", "Command failed! (ReadHeadConfig)\rInvalid data header.",
         "Command failed! (ReadHeadConfig)\rInvalid data header."},
        {"ReadProdConfig", "GP", "Command failed! (ReadProdConfig)\rInvalid data header.",
         "Command failed! (ReadProdConfig)\rInvalid data header."},
        {"ReadDischargeConfig", "GD", "Command failed! (ReadDischargeConfig)\rInvalid data header.",
         "Command failed! (ReadDischargeConfig)\rInvalid data header."},
        {"ReadAllConfig", "GA", "Command failed! (ReadAllConfig)\rInvalid data header.",
         "Command failed! (ReadAllConfig)\rInvalid data header."},
        {"WriteConfig", "CC", "Command failed! (WriteConfig)" + noAck + hint,
         "Command failed! (WriteConfig)" + noAck + hint},
        {"WriteHeadConfig", "HC", "Command failed! (WriteHeadConfig)" + noAck,
         "Command failed! (WriteHeadConfig)" + noAck},
        {"WriteDischargeConfig", "CD", "Command failed! (WriteDischargeConfig)" + noAck + hint,
         "Command failed! (WriteDischargeConfig)" + noAck + hint},
        {"Format", "FO", "Command failed! (Format)", "Command failed! (Format)"},
        {"GetID", "ID", "Command failed! (GetID)" + noAck, "Command failed! (GetID)" + noAck},
        {"StartMeasurement", "SD", "Command failed! (4453)" + noAck + " (1515)",
         "Command failed! (4453)" + noAck + " (0000)"},
    };
    // All NAK cases run first, then the silent ones; ClearFaults after each case keeps one
    // command's fault from reaching the next.
    for (const bool silent : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.transaction) + (silent ? " silent" : " NAK"));
            Believe(CPdComm::kStateCommand);
            const std::size_t before = fake.Commands().size();
            (void)before;
            if (silent)
                fake.IgnoreCommand(c.command);
            else
                fake.NakCommand(c.command);
            EXPECT_FALSE(Named(c.transaction).run(link));
            EXPECT_EQ(link.LastMessage(), silent ? c.silenceText : c.nakText);
            // Nothing follows a refused command: no read-back, no start.
            const auto sent = fake.Commands();
            // The fake records a command before its fault is applied, so the refused command is in
            // the history and must be the last entry.
            ASSERT_FALSE(sent.empty());
            EXPECT_EQ(sent.back(), c.command);
            fake.ClearFaults();
        }
    }
}

// Joins records into one reply in the given order.
std::vector<std::uint8_t> Cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Needs a non-empty record; XOR with the non-zero 0x5A always changes the byte.
std::vector<std::uint8_t> Spoiled(std::vector<std::uint8_t> record) {
    record[record.size() - 1] ^= 0x5A; // the checksum word no longer matches
    return record;
}

// The parts of a recorder file's configuration reply, each one failing with
// its own label so the technician knows how far the reply came.
TEST_F(LinkFailures, RecorderFileConfigurationNamesThePartThatFailed) {
    const auto hw = test::HardwareBlock();
    const auto head = test::HeadBlock();
    const auto user = test::UserBlock();
    const auto prod = test::VyrProdBlock();
    const auto discharge = test::DischargeBlock();
    const std::vector<std::uint8_t> ack{0x06, 0x06};
    const std::string start = "Command failed! (ReadFileConfig-";
    // Each reply replaces the fake's FC answer and goes out raw, without the ACK ACK the fake
    // would add. The cases stop the reply at growing depths: a NAK or a hand-made header, a header
    // alone, three records without a closing acknowledge, a cut-off fourth record, five records
    // without an acknowledge, then one spoiled record at a time, where the spoiled hardware record
    // fails under the label Prod.
    struct Case {
        std::vector<std::uint8_t> reply;
        std::string text;
    } const cases[] = {
        {{0x15, 0x15}, start + "Sync/Id)\rInvalid data header."},
        {Cat({{0xA5, 0x04, 24, 0}, std::vector<std::uint8_t>(hw.begin() + 4, hw.end())}),
         start + "Sync/Id)\rInvalid data header."},
        {std::vector<std::uint8_t>(hw.begin(), hw.begin() + 4), start + "Prod/Head/User)"},
        {Cat({hw, head, user, {0x15, 0x15}}), start + "End)\rAcknowledge not received."},
        {Cat({hw, head, user}), start + "End)\rAcknowledge not received."},
        {Cat({hw, head, user, {prod[0], prod[1], prod[2]}}), start + "VyrProd/Discharge-1)"},
        {Cat({hw, head, user, prod, discharge}), start + "VyrProd/Discharge-2)"},
        {Cat({Spoiled(hw), head, user, ack}), start + "Prod)\rChecksum error. "},
        {Cat({hw, Spoiled(head), user, ack}), start + "Head)\rChecksum error. "},
        {Cat({hw, head, Spoiled(user), ack}), start + "User)\rChecksum error. "},
        {Cat({hw, head, user, Spoiled(prod), discharge, ack}),
         start + "VyrProd)\rChecksum error. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake.ReplaceAnswer("FC", c.reply);
        EXPECT_FALSE(link.ReadFileConfig(3));
        EXPECT_EQ(link.LastMessage(), c.text);
        // The file number 3 goes out as the two-byte FC payload 3, 0.
        EXPECT_EQ(fake.Payload("FC"), (std::vector<std::uint8_t>{3, 0}));
    }
    // With faults cleared, the fake's own reply of hardware, head and user records followed by ACK
    // ACK is read successfully.
    fake.ClearFaults();
    EXPECT_TRUE(link.ReadFileConfig(3)) << link.LastMessage();
}

// Block reads: the reasons of the plain read (a firmware without the CRC
// block command) end the read at once.
TEST_F(LinkFailures, RecorderBlockReadReasons) {
    fake.ReplaceAnswer("DC", {0x15, 0x15}); // no CRC read: the plain one is used
    std::uint32_t next = 0;
    const auto sink = [](std::span<const std::uint8_t>) { return true; };
    // The fake answers RD with ACK ACK, 0x400 zero bytes and a closing ACK ACK, so next lands on
    // the end address.
    ASSERT_TRUE(link.ReadRange(0x7000, 0x7400, next, sink, true, true)) << link.LastMessage();
    EXPECT_EQ(next, 0x7400u);

    // A NAK on RD ends the read at once with the acknowledge reason.
    fake.NakCommand("RD");
    EXPECT_FALSE(link.ReadRange(0x7000, 0x7400, next, sink, true, true));
    EXPECT_EQ(link.LastMessage(), "\rAcknowledge not received.");

    // The replaced answer wins over the NAK still set on RD, because the fake checks replacements
    // first; with only ACK ACK the data read fails and the download counts one read error.
    fake.ReplaceAnswer("RD", {0x06, 0x06}); // acknowledged, then no data
    EXPECT_FALSE(link.ReadRange(0x7000, 0x7400, next, sink, true, true));
    EXPECT_EQ(link.LastMessage(), "Data read failed.");
    EXPECT_EQ(link.DownloadReadErrors(), 1);

    // RD still has its replaced ACK ACK, so the master closes right after it for the rest of the
    // test and the PC's read of the data fails.
    fake.DisappearAfterAnswer("RD"); // acknowledged, then the line is gone
    EXPECT_FALSE(link.ReadRange(0x7000, 0x7400, next, sink, true, true));
    EXPECT_EQ(link.LastMessage(), "Unable to read buffer!");
}

} // namespace
