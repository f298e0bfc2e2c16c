// riverdesk-cli export and qa as a script sees them: exit status, the files
// left behind, `ncdump -h` on the NetCDF output and the quality document.
#include "Cli.h"

#include "data/PdFileTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

using namespace rd::test;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class CliExportTest : public ::testing::Test {
protected:
    // The plain C locale is set for each test, so output formatting does not depend on the
    // environment.
    void SetUp() override { ::setenv("LC_ALL", "C", 1); }

    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return cli::RunCli(args, out, err);
    }

    // Records five seconds apart, the planned interval; `gapAfter` leaves
    // out the next ten.
    std::string WriteRecorded(const std::string& name, int records, int gapAfter = -1) {
        Bytes bytes = ConfigBlocks(MakeConf());
        int second = 0;
        for (int i = 0; i < records; ++i) {
            Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, second / 60, second % 60)));
            Append(bytes, StageRecord());
            // With `gapAfter` 1, the record times are 0, 5, 60 and 65 s, which gives one 55 s gap.
            second += i == gapAfter ? 55 : 5;
        }
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }

    // Runs a shell command and returns what it wrote to stdout. If the pipe cannot be opened, the
    // text is empty.
    static std::string Command(const std::string& command) {
        std::string text;
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        ::pclose(pipe);
        return text;
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliExportTest, NetCdfIntoFolderPassesNcdump) {
    const std::string input = WriteRecorded("site.qrv", 3);
    TempDir folder;
    ASSERT_EQ(Run({"--json", "export", input, "--format", "netcdf", "--folder", folder.Root()}), 0)
        << err.str();
    const std::string output = folder.Path("site.nc");
    EXPECT_THAT(out.str(), HasSubstr("\"output\": \"" + output + "\""));
    EXPECT_THAT(out.str(), HasSubstr("\"measurements\": 3"));
    // A successful export leaves no `.partial` file behind.
    EXPECT_FALSE(Exists(output + ".partial"));

    // stderr is merged in, so a failing ncdump shows its message in the assertion output.
    const std::string header = Command("ncdump -h '" + output + "' 2>&1");
    EXPECT_THAT(header, HasSubstr("time = UNLIMITED ; // (3 currently)"));
    EXPECT_THAT(header, HasSubstr("cell_distance = 1 ;"));
    EXPECT_THAT(header, HasSubstr("time:units = \"seconds since 1970-01-01 00:00:00\""));
    EXPECT_THAT(header, HasSubstr("velocity_east:standard_name = \"eastward_sea_water_velocity\""));
    EXPECT_THAT(header, HasSubstr(":Conventions = \"CF-1.8\""));
    EXPECT_THAT(header, HasSubstr(":instrument_serial_number = \"VNX1234\""));
}

TEST_F(CliExportTest, CsvBesideTheInputAndFailuresExitOne) {
    const std::string input = WriteRecorded("site.qrv", 2);
    ASSERT_EQ(Run({"export", input, "--format", "csv"}), 0) << err.str();
    EXPECT_TRUE(Exists(dir.Path("site.csv")));
    // The same again would replace it: refused without --yes.
    EXPECT_EQ(Run({"export", input, "--format", "csv"}), 1);
    EXPECT_THAT(err.str(), HasSubstr("The file already exists."));
    EXPECT_EQ(Run({"--yes", "export", input, "--format", "csv"}), 0) << err.str();

    EXPECT_EQ(Run({"export", dir.Path("missing.qrv"), "--format", "csv"}), 1);
    EXPECT_THAT(err.str(), HasSubstr("File not found."));
    // An unknown format is a usage error.
    EXPECT_EQ(Run({"export", input, "--format", "xls"}), 2);
}

TEST_F(CliExportTest, QaJsonFlagsAGapAndFailsOnForeignFiles) {
    const std::string good = WriteRecorded("good.qrv", 4);
    const std::string gappy = WriteRecorded("gappy.qrv", 4, 1);
    ASSERT_EQ(Run({"--json", "qa", good, gappy}), 0) << err.str();
    const std::string json = out.str();
    // The threshold is 1.5 intervals of 5 s, which is 7.5 s. good.qrv has no gap that long, while
    // gappy.qrv has one of 55 s, and the worst result is a warning.
    EXPECT_THAT(json, HasSubstr("\"figure\": \"0 gaps longer than 1.5 intervals of 5 s; "
                                "longest 0 s\""));
    EXPECT_THAT(json, HasSubstr("\"figure\": \"1 gaps longer than 1.5 intervals of 5 s; "
                                "longest 55 s\""));
    EXPECT_THAT(json, HasSubstr("\"worst\": \"warn\""));

    const std::string foreign = dir.Path("photo.qrv");
    // 300 bytes of one repeated value are not a data file, so qa reports fail, never pass, and
    // exits 1.
    WriteFile(foreign, Bytes(300, 0x42));
    EXPECT_EQ(Run({"qa", foreign}), 1);
    EXPECT_THAT(out.str(), HasSubstr("fail"));
    EXPECT_THAT(out.str(), Not(HasSubstr("pass")));
}

} // namespace
