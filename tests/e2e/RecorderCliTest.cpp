// riverdesk-cli list, download, dump and erase against the simulated
// instrument over a pseudo-terminal: text and JSON, downloads by name at the
// high baud rate and back, faults ending in the system's texts, questions
// before anything is replaced or erased, and usage errors.

#include "RecorderSimFixture.h"

#include "Cli.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <sstream>

namespace {

using test::Bytes;
using test::ReadWholeFile;

// Result of one RunCli call: the exit status and the text of both streams; the tests read 0 as
// success, 1 as a refused or failed command and 2 as a usage error.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs the simulated instrument at 9600 baud with a speed-up of 20 and whatever faults holds when
// SetUp runs, so a derived fixture must fill faults before calling this SetUp, as
// RecorderCliFaults does.
class RecorderCli : public test::RecorderSim {
protected:
    // Builds sim and folder itself instead of calling RecorderSim::SetUp; the inherited TearDown
    // still stops sim and removes folder.
    void SetUp() override {
        rd::sim::Options options;
        options.baudRate = 9600;
        options.speedUp = 20.0;
        options.faults = faults;
        sim = std::make_unique<CSimInstrument>(options);
        folder = test::ScratchFolder();
    }
    // Called after the test has filled Recorder(); the ASSERT leaves only this helper, not the
    // test.
    void Start() {
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    CliRun Run(std::vector<std::string> args) {
        // The port, the 9600 line rate and --quiet go ahead of the test's own words, so global
        // options a test passes, such as --json, still come before its command.
        args.insert(args.begin(), {"--port", sim->DevicePath(), "--baud", "9600", "--quiet"});
        std::ostringstream out, err;
        CliRun run;
        // A default Terminals{} is passed; the replace and erase tests rely on it so that every
        // question is answered No unless --yes is given.
        run.status = cli::RunCli(args, out, err, cli::Terminals{});
        run.out = out.str();
        run.err = err.str();
        return run;
    }

    std::vector<rd::sim::Fault> faults;
};

TEST_F(RecorderCli, ListShowsNamesSizesAndSpace) {
    // Upper- and lower-case names share one numbering, giving WEIR01 and WEIR02; first is the size
    // of entry 0, the older file.
    AddMeasurements("WEIR", 40);
    AddMeasurements("weir", 10);
    const std::size_t first = Recorder().FileBytes(0).size();
    Start();

    const CliRun text = Run({"list"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("WEIR01"), std::string::npos);
    EXPECT_NE(text.out.find("WEIR02"), std::string::npos);
    EXPECT_LT(text.out.find("WEIR02"), text.out.find("WEIR01")); // newest first
    EXPECT_NE(text.out.find(std::to_string(first)), std::string::npos);
    EXPECT_NE(text.out.find("Capacity:"), std::string::npos);
    // 4165632 is 64 * 65536 - 0x7000, the same capacity the retrieval list test computes.
    EXPECT_NE(text.out.find("4165632 bytes"), std::string::npos);

    const CliRun json = Run({"--json", "list"});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"name\": \"WEIR01\""), std::string::npos);
    EXPECT_NE(json.out.find("\"first_record\": \"2024-05-01T08:00:00\""), std::string::npos);
    EXPECT_NE(json.out.find("\"size_bytes\": " + std::to_string(first)), std::string::npos);
    EXPECT_NE(json.out.find("\"capacity_bytes\": 4165632"), std::string::npos);
}

TEST_F(RecorderCli, DownloadByNameInPartsAtTheHighRateAndBack) {
    // 6000 bytes in 2048-byte parts give 2048, 2048 and 1904, so gauge_3.qrv is the last name; the
    // lower-case gauge01 must still find GAUGE01.
    AddPattern("GAUGE", 6000);
    const Bytes data = Recorder().FileBytes(0);
    Start();

    const std::string path = Path("gauge.qrv");
    const CliRun run = Run({"--high-baud", "115200", "--json", "download", "gauge01", "-o", path,
                            "--split", "0.0029"}); // 3040 bytes: parts of 2048
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"files\": ["), std::string::npos);
    EXPECT_NE(run.out.find("gauge_3.qrv"), std::string::npos);
    EXPECT_NE(run.out.find("\"crc_checked\": true"), std::string::npos);
    EXPECT_EQ(sim->BaudRate(), 9600u); // the line went back

    Bytes joined;
    for (int k = 1; k <= 3; ++k) {
        const Bytes part = ReadWholeFile(rd::DownloadPartPath(path, k));
        // Only the first part carries the 784-byte header and no production or discharge records,
        // so stripping it and joining the parts must give the recorder bytes exactly.
        const std::size_t skip = k == 1 ? 784 : 0;
        ASSERT_GE(part.size(), skip);
        joined.insert(joined.end(), part.begin() + static_cast<std::ptrdiff_t>(skip), part.end());
    }
    EXPECT_EQ(joined, data);
}

