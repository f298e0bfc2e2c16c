/*
 * Tests for CPdFile, which opens a recorder file, finds its configuration blocks and first and
 * last times, then walks its records into text outputs. Each test builds a byte image with the
 * PdFileTestFiles helpers and writes it into a temporary folder. It opens the image through the
 * fixture, which gathers every message, then converts to files named "out" with different
 * extensions. It then checks counts, salvage figures, error text and the exact output lines. Open
 * must come before Convert. Loops that reuse the fixture's CPdFile call Close between cases.
 */
#include "data/CPdFile.h"

#include "data/PdFileTestFiles.h"
#include "platform/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace rd::test;
using ::testing::HasSubstr;

namespace {

// Fixture shared by every test: one temporary folder, one CPdFile, the messages it has sent and
// the options that MakeConf turns into configuration blocks.
class PdFileTest : public ::testing::Test {
protected:
    // Declared first, so it is constructed before the folder and the CPdFile. The expected strings
    // below use '.' as the decimal point.
    test::ScopedEnv plainLocale{"LC_ALL", "C"};

    // Returns the full path inside the temporary folder, ready for OpenFile or for building
    // expected message text.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }

    // Opens the file with messages collected; true when Open succeeded.
    bool OpenFile(const std::string& path, bool verify = true, bool showMessages = true) {
        // The sink is set again on each open and only appends. Earlier messages stay until a test
        // clears the vector itself.
        file.SetMessageSink([this](const std::string& text) { messages.push_back(text); });
        return file.Open(path, CPdFile::OpenMode::Read, verify, showMessages);
    }

    // Both times start empty, so there is no time window and every record is converted.
    int ConvertAll(unsigned selection = rd::kOutputAll, bool verify = true) {
        PdTime start, stop;
        return ConvertWindow(start, stop, selection, verify);
    }

    // The target is always out.hdr, and the other outputs take the same stem with their own
    // extensions. start and stop are passed by reference and come back holding the first and last
    // converted times, as the window test checks.
    int ConvertWindow(PdTime& start, PdTime& stop, unsigned selection = rd::kOutputAll,
                      bool verify = true) {
        return file.Convert(dir.Path("out.hdr"), start, stop, selection, verify);
    }

    // Reads one output by extension. For example, ".dat" reads out.dat from the temporary folder.
    std::string Output(const char* extension) {
        return ReadText(dir.Path(std::string("out") + extension));
    }

    TempDir dir;
    CPdFile file;
    std::vector<std::string> messages;
    // Tests change these before MakeConf, for example to add production and discharge blocks or a
    // different head.
    ConfigOptions options;
};

// A missing file gets "File not found." and an empty one gets "Invalid file type.". Each message
// is the full path, a carriage return, then the text. The file stays closed in both cases.
TEST_F(PdFileTest, OpenRefusesMissingAndEmptyFiles) {
    EXPECT_FALSE(OpenFile(dir.Path("absent.qrv")));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], dir.Path("absent.qrv") + "\rFile not found.");
    EXPECT_FALSE(file.IsOpen());

    // OpenFile never clears the collected messages, so the second check starts from an empty list.
    messages.clear();
    const std::string empty = Write("empty.qrv", {});
    EXPECT_FALSE(OpenFile(empty));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], empty + "\rInvalid file type.");
    EXPECT_FALSE(file.IsOpen());
}

