// riverdesk-cli convert as a script sees it: exit status, the JSON document
// and the files left behind.
#include "Cli.h"

#include "data/PdFileTestFiles.h"
#include "platform/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace rd::test;
using ::testing::HasSubstr;

namespace {

class CliConvertTest : public ::testing::Test {
protected:
    // A member, so the plain C locale holds for the whole test and number formatting does not
    // depend on the environment.
    test::ScopedEnv plainLocale{"LC_ALL", "C"};

    int Run(std::vector<std::string> args) {
        out.str("");
        err.str("");
        return cli::RunCli(args, out, err, cli::Terminals{});
    }

    // Writes the configuration blocks, then one velocity record and one stage record per minute
    // from 03:00:00. For example, 3 records run from 03:00 to 03:02.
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

    static Bytes ReadBytes(const std::string& path) {
        const std::string text = ReadText(path);
        return Bytes(text.begin(), text.end());
    }
    // The start of a one-number array as the document lays it out.
    static std::string OffsetsArray(std::uint64_t offset) {
        // Must match the pretty printer's indentation exactly, which is six spaces before the
        // number and four before the bracket.
        return "\"damage_offsets\": [\n      " + std::to_string(offset) + "\n    ]";
    }

    TempDir dir;
    std::ostringstream out;
    std::ostringstream err;
};

// Output names are prefix, input base name, then postfix, here `p_site_x`. Without `--folder`,
// they are written beside the input.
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
    // With 4 records from 03:00 to 03:03, the window from 03:01 to 03:02 keeps both end points,
    // which gives 2 measurements. Only the hdr and dat outputs are written.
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
    // The cases are: no input, an unknown output type, `--from` without `--to`, an unparsable
    // time, a time window with two inputs, and a folder that does not exist.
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
    // A missing input makes the run exit 1, but the other input is still converted.
    EXPECT_EQ(Run({"--json", "convert", dir.Path("absent.qrv"), input}), 1);
    EXPECT_THAT(err.str(), HasSubstr(dir.Path("absent.qrv") + "\nFile not found.\n"));
    // In JSON the two lines of the message are joined by an escaped `\r`, where stderr shows a
    // line break.
    EXPECT_THAT(out.str(),
                HasSubstr("\"error\": \"" + dir.Path("absent.qrv") + "\\rFile not found.\""));
    EXPECT_THAT(out.str(), HasSubstr("\"ok\": true"));
    EXPECT_TRUE(Exists(dir.Path("site.dat")));
}

