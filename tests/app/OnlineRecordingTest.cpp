// The link's recording of the on-line stream: the ".tra" line, automatic
// names, the ".qrv" header and records, options, splits without loss and file
// errors. Records go through the link's own stream framing
// (ProcessStreamChunk), exactly as the reader thread hands them on.

#include "data/RecordBuilder.h"
#include "data/RecordFormat.h"
#include "link/CPdComm.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <sys/resource.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Shared with the decoders configured in SetUp, so every record built here matches the geometry
// the link expects.
constexpr int kBeams = 2;
constexpr int kCells = 3;

// Reads the whole file; ProfileSerials treats an empty result as a file with no records.
std::vector<std::uint8_t> ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// std::getline drops the '\n', so the vector's size is the number of lines written, and a caller
// must add the newline back to compare a full line.
std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The fixed date makes automatic names predictable: At(10, 1) gives names ending in 202405171001.
rd::CalendarTime At(int hour, int minute, int second = 0) {
    rd::CalendarTime t;
    t.year = 2024;
    t.month = 5;
    t.day = 17;
    t.hour = hour;
    t.minute = minute;
    t.second = second;
    return t;
}

// A velocity profile whose battery field carries a serial number, so every
// record in a file can be told apart.
std::vector<std::uint8_t> ProfileRecord(int serial) {
    rd::VelocityProfileRecordFields fields;
    // Taking the serial modulo 60 keeps the seconds field valid for serials above 59.
    fields.clock = rd::EncodeBcdClock(At(10, 0, serial % 60));
    // ProfileSerials reads the serial back from here; in the file-error test serial 6 decodes as
    // 0.6 V.
    fields.batteryDecivolts = static_cast<std::uint16_t>(serial);
    fields.soundSpeedDecimetres = 14810;
    fields.temperatureCentidegrees = 1250;
    fields.beams = kBeams;
    fields.cells = kCells;
    for (int i = 0; i < kBeams * kCells; ++i) {
        fields.velocityMmPerSecond.push_back(static_cast<std::int16_t>(100 * i - serial));
        fields.amplitude.push_back(static_cast<std::uint8_t>(150 - i));
    }
    return rd::BuildVelocityProfileRecord(fields);
}

std::vector<std::uint8_t> SensorRecord() {
    rd::SensorRecordFields fields;
    fields.batteryDecivolts = 123;
    fields.headingDecidegrees = 920;
    fields.pitchDecidegrees = 12;
    fields.rollDecidegrees = -8;
    fields.temperatureCentidegrees = 1250;
    return rd::BuildSensorRecord(fields);
}

// Walks a recorded binary file: the header, then whole records; returns the
// serial numbers of the profile records in order, or nothing on a bad tail.
std::optional<std::vector<int>> ProfileSerials(const std::vector<std::uint8_t>& file) {
    std::vector<int> serials;
    if (file.empty())
        return serials;
    if (file.size() < rd::recording::kHeaderBytes)
        return std::nullopt;
    std::size_t pos = rd::recording::kHeaderBytes;
    while (pos < file.size()) {
        if (file.size() - pos < rd::kRecordHeaderBytes)
            return std::nullopt;
        // The size field counts 16-bit words, so it is doubled: 20 words give a 40-byte record.
        const std::size_t bytes = 2u * rd::LoadU16(&file[pos + rd::kRecordSizeWordsOffset]);
        // A size below the record header would stop the walk from advancing, and one past the end
        // is a torn record; both count as a bad tail.
        if (bytes < rd::kRecordHeaderBytes || pos + bytes > file.size())
            return std::nullopt;
        if (file[pos + rd::kRecordIdOffset] == rd::record_id::kVelocityProfile)
            serials.push_back(rd::LoadU16(&file[pos + 14]));
        pos += bytes;
    }
    return serials;
}

class OnlineRecordingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the folder after the process id and the test keeps concurrent runs and separate
        // tests apart; remove_all clears what an aborted earlier run left.
        m_dir = fs::temp_directory_path() /
                ("rd_online_rec_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // ExpectedHeader is built from these configuration images, so the binary header checks
        // depend on this setup.
        m_link.Conf().LoadDefaults(0, At(9, 0));
        m_link.Conf().SetBeamCount(kBeams);
        m_link.Conf().SetCellCount(kCells);
        m_link.ConfigureDecoders(kBeams, kCells, 0.001, 0, 0, 35.0);
        // The clock is read under the lock because the split test moves it from the main thread
        // while the reader thread is recording.
        m_link.SetRecordingClock([this] {
            std::lock_guard<std::mutex> guard(m_nowLock);
            return m_now;
        });
    }
    void TearDown() override {
        // A failed ASSERT returns with recording still on, so files are closed here before the
        // folder is removed.
        m_link.StopFileRecording();
        fs::remove_all(m_dir);
    }

    void Feed(const std::vector<std::uint8_t>& record) {
        // Each record is handed over as one whole chunk with a fixed 10:00 receive time.
        m_link.ProcessStreamChunk(record, At(10, 0), nullptr);
    }
    std::string Base(const std::string& name = "site") const { return (m_dir / name).string(); }
    // The five configuration images are concatenated in this order; together they make the
    // 908-byte header checked below.
    std::vector<std::uint8_t> ExpectedHeader() {
        std::vector<std::uint8_t> header;
        const CPdConf& conf = m_link.Conf();
        for (auto block : {conf.HardwareImage(), conf.HeadImage(), conf.UserImage(),
                           conf.VyrProdImage(), conf.DischargeImage()})
            header.insert(header.end(), block.begin(), block.end());
        return header;
    }

    fs::path m_dir;
    CPdComm m_link;
    void SetNow(const rd::CalendarTime& now) {
        std::lock_guard<std::mutex> guard(m_nowLock);
        m_now = now;
    }

    std::mutex m_nowLock;
    // Starting at 10:00 makes the first automatic name end in 202405171000.
    rd::CalendarTime m_now = At(10, 0);
};

} // namespace

TEST(OnlineAsciiLineTest, FieldsInTheirFormatsBeamByBeamThenDischarge) {
    CurrentValues current;
    current.displayTime = At(9, 5, 4);
    current.displayTime.month = 3;
    current.displayTime.day = 7;
    current.pressureDbar = 1.2346;
    current.stageM = 1.87;
    current.stageQuality = 210;
    current.pressureStageM = 1.82;
    current.pressureStageQuality = 190;
    current.cell[0].velocityMps = {0.5, -0.25};
    current.cell[1].velocityMps = {0.123, 1.0};
    current.cell[0].amplitude = {160, 150};
    current.cell[1].amplitude = {151, 9};
    current.dischargeTime = At(9, 0, 0);
    current.dischargeM3s = 12.3456;
    current.totalVolumeM3 = 123456.789;
    current.dischargeStatus = 0x1A;
    SensorValues sensor;
    sensor.errorCode = 0x1234; // low byte 52
    sensor.status = 0xFF80;    // sign-extended status byte 128
    sensor.batteryVolts = 12.34;
    sensor.soundSpeedMps = 1481.06;
    sensor.headingDeg = 92.0;
    sensor.pitchDeg = -1.26;
    sensor.rollDeg = 0.5;
    sensor.temperatureC = 12.5;
    sensor.analogInput1 = 7;
    sensor.analogInput2 = 65535;

    // Each field is rounded to its own decimals: pressure 1.2346 becomes 1.235, stage 1.87 becomes
    // 1.9, pitch -1.26 becomes -1.3.
    const std::string common =
        "03 07 2024 09 05 04   52  128  12.3 1481.1  92.0  -1.3   0.5   1.235 "
        " 12.50     7 65535   1.9  210   1.8  190";
    // Velocities run beam by beam, cells 0 and 1 of beam 0 (0.500, 0.123) then beam 1 (-0.250,
    // 1.000); amplitudes follow in the same order.
    EXPECT_EQ(rd::OnlineAsciiLine(current, sensor, 2, 2, false),
              common + "   0.500   0.123  -0.250   1.000 160 151 150   9\n");
    // With discharge on, the discharge time, rate, total volume and status are appended; the
    // status is lowercase hex, so 0x1A prints as 1a.
    EXPECT_EQ(rd::OnlineAsciiLine(current, sensor, 2, 2, true),
              common + "   0.500   0.123  -0.250   1.000 160 151 150   9 05 17 2024 09 00 00 "
                       "      12.346         123456.789 1a\n");
    // Out-of-range geometry is held to what the decoders can carry: 4 beams
    // of 128 cells, the cells past the two set ones reading zero.
    auto beamOf = [](const char* first, const char* second, const char* zero) {
        // Builds one beam of 128 cells: two set values, then 126 zero fields.
        std::string text = std::string(first) + second;
        for (int cell = 2; cell < 128; ++cell)
            text += zero;
        return text;
    };
    const std::string noVelocity = beamOf("   0.000", "   0.000", "   0.000");
    const std::string noAmplitude = beamOf("   0", "   0", "   0");
    // 99 beams and 100000 cells are clamped to 4 and 128.
    EXPECT_EQ(rd::OnlineAsciiLine(current, sensor, 99, 100000, false),
              common + beamOf("   0.500", "   0.123", "   0.000") +
                  beamOf("  -0.250", "   1.000", "   0.000") + noVelocity + noVelocity +
                  beamOf(" 160", " 151", "   0") + beamOf(" 150", "   9", "   0") + noAmplitude +
                  noAmplitude + "\n");
}