// With no records, Convert still succeeds and writes a header with zero counts and N/A times. The
// window stays empty, no .dat is made, and only out.hdr is listed as written.
TEST_F(PdFileTest, FileOfOnlyConfigurationBlocksConvertsToNothing) {
    const CPdConf conf = MakeConf(options);
    const std::string path = Write("config.qrv", ConfigBlocks(conf));
    ASSERT_TRUE(OpenFile(path));
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(file.HardwareFound() && file.HeadFound() && file.UserFound());
    EXPECT_FALSE(file.ConfigurationMisplaced());
    EXPECT_EQ(file.WalkStart(), 784u);
    EXPECT_FALSE(file.FirstTime());
    EXPECT_FALSE(file.LastTime());

    PdTime start, stop;
    EXPECT_EQ(ConvertWindow(start, stop), 1);
    EXPECT_EQ(file.Measurements(), 0);
    EXPECT_EQ(file.ChecksumErrors(), 0);
    EXPECT_FALSE(start);
    EXPECT_FALSE(stop);
    const std::string header = Output(".hdr");
    EXPECT_THAT(header, HasSubstr("Number of measurements                0\r\n"));
    EXPECT_THAT(header, HasSubstr("Number of checksum errors             0\r\n"));
    EXPECT_THAT(header, HasSubstr("Time of first measurement             N/A\r\n"));
    EXPECT_THAT(header, HasSubstr("Time of last measurement              N/A\r\n"));
    EXPECT_FALSE(Exists(dir.Path("out.dat")));
    EXPECT_EQ(file.OutputFiles(), std::vector<std::string>{dir.Path("out.hdr")});
}

// The walk starts 124 bytes later than the 784 for the three basic blocks, since 908 − 784 = 124.
// Those bytes are taken by the production and discharge blocks that follow the user block.
TEST_F(PdFileTest, ReadsProductionAndDischargeBlocksAfterTheUserBlock) {
    options.vyrProd = options.discharge = true;
    const CPdConf conf = MakeConf(options);
    const std::string path = Write("full.qrv", ConfigBlocks(conf, options));
    ASSERT_TRUE(OpenFile(path));
    EXPECT_TRUE(file.VyrProdFound());
    EXPECT_TRUE(file.DischargeFound());
    EXPECT_EQ(file.WalkStart(), 908u);
}

// The stage records in between do not disturb the scan. The first time comes from minute 4 and the
// last from minute 9.
TEST_F(PdFileTest, OpenTimeScansFindFirstAndLastMeasurement) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    Append(bytes, StageRecord());
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 9, 5)));
    Append(bytes, StageRecord());
    ASSERT_TRUE(OpenFile(Write("two.qrv", bytes)));
    ASSERT_TRUE(file.FirstTime());
    ASSERT_TRUE(file.LastTime());
    EXPECT_EQ(file.FirstTime()->minute, 4);
    EXPECT_EQ(file.LastTime()->minute, 9);
}

TEST_F(PdFileTest, LastTimeComesFromTheTailOfALongFile) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    // Far more than one 51 200-byte buffer of records.
    for (int i = 0; i < 3000; ++i)
        Append(bytes, VelocityRecord(Time(2026, 12, 7, i / 3600, i / 60 % 60, i % 60)));
    // This guarantees the last record lies beyond the first two buffers, so LastTime can only be
    // right if it is read from the file's tail.
    ASSERT_GT(bytes.size(), 2 * CPdFile::kBufferBytes);
    ASSERT_TRUE(OpenFile(Write("long.qrv", bytes)));
    ASSERT_TRUE(file.LastTime());
    // The last record uses i = 2999, so the hour is 2999 / 3600 = 0, the minute is 2999 / 60 % 60
    // = 49 and the second is 2999 % 60 = 59.
    EXPECT_EQ(*file.LastTime(), Time(2026, 12, 7, 0, 49, 59));

    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 3000);
    EXPECT_EQ(file.ChecksumErrors(), 0);
}