TEST_F(CliConvertTest, DamagedAndTruncatedFilesConvertEveryGoodRecordAndSayWhatWasSkipped) {
    const DamagedFile damaged = DamagedRecordFile();
    WriteFile(dir.Path("damaged.qrv"), damaged.bytes);
    Bytes truncated = ConfigBlocks(MakeConf());
    Append(truncated, VelocityRecord(Time(2026, 12, 7, 3, 0, 0)));
    // `cutAt` marks the end of the first record. The second record loses its last 5 bytes, so
    // `skipped_bytes` is that record's length minus 5.
    const std::size_t cutAt = truncated.size();
    Append(truncated, VelocityRecord(Time(2026, 12, 7, 3, 1, 0)));
    truncated.resize(truncated.size() - 5);
    WriteFile(dir.Path("cut.qrv"), truncated);
    const std::string clean = WriteRecorded("clean.qrv", 2);

    ASSERT_EQ(Run({"--json", "convert", dir.Path("damaged.qrv"), dir.Path("cut.qrv"), clean}), 0)
        << err.str();
    const std::string json = out.str();
    const auto damagedAt = json.find("damaged.qrv");
    const auto cutStarts = json.find("cut.qrv");
    const auto cleanStarts = json.find("clean.qrv");
    // The file names appear in input order, so the document can be cut into one slice per file.
    ASSERT_TRUE(damagedAt < cutStarts && cutStarts < cleanStarts) << json;
    const std::string damagedJson = json.substr(damagedAt, cutStarts - damagedAt);
    const std::string cutJson = json.substr(cutStarts, cleanStarts - cutStarts);
    const std::string cleanJson = json.substr(cleanStarts);
    EXPECT_THAT(damagedJson, HasSubstr("\"measurements\": 3,"));
    EXPECT_THAT(damagedJson, HasSubstr("\"checksum_errors\": 1,"));
    EXPECT_THAT(damagedJson,
                HasSubstr("\"skipped_bytes\": " + std::to_string(damaged.damagedBytes) + ","));
    EXPECT_THAT(damagedJson, HasSubstr("\"resyncs\": 1,"));
    EXPECT_THAT(damagedJson, HasSubstr(OffsetsArray(damaged.damagedAt)));
    EXPECT_THAT(damagedJson, HasSubstr("\"ok\": true"));
    EXPECT_THAT(cutJson, HasSubstr("\"measurements\": 1,"));
    EXPECT_THAT(cutJson, HasSubstr("\"checksum_errors\": 0,"));
    EXPECT_THAT(cutJson,
                HasSubstr("\"skipped_bytes\": " + std::to_string(truncated.size() - cutAt) + ","));
    EXPECT_THAT(cutJson, HasSubstr(OffsetsArray(cutAt)));
    EXPECT_THAT(cleanJson, HasSubstr("\"skipped_bytes\": 0,"));
    EXPECT_THAT(cleanJson, HasSubstr("\"resyncs\": 0,"));
    EXPECT_THAT(cleanJson, HasSubstr("\"damage_offsets\": [],"));

    // The same damage is reported in the text layout, with each resync followed by its offset.
    ASSERT_EQ(Run({"convert", dir.Path("damaged.qrv")}), 0) << err.str();
    EXPECT_THAT(out.str(),
                HasSubstr("  Skipped bytes    : " + std::to_string(damaged.damagedBytes) + "\n"));
    EXPECT_THAT(out.str(), HasSubstr("  Resyncs          : 1 (at " +
                                     std::to_string(damaged.damagedAt) + ")\n"));
}

TEST_F(CliConvertTest, FileThatIsNoDataFileIsAFailedConversion) {
    const std::string good = WriteRecorded("good.qrv", 1);
    const std::string head = dir.Path("head.qrv");
    const Bytes blocks = ConfigBlocks(MakeConf());
    // Only the first 100 bytes of the configuration blocks are kept, which the converter rejects
    // as an invalid file type.
    WriteFile(head, Bytes(blocks.begin(), blocks.begin() + 100));
    EXPECT_EQ(Run({"--json", "convert", head, good}), 1);
    EXPECT_THAT(err.str(), HasSubstr("Invalid file type."));
    EXPECT_THAT(out.str(), HasSubstr("\"error\": \"" + head + "\\rInvalid file type.\""));
    EXPECT_THAT(out.str(), HasSubstr("\"ok\": false"));
    EXPECT_FALSE(Exists(dir.Path("head.hdr")));
    EXPECT_TRUE(Exists(dir.Path("good.hdr")));
}

// Two inputs named `site.qrv` would produce the same output names in one folder. The run is
// refused as a usage error before anything is written.
TEST_F(CliConvertTest, InputsOfOneBaseNameIntoOneFolderAreRefused) {
    TempDir upstream, downstream, target;
    const std::string first = upstream.Path("site.qrv");
    const std::string second = downstream.Path("site.qrv");
    WriteFile(first, ReadBytes(WriteRecorded("a.qrv", 1)));
    WriteFile(second, ReadBytes(WriteRecorded("b.qrv", 2)));
    EXPECT_EQ(Run({"convert", first, second, "--folder", target.Root()}), 2);
    EXPECT_THAT(err.str(), HasSubstr(first + "\n" + second + "\nwould both be converted to " +
                                     target.Path("site") + ".*"));
    EXPECT_TRUE(std::filesystem::is_empty(target.Root()));
}

} // namespace
