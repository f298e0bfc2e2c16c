// The on-line record stream: framing, size bounds, checksums, decoding and
// notifications, on byte tables and on a real pseudo-terminal.

#include "data/RecordBuilder.h"
#include "link/LinkFixture.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Only battery and temperature are set. The battery value in decivolts decodes to volts, so 118
// becomes 11.8.
Bytes SensorRecord(std::uint16_t batteryDecivolts = 120) {
    rd::SensorRecordFields f;
    f.batteryDecivolts = batteryDecivolts;
    f.temperatureCentidegrees = 1234;
    return rd::BuildSensorRecord(f);
}

// Two beams of nine cells give 18 velocity and 18 amplitude values, all alike. With the decoders
// these tests configure, -5 mm/s reads back as -0.005 m/s.
Bytes ProfileRecord(std::int16_t velocityMm = 250) {
    rd::VelocityProfileRecordFields f;
    f.beams = 2;
    f.cells = 9;
    f.velocityMmPerSecond.assign(18, velocityMm);
    f.amplitude.assign(18, 100);
    return rd::BuildVelocityProfileRecord(f);
}

// Joins the parts in order, so several records can arrive as one chunk.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Flips the lowest bit of byte 6 of a copy. The table expects this to count as one checksum error,
// after which the next record is still found.
Bytes Corrupt(Bytes record) {
    record[6] ^= 0x01;
    return record;
}

// One table row: the chunk handed to ProcessStreamChunk, the bytes a direct read returns when a
// record runs past the chunk, the expected ids in order, and the expected checksum-error count.
struct Framing {
    const char* what;
    Bytes chunk;
    Bytes more; // what a direct read of missing bytes returns
    // The value at index 1 of each yielded record, in order. Their count must also equal the
    // record-arrived notifications.
    std::vector<int> ids;
    // Must equal both the Health counter and the number of stream-error notifications.
    int checksumErrors;
};

class StreamFraming : public ::testing::TestWithParam<Framing> {};

// Feeds one chunk through the parser with a scripted host as owner. The observer keeps index 1 of
// each yielded record.
TEST_P(StreamFraming, YieldsEachGoodRecordOnce) {
    const Framing& c = GetParam();
    rd::ScriptedUiHost host;
    CPdComm link;
    link.SetOwner(&host);
    std::vector<int> seen;
    link.SetRecordObserver([&](std::span<const std::uint8_t> r) { seen.push_back(r[1]); });
    // Tracks how much of c.more has been handed out, so each read continues where the last
    // stopped.
    std::size_t offered = 0;
    // Returns fewer bytes than asked once c.more runs out. In the short-read row only 10 of the
    // missing bytes exist, so the record is dropped.
    const CPdComm::ReadMoreFn more = [&](std::uint8_t* out, std::uint32_t count) {
        const auto n = std::min<std::size_t>(count, c.more.size() - offered);
        std::copy_n(c.more.begin() + static_cast<std::ptrdiff_t>(offered), n, out);
        offered += n;
        return static_cast<std::uint32_t>(n);
    };
    // A default CalendarTime suffices because timestamps are not checked here.
    link.ProcessStreamChunk(c.chunk, rd::CalendarTime{}, more);
    EXPECT_EQ(seen, c.ids) << c.what;
    EXPECT_EQ(host.CountNotifications(rd::kWmRecordArrived), c.ids.size()) << c.what;
    EXPECT_EQ(static_cast<int>(link.Health().checksumErrors), c.checksumErrors) << c.what;
    EXPECT_EQ(static_cast<int>(host.CountNotifications(rd::kWmStreamError)), c.checksumErrors);
}

// n must not exceed r.size(). Head and Tail at the same n rebuild r.
Bytes Head(const Bytes& r, std::size_t n) {
    return Bytes(r.begin(), r.begin() + n);
}
Bytes Tail(const Bytes& r, std::size_t n) {
    return Bytes(r.begin() + n, r.end());
}

Bytes HugeStageHeader() {
    // A stage record claiming 4097 words: too long to be decoded.
    return Bytes{0xA5, 0x42, 0x01, 0x10, 1, 2, 3, 4};
}