// The first discharge record is appended to the open velocity line. The second starts a line of
// its own, since no velocity line is open any more. Enabling discharge adds a total volume entry
// to the header.
TEST_F(PdFileTest, WritesTheWorkedVelocityLineWithItsDischargePart) {
    options.discharge = true;
    options.vyrProd = true;
    options.dischargeEnabled = true;
    Bytes bytes = ConfigBlocks(MakeConf(options), options);
    const auto when = Time(2026, 12, 7, 3, 4, 5);
    Append(bytes, VelocityRecord(when));
    Append(bytes, DischargeRecord(when));
    Append(bytes, DischargeRecord(when));
    Append(bytes, VelocityRecord(when));
    ASSERT_TRUE(OpenFile(Write("q.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    const std::string velocity =
        "12 07 2026 03 04 05 00000000 00110000  12.3 1480.0   8.25     0     0    0.123   -0.045"
        "   120   118";
    const std::string discharge = " 12 07 2026 03 04 05      1.234          5.678 00";
    EXPECT_EQ(Output(".dat"),
              velocity + discharge + "\r\n" + discharge + "\r\n" + velocity + "\r\n");
    // Discharge records are not measurements.
    EXPECT_EQ(file.Measurements(), 2);
    EXPECT_THAT(Output(".hdr"), HasSubstr("     Total volume                     (m^3)\r\n"));
}

// The walk resynchronises after the noise and counts no checksum error for it.
TEST_F(PdFileTest, GarbageBetweenRecordsIsSkippedWithoutCounting) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    // Sync bytes, a record of size 0, an unknown id and plain noise.
    Append(bytes, Bytes{0xA5, 0xA5, 0x40, 0x00, 0x00, 0x13, 0xA5, 0x77, 0x10, 0x00, 0x01, 0xFF});
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 6)));
    ASSERT_TRUE(OpenFile(Write("g.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 2);
    EXPECT_EQ(file.ChecksumErrors(), 0);
    // The stretch is one place of damage, its twelve bytes skipped.
    EXPECT_EQ(file.Salvage().skippedBytes, 12u);
    EXPECT_EQ(file.Salvage().resyncs, 1);
    // The garbage starts right after the first velocity record. That is the file length less the
    // 12 noise bytes and the final record.
    const std::uint64_t garbageAt =
        bytes.size() - 12 - VelocityRecord(Time(2026, 12, 7, 3, 4, 6)).size();
    EXPECT_EQ(file.Salvage().damageOffsets, std::vector<std::uint64_t>{garbageAt});
}

// A bad checksum on the last record drops it without counting an error, while a bad one with a
// good record after it is counted. With checksum control off, every record is kept.
TEST_F(PdFileTest, ChecksumErrorsAreCountedAndTheLastOneForgiven) {
    struct Case {
        const char* name;
        bool corruptMiddle;
        bool corruptLast;
        bool verify;
        int measurements;
        int checksumErrors;
    };
    const Case cases[] = {
        {"bad record in the middle", true, false, true, 2, 1},
        {"bad last record, no good one after it", false, true, true, 2, 0},
        {"both", true, true, true, 1, 1},
        {"checksum control off", true, true, false, 3, 0},
    };
    for (const auto& c : cases) {
        Bytes bytes = ConfigBlocks(MakeConf(options));
        Bytes records[3];
        for (int i = 0; i < 3; ++i)
            records[i] = VelocityRecord(Time(2026, 12, 7, 3, 4, i));
        if (c.corruptMiddle)
            records[1][12] ^= 0x01;
        if (c.corruptLast)
            records[2][12] ^= 0x01;
        for (const auto& r : records)
            Append(bytes, r);
        // Each case writes over the same c.qrv and reopens it after the Close at the end of the
        // previous case.
        ASSERT_TRUE(OpenFile(Write("c.qrv", bytes), c.verify)) << c.name;
        EXPECT_EQ(ConvertAll(rd::kOutputAll, c.verify), 1) << c.name;
        EXPECT_EQ(file.Measurements(), c.measurements) << c.name;
        EXPECT_EQ(file.ChecksumErrors(), c.checksumErrors) << c.name;
        file.Close();
    }
}

TEST_F(PdFileTest, TruncatedLastRecordEndsTheWalk) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    Bytes cut = VelocityRecord(Time(2026, 12, 7, 3, 4, 6));
    cut.resize(cut.size() - 5);
    Append(bytes, cut);
    ASSERT_TRUE(OpenFile(Write("t.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 1);
    EXPECT_EQ(file.ChecksumErrors(), 0);
    ASSERT_TRUE(file.LastTime());
    EXPECT_EQ(file.LastTime()->second, 5);
}

TEST_F(PdFileTest, HeaderRunningPastTheEndIsSkippedAndWhatFollowsIsRead) {
    // Damaged data whose bytes read as a header longer than the rest of the
    // file must not end the walk: good records follow it. A record that is
    // really cut by the end of the file still ends it, with the counts it
    // always had, even when its bytes hold a header that seems to fit.
    struct Case {
        const char* name;
        bool verify;
        int measurements;
        int checksumErrors;
        bool salvaged;
    };
    const Case cases[] = {
        {"damaged record, good ones after it", true, 3, 1, true},
        {"damaged record, checksum control off", false, 4, 0, false},
    };
    // The damaged image is built once and opened again for each case. damagedAt and damagedBytes
    // say where the helper put the damage and how long it is.
    const DamagedFile damaged = DamagedRecordFile(options);
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenFile(Write("d.qrv", damaged.bytes), c.verify)) << c.name;
        EXPECT_EQ(ConvertAll(rd::kOutputAll, c.verify), 1) << c.name;
        EXPECT_EQ(file.Measurements(), c.measurements) << c.name;
        EXPECT_EQ(file.ChecksumErrors(), c.checksumErrors) << c.name;
        const PdSalvage& salvage = file.Salvage();
        if (c.salvaged) {
            EXPECT_EQ(salvage.skippedBytes, damaged.damagedBytes) << c.name;
            EXPECT_EQ(salvage.resyncs, 1) << c.name;
            EXPECT_EQ(salvage.damageOffsets, std::vector<std::uint64_t>{damaged.damagedAt})
                << c.name;
            // The record stamped 03:04:03 comes after the damage, so seeing it in the output shows
            // the walk went on past the bad header.
            EXPECT_THAT(Output(".dat"), HasSubstr("12 07 2026 03 04 03 ")) << c.name;
        } else {
            EXPECT_EQ(salvage.skippedBytes, 0u) << c.name;
            EXPECT_EQ(salvage.resyncs, 0) << c.name;
            EXPECT_TRUE(salvage.damageOffsets.empty()) << c.name;
        }
        file.Close();
    }
}

TEST_F(PdFileTest, TruncatedLastRecordEndsTheWalkWithItsCountsAndIsReported) {
    struct Case {
        const char* name;
        Bytes insideCutRecord; // written over the cut record after its header
    };
    // Discharge headers of 3 words fit before the end but fail their checksum.
    const Case cases[] = {
        {"plain cut", {}},
        {"cut record holding a header past the end", kHeaderPastTheEnd},
        {"cut record holding headers that fit",
         {0xA5, 0x09, 0x03, 0x00, 0x01, 0x02, 0xA5, 0x09, 0x03, 0x00, 0x01, 0x02}},
    };
    for (const auto& c : cases) {
        Bytes bytes = ConfigBlocks(MakeConf(options));
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
        Bytes cut = VelocityRecord(Time(2026, 12, 7, 3, 4, 6));
        // The overwrite must lie wholly inside what survives the cut. That is 4 bytes of header,
        // then the inserted bytes, then the 5 bytes removed at the end.
        ASSERT_GT(cut.size(), 4 + c.insideCutRecord.size() + 5);
        std::copy(c.insideCutRecord.begin(), c.insideCutRecord.end(), cut.begin() + 4);
        cut.resize(cut.size() - 5);
        // The cut record starts where the file ends before it is appended, so this is the expected
        // damage offset.
        const std::uint64_t cutAt = bytes.size();
        Append(bytes, cut);
        ASSERT_TRUE(OpenFile(Write("t.qrv", bytes))) << c.name;
        EXPECT_EQ(ConvertAll(), 1) << c.name;
        EXPECT_EQ(file.Measurements(), 1) << c.name;
        EXPECT_EQ(file.ChecksumErrors(), 0) << c.name;
        // The whole remainder of the cut record counts as skipped, in every case alike.
        EXPECT_EQ(file.Salvage().skippedBytes, cut.size()) << c.name;
        EXPECT_EQ(file.Salvage().resyncs, 1) << c.name;
        EXPECT_EQ(file.Salvage().damageOffsets, std::vector<std::uint64_t>{cutAt}) << c.name;
        file.Close();
    }
}

// Velocity, stage and diagnostics records in sequence leave the salvage figures at zero.
TEST_F(PdFileTest, UndamagedFileReportsNothingSkipped) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    Append(bytes, StageRecord());
    Append(bytes, DiagnosticsRecord(Time(2026, 12, 7, 3, 4, 6)));
    ASSERT_TRUE(OpenFile(Write("clean.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Salvage().skippedBytes, 0u);
    EXPECT_EQ(file.Salvage().resyncs, 0);
    EXPECT_TRUE(file.Salvage().damageOffsets.empty());
}

TEST_F(PdFileTest, OutputThatFailsWhenItIsClosedFailsTheConversionWithItsPath) {
    // The velocity lines sit in the output's buffer until it is closed; the
    // disk then takes 100 bytes and refuses the rest.
    Bytes bytes = ConfigBlocks(MakeConf(options));
    for (int second = 0; second < 3; ++second)
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, second)));
    ASSERT_TRUE(OpenFile(Write("full.qrv", bytes)));
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the file size limit raises SIGXFSZ, which ends the process by default. Ignoring
    // it turns the over-limit write into a failed write instead.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The limit and the signal handler are restored at once, before any check can fail and return
    // early, so later tests can write freely.
    const int converted = ConvertAll(rd::kOutputVelocity);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    // A failure when the output is closed must make Convert return 0. The error names the .dat
    // path, and exactly the 100 bytes allowed by the limit reach the disk.
    EXPECT_EQ(converted, 0);
    EXPECT_EQ(file.FileError(), dir.Path("out.dat") + "\rUnable to write file.");
    EXPECT_EQ(Output(".dat").size(), 100u);
}

// The 100 bytes of 0x11 push the blocks away from the start of the file. They are still found, the
// file is flagged as misplaced and the records after them still convert.
TEST_F(PdFileTest, MisplacedConfigurationIsReadAndNoted) {
    // A raw recorder dump: 100 bytes of something else before the blocks.
    Bytes bytes(100, 0x11);
    Append(bytes, ConfigBlocks(MakeConf(options)));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    ASSERT_TRUE(OpenFile(Write("dump.bin", bytes)));
    EXPECT_TRUE(file.UserFound());
    EXPECT_TRUE(file.ConfigurationMisplaced());
    ASSERT_EQ(messages.size(), 1u);
    // These messages name the file by its base name followed by two carriage returns. The
    // missing-file message instead uses the full path.
    EXPECT_EQ(messages[0], "dump.bin\r\rNote that if the file is a raw recorder dump"
                           "\rthe configuration (if) found may not belong to"
                           "\rthe converted data.");
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 1);
}

