// The simulated instrument on its own, seen from a bare pseudo-terminal
// client: command replies, the state machine, rate handling, the record
// stream and the faults.

#include "CSimInstrument.h"
#include "CSimPty.h"
#include "CSimRecorder.h"
#include "config/RecordFrame.h"
#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Bounds the wait for a full reply. ReadUntil then returns whatever has come, so a reply that
// never ends shows up as a short or empty result and the test does not hang.
constexpr auto kReplyTimeout = 5000ms;
// How long a missing answer is waited for before it counts as missing.
constexpr auto kSilenceWindow = 600ms;

// The PC end of the line, without the link: raw bytes in and out.
class RawLine {
public:
    // The descriptor is non-blocking, so a read never stalls and all waiting happens in the poll
    // inside ReadUntil. O_NOCTTY stops the pseudo-terminal from becoming the test process's
    // controlling terminal.
    RawLine(const std::string& device, std::uint32_t baud) {
        m_fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        SetRate(baud);
    }
    // Closes only a descriptor that open actually returned, since m_fd stays -1 after a failed
    // open.
    ~RawLine() {
        if (m_fd >= 0)
            close(m_fd);
    }
    // StartSim checks this right after construction, so an unopenable device fails the test before
    // any Send.
    bool IsOpen() const { return m_fd >= 0; }

    // Raw mode passes every byte unaltered, with no echo, line editing or CR/LF translation, which
    // binary records need. The input and output speeds both come from the simulator's
    // SpeedConstant for the numeric rate. TCSANOW applies the change at once, so the next Send
    // goes out at the new rate, as the rate tests need.
    void SetRate(std::uint32_t baud) {
        termios settings{};
        tcgetattr(m_fd, &settings);
        cfmakeraw(&settings);
        const auto speed = static_cast<speed_t>(rd::sim::SpeedConstant(baud));
        cfsetispeed(&settings, speed);
        cfsetospeed(&settings, speed);
        tcsetattr(m_fd, TCSANOW, &settings);
    }