TEST(OnlineAsciiLineTest, AutomaticNameAppendsYearToMinute) {
    // Seconds are dropped and the digits follow the base with no separator.
    rd::CalendarTime t = At(2, 3, 59);
    t.month = 1;
    t.day = 2;
    EXPECT_EQ(rd::AutoRecordingName("/data/site", t), "/data/site202401020203");
}

TEST_F(OnlineRecordingTest, BinaryFileIsHeaderThenRecordsAsReceivedAndAsciiFollowsTheDecoders) {
    // A return of 1 means the files opened; false asks for the plain base name with no time
    // appended.
    ASSERT_EQ(m_link.StartFileRecording(Base(), false), 1);
    EXPECT_TRUE(m_link.FileRecordingOn());
    EXPECT_EQ(m_link.RecordingFileName(), Base() + ".qrv");

    std::vector<std::uint8_t> expected = ExpectedHeader();
    ASSERT_EQ(expected.size(), 908u);
    for (int serial = 1; serial <= 3; ++serial) {
        // Sensor and profile records alternate and both go to the binary file unchanged; each also
        // adds one ASCII line, giving six.
        for (const auto& record : {SensorRecord(), ProfileRecord(serial)}) {
            Feed(record);
            expected.insert(expected.end(), record.begin(), record.end());
        }
    }
    // Taken before stopping, from what the decoders hold after the sixth record; it must equal the
    // last .tra line.
    const std::string lastLine = rd::OnlineAsciiLine(
        m_link.CopyCurrentValues(), m_link.CopySensorValues(), kBeams, kCells, false);
    m_link.StopFileRecording();
    EXPECT_FALSE(m_link.FileRecordingOn());

    EXPECT_EQ(ReadBytes(Base() + ".qrv"), expected);
    const auto lines = ReadLines(Base() + ".tra");
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines.back() + "\n", lastLine);
    // The record count stays readable after recording stops.
    EXPECT_EQ(m_link.RecordingRecordCount(), 6u);
}

TEST_F(OnlineRecordingTest, OptionsChooseTheFilesAndWhetherTheAsciiFileIsKept) {
    struct Case {
        rd::RecordingOptions options;
        bool binaryWritten;
        std::size_t asciiLines; // an old .tra holds one line before the start
    };
    const Case cases[] = {
        {{true, false, false}, true, 1},  // .tra untouched
        {{false, true, false}, false, 2}, // emptied, then two records
        {{false, true, true}, false, 3},  // appended to
        {{true, true, true}, true, 3},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // Each case gets its own base name so earlier cases' files do not interfere.
        const std::string base = Base("opt" + std::to_string(n++));
        // One old line before each start shows whether the .tra was left alone, emptied or
        // appended to.
        std::ofstream(base + ".tra") << "old line\n";
        m_link.SetRecordingOptions(c.options);
        ASSERT_EQ(m_link.StartFileRecording(base, false), 1);
        Feed(ProfileRecord(1));
        Feed(ProfileRecord(2));
        m_link.StopFileRecording();
        EXPECT_EQ(fs::exists(base + ".qrv"), c.binaryWritten);
        EXPECT_EQ(ReadLines(base + ".tra").size(), c.asciiLines);
    }
}

TEST_F(OnlineRecordingTest, SplitMovesToTheNewMinuteAndKeepsTheFileWhileTheMinuteStays) {
    // True asks for an automatic name from the recording clock, here 10:00.
    ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    EXPECT_EQ(m_link.RecordingFileName(), Base() + "202405171000.qrv");
    Feed(ProfileRecord(1));
    Feed(ProfileRecord(2));

    // Same minute: the file in use goes on, nothing is emptied.
    ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    Feed(ProfileRecord(3));

    // Moving the clock a minute makes the next start switch to a new pair of files, so record 3
    // stays in the first one.
    SetNow(At(10, 1));
    ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    EXPECT_EQ(m_link.RecordingFileName(), Base() + "202405171001.qrv");
    Feed(ProfileRecord(4));
    m_link.StopFileRecording();

    const auto first = ReadBytes(Base() + "202405171000.qrv");
    const auto second = ReadBytes(Base() + "202405171001.qrv");
    EXPECT_EQ(ProfileSerials(first), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ProfileSerials(second), (std::vector<int>{4}));
    // Each file of a split carries the configuration header.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 908, second.begin()));
    // One ASCII line per profile record: three before the split, one after.
    EXPECT_EQ(ReadLines(Base() + "202405171000.tra").size(), 3u);
    EXPECT_EQ(ReadLines(Base() + "202405171001.tra").size(), 1u);
}