TEST_F(RecorderCli, DownloadAsksBeforeReplacingAFile) {
    AddPattern("KEEP", 1000);
    Start();
    const std::string path = Path("keep.qrv");
    {
        std::ofstream old(path);
        old << "older data";
    }
    // Without a terminal and without --yes the question is answered No.
    const CliRun declined = Run({"download", "0", "-o", path});
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.err.find("already exists."), std::string::npos);
    // The declined run must leave the older file's ten bytes as they were.
    EXPECT_EQ(ReadWholeFile(path), Bytes({'o', 'l', 'd', 'e', 'r', ' ', 'd', 'a', 't', 'a'}));
    const CliRun replaced = Run({"--yes", "download", "0", "-o", path});
    ASSERT_EQ(replaced.status, 0) << replaced.err;
    // 784 header bytes, 124 bytes of production and discharge records, then the 1000 data bytes.
    EXPECT_EQ(ReadWholeFile(path).size(), 784u + 124u + 1000u);
    EXPECT_NE(replaced.out.find("Data saved in file:\n" + path), std::string::npos);
}

class RecorderCliFaults : public RecorderCli {
protected:
    void SetUp() override {
        // Block reads 1, 2 and 3 each fail their CRC, so the first block of the download fails on
        // all three attempts.
        faults = {{rd::sim::FaultKind::CrcOnce, "", 1},
                  {rd::sim::FaultKind::CrcOnce, "", 2},
                  {rd::sim::FaultKind::CrcOnce, "", 3}};
        RecorderCli::SetUp();
    }
};

TEST_F(RecorderCliFaults, ABlockBadThreeTimesFailsWithTheCounts) {
    AddPattern("BAD", 5000);
    Start();
    const std::string path = Path("bad.qrv");
    const CliRun run = Run({"download", "BAD01", "-o", path});
    EXPECT_EQ(run.status, 1);
    // The same wording DownloadFailedText gives in the retrieval tests, with newlines where those
    // messages use carriage returns.
    EXPECT_NE(run.err.find(path + "\nRead data failed.\nRead errors: 0, CRC errors: 3\n\nPlease "
                                  "check the serial port connection."),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("CRC checksum differs!"), std::string::npos);
    // The header stays, no data, under a name that says the file is cut; a
    // good older file of the name would have been left alone.
    EXPECT_FALSE(std::filesystem::exists(path));
    // 784 + 124 bytes: the header and the production and discharge records, since the first block
    // never arrived.
    EXPECT_EQ(ReadWholeFile(path + ".partial").size(), 784u + 124u);
    EXPECT_NE(run.err.find("The data read so far is in " + path + ".partial"), std::string::npos)
        << run.err;
}

TEST_F(RecorderCli, UnknownEntryAndUsageErrors) {
    AddPattern("ONE", 1000);
    Start();
    const CliRun unknown = Run({"download", "TWO01", "-o", Path("two.qrv")});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("No recorder file TWO01."), std::string::npos);

    // Each must end with status 2: a missing name or -o, --header-every-part without --split, a
    // zero split, dump without -o, --all with --offset, a negative amount, and a stray word after
    // list.
    const std::vector<std::vector<std::string>> usage = {
        {"download", "ONE01"},
        {"download", "-o", Path("x.qrv")},
        {"download", "ONE01", "-o", Path("x.qrv"), "--header-every-part"},
        {"download", "ONE01", "-o", Path("x.qrv"), "--split", "0"},
        {"dump"},
        {"dump", "-o", Path("d.qrv"), "--all", "--offset", "4"},
        {"dump", "-o", Path("d.qrv"), "--amount", "-1"},
        {"list", "extra"},
    };
    for (const auto& args : usage) {
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << run.err;
    }
}

TEST_F(RecorderCli, DumpWritesTheRawRange) {
    AddPattern("RAW", 9000);
    const Bytes flash(Recorder().Flash().begin(), Recorder().Flash().end());
    Start();
    const std::string path = Path("dump.qrv");
    // With --include-fat the dump starts at flash offset 0, and --amount is in kilobytes: 36 *
    // 1024 = 36864 bytes.
    const CliRun run = Run({"--json", "dump", "-o", path, "--include-fat", "--amount", "36"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"bytes\": 36864"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(path), Bytes(flash.begin(), flash.begin() + 36864));
}

TEST_F(RecorderCli, EraseOnlyAfterYes) {
    AddPattern("GONE", 3000);
    Start();
    // Without --yes the question is answered No, the status is 1 and the next list still shows
    // GONE01.
    const CliRun declined = Run({"erase"});
    EXPECT_EQ(declined.status, 1);
    EXPECT_NE(declined.err.find("Are you sure you want to erase the recorder?"), std::string::npos);
    EXPECT_NE(Run({"list"}).out.find("GONE01"), std::string::npos);
    const CliRun erased = Run({"--yes", "erase"});
    ASSERT_EQ(erased.status, 0) << erased.err;
    EXPECT_NE(erased.err.find("Recorder erased."), std::string::npos);
    const CliRun list = Run({"list"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.find("GONE01"), std::string::npos);
    // The instrument is stopped before its recorder is inspected directly.
    sim->Stop();
    EXPECT_TRUE(Recorder().IsErased());
}

} // namespace