    // The write must be accepted whole. On this non-blocking descriptor a full buffer would show
    // as a short count or -1, and the fatal assertion then ends only this call, not the calling
    // test.
    void Send(const Bytes& bytes) {
        ASSERT_EQ(write(m_fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Sends the characters as bytes without a terminating zero, so "II" puts exactly two bytes on
    // the line.
    void Send(const std::string& text) { Send(Bytes(text.begin(), text.end())); }

    // Reads until `done` holds for what came, or the time-out passes.
    template <typename Done> Bytes ReadUntil(Done done, std::chrono::milliseconds timeout) {
        // Bytes accumulate across reads until the predicate is satisfied, and the caller gets them
        // all, terminator included.
        Bytes got;
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        // The predicate is checked before the first read, so a condition already true for no bytes
        // returns at once without touching the line.
        while (!done(got)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // When the deadline has passed, the partial result is returned as it stands; callers
            // compare it and report the failure.
            if (left.count() <= 0)
                break;
            pollfd fd{m_fd, POLLIN, 0};
            // A time-out or an interrupted poll just loops back, and the deadline check above ends
            // the loop.
            if (poll(&fd, 1, static_cast<int>(left.count())) <= 0)
                continue;
            // One read can bring more than the predicate needs, so Exactly may return more than
            // `count` bytes when data keeps streaming.
            std::uint8_t buffer[4096];
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            // Zero or a failed read, such as EAGAIN on the non-blocking descriptor, adds nothing
            // and the loop waits again.
            if (n > 0)
                got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }
    // A reply: everything up to ACK ACK or NAK NAK.
    Bytes Reply(std::chrono::milliseconds timeout = kReplyTimeout) {
        // Stops at the first moment the last two bytes are both 0x06 or both 0x15, so the
        // terminator is the final pair of the result.
        return ReadUntil(
            [](const Bytes& b) { return EndsWithPair(b, 0x06) || EndsWithPair(b, 0x15); }, timeout);
    }
    // Waits for at least `count` bytes whatever they are, for streams and replies that have no
    // terminator.
    Bytes Exactly(std::size_t count, std::chrono::milliseconds timeout = kReplyTimeout) {
        return ReadUntil([count](const Bytes& b) { return b.size() >= count; }, timeout);
    }
    // What arrives within the window (expected: nothing).
    Bytes Within(std::chrono::milliseconds window) {
        // The predicate is never true, so this always waits out the whole window and returns
        // everything that arrived in it.
        return ReadUntil([](const Bytes&) { return false; }, window);
    }

    // Needs at least two bytes, so an empty or one-byte buffer never counts as terminated.
    static bool EndsWithPair(const Bytes& b, std::uint8_t byte) {
        return b.size() >= 2 && b[b.size() - 1] == byte && b[b.size() - 2] == byte;
    }

private:
    int m_fd = -1;
};

// The ASCII ACK pair that ends an accepted reply; kNakNak below uses NAK, 0x15, for a refused one.
const Bytes kAckAck = {0x06, 0x06};
const Bytes kNakNak = {0x15, 0x15};

// Drops the last two bytes without checking them, so {0x02, 0x00, 0x06, 0x06} becomes {0x02,
// 0x00}. Anything shorter than two bytes gives an empty body.
Bytes Body(const Bytes& reply) {
    return reply.size() >= 2 ? Bytes(reply.begin(), reply.end() - 2) : Bytes{};
}

class SimInstrumentTest : public ::testing::Test {
protected:
    // speedUp is forced to 20 whatever the caller passes; callers only choose faults and rate. The
    // line opens at options.baudRate, so both ends start at the same rate.
    void StartSim(rd::sim::Options options = {}) {
        options.speedUp = 20.0;
        m_sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(m_sim->Start(error)) << error;
        m_line = std::make_unique<RawLine>(m_sim->DevicePath(), options.baudRate);
        ASSERT_TRUE(m_line->IsOpen());
    }
    // Sends a command and reads up to its ACK ACK or NAK NAK terminator.
    Bytes Ask(const std::string& command) {
        m_line->Send(command);
        return m_line->Reply();
    }
    // Closes the PC end before stopping the simulator. FaultsOnRequest calls this between its
    // cases, so gtest's own call later stops a simulator a second time; SimLifecycleTest shows
    // that a repeated Stop returns normally.
    void TearDown() override {
        m_line.reset();
        if (m_sim)
            m_sim->Stop();
    }

    std::unique_ptr<CSimInstrument> m_sim;
    std::unique_ptr<RawLine> m_line;
};

TEST_F(SimInstrumentTest, AnswersQueriesInCommandMode) {
    StartSim();
    // Expected body sizes without the terminator. GA's body is the five configuration blocks back
    // to back: 48 + 224 + 512 + 26 + 98 = 908 bytes.
    struct Case {
        const char* command;
        std::size_t bodyBytes;
    } cases[] = {{"II", 2},   {"BV", 2},  {"RC", 6},  {"GC", 512},
                 {"GH", 224}, {"GP", 48}, {"GD", 98}, {"GA", 48 + 224 + 512 + 26 + 98}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Bytes reply = Ask(c.command);
        ASSERT_TRUE(RawLine::EndsWithPair(reply, 0x06));
        EXPECT_EQ(Body(reply).size(), c.bodyBytes);
    }
    // In command mode II answers {0x02, 0x00}; while measuring the same query gives {0x01, 0x00},
    // as the streaming test shows.
    EXPECT_EQ(Body(Ask("II")), (Bytes{0x02, 0x00}));
    const Bytes battery = Body(Ask("BV"));
    // The two battery bytes read as one 16-bit value must lie within 50 of 12300.
    EXPECT_NEAR(rd::LoadU16(battery.data()), 12300, 50);
}

TEST_F(SimInstrumentTest, ConfigurationRecordsCarryTheirFrameAndChecksum) {
    StartSim();
    struct Case {
        const char* command;
        std::uint8_t id;
        std::size_t bytes;
    } cases[] = {{"GC", rd::kUserConfigId, rd::kUserConfigBytes},
                 {"GH", rd::kHeadConfigId, rd::kHeadConfigBytes},
                 {"GP", rd::kHardwareConfigId, rd::kHardwareConfigBytes},
                 {"GD", rd::kDischargeConfigId, rd::kDischargeConfigBytes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const Bytes record = Body(Ask(c.command));
        // Each single query must come back as a framed record whose header carries that block's id
        // and byte count, with a checksum that matches its contents.
        EXPECT_TRUE(rd::HasFrameHeader(record, c.id, c.bytes));
        EXPECT_TRUE(rd::FrameChecksumMatches(record));
    }
    // All in one: hardware, head, user, then production and discharge.
    const Bytes all = Body(Ask("GA"));
    // Each span starts where the previous block ended, so a block of the wrong length moves every
    // later header out of place and the later checks fail.
    std::size_t offset = 0;
    for (const auto& [id, bytes] : {std::pair{rd::kHardwareConfigId, rd::kHardwareConfigBytes},
                                    {rd::kHeadConfigId, rd::kHeadConfigBytes},
                                    {rd::kUserConfigId, rd::kUserConfigBytes},
                                    {rd::kVyrProdConfigId, rd::kVyrProdConfigBytes},
                                    {rd::kDischargeConfigId, rd::kDischargeConfigBytes}}) {
        const std::span<const std::uint8_t> record(all.data() + offset, bytes);
        EXPECT_TRUE(rd::HasFrameHeader(record, id, bytes)) << int(id);
        EXPECT_TRUE(rd::FrameChecksumMatches(record)) << int(id);
        offset += bytes;
    }
    // The default head: 2 MHz, two beams, level-capable, with a compass.
    const CPdConf conf = m_sim->Config();
    EXPECT_EQ(conf.GetHeadFrequencyKHz(), 2000);
    EXPECT_EQ(conf.GetHeadBeamCount(), 2);
    EXPECT_TRUE(conf.HeadCanMeasureLevel());
    EXPECT_TRUE(conf.HasCompass());
    EXPECT_TRUE(conf.IsSupportedFamily());
}

TEST_F(SimInstrumentTest, TakesWrittenConfigurationOnlyWithAGoodChecksum) {
    StartSim();
    CPdConf conf = m_sim->Config();
    conf.SetMeasurementIntervalSeconds(30);
    // The user block is built from the simulator's own configuration with only the interval
    // changed to 30, then sent after the two letters "CC".
    const auto user = conf.FinaliseUserConfig();
    Bytes command = {'C', 'C'};
    command.insert(command.end(), user.begin(), user.end());
    m_line->Send(command);
    EXPECT_EQ(m_line->Reply(), kAckAck);
    EXPECT_EQ(m_sim->Config().GetMeasurementIntervalSeconds(), 30);

    // A byte changed on the way: refused, the held block stays.
    command[2 + rd::user_offset::kMeasurementIntervalSeconds] = 99;
    // Offset 2 skips the 'C' 'C' prefix. The interval byte becomes 99 and the block is not
    // resealed, so its checksum no longer matches and the held interval must stay 30.
    m_line->Send(command);
    EXPECT_EQ(m_line->Reply(), kNakNak);
    EXPECT_EQ(m_sim->Config().GetMeasurementIntervalSeconds(), 30);
}

TEST_F(SimInstrumentTest, SetClockMovesTheInstrumentClock) {
    StartSim();
    rd::CalendarTime target = rd::LocalNow();
    target.year += 1;
    // Capping the day at 28 keeps the date valid a year on; 29 February plus one year would
    // otherwise not exist.
    target.day = std::min(target.day, 28);
    const rd::BcdClock bcd = rd::EncodeBcdClock(target);
    Bytes command = {'S', 'C'};
    command.insert(command.end(), bcd.begin(), bcd.end());
    m_line->Send(command);
    EXPECT_EQ(m_line->Reply(), kAckAck);
    const auto read = Body(Ask("RC"));
    ASSERT_EQ(read.size(), rd::kBcdClockBytes);
    const rd::CalendarTime now = rd::DecodeBcdClock(read);
    EXPECT_EQ(now.year, target.year);
    // The tolerance is five seconds expressed in days, 5 / 86400 ≈ 0.000058, which leaves room for
    // the time between setting and reading the clock.
    EXPECT_NEAR(rd::ToDayCount(now), rd::ToDayCount(target), 5.0 / 86400.0);
}

TEST_F(SimInstrumentTest, MeasuresStreamsAndIsInterruptedByTheSoftWake) {
    StartSim();
    EXPECT_EQ(Ask("ST"), kAckAck);
    // ST only acknowledges. The state change is awaited separately, because the II check below
    // depends on measuring mode.
    ASSERT_TRUE(m_sim->WaitForState(rd::sim::kStateMeasuring, 5s));
    EXPECT_EQ(Body(Ask("II")), (Bytes{0x01, 0x00}));

    // One measurement: sensor, velocity profile, stage, discharge and the
    // first diagnostics record, each framed and sealed.
    ASSERT_TRUE(m_sim->WaitForRecords(5, 10s));
    // 32 + 84 + 50 + 24 + 98 = 288 bytes, one record of each of the five kinds.
    const Bytes stream = m_line->Exactly(32 + 84 + 50 + 24 + 98);
    std::vector<int> ids;
    // Each record starts with the sync byte, then its id, then its length in 16-bit words at bytes
    // 2 and 3. A word count of 16, for example, means 32 bytes. The walk moves record by record
    // from one length to the next.
    for (std::size_t at = 0; at + 4 <= stream.size();) {
        ASSERT_EQ(stream[at], rd::kRecordSync) << at;
        const std::size_t bytes = 2u * rd::LoadU16(stream.data() + at + 2);
        ASSERT_LE(at + bytes, stream.size());
        EXPECT_TRUE(rd::FrameChecksumMatches(std::span(stream.data() + at, bytes)));
        ids.push_back(stream[at + 1]);
        at += bytes;
    }
    EXPECT_EQ(ids, (std::vector<int>{0x02, 0x40, 0x42, 0x09, 0x41}));

    m_line->Send("@@@@@@");
    m_line->Send(rd::sim::kWakeCode);
    // Reading continues until both the "Confirm" text and the closing ACK pair have come, since
    // the text can arrive before the terminator.
    const Bytes wake = m_line->ReadUntil(
        [](const Bytes& b) {
            const std::string text(b.begin(), b.end());
            return text.find("Confirm") != std::string::npos && RawLine::EndsWithPair(b, 0x06);
        },
        kReplyTimeout);
    EXPECT_NE(std::string(wake.begin(), wake.end()).find("Confirm"), std::string::npos);
    EXPECT_EQ(m_sim->State(), rd::sim::kStateInterrupted);

    // Once interrupted, RM leads to data retrieval, where MM is answered with a 2-byte body. MC
    // then returns to command mode, shown by II reporting 0x02 again.
    EXPECT_EQ(Ask("RM"), kAckAck);
    EXPECT_EQ(m_sim->State(), rd::sim::kStateDataRetrieval);
    EXPECT_EQ(Body(Ask("MM")).size(), 2u);
    EXPECT_EQ(Ask("MC"), kAckAck);
    EXPECT_EQ(Body(Ask("II")), (Bytes{0x02, 0x00}));
}

TEST_F(SimInstrumentTest, CommandsOutsideTheirStateAreRefused) {
    StartSim();
    // Unknown in command mode, and a measuring-only query in command mode.
    EXPECT_EQ(Ask("GX"), kNakNak);
    // MM is refused in command mode although the same query is answered in data retrieval, so
    // acceptance depends on the state, not only on the command.
    EXPECT_EQ(Ask("MM"), kNakNak);
    // The boot loader reports its hardware block under id 0xFD.
    m_sim->SetState(rd::sim::kStateBootLoader);
    // The state is set directly on the simulator, with no wake sequence. The boot loader still
    // answers GP with the same 48 bytes, but under the alternative id.
    const Bytes hardware = Body(Ask("GP"));
    EXPECT_TRUE(rd::HasFrameHeader(hardware, rd::kHardwareConfigAltId, rd::kHardwareConfigBytes));
    EXPECT_TRUE(rd::FrameChecksumMatches(hardware));
    EXPECT_EQ(Ask("GC"), kNakNak);
    // A measuring instrument does not listen to configuration commands.
    m_sim->SetState(rd::sim::kStateMeasuring);
    // The counters taken before and after show that the command was not handled at all, not merely
    // left unanswered.
    const rd::sim::Stats before = m_sim->GetStats();
    m_line->Send("GC");
    // Only the silence window is waited for. Only the last two bytes are checked, so other bytes
    // arriving in the window do not make the test fail.
    const Bytes reply = m_line->ReadUntil(
        [](const Bytes& b) {
            return RawLine::EndsWithPair(b, 0x06) || RawLine::EndsWithPair(b, 0x15);
        },
        kSilenceWindow);
    EXPECT_FALSE(RawLine::EndsWithPair(reply, 0x15));
    EXPECT_FALSE(RawLine::EndsWithPair(reply, 0x06));
    const rd::sim::Stats after = m_sim->GetStats();
    EXPECT_EQ(after.commandsHandled, before.commandsHandled);
    EXPECT_EQ(after.lastCommand, before.lastCommand);
    EXPECT_EQ(m_sim->State(), rd::sim::kStateMeasuring);
}

TEST_F(SimInstrumentTest, IgnoresBytesSentAtAnotherRate) {
    StartSim();
    // Only the PC end changes rate. The simulator keeps its own rate, and it counts the mismatched
    // bytes instead of answering them.
    m_line->SetRate(19200);
    m_line->Send("II");
    EXPECT_TRUE(m_line->Within(kSilenceWindow).empty());
    EXPECT_GE(m_sim->GetStats().bytesAtWrongRate, 2u);
    // Going back to the rate the test takes as the default, 9600, restores normal replies.
    m_line->SetRate(9600);
    EXPECT_EQ(Body(Ask("II")), (Bytes{0x02, 0x00}));
}

TEST_F(SimInstrumentTest, ChangesItsRateAfterAcknowledgingTheRateCommand) {
    StartSim();
    // The ACK for BR99 still arrives at the old rate, and only then does the simulator switch to
    // 115200.
    EXPECT_EQ(Ask("BR99"), kAckAck);
    EXPECT_EQ(m_sim->BaudRate(), 115200u);
    // The PC switches after reading the ACK. The probe sent at the new rate must be acknowledged
    // before ordinary commands follow.
    m_line->SetRate(115200);
    EXPECT_EQ(Ask(rd::sim::kRateProbe), kAckAck);
    EXPECT_EQ(Body(Ask("II")), (Bytes{0x02, 0x00}));
    // Digits of no rate are refused and the rate stays.
    EXPECT_EQ(Ask("BR12"), kNakNak);
    EXPECT_EQ(m_sim->BaudRate(), 115200u);
}

TEST_F(SimInstrumentTest, FaultsOnRequest) {
    struct Case {
        const char* fault;
        const char* command;
        Bytes expected; // whole reply; empty: nothing at all
        std::size_t minimumBytes;
    } cases[] = {
        {"nak=BV", "BV", kNakNak, 2}, {"nak", "II", kNakNak, 2}, {"drop-ack=RC", "RC", {}, 6},
        {"silent=RC", "RC", {}, 0},   {"silent", "II", {}, 0},
    };
    // Each case uses a fresh simulator with one parsed fault. A fault without "=command", such as
    // "nak", also hits II here. drop-ack=RC expects the 6 clock bytes without their ACK pair, and
    // the silent faults expect nothing at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        rd::sim::Options options;
        rd::sim::Fault fault;
        std::string error;
        ASSERT_TRUE(rd::sim::ParseFault(c.fault, fault, error)) << error;
        options.faults.push_back(fault);
        StartSim(options);
        m_line->Send(c.command);
        // The clock reply waits for the instrument's next second tick, which
        // can be later than the silence window: read what is due first.
        Bytes reply = c.minimumBytes > 0 ? m_line->Exactly(c.minimumBytes) : Bytes{};
        const Bytes rest = m_line->Within(kSilenceWindow);
        reply.insert(reply.end(), rest.begin(), rest.end());
        if (!c.expected.empty())
            EXPECT_EQ(reply, c.expected);
        else
            EXPECT_EQ(reply.size(), c.minimumBytes);
        // Stops this case's simulator so that the next StartSim begins from a clean state.
        TearDown();
    }
    // A silenced instrument stays silent.
    rd::sim::Options options;
    // With the fault tied to RC, II is answered until RC has been sent. After that even II goes
    // unanswered, so the silence lasts beyond the command that started it.
    rd::sim::Fault fault;
    std::string error;
    ASSERT_TRUE(rd::sim::ParseFault("silent=RC", fault, error));
    options.faults.push_back(fault);
    StartSim(options);
    EXPECT_EQ(Body(Ask("II")), (Bytes{0x02, 0x00}));
    m_line->Send("RC");
    EXPECT_TRUE(m_line->Within(kSilenceWindow).empty());
    m_line->Send("II");
    EXPECT_TRUE(m_line->Within(kSilenceWindow).empty());
}

TEST(SimFaultParseTest, AcceptsTheNamedFaultsOnly) {
    struct Case {
        const char* text;
        bool ok;
        rd::sim::FaultKind kind;
        const char* command;
    } cases[] = {
        {"nak", true, rd::sim::FaultKind::Nak, ""},
        {"nak=GA", true, rd::sim::FaultKind::Nak, "GA"},
        {"silent", true, rd::sim::FaultKind::Silent, ""},
        {"drop-ack=RC", true, rd::sim::FaultKind::DropAck, "RC"},
        {"crc-once", true, rd::sim::FaultKind::CrcOnce, ""},
        {"crc-once=3", true, rd::sim::FaultKind::CrcOnce, ""},
        {"nak=ga", false, {}, ""},
        {"nak=GAX", false, {}, ""},
        {"crc-once=0", false, {}, ""},
        {"crc-once=x", false, {}, ""},
        {"explode", false, {}, ""},
    };
    // A command must be exactly two upper-case letters, so "ga" and "GAX" fail. crc-once takes a
    // positive count, so 0 and x fail, and a count never fills the command field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        rd::sim::Fault fault;
        std::string error;
        EXPECT_EQ(rd::sim::ParseFault(c.text, fault, error), c.ok);
        if (!c.ok) {
            // Every refusal must come with a non-empty explanation.
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(fault.kind, c.kind);
        EXPECT_EQ(fault.command, c.command);
    }
}

TEST(SimRecorderTest, EmptyFatCarriesItsChecksumAndBlocksTheirCrc) {
    CSimRecorder recorder(0);
    // Sets the recorder geometry to 64 × 65536 = 4194304 bytes, which is the limit the last range
    // check crosses.
    recorder.SetGeometry(64 * 65536);
    Bytes fat;
    ASSERT_TRUE(recorder.Handle("RF", {}, fat));
    ASSERT_EQ(fat.size(), CSimRecorder::kFatBytes);
    // The expected checksum is the sum of the 16-bit words before the checksum field, wrapping
    // modulo 65536 in the uint16_t, then XORed with 0x21B7.
    std::uint16_t sum = 0;
    for (std::size_t at = 0; at < CSimRecorder::kFatChecksumOffset; at += 2)
        sum = static_cast<std::uint16_t>(sum + rd::LoadU16(fat.data() + at));
    EXPECT_EQ(rd::LoadU16(fat.data() + CSimRecorder::kFatChecksumOffset), sum ^ 0x21B7);

    // A CRC block read: ACK ACK, the data, its CRC; once corrupted on request.
    Bytes range(8);
    // A range is a 32-bit start and a 32-bit end. kDataStart to kDataStart + 16 is 16 data bytes,
    // which matches the 2 + 16 + 2 reply size checked below.
    rd::StoreU32(range.data(), CSimRecorder::kDataStart);
    rd::StoreU32(range.data() + 4, CSimRecorder::kDataStart + 16);
    // With a count of 2, only the second block read afterwards carries a corrupted CRC; the first
    // and third carry the correct one.
    recorder.CorruptCrcOnce(2);
    std::vector<std::uint16_t> crcs;
    for (int block = 0; block < 3; ++block) {
        Bytes reply;
        ASSERT_TRUE(recorder.Handle("DC", range, reply));
        ASSERT_EQ(reply.size(), 2u + 16u + 2u);
        crcs.push_back(rd::LoadU16(reply.data() + 18));
    }
    // The expected CRC is that of sixteen 0xFF bytes, so the empty recorder reads back as 0xFF.
    // The corrupted value is this CRC XORed with 0x5A5A.
    const std::uint16_t good = rd::sim::Crc16Xmodem(Bytes(16, 0xFF));
    EXPECT_EQ(crcs,
              (std::vector<std::uint16_t>{good, static_cast<std::uint16_t>(good ^ 0x5A5A), good}));
    // CRC-16/XMODEM check value.
    const std::string check = "123456789";
    EXPECT_EQ(rd::sim::Crc16Xmodem(Bytes(check.begin(), check.end())), 0x31C3);

    // Erasing needs the confirmation code; a range past the flash is refused.
    Bytes reply;
    // FO erases only when its data is the confirmation code; any other four bytes are refused.
    EXPECT_FALSE(recorder.Handle("FO", Bytes{'N', 'O', 'P', 'E'}, reply));
    EXPECT_TRUE(recorder.Handle("FO", Bytes{'E', 'R', 'A', 'Z'}, reply));
    // An end 2 bytes past the 4194304-byte flash must be refused.
    rd::StoreU32(range.data() + 4, 64 * 65536 + 2);
    EXPECT_FALSE(recorder.Handle("DC", range, reply));
}

// The simulator and the link must use identical byte sequences, or the link's wake, rate probe and
// format confirmation would not be recognised.
TEST(SimConstantsTest, WakeProbeAndFormatCodesMatchTheLink) {
    EXPECT_EQ(std::string(rd::sim::kWakeCode),
              std::string(CPdComm::kSoftWakeCode.begin(), CPdComm::kSoftWakeCode.end()));
    EXPECT_EQ(std::string(rd::sim::kRateProbe),
              std::string(CPdComm::kRateChangeProbe.begin(), CPdComm::kRateChangeProbe.end()));
    EXPECT_EQ(std::string(CSimRecorder::kFormatConfirmCode),
              std::string(CPdComm::kFormatConfirmCode.begin(), CPdComm::kFormatConfirmCode.end()));
}

TEST(SimLifecycleTest, StopsCleanlyAndRemovesItsLink) {
    // The symbolic link is placed in the test temp folder, where Start is expected to point it at
    // the pseudo-terminal.
    const std::string linkPath = testing::TempDir() + "riverdesk-sim-link-test";
    rd::sim::Options options;
    options.linkPath = linkPath;
    CSimInstrument sim(options);
    std::string error;
    ASSERT_TRUE(sim.Start(error)) << error;
    char target[256] = {};
    // readlink writes no terminating zero, so the buffer starts zeroed and one byte is kept free.
    ASSERT_GT(readlink(linkPath.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), sim.DevicePath());
    sim.Stop();
    EXPECT_FALSE(sim.IsRunning());
    // After Stop the link path must no longer exist. The second Stop below shows that stopping
    // twice returns normally.
    EXPECT_NE(access(linkPath.c_str(), F_OK), 0);
    sim.Stop();
}

} // namespace