// A configuration-less file gives two messages: one listing all three missing blocks, then the
// file type message. The walk starts at offset 0.
TEST_F(PdFileTest, MissingConfigurationIsReportedAndRecordsSizeThemselves) {
    // No configuration at all: a velocity profile is taken for two beams and
    // its cells are counted from its length.
    Bytes bytes = VelocityRecord(Time(2026, 12, 7, 3, 4, 5), 2, 3);
    ASSERT_TRUE(OpenFile(Write("bare.qrv", bytes)));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "bare.qrv\r\rInvalid or missing hardware configuration."
                           "\rInvalid or missing head configuration."
                           "\rInvalid or missing user configuration.");
    // Open still succeeds after this message, as the ASSERT above shows.
    EXPECT_EQ(messages[1], "bare.qrv\r\rInvalid file type.");
    EXPECT_EQ(file.WalkStart(), 0u);
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Beams(), 2);
    EXPECT_EQ(file.Cells(), 3);
    const std::string line = Output(".dat");
    // 13 fixed fields and 3 cells of 2 velocities and 2 amplitudes.
    EXPECT_EQ(line, "12 07 2026 03 04 05 00000000 00110000  12.3 1480.0   8.25     0     0"
                    "    0.123   -0.045   120   118   -0.045   -0.045   118   118"
                    "   -0.045   -0.045   118   118\r\n");
    std::istringstream fields(line);
    EXPECT_EQ(std::distance(std::istream_iterator<std::string>(fields),
                            std::istream_iterator<std::string>()),
              13 + 3 * 2 * 2);
    // The header carries no configuration sections.
    EXPECT_THAT(Output(".hdr"), ::testing::Not(HasSubstr("User setup")));
}

