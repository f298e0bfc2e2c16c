// riverdesk-cli firmware, head and terminal against the simulated instrument.

#include "RecorderSimFixture.h"

#include "Cli.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using test::Bytes;

// Outcome of one in-process CLI run. status stays -1 until RunCli returns.
struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// The simulator is built in SetUp but started only when a test calls Start. It runs at 9600 baud
// with a single recorder file.
class MaintenanceCli : public test::RecorderSim {
protected:
    void SetUp() override {
        rd::sim::Options options;
        options.baudRate = 9600;
        options.speedUp = 4.0;
        options.recorderFiles = 1;
        sim = std::make_unique<CSimInstrument>(options);
        folder = test::ScratchFolder();
        settings = folder + "/settings.ini";
    }
    void Start() {
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
    }
    CliRun Run(std::vector<std::string> args) {
        // Every run gets the simulator's port, 9600 baud, quiet output and a settings file inside
        // the per-test scratch folder, so a test passes only the subcommand and its own options.
        args.insert(args.begin(), {"--port", sim->DevicePath(), "--baud", "9600", "--quiet",
                                   "--settings", settings});
        std::ostringstream out, err;
        CliRun run;
        run.status = cli::RunCli(args, out, err, cli::Terminals{});
        run.out = out.str();
        run.err = err.str();
        return run;
    }
    // Writes the bytes raw into the scratch folder and returns the path, for use as a CLI
    // argument.
    std::string Write(const std::string& name, const Bytes& bytes) {
        const std::string path = folder + "/" + name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    std::string settings;
};

TEST_F(MaintenanceCli, FirmwareUpgradeAtTheCappedHighRate) {
    Start();
    Bytes image(9000);
    // Filler bytes are i*17 truncated to 8 bits: i=15 gives 255, and i=16 gives 272, which is
    // stored as 16.
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<std::uint8_t>(i * 17);
    const std::uint16_t crc = rd::Crc16Xmodem(image);
    // The CRC-16/XMODEM of the 9000 bytes is appended low byte first, making an 9002-byte image
    // that the simulator must store byte for byte.
    image.push_back(static_cast<std::uint8_t>(crc));
    image.push_back(static_cast<std::uint8_t>(crc >> 8));
    const std::string path = Write("fw.bin", image);

    // Without --yes the CLI declines with status 1, and nothing reaches the instrument.
    const CliRun declined = Run({"firmware", path});
    EXPECT_EQ(declined.status, 1);
    EXPECT_EQ(sim->FirmwareUploads(), 0u);

    // The upload runs at 230400 baud. Afterwards the instrument must be back in command mode at
    // 9600 baud with its recorder erased.
    const CliRun run = Run({"--high-baud", "230400", "--yes", "--json", "firmware", path});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"verification\": \"crc\""), std::string::npos) << run.out;
    EXPECT_TRUE(sim->FirmwareImage() == image);
    EXPECT_EQ(sim->State(), rd::sim::kStateCommand);
    EXPECT_EQ(sim->BaudRate(), 9600u);
    EXPECT_TRUE(Recorder().IsErased());
}

TEST_F(MaintenanceCli, HeadSavedAndLoadedBack) {
    Start();
    const std::string path = folder + "/head.pro";
    const CliRun saved = Run({"head", "--save", path});
    ASSERT_EQ(saved.status, 0) << saved.err;
    // A saved head file is 224 bytes. The 100-byte file below is rejected as invalid.
    EXPECT_EQ(test::ReadWholeFile(path).size(), 224u);

    const CliRun loaded = Run({"--yes", "head", path});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    EXPECT_NE(loaded.err.find("Head configuration succeeded!"), std::string::npos);
    EXPECT_TRUE(Recorder().IsErased());

    const CliRun bad = Run({"--yes", "head", Write("short.pro", Bytes(100, 1))});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Invalid or corrupted file."), std::string::npos) << bad.err;
}

TEST_F(MaintenanceCli, TerminalSendsLinesAndPrintsWhatArrives) {
    Start();
    const std::string log = folder + "/term.log";
    // Sends the line "id", listens for 1.5 s and logs the raw bytes received. The log has to end
    // with byte 0x06.
    const CliRun run = Run({"terminal", "--send", "id", "--log", log, "--duration", "1.5"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(simulated)\n\u00B6\u00B6"), std::string::npos) << run.out;
    const Bytes logged = test::ReadWholeFile(log);
    ASSERT_GE(logged.size(), 2u);
    EXPECT_EQ(logged.back(), 0x06);

    // A missing command file ends the run with status 1 and "File not found." on stderr.
    const CliRun missing = Run({"terminal", "--command-file", folder + "/none.pdc"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("File not found."), std::string::npos);
}

} // namespace
