// Recorder retrieval against the simulated instrument over a pseudo-terminal:
// the file list, whole, wrapped and split downloads, blocks that fail and are
// read again, cancel, a bad file table, the firmware without the CRC read,
// the memory dump and the erase.

#include "RecorderSimFixture.h"

#include "app/RecorderRetrieval.h"
#include "config/RecordFrame.h"
#include "platform/ByteOrder.h"
#include "platform/LocaleTime.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace {

using test::Bytes;
using test::ReadWholeFile;
using test::RecorderSim;

// The configuration header is 784 bytes: a 48-byte hardware record, a 224-byte head record and a
// 512-byte user record, as ExpectedDownload and the checksum slice at 272 show.
constexpr std::size_t kHeaderBytes = 784;
constexpr std::size_t kExtensionBytes = 26 + 98; // production and discharge records
// The user record starts at 48 + 224 = 272, so this is 466 bytes into it; the tests check the low
// two bits of the 16-bit word there as the download marks.
constexpr std::size_t kMarkOffset = 48 + 224 + 466;

// What a download of a whole file writes: the configuration header with the
// download marks, the production and discharge records, the recorder bytes.
Bytes ExpectedDownload(const CSimRecorder::FileConfig& config, const Bytes& data, bool crc,
                       bool extension) {
    // The marks go on a copy so config stays as the recorder holds it; crc chooses which marks are
    // set, and extension adds the 26 + 98 bytes a whole-file download carries but split parts do
    // not.
    Bytes user = config.user;
    rd::SetDownloadMarks(user, crc);
    Bytes out = config.hardware;
    out.insert(out.end(), config.head.begin(), config.head.end());
    out.insert(out.end(), user.begin(), user.end());
    if (extension) {
        out.insert(out.end(), config.vyrProd.begin(), config.vyrProd.end());
        out.insert(out.end(), config.discharge.begin(), config.discharge.end());
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// No bounds check: callers keep from + count within bytes.
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                 bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The number counts block reads, retries included: faults 1 and 2 both land on the first block,
// which is then read a third time.
rd::sim::Fault CrcFault(int block) {
    return rd::sim::Fault{rd::sim::FaultKind::CrcOnce, "", block};
}

TEST_F(RecorderSim, ListShowsDisplayNamesSizesFirstRecordTimesAndSpace) {
    // ABC and abc share one numbering, giving ABC01 and ABC02; the pattern file holds no
    // measurement records, so no first-record time is found for it.
    AddMeasurements("ABC", 30);
    AddMeasurements("abc", 20);
    AddPattern("XYZ", 5000);
    const Bytes abc = Recorder().FileBytes(0);
    const Bytes abcLower = Recorder().FileBytes(1);
    const std::uint32_t lastEnd = Recorder().WriteAddress();
    Connect();

    const rd::RecorderFileList list = rd::FillFileList(link, host);
    ASSERT_TRUE(list.ok) << link.LastMessage();
    ASSERT_EQ(list.rows.size(), 3u);
    // The newest entry comes first; names of any case are numbered together.
    EXPECT_EQ(list.rows[0].name, "XYZ01");
    EXPECT_EQ(list.rows[1].name, "ABC02");
    EXPECT_EQ(list.rows[2].name, "ABC01");
    EXPECT_EQ(list.rows[2].entryIndex, 0);
    EXPECT_EQ(list.rows[2].sizeBytes, abc.size());
    EXPECT_EQ(list.rows[1].sizeBytes, abcLower.size());
    EXPECT_EQ(list.rows[0].sizeBytes, 5000u);
    EXPECT_EQ(list.rows[2].comment, "Test file ABC");

    ASSERT_TRUE(list.rows[2].firstRecordFound);
    EXPECT_EQ(rd::FormatIsoT(list.rows[2].firstRecordTime), "2024-05-01T08:00:00");
    EXPECT_FALSE(list.rows[0].firstRecordFound); // no measurement records in it
    EXPECT_EQ(list.rows[0].timeText, "not found");

    // The first 0x7000 bytes of the 4194304-byte flash are not data: 4194304 - 28672 = 4165632;
    // free is the flash end minus the last write address.
    const std::int64_t capacity = 64 * 65536 - 0x7000;
    EXPECT_EQ(list.space.capacityBytes, capacity);
    EXPECT_EQ(list.space.freeBytes, 64 * 65536 - static_cast<std::int64_t>(lastEnd));
    // Used equals the sum of the three sizes, as the files were written one after another from the
    // start of the data area.
    EXPECT_EQ(list.space.UsedBytes(),
              static_cast<std::int64_t>(abc.size() + abcLower.size() + 5000));
}

TEST_F(RecorderSim, EmptyRecorderOffersItsWholeDataArea) {
    Connect();
    const rd::RecorderFileList list = rd::FillFileList(link, host);
    // With no files the list is not ok, yet space is still filled in, all of it free.
    EXPECT_FALSE(list.ok);
    EXPECT_TRUE(host.LogContains("No files on recorder!"));
    EXPECT_EQ(list.space.freeBytes, list.space.capacityBytes);
    EXPECT_EQ(list.space.UsedBytes(), 0);
}

TEST_F(RecorderSim, WholeFileDownloadsByteForByteWithMarksAndExtension) {
    AddMeasurements("RIVER", 80);
    const Bytes data = Recorder().FileBytes(0);
    const auto config = FileConfig("RIVER");
    Connect();
    // BuildFileList returns the entry count; DownloadFile then addresses entries by their index in
    // it.
    ASSERT_EQ(link.BuildFileList(false, false), 1);

    const std::string path = Path("river.qrv");
    // DownloadFile returns the number of files written, 1 without split and negative on failure;
    // the part size of 1 << 20 plays no part without split.
    ASSERT_EQ(link.DownloadFile(0, false, false, 1 << 20, path, true), 1) << link.LastMessage();
    const Bytes file = ReadWholeFile(path);
    EXPECT_EQ(file, ExpectedDownload(config, data, true, true));
    EXPECT_EQ(rd::U16At(file, kMarkOffset) & 0x3, 0x3);
    // Setting the marks must keep the user record, bytes 272 to 784, matching its own frame
    // checksum.
    EXPECT_TRUE(rd::FrameChecksumMatches(Slice(file, 272, 512)));
    EXPECT_EQ(link.DownloadReadErrors(), 0);
    EXPECT_EQ(link.DownloadCrcErrors(), 0);
}

TEST_F(RecorderSim, WrappedFileReadsInTwoPassesAndShortensTheFileItRanOver) {
    // OLD fills 0x7000 up to oldEnd; the write address then moves 10000 bytes before the flash
    // end, so the 30000-byte WRAP puts 10000 bytes there and 20000 at the start of the data area,
    // over OLD's first 20000 bytes.
    AddPattern("OLD", 30000, 3);
    const std::uint32_t oldEnd = Recorder().WriteAddress();
    Recorder().SetWriteAddress(64 * 65536 - 10000);
    AddPattern("WRAP", 30000, 9);
    const Bytes wrapped = Recorder().FileBytes(1);
    const std::uint32_t ringMark = Recorder().WriteAddress(); // 0x7000 + 20000
    const Bytes flash(Recorder().Flash().begin(), Recorder().Flash().end());
    Connect();

    ASSERT_EQ(link.BuildFileList(false, false), 2);
    EXPECT_TRUE(link.FatEntryOf(1).Wrapped());
    // The older file lost its first 20000 bytes to the wrapped one.
    EXPECT_EQ(link.FatEntryOf(0).start, ringMark);
    std::string name, comment;
    std::uint32_t size = 0;
    rd::BcdClock time{};
    ASSERT_TRUE(link.FileInfo(0, name, size, comment, time));
    // OLD keeps only its last 30000 - 20000 = 10000 bytes, from ringMark to oldEnd.
    EXPECT_EQ(size, 10000u);
    ASSERT_TRUE(link.FileInfo(1, name, size, comment, time));
    EXPECT_EQ(size, 30000u);

    const std::string wrapPath = Path("wrap.qrv");
    ASSERT_EQ(link.DownloadFile(1, false, false, 1 << 20, wrapPath, true), 1) << link.LastMessage();
    EXPECT_EQ(ReadWholeFile(wrapPath), ExpectedDownload(FileConfig("WRAP"), wrapped, true, true));

    const std::string oldPath = Path("old.qrv");
    ASSERT_EQ(link.DownloadFile(0, false, false, 1 << 20, oldPath, true), 1);
    // OLD now downloads as whatever flash held from ringMark to oldEnd in the snapshot taken
    // before connecting.
    EXPECT_EQ(
        ReadWholeFile(oldPath),
        ExpectedDownload(FileConfig("OLD"), Slice(flash, ringMark, oldEnd - ringMark), true, true));

    // A range over the ring's end comes back in order and ends at its end.
    Bytes read;
    std::uint32_t next = 0;
    // The sink gets each piece as it is read and returns true to go on.
    const rd::RangeSink keep = [&](std::span<const std::uint8_t> d) {
        read.insert(read.end(), d.begin(), d.end());
        return true;
    };
    const std::uint32_t start = 64 * 65536 - 10000;
    // The range starts 10000 bytes before the flash end and ends below its start, so the read runs
    // to the end of flash, continues at 0x7000, and leaves next at the end address.
    ASSERT_TRUE(link.ReadRange(start, ringMark, next, keep, true, true));
    EXPECT_EQ(next, ringMark);
    EXPECT_EQ(read, wrapped);
}

TEST_F(RecorderSim, SplitDownloadNamesAndSizesItsParts) {
    AddPattern("SPLIT", 5000);
    AddPattern("EVEN", 4096, 5);
    const Bytes split = Recorder().FileBytes(0);
    const Bytes even = Recorder().FileBytes(1);
    Connect();
    ASSERT_EQ(link.BuildFileList(false, false), 2);

    // dataBytes is the recorder bytes per part; a part with a header holds 784 more, with no
    // production or discharge records.
    struct Case {
        int entry;
        bool headerEveryPart;
        std::uint32_t requestedPartBytes;
        std::vector<std::size_t> dataBytes; // per part
    } const cases[] = {
        {0, false, 2500, {2048, 2048, 904}}, // 2500 is cut down to 2048
        {0, true, 2500, {2048, 2048, 904}},
        {1, false, 2048, {2048, 2048}},                 // an exact multiple has no empty third part
        {0, false, 100, {1024, 1024, 1024, 1024, 904}}, // raised to 1024
    };
    // 5000 bytes at 2048 give 2048 + 2048 + 904, 4096 bytes at 2048 give two parts, and at 1024
    // the 5000 bytes give four parts of 1024 and one of 904.
    int run = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(run);
        // The name has two dots, so the check below shows the part number goes before the last
        // extension only: part0.data.qrv becomes part0.data_1.qrv.
        const std::string path = Path("part" + std::to_string(run++) + ".data.qrv");
        const Bytes& data = c.entry == 0 ? split : even;
        const int parts =
            link.DownloadFile(c.entry, true, c.headerEveryPart, c.requestedPartBytes, path, true);
        ASSERT_EQ(parts, static_cast<int>(c.dataBytes.size())) << link.LastMessage();
        Bytes joined;
        for (int k = 1; k <= parts; ++k) {
            const std::string partPath = rd::DownloadPartPath(path, k);
            EXPECT_NE(partPath.find(".data_" + std::to_string(k) + ".qrv"), std::string::npos);
            const Bytes file = ReadWholeFile(partPath);
            const bool header = k == 1 || c.headerEveryPart;
            ASSERT_EQ(file.size(), c.dataBytes[k - 1] + (header ? kHeaderBytes : 0));
            if (header) {
                EXPECT_EQ(rd::U16At(file, kMarkOffset) & 0x3, 0x3);
            }
            joined.insert(joined.end(), file.begin() + (header ? kHeaderBytes : 0), file.end());
        }
        EXPECT_EQ(joined, data);
        // Nothing is written past the last part.
        EXPECT_FALSE(std::filesystem::exists(rd::DownloadPartPath(path, parts + 1)));
    }
}

TEST_F(RecorderSim, RetrieveReportsTheParts) {
    // The slash and the colon become underscores in the suggested name, and 01.qrv is appended.
    AddPattern("A/B:C", 3000);
    Connect();
    const rd::RecorderFileList list = rd::FillFileList(link, host);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(rd::DefaultDownloadName(list.rows[0].name), "A_B_C01.qrv");

    const std::string path = Path("data.x.qrv");
    host.QueueSaveFileDialog(path);
    rd::RetrievalOptions options;
    options.splitFile = true;
    // maxSizeMb is in megabytes: 1024 / 1048576 MB is 1024 bytes, so 3000 bytes give parts of
    // 1024, 1024 and 952, and the result is 3.
    options.maxSizeMb = 1024.0 / 1048576.0;
    const rd::DownloadOutcome outcome = rd::RetrieveFile(link, host, list.rows[0], options);
    EXPECT_EQ(outcome.result, 3);
    // The message names only the first and the last part, with carriage returns as line breaks.
    EXPECT_EQ(host.Messages().back().text,
              "Data saved in files:\r" + Path("data.x_1.qrv") + " ...\r" + Path("data.x_3.qrv"));
}

TEST_F(RecorderSim, BlockThatFailsTwiceIsStoredOnceAndTheCountsStay) {
    AddPattern("RETRY", 10000);
    const Bytes data = Recorder().FileBytes(0);
    Connect();
    ASSERT_EQ(link.BuildFileList(false, false), 1);
    // The first block of the download goes wrong twice, the third read is good.
    sim->AddFault(CrcFault(1));
    sim->AddFault(CrcFault(2));

    const std::string path = Path("retry.qrv");
    ASSERT_EQ(link.DownloadFile(0, false, false, 1 << 20, path, true), 1) << link.LastMessage();
    EXPECT_EQ(ReadWholeFile(path), ExpectedDownload(FileConfig("RETRY"), data, true, true));
    // Each failed attempt adds one to the CRC count, and the log numbers the attempts from 0.
    EXPECT_EQ(link.DownloadCrcErrors(), 2);
    EXPECT_EQ(link.DownloadReadErrors(), 0);
    EXPECT_TRUE(host.LogContains("Reading data... (0)\rWarning: CRC checksum differs!"));
    EXPECT_TRUE(host.LogContains("Reading data... (1)\rWarning: CRC checksum differs!"));
}

TEST_F(RecorderSim, FailedBlockEndsTheDownloadWithCountsAndKeepsThePartialFile) {
    AddPattern("FAIL", 12000);
    const Bytes data = Recorder().FileBytes(0);
    Connect();
    const rd::RecorderFileList list = rd::FillFileList(link, host);
    ASSERT_EQ(list.rows.size(), 1u);
    // Block 2 is bad on all three attempts.
    for (int block : {2, 3, 4})
        sim->AddFault(CrcFault(block));

    const std::string path = Path("fail.qrv");
    host.QueueSaveFileDialog(path);
    // Read 1 takes block 1 cleanly, and the third failed attempt at block 2 ends the download.
    const rd::DownloadOutcome outcome = rd::RetrieveFile(link, host, list.rows[0], {});
    EXPECT_LT(outcome.result, 0);
    EXPECT_FALSE(outcome.cancelled);
    const std::string partial = path + ".partial";
    EXPECT_EQ(host.Messages().back().text, rd::DownloadFailedText(partial, 0, 3));
    EXPECT_EQ(host.Messages().back().text.rfind(partial + "\rRead data failed.\rRead errors: 0, "
                                                          "CRC errors: 3\r\rPlease check",
                                                0),
              0u);
    EXPECT_NE(link.LastMessage().find("CRC checksum differs!"), std::string::npos);
    // What was read before the bad block is on disk under the partial name,
    // nothing after it, and nothing looks like a finished download.
    EXPECT_FALSE(std::filesystem::exists(path));
    const Bytes file = ReadWholeFile(partial);
    // Blocks are 4096 bytes here: the partial file holds the header, the extension and block 1
    // only.
    EXPECT_EQ(file, ExpectedDownload(FileConfig("FAIL"), Slice(data, 0, 4096), true, true));
}

TEST_F(RecorderSim, MissingAcknowledgementsCountAsReadErrors) {
    AddPattern("NOACK", 3000);
    Connect();
    ASSERT_EQ(link.BuildFileList(false, false), 1);
    // The firmware is known to have the CRC read before the acknowledgements go.
    std::uint32_t next = 0;
    // A short read first, so the link has found the CRC read, and reports 1, before the
    // acknowledgement fault is added.
    ASSERT_TRUE(link.ReadRange(
        0x7000, 0x7100, next, [](auto) { return true; }, true, true));
    ASSERT_EQ(link.CrcReadAvailable(), 1);
    sim->AddFault(rd::sim::Fault{rd::sim::FaultKind::DropAck, "DC", 1});
    EXPECT_LT(link.DownloadFile(0, false, false, 1 << 20, Path("noack.qrv"), true), 0);
    // Three attempts without an acknowledgement, all counted as read errors and none as CRC
    // errors.
    EXPECT_EQ(link.DownloadReadErrors(), 3);
    EXPECT_EQ(link.DownloadCrcErrors(), 0);
    EXPECT_NE(link.LastMessage().find("Acknowledge not received."), std::string::npos);
}

TEST_F(RecorderSim, CancelKeepsWhatWasWrittenAndSaysSo) {
    AddPattern("LONG", 40000);
    const Bytes data = Recorder().FileBytes(0);
    Connect();
    const rd::RecorderFileList list = rd::FillFileList(link, host);
    ASSERT_EQ(list.rows.size(), 1u);
    // The user presses Cancel while block 3 is read again, and confirms.
    sim->AddFault(CrcFault(3));
    host.PressCancelOnProgressText("Warning");
    host.QueueAnswer(rd::UiAnswer::Yes);

    const std::string path = Path("long.qrv");
    host.QueueSaveFileDialog(path);
    const rd::DownloadOutcome outcome = rd::RetrieveFile(link, host, list.rows[0], {});
    EXPECT_LT(outcome.result, 0);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(host.LogContains("Are you sure you want to Cancel?"));
    EXPECT_EQ(host.Messages().back().text, "Data retrieval cancelled by user.");
    EXPECT_FALSE(std::filesystem::exists(path));
    // The expected partial holds three whole blocks, so the block being read again when Cancel was
    // pressed is still stored.
    EXPECT_EQ(ReadWholeFile(path + ".partial"),
              ExpectedDownload(FileConfig("LONG"), Slice(data, 0, 3 * 4096), true, true));
    // The link is still usable afterwards.
    EXPECT_EQ(link.BuildFileList(false, false), 1);
}

TEST_F(RecorderSim, BadFatChecksumLeavesTheListEmpty) {
    AddPattern("ANY", 1000);
    // The FAT as read no longer matches its checksum.
    Recorder().SetFatChecksumBroken(true);
    Connect();
    const rd::RecorderFileList list = rd::FillFileList(link, host);
    EXPECT_FALSE(list.ok);
    EXPECT_TRUE(list.rows.empty());
    EXPECT_EQ(host.Messages().back().text, "Error reading recorder FAT!");
    EXPECT_EQ(link.LastMessage(), "Command failed! (ReadFAT)\rChecksum error. ");
}

TEST_F(RecorderSim, FirmwareWithoutCrcReadDownloadsWithPlainReads) {
    AddPattern("PLAIN", 70000); // more than one plain read command
    const Bytes data = Recorder().FileBytes(0);
    const std::uint32_t start = 0x7000;
    // With the CRC read turned off the link must fall back to plain reads and report
    // CrcReadAvailable as 0.
    Recorder().SetCrcReadAvailable(false);
    Connect();
    ASSERT_EQ(link.BuildFileList(false, false), 1);

    const std::string path = Path("plain.qrv");
    ASSERT_EQ(link.DownloadFile(0, false, false, 1 << 20, path, true), 1) << link.LastMessage();
    EXPECT_EQ(link.CrcReadAvailable(), 0);
    // Not marked as CRC-checked: no block carried a CRC.
    EXPECT_EQ(ReadWholeFile(path), ExpectedDownload(FileConfig("PLAIN"), data, false, true));

    // A range that does not start on a 1 KB boundary loses nothing and gains nothing.
    Bytes read;
    std::uint32_t next = 0;
    const rd::RangeSink keep = [&](std::span<const std::uint8_t> d) {
        read.insert(read.end(), d.begin(), d.end());
        return true;
    };
    // 1500 is not a multiple of 1024, and exactly 9000 - 1500 = 7500 bytes are expected.
    ASSERT_TRUE(link.ReadRange(start + 1500, start + 9000, next, keep, true, true));
    EXPECT_EQ(read, Slice(data, 1500, 7500));
    EXPECT_EQ(next, start + 9000);
}

TEST_F(RecorderSim, DumpReadsTheRangeFromTheFatArea) {
    AddPattern("DUMP", 20000);
    const Bytes flash(Recorder().Flash().begin(), Recorder().Flash().end());
    Connect();
    const std::string path = Path("Dump.qrv");
    host.QueueSaveFileDialog(path);
    rd::DumpOptions options;
    options.includeFat = true;
    // includeFat starts the dump at flash offset 0; 40 KB is 40960 bytes.
    options.amountKb = 40;
    ASSERT_TRUE(rd::DumpMemory(link, host, options));
    EXPECT_EQ(host.Messages().back().text, "Data saved in file:\r" + path);
    EXPECT_EQ(ReadWholeFile(path), Slice(flash, 0, 40 * 1024));

    // Past the end of the recorder there is nothing to read and nothing is read.
    host.QueueSaveFileDialog(path);
    options.includeFat = false;
    // 8192 KB is 8 MiB, past the 64 * 65536 = 4 MiB flash, so the dump fails with the general
    // message.
    options.offsetKb = 8192;
    EXPECT_FALSE(rd::DumpMemory(link, host, options));
    EXPECT_EQ(host.Messages().back().text, "Unable to read data or\rcancelled by user.");
}

TEST_F(RecorderSim, FileWhoseConfigurationCannotBeReadIsNotDownloaded) {
    CSimRecorder::FileConfig badUser = FileConfig("BADSUM");
    badUser.user[300] ^= 0x55; // the stored user record no longer matches its checksum
    Recorder().AddFile("BADSUM", badUser, Bytes(2000, 0x42));
    Recorder().AddFile("NOCONF", CSimRecorder::FileConfig{}, Bytes(2000, 0x43)); // FC refused
    Connect();
    ASSERT_EQ(link.BuildFileList(false, false), 2);

    struct Case {
        int entry;
        const char* message;
    } const cases[] = {
        {0, "Command failed! (ReadFileConfig-User)\rChecksum error. "},
        {1, "Command failed! (ReadFileConfig-Sync/Id)\rInvalid data header."},
    };
    for (const Case& c : cases) {
        const std::string path = Path("conf" + std::to_string(c.entry) + ".qrv");
        // Both refusals return -1 before the target file is created.
        EXPECT_EQ(link.DownloadFile(c.entry, false, false, 1 << 20, path, true), -1);
        EXPECT_EQ(link.LastMessage(), c.message);
        EXPECT_FALSE(std::filesystem::exists(path)); // no file with an empty header
    }
}

TEST_F(RecorderSim, EraseAsksFirstThenEmptiesTheRecorder) {
    AddPattern("KEEP", 2000);
    Connect();
    // The callbacks only count calls, to show that erase connects once and disconnects once after
    // Yes and does neither when declined.
    int connects = 0, disconnects = 0;
    auto connect = [&] {
        ++connects;
        return true;
    };
    auto disconnect = [&] { ++disconnects; };

    EXPECT_FALSE(rd::EraseRecorder(link, host, connect, disconnect)); // the cautious answer: No
    EXPECT_EQ(connects, 0);
    EXPECT_EQ(link.BuildFileList(false, false), 1);

    host.QueueAnswer(rd::UiAnswer::Yes);
    EXPECT_TRUE(rd::EraseRecorder(link, host, connect, disconnect));
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(host.Messages().back().text, "Recorder erased.");
    // After the erase the list has no entries.
    EXPECT_EQ(link.BuildFileList(false, false), 0);
}

} // namespace