// Split rows give the first part as the chunk and the rest as more, so the parser must fetch the
// remainder itself. Rows expecting nothing still offer plenty of bytes in more, so an empty result
// cannot come from a short read.
INSTANTIATE_TEST_SUITE_P(
    Table, StreamFraming,
    ::testing::Values(
        Framing{"one record", SensorRecord(), {}, {0x02}, 0},
        Framing{"several records in one chunk",
                Cat({SensorRecord(), ProfileRecord(), SensorRecord(121)}),
                {},
                {0x02, 0x40, 0x02},
                0},
        Framing{"record split over chunks",
                Head(ProfileRecord(), 20),
                Tail(ProfileRecord(), 20),
                {0x40},
                0},
        Framing{"header split over chunks",
                Head(SensorRecord(), 2),
                Tail(SensorRecord(), 2),
                {0x02},
                0},
        Framing{"garbage before the sync byte",
                Cat({Bytes{1, 2, 3, 0x06}, SensorRecord()}),
                {},
                {0x02},
                0},
        Framing{"bad checksum posts its notification",
                Cat({Corrupt(SensorRecord()), SensorRecord()}),
                {},
                {0x02},
                1},
        Framing{"unknown id drops the rest of the chunk",
                Cat({Bytes{0xA5, 0x77, 0x10, 0x00}, SensorRecord()}),
                {},
                {},
                0},
        Framing{"size below two words drops the rest",
                Cat({Bytes{0xA5, 0x02, 0x01, 0x00}, SensorRecord()}),
                {},
                {},
                0},
        Framing{"short read drops the record",
                Head(ProfileRecord(), 20),
                Head(Tail(ProfileRecord(), 20), 10),
                {},
                0},
        Framing{"oversized size word is never fetched", HugeStageHeader(), Bytes(8194, 0), {}, 0},
        Framing{"record larger than its id allows is not fetched",
                Bytes{0xA5, 0x02, 0x00, 0x01, 0, 0},
                Bytes(600, 0),
                {},
                0},
        Framing{"raw block records skip the checksum",
                [] {
                    // Byte 100 is inverted, yet the row expects id 0x03 and no checksum error, so
                    // this kind passes unchecked.
                    rd::RawBlockRecordFields f;
                    auto r = rd::BuildRawBlockRecord(f);
                    r[100] ^= 0xFF;
                    return r;
                }(),
                {},
                {0x03},
                0}));

// Limits are written as products plus a fixed part so each reads as a per-id formula. 0x05 maps to
// 0, and 0x00 is not a stream id.
TEST(StreamLimits, FollowTheLargestHead) {
    EXPECT_EQ(CPdComm::StreamRecordLimitBytes(0x40), 3u * 4 * 128 + 30);
    EXPECT_EQ(CPdComm::StreamRecordLimitBytes(0x21), 3u * 4 * 128 + 32);
    EXPECT_EQ(CPdComm::StreamRecordLimitBytes(0x41), 4u * 128 + 34);
    EXPECT_EQ(CPdComm::StreamRecordLimitBytes(0x2A), 4u * 4 * 3 + 56);
    EXPECT_EQ(CPdComm::StreamRecordLimitBytes(0x02), 32u);
    EXPECT_EQ(CPdComm::StreamRecordLimitBytes(0x05), 0u);
    EXPECT_FALSE(CPdComm::IsStreamRecordId(0x00));
}

// An empty ReadMoreFn is enough because the chunk holds both records whole. 118 decivolts gives
// 11.8 V, and -5 mm/s gives -0.005 m/s in cell 0, beam 0.
TEST(StreamDecoding, RecordsLandInTheCurrentData) {
    CPdComm link;
    link.ConfigureDecoders(2, 9, 0.001, 0, 0, 35.0);
    link.ProcessStreamChunk(Cat({ProfileRecord(-5), SensorRecord(118)}), rd::CalendarTime{}, {});
    const SensorValues sensor = link.CopySensorValues();
    EXPECT_NEAR(sensor.batteryVolts, 11.8, 1e-9);
    const CurrentValues current = link.CopyCurrentValues();
    EXPECT_EQ(current.cells, 9);
    EXPECT_NEAR(current.cell[0].velocityMps[0], -0.005, 1e-12);
}

// Each test starts believing the instrument is in command mode, with decoders set as in
// StreamDecoding.
class StreamOnLine : public test::LinkTest {
protected:
    void SetUp() override {
        test::LinkTest::SetUp();
        Believe(CPdComm::kStateCommand);
        link.ConfigureDecoders(2, 9, 0.001, 0, 0, 35.0);
    }
    // Stops the reader after every test, including one that fails midway.
    void TearDown() override { link.StopStream(); }

    // Counts are cumulative over a test, so callers pass the running total. Gives up after 20
    // seconds.
    bool WaitForRecords(std::size_t count) {
        return host.WaitForNotificationCount(rd::kWmRecordArrived, count, std::chrono::seconds(20));
    }
};