TEST_F(OnlineRecordingTest, NewStartInTheSameMinuteEmptiesTheFiles) {
    ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    Feed(ProfileRecord(1));
    m_link.StopFileRecording();
    ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    m_link.StopFileRecording();
    // Unlike the restart while recording was on, a start after a stop truncates both files of that
    // minute to zero bytes.
    EXPECT_EQ(fs::file_size(Base() + "202405171000.qrv"), 0u);
    EXPECT_EQ(fs::file_size(Base() + "202405171000.tra"), 0u);
}

TEST_F(OnlineRecordingTest, RecordsArrivingDuringSplitsLandInExactlyOneFile) {
    // Binary only, so every file in the folder is a .qrv that ProfileSerials can walk.
    m_link.SetRecordingOptions({true, false, false});
    ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    constexpr int kRecords = 20000;
    std::atomic<bool> done{false};
    // The reader thread feeds records while the main thread keeps splitting, so splits land
    // between records at arbitrary points.
    std::thread reader([&] {
        for (int serial = 1; serial <= kRecords; ++serial)
            Feed(ProfileRecord(serial));
        done = true;
    });
    int minute = 0;
    // Stopping at minute 1439 keeps At within one day (up to 23:59); the loop also ends once the
    // reader is done.
    while (!done.load() && minute < 24 * 60 - 1) {
        ++minute;
        SetNow(At(minute / 60, minute % 60));
        ASSERT_EQ(m_link.StartFileRecording(Base(), true), 1);
    }
    reader.join();
    m_link.StopFileRecording();

    std::vector<int> all;
    for (const auto& entry : fs::directory_iterator(m_dir)) {
        // A nullopt here would mean a file ending in a torn record.
        const auto serials = ProfileSerials(ReadBytes(entry.path()));
        ASSERT_TRUE(serials) << entry.path();
        all.insert(all.end(), serials->begin(), serials->end());
    }
    // After sorting, the serials must be exactly 1..20000: every record lands in one file, none is
    // lost or written twice.
    std::sort(all.begin(), all.end());
    std::vector<int> expected(kRecords);
    std::iota(expected.begin(), expected.end(), 1);
    EXPECT_EQ(all, expected);
}

TEST_F(OnlineRecordingTest, FileErrorEndsRecordingOnAWholeRecordAndCollectionGoesOn) {
    const std::size_t recordBytes = ProfileRecord(1).size();
    // The disk takes the header and a few records, then refuses more.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, passing the size limit makes the write fail with an error instead of
    // ending the process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // The header and three records fit, but only half of the fourth, so the write of record 4
    // fails partway.
    limited.rlim_cur = 908 + 3 * recordBytes + recordBytes / 2;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);

    m_link.SetRecordingOptions({true, false, false});
    ASSERT_EQ(m_link.StartFileRecording(Base(), false), 1);
    for (int serial = 1; serial <= 6; ++serial)
        Feed(ProfileRecord(serial));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(m_link.FileRecordingOn());
    EXPECT_FALSE(m_link.RecordToFile());
    EXPECT_NE(m_link.FileRecordingError().find(Base() + ".qrv"), std::string::npos);
    // A half-written fourth record would make ProfileSerials return nullopt, so this shows the
    // file ends on record 3.
    EXPECT_EQ(ProfileSerials(ReadBytes(Base() + ".qrv")), (std::vector<int>{1, 2, 3}));
    // The stream is still decoded: the last record is what the decoders hold.
    EXPECT_EQ(m_link.Health().recordsReceived, 6u);
    EXPECT_NEAR(m_link.CopySensorValues().batteryVolts, 0.6, 1e-9);
}

TEST_F(OnlineRecordingTest, FileThatCannotBeOpenedLeavesRecordingOff) {
    // A missing folder makes the start return 0.
    EXPECT_EQ(m_link.StartFileRecording((m_dir / "no such folder" / "site").string(), false), 0);
    EXPECT_FALSE(m_link.FileRecordingOn());
    EXPECT_FALSE(m_link.RecordToFile());
    EXPECT_FALSE(m_link.FileRecordingError().empty());
    Feed(ProfileRecord(1)); // nothing to write to: the stream is still decoded
    EXPECT_EQ(m_link.Health().recordsReceived, 1u);
    EXPECT_TRUE(m_link.CopyCurrentValues().decoded);
    EXPECT_FALSE(m_link.FileRecordingOn());
    // The start does not create the missing folder.
    EXPECT_FALSE(fs::exists(m_dir / "no such folder"));
}
