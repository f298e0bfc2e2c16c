// riverdesk-cli convert as a script sees it: exit status, the JSON document
// and the files left behind.
#include "Cli.h"

#include "data/PdFileTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace rd::test;
using ::testing::HasSubstr;

namespace {

class CliConvertTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("LC_ALL", "C", 1); }

    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return cli::RunCli(args, out, err);
    }

    std::string WriteRecorded(const std::string& name, int records) {
        Bytes bytes = ConfigBlocks(MakeConf());
        for (int i = 0; i < records; ++i) {
            Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, i, 0)));
            Append(bytes, StageRecord());
        }
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(CliConvertTest, ConvertsWithPrefixAndPostfixAndReportsJson) {
    const std::string input = WriteRecorded("site.qrv", 3);
    ASSERT_EQ(Run({"--json", "convert", input, "--prefix", "p_", "--postfix", "_x"}), 0)
        << err.str();
    EXPECT_TRUE(Exists(dir.Path("p_site_x.hdr")));
    EXPECT_TRUE(Exists(dir.Path("p_site_x.dat")));
    EXPECT_TRUE(Exists(dir.Path("p_site_x.sen")));
    const std::string json = out.str();
    EXPECT_THAT(json, HasSubstr("\"input\": \"" + input + "\""));
    EXPECT_THAT(json, HasSubstr("\"header\": \"" + dir.Path("p_site_x.hdr") + "\""));
    EXPECT_THAT(json, HasSubstr("\"first\": \"2026-12-07T03:00:00\""));
    EXPECT_THAT(json, HasSubstr("\"last\": \"2026-12-07T03:02:00\""));
    EXPECT_THAT(json, HasSubstr("\"measurements\": 3"));
    EXPECT_THAT(json, HasSubstr("\"checksum_errors\": 0"));
    EXPECT_THAT(json, HasSubstr("\"ok\": true"));
    EXPECT_THAT(json, HasSubstr("\"error\": null"));
}

TEST_F(CliConvertTest, OutputsAndTimeWindow) {
    const std::string input = WriteRecorded("site.qrv", 4);
    TempDir target;
    ASSERT_EQ(Run({"convert", input, "--folder", target.Root(), "--outputs", "hdr,dat", "--from",
                   "2026-12-07T03:01:00", "--to", "2026-12-07T03:02:00"}),
              0)
        << err.str();
    EXPECT_TRUE(Exists(target.Path("site.hdr")));
    EXPECT_TRUE(Exists(target.Path("site.dat")));
    EXPECT_FALSE(Exists(target.Path("site.sen")));
    EXPECT_THAT(out.str(), HasSubstr("Measurements     : 2\n"));
    EXPECT_THAT(out.str(), HasSubstr("First converted  : 2026-12-07T03:01:00\n"));
}

TEST_F(CliConvertTest, UsageErrors) {
    const std::string input = WriteRecorded("site.qrv", 1);
    const std::string other = WriteRecorded("other.qrv", 1);
    const std::vector<std::vector<std::string>> cases = {
        {"convert"},
        {"convert", input, "--outputs", "hdr,xyz"},
        {"convert", input, "--from", "2026-12-07T03:01:00"},
        {"convert", input, "--from", "yesterday", "--to", "2026-12-07T03:01:00"},
        {"convert", input, other, "--from", "2026-12-07T03:01:00", "--to", "2026-12-07T03:02:00"},
        {"convert", input, "--folder", dir.Path("missing")},
    };
    for (const auto& args : cases)
        EXPECT_EQ(Run(args), 2) << args.size() << " " << args.back();
}

TEST_F(CliConvertTest, MissingFileFailsButOthersConvert) {
    const std::string input = WriteRecorded("site.qrv", 2);
    EXPECT_EQ(Run({"--json", "convert", dir.Path("absent.qrv"), input}), 1);
    EXPECT_THAT(err.str(), HasSubstr(dir.Path("absent.qrv") + "\nFile not found.\n"));
    EXPECT_THAT(out.str(),
                HasSubstr("\"error\": \"" + dir.Path("absent.qrv") + "\\rFile not found.\""));
    EXPECT_THAT(out.str(), HasSubstr("\"ok\": true"));
    EXPECT_TRUE(Exists(dir.Path("site.dat")));
}

} // namespace