// Starting on-line sends ST once and switches to measuring. The corrupt record raises a checksum
// stream error with wParam 1 and changes nothing: battery stays 11.9 from 119, and the last cell
// holds 0.3 m/s from 300 mm/s.
TEST_F(StreamOnLine, StartSendsTheCommandAndTheReaderDecodesRecords) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    EXPECT_TRUE(link.StreamRunning());
    EXPECT_EQ(fake.CountCommand("ST"), 1u);
    EXPECT_EQ(link.State(), CPdComm::kStateMeasuring);

    fake.Send(Cat({ProfileRecord(300), SensorRecord(119)}));
    ASSERT_TRUE(WaitForRecords(2));
    fake.Send(Corrupt(SensorRecord()));
    ASSERT_TRUE(host.WaitForNotification(
        [](const rd::ScriptedUiHost::Notification& n) {
            return n.message == rd::kWmStreamError && n.wParam == 1 &&
                   n.lParam == rd::kStreamErrorChecksum;
        },
        std::chrono::seconds(20)));
    EXPECT_NEAR(link.CopySensorValues().batteryVolts, 11.9, 1e-9);
    EXPECT_NEAR(link.CopyCurrentValues().cell[8].velocityMps[1], 0.3, 1e-12);
}

// The query runs on the shared line while streaming. After its answer of 120 the reader must still
// deliver the next record.
TEST_F(StreamOnLine, ATransactionSuspendsTheReaderAndTheStreamGoesOn) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    link.SetState(CPdComm::kStateMeasuring);
    EXPECT_EQ(link.GetMeasTimeLeft(), 120);
    fake.Send(SensorRecord());
    EXPECT_TRUE(WaitForRecords(1));
}

// The reader and the command thread share the line: a transaction parks the
// reader, owns every byte until it ends, and the stream goes on afterwards.
TEST_F(StreamOnLine, TransactionsBackToBackWhileRecordsKeepArriving) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    // Each round sends a record with battery 100 + round, read back as a tenth in volts, then runs
    // two queries. The counts below show one A and one M per round.
    for (std::uint16_t round = 0; round < 8; ++round) {
        const auto battery = static_cast<std::uint16_t>(100 + round);
        fake.Send(SensorRecord(battery));
        ASSERT_TRUE(WaitForRecords(round + 1u)) << round;
        EXPECT_NEAR(link.CopySensorValues().batteryVolts, battery * 0.1, 1e-9) << round;
        EXPECT_EQ(link.GetMeasTimeLeft(), 120) << round;
        EXPECT_EQ(link.GetTimeToMeas(), 42) << round;
    }
    EXPECT_EQ(fake.CountCommand("A"), 8u);
    EXPECT_EQ(fake.CountCommand("M"), 8u);
    EXPECT_EQ(link.Health().recordsReceived, 8u);
    EXPECT_EQ(link.Health().checksumErrors, 0u);
    EXPECT_TRUE(link.StreamRunning());
}

TEST_F(StreamOnLine, RecordArrivingInsideATransactionIsNeitherDecodedNorTakenForTheAnswer) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    fake.Send(SensorRecord(101));
    ASSERT_TRUE(WaitForRecords(1));
    // The instrument finishes a measurement just as the query goes out: the
    // record comes in front of the answer word 300.
    fake.ReplaceAnswer("A", Cat({ProfileRecord(-700), {0x2C, 0x01, 0x06, 0x06}}));
    // The query must pass over the leading record and still read 300.
    EXPECT_EQ(link.GetMeasTimeLeft(), 300);
    // Restores the fake's normal answers before streaming resumes.
    fake.ClearFaults();
    fake.Send(Cat({ProfileRecord(333), SensorRecord(102)}));
    ASSERT_TRUE(WaitForRecords(3));
    // Only 101, 333 and 102 are counted. The -700 profile is never decoded, so cell 0 ends at
    // 0.333.
    EXPECT_EQ(link.Health().recordsReceived, 3u);
    EXPECT_EQ(link.Health().checksumErrors, 0u);
    EXPECT_NEAR(link.CopyCurrentValues().cell[0].velocityMps[0], 0.333, 1e-12);
    EXPECT_NEAR(link.CopySensorValues().batteryVolts, 10.2, 1e-9);
}

TEST_F(StreamOnLine, SplitRecordInterruptedByATransactionIsDroppedWholeAndTheStreamGoesOn) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    fake.Send(SensorRecord(101));
    ASSERT_TRUE(WaitForRecords(1));
    // Half a profile, then the transaction; the other half reaches the PC in
    // front of the answer and goes with it.
    const Bytes split = ProfileRecord(-700);
    // The cut falls mid-record, so the reader holds an unfinished record when the query starts.
    const std::size_t half = split.size() / 2;
    fake.Send(Head(split, half));
    Bytes answer = Tail(split, half);
    answer.insert(answer.end(), {0x2C, 0x01, 0x06, 0x06});
    fake.ReplaceAnswer("A", answer);
    EXPECT_EQ(link.GetMeasTimeLeft(), 300);
    fake.ClearFaults();
    // The stranded half must not join this profile. Waiting before sending the sensor record keeps
    // the two arrivals ordered.
    fake.Send(ProfileRecord(333));
    ASSERT_TRUE(WaitForRecords(2));
    fake.Send(SensorRecord(102));
    ASSERT_TRUE(WaitForRecords(3));
    // 101, 333 and 102 are counted. The broken -700 profile counts nowhere and adds no checksum
    // error.
    EXPECT_EQ(link.Health().recordsReceived, 3u);
    EXPECT_EQ(link.Health().checksumErrors, 0u);
    EXPECT_NEAR(link.CopyCurrentValues().cell[0].velocityMps[0], 0.333, 1e-12);
    EXPECT_NEAR(link.CopySensorValues().batteryVolts, 10.2, 1e-9);
    EXPECT_EQ(link.GetMeasTimeLeft(), 120);
    EXPECT_TRUE(link.StreamRunning());
}