// Passing showMessages as false does not silence this message.
TEST_F(PdFileTest, InvalidFileTypeMessageComesEvenWithMessagesOff) {
    Bytes bytes = VelocityRecord(Time(2026, 12, 7, 3, 4, 5));
    ASSERT_TRUE(OpenFile(Write("bare.qrv", bytes), true, false));
    EXPECT_EQ(messages, std::vector<std::string>{"bare.qrv\r\rInvalid file type."});
}

// The configuration asks for 2 beams and 1 cell. The 2-cell profile is dropped and the 1-cell one
// is counted.
TEST_F(PdFileTest, ProfileOfTheWrongLengthForTheConfigurationIsSkipped) {
    Bytes bytes = ConfigBlocks(MakeConf(options)); // 2 beams, 1 cell
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5), 2, 2));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 6), 2, 1));
    ASSERT_TRUE(OpenFile(Write("w.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 1);
}

// There are five profiles, one at second 0 of each minute from 03:00 to 03:04, each followed by a
// stage record.
TEST_F(PdFileTest, TimeWindowSelectsRecordsAndReportsWhatWasConverted) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    for (int minute = 0; minute < 5; ++minute) {
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, minute, 0)));
        Append(bytes, StageRecord());
    }
    const std::string path = Write("w.qrv", bytes);
    struct Case {
        const char* name;
        PdTime from, to;
        int measurements;
        PdTime first, last;
    };
    const Case cases[] = {
        {"window inside the file", Time(2026, 12, 7, 3, 1, 0), Time(2026, 12, 7, 3, 3, 0), 3,
         Time(2026, 12, 7, 3, 1, 0), Time(2026, 12, 7, 3, 3, 0)},
        {"stop before the first record",
         Time(2026, 12, 6, 0, 0, 0),
         Time(2026, 12, 6, 1, 0, 0),
         0,
         {},
         {}},
        {"only a start: no window",
         Time(2026, 12, 7, 3, 3, 0),
         {},
         5,
         Time(2026, 12, 7, 3, 0, 0),
         Time(2026, 12, 7, 3, 4, 0)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(OpenFile(path)) << c.name;
        PdTime start = c.from, stop = c.to;
        EXPECT_EQ(ConvertWindow(start, stop), 1) << c.name;
        EXPECT_EQ(file.Measurements(), c.measurements) << c.name;
        EXPECT_EQ(start, c.first) << c.name;
        EXPECT_EQ(stop, c.last) << c.name;
        file.Close();
    }
}