namespace {

// Files may grow to `bytes` while it lives: the disk is full beyond that.
class FileSizeLimit {
public:
    // Only the soft limit is lowered, the hard one kept; SIGXFSZ is ignored so that a write past
    // the limit fails with an error instead of ending the process.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_previous = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = m_saved;
        limited.rlim_cur = bytes;
        // Ok is false when setrlimit refuses, and the test then stops at its ASSERT.
        m_ok = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    // The limit is restored before the handler, so no write can raise SIGXFSZ while it is no
    // longer ignored.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_previous);
    }
    // Copies are deleted so the saved limit and handler are restored once.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return m_ok; }

private:
    // m_saved holds both limits as they were, m_previous the handler signal returned.
    rlimit m_saved{};
    void (*m_previous)(int) = nullptr;
    bool m_ok = false;
};

} // namespace

// A full disk is not a serial line fault: the technician is told the file
// could not be written, not to check the cable, and the counts stay zero.
TEST_F(RecorderSim, DownloadOntoAFullDiskSaysTheDataFileCouldNotBeWritten) {
    AddPattern("FULL", 20000);
    Connect();
    const rd::RecorderFileList list = rd::FillFileList(link, host);
    ASSERT_EQ(list.rows.size(), 1u);
    const std::string path = Path("full.qrv");
    host.QueueSaveFileDialog(path);
    rd::DownloadOutcome outcome;
    {
        // The limit allows the header and 6000 more bytes, less than the 20000-byte file, so a
        // write fails partway.
        FileSizeLimit limit(rd::recorder::kHeaderBytes + 6000);
        ASSERT_TRUE(limit.Ok());
        // The block ends the limit before the checks, so nothing later in the test is held to it.
        outcome = rd::RetrieveFile(link, host, list.rows[0], {});
    }
    EXPECT_LT(outcome.result, 0);
    EXPECT_EQ(link.LastMessage(), "Unable to write the data file.\r" + path);
    // The message id as well as the text marks a write failure rather than a line fault.
    EXPECT_EQ(link.LastMessageId(), rd::msg::kUnableToWriteDataFile);
    EXPECT_EQ(host.Messages().back().text, "Unable to write the data file.\r" + path);
    EXPECT_EQ(link.DownloadReadErrors(), 0);
    EXPECT_EQ(link.DownloadCrcErrors(), 0);
}