// StopMeasurement(true) must end the stream, call the sink's close callback, return fake and link
// to command mode, and leave the wait cursor balanced: begun at least once, depth 0.
TEST_F(StreamOnLine, StopMeasurementReturnsToCommandMode) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    bool closed = false;
    link.SetRecordSink(
        {[](std::span<const std::uint8_t>, const rd::CalendarTime&) {}, [&] { closed = true; }});
    link.SetRecordToFile(true);
    fake.Send(SensorRecord());
    ASSERT_TRUE(WaitForRecords(1));
    ASSERT_TRUE(link.StopMeasurement(true)) << link.LastMessage();
    EXPECT_FALSE(link.StreamRunning());
    EXPECT_TRUE(closed);
    EXPECT_EQ(fake.State(), CPdComm::kStateCommand);
    EXPECT_EQ(link.State(), CPdComm::kStateCommand);
    EXPECT_GE(host.WaitCursorBegins(), 1);
    EXPECT_EQ(host.WaitCursorDepth(), 0);
}

// In data-retrieval state the start is refused with the joined message, and neither the event wait
// nor the reader is left running.
TEST_F(StreamOnLine, StartInAWrongStateStopsTheCharacterWait) {
    link.SetShowMessages(0);
    Believe(CPdComm::kStateDataRetrieval);
    EXPECT_FALSE(link.StartMeasurement(CPdComm::kStartOnline));
    EXPECT_EQ(link.LastMessage(),
              "Command failed! (StartMeasurement)\rInstrument not in command or measurement mode.");
    EXPECT_FALSE(link.EventWaitRunning());
    EXPECT_FALSE(link.StreamRunning());
}

// Each mode maps to a two-letter command. 6 and 42 are bare numbers, and 42 falls back to ST. Only
// SDI-12 and Modbus carry a payload, which starts with the address given: '3' or 17.
TEST_F(StreamOnLine, StartModesSendTheirCommands) {
    struct Case {
        int mode;
        const char* command;
        std::vector<std::uint8_t> payload;
    } const cases[] = {
        {CPdComm::kStartOnlineSecond, "SR", {}}, {CPdComm::kStartDeployment, "SD", {}},
        {CPdComm::kStartTest, "DD", {}},         {6, "AA", {}},
        {CPdComm::kStartLevelCheck, "CS", {}},   {CPdComm::kStartSdi12, "DI", {'3', 0, 1, 0}},
        {CPdComm::kStartModbus, "MO", {17, 0}},  {42, "ST", {}},
    };
    for (const Case& c : cases) {
        Believe(CPdComm::kStateCommand);
        const std::uint16_t address = c.mode == CPdComm::kStartSdi12 ? '3' : 17;
        ASSERT_TRUE(link.StartMeasurement(c.mode, address, 1)) << c.command;
        EXPECT_TRUE(fake.WaitForCommand(c.command, std::chrono::seconds(5))) << c.command;
        EXPECT_EQ(fake.Payload(c.command), c.payload) << c.command;
        // Stopping and re-believing command mode lets every mode start from the same state.
        link.StopStream();
    }
}

// The 9000-byte chunk must be dropped with one overflow notification and an overflow count of 1.
TEST_F(StreamOnLine, OverflowingChunkIsDroppedWithItsNotification) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    Bytes flood(9000, 0x11);
    flood.back() = 0xA5;
    fake.Send(flood);
    ASSERT_TRUE(host.WaitForNotification(
        [](const rd::ScriptedUiHost::Notification& n) {
            return n.message == rd::kWmStreamError && n.lParam == rd::kStreamErrorOverflow;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(link.Health().overflows, 1u);
}

// After the fake vanishes, StopStream still succeeds and the link can disconnect.
TEST_F(StreamOnLine, AnInstrumentThatDisappearsEndsTheReader) {
    ASSERT_TRUE(link.StartMeasurement(CPdComm::kStartOnline));
    fake.Disappear();
    EXPECT_TRUE(link.StopStream());
    EXPECT_FALSE(link.StreamRunning());
    EXPECT_TRUE(link.Disconnect());
}

} // namespace