// A sensor line takes its time from the last profile. The .stg line carries no time, and the
// header names the .sen and .stg files after the input's stem, not after "out".
TEST_F(PdFileTest, SensorLinesFollowAProfileAndCarryItsTime) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, StageRecord()); // before any profile: not written
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    Append(bytes, StageRecord());
    Append(bytes, StageRecord(6)); // long: the stage file
    ASSERT_TRUE(OpenFile(Write("s.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(Output(".sen"),
              "12 07 2026 03 04 05   0.100   0.0   0.0   0.000   1.234   200   0.000     0"
              " 1480.0     0     0   8.25     0     0\r\n");
    EXPECT_EQ(Output(".stg"),
              "  0.100   0.0   0.0   0.000   1.234   200   0.000     0 1480.0     0     0"
              "   8.25     0     0    50    50    50    50    50    50\r\n");
    // One velocity profile and one long stage record.
    EXPECT_EQ(file.Measurements(), 2);
    const std::string header = Output(".hdr");
    EXPECT_THAT(header, HasSubstr("[" + dir.Path("s.sen") + "]\r\n"));
    EXPECT_THAT(header, HasSubstr("[" + dir.Path("s.stg") + "]\r\n"));
    EXPECT_THAT(header, HasSubstr("20   Spare 2\r\n"));
}

// Two beams give out.ra1 and out.ra2, each ending with that beam's three values (1 2 3 and 4 5 6).
// No third range file is made.
TEST_F(PdFileTest, DiagnosticsGoToOneRangeFilePerBeam) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, DiagnosticsRecord(Time(2026, 12, 7, 3, 4, 5), 2, 3));
    ASSERT_TRUE(OpenFile(Write("d.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(Output(".ra1"),
              "12 07 2026 03 04 05   0.500    30    31    32    33     1     2     3\r\n");
    EXPECT_EQ(Output(".ra2"),
              "12 07 2026 03 04 05   0.500    30    31    32    33     4     5     6\r\n");
    EXPECT_FALSE(Exists(dir.Path("out.ra3")));
    EXPECT_EQ(file.Measurements(), 1);
}

// The count stays at 2 whatever the selection: the velocity profile and the diagnostics record.
// The short stage record is not counted.
TEST_F(PdFileTest, OutputSelectionChoosesFiles) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    Append(bytes, StageRecord());
    Append(bytes, DiagnosticsRecord(Time(2026, 12, 7, 3, 4, 6), 1, 2));
    const std::string path = Write("sel.qrv", bytes);
    struct Case {
        unsigned selection;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {rd::kOutputVelocity, {".dat"}, {".hdr", ".sen", ".ra1"}},
        {rd::kOutputSensors, {".sen"}, {".hdr", ".dat", ".ra1"}},
        {rd::kOutputRange | rd::kOutputHeader, {".ra1", ".hdr"}, {".dat", ".sen"}},
    };
    for (const auto& c : cases) {
        // Outputs from the previous case are removed so that the absence checks test only this
        // case.
        for (const char* ext : {".hdr", ".dat", ".sen", ".ra1"})
            std::filesystem::remove(dir.Path(std::string("out") + ext));
        ASSERT_TRUE(OpenFile(path));
        EXPECT_EQ(ConvertAll(c.selection), 1);
        for (const char* ext : c.present)
            EXPECT_TRUE(Exists(dir.Path(std::string("out") + ext))) << c.selection << ext;
        for (const char* ext : c.absent)
            EXPECT_FALSE(Exists(dir.Path(std::string("out") + ext))) << c.selection << ext;
        EXPECT_EQ(file.Measurements(), 2) << c.selection;
        file.Close();
    }
    ASSERT_TRUE(OpenFile(path));
    // An empty selection makes Convert return 0.
    EXPECT_EQ(ConvertAll(0), 0);
}

// With only the header selected, counts show N/A and the times come from the scan done at open.
// The data file format section and out.dat are both left out.
TEST_F(PdFileTest, HeaderOnlyUsesTheOpenTimeScan) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 9, 5)));
    ASSERT_TRUE(OpenFile(Write("h.qrv", bytes)));
    PdTime start, stop;
    EXPECT_EQ(ConvertWindow(start, stop, rd::kOutputHeader), 1);
    const std::string header = Output(".hdr");
    EXPECT_THAT(header, HasSubstr("Number of measurements                N/A\r\n"));
    EXPECT_THAT(header, HasSubstr("Number of checksum errors             N/A\r\n"));
    EXPECT_THAT(header, HasSubstr("Time of first measurement             2026-12-07 03:04:05\r\n"));
    EXPECT_THAT(header, HasSubstr("Time of last measurement              2026-12-07 03:09:05\r\n"));
    EXPECT_THAT(header, ::testing::Not(HasSubstr("Data file format")));
    EXPECT_FALSE(Exists(dir.Path("out.dat")));
}

TEST_F(PdFileTest, OutputThatCannotBeCreatedEndsTheConversion) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    ASSERT_TRUE(OpenFile(Write("x.qrv", bytes)));
    PdTime start, stop;
    const std::string target = dir.Path("no-such-folder/out.hdr");
    // The error names the .dat path built from the target, not the .hdr target itself.
    EXPECT_EQ(file.Convert(target, start, stop, rd::kOutputAll, true), 0);
    EXPECT_EQ(file.FileError(), dir.Path("no-such-folder/out.dat") + "\rUnable to open file.");
}

TEST_F(PdFileTest, NeverWritesOverTheFileBeingRead) {
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    // An input that happens to carry an output's extension.
    const std::string path = Write("site.dat", bytes);
    ASSERT_TRUE(OpenFile(path));
    PdTime start, stop;
    EXPECT_EQ(file.Convert(dir.Path("site.hdr"), start, stop, rd::kOutputAll, true), 0);
    EXPECT_EQ(file.FileError(), path + "\rUnable to open file.");
    EXPECT_EQ(ReadText(path), std::string(bytes.begin(), bytes.end()));
}

TEST_F(PdFileTest, ReopeningForgetsThePreviousFilesConfiguration) {
    Bytes configured = ConfigBlocks(MakeConf(options));
    Append(configured, VelocityRecord(Time(2026, 12, 7, 3, 4, 5)));
    ASSERT_TRUE(OpenFile(Write("a.qrv", configured)));
    EXPECT_TRUE(file.UserFound());
    // Opening a second file without Close drops the first file's user configuration. The cell
    // count then comes from the bare record's length, 4.
    ASSERT_TRUE(OpenFile(Write("b.qrv", VelocityRecord(Time(2026, 12, 7, 3, 4, 5), 2, 4))));
    EXPECT_FALSE(file.UserFound());
    EXPECT_FALSE(file.Configuration().HasUserConfig());
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 1);
    EXPECT_EQ(file.Cells(), 4);
}

// Builds an attitude profile of 2 beams and 1 cell, with its clock encoded from the given time.
Bytes AttitudeRecord(const rd::CalendarTime& time) {
    rd::AttitudeProfileRecordFields f;
    f.clock = rd::EncodeBcdClock(time);
    f.beams = 2;
    f.cells = 1;
    f.velocityMmPerSecond = {1, 2};
    f.amplitude = {3, 4};
    return rd::BuildAttitudeProfileRecord(f);
}

TEST_F(PdFileTest, AttitudeProfilesNeedAConfigurationToBeSized) {
    const auto when = Time(2026, 12, 7, 3, 4, 5);
    // With no configuration, the attitude record cannot be sized, so nothing is counted and no
    // .dat is written.
    ASSERT_TRUE(OpenFile(Write("bare.qrv", AttitudeRecord(when))));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 0);
    EXPECT_FALSE(Exists(dir.Path("out.dat")));

    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(when));
    Append(bytes, AttitudeRecord(when));
    ASSERT_TRUE(OpenFile(Write("att.qrv", bytes)));
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 2);
    // The open velocity line ends before the attitude line starts.
    const std::string text = Output(".dat");
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    // The second line starts with the shared 20-character timestamp and the 9-character "00000000
    // " field, 29 characters in all.
    EXPECT_EQ(text.substr(text.find('\n') + 1, 29), "12 07 2026 03 04 05 00000000 ");
}

// The user configuration says 5 cells, but with this head Cells() reports 1, and a 1-cell profile
// is counted.
TEST_F(PdFileTest, SingleCellHeadOverridesTheUserCellCount) {
    options.headId = "QVV-1000";
    options.cells = 5;
    Bytes bytes = ConfigBlocks(MakeConf(options));
    Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, 4, 5), 2, 1));
    ASSERT_TRUE(OpenFile(Write("v.qrv", bytes)));
    EXPECT_EQ(file.Cells(), 1);
    EXPECT_EQ(ConvertAll(), 1);
    EXPECT_EQ(file.Measurements(), 1);
}

} // namespace
