/*
 * Tests the conversion of recorded instrument files into text outputs. Naming helpers derive
 * output paths and run options, and rd::ConversionBatch holds a list of input rows, converts
 * chosen rows and keeps one result row per converted input. Messages, per-file completion and
 * cancellation reach the tests through sinks and a check set on the batch before Convert. The
 * fixture writes small recordings of configuration blocks followed by velocity records one minute
 * apart, so spans, sizes and measurement counts can be predicted.
 */
#include "data/ConversionBatch.h"

#include "data/PdFileTestFiles.h"
#include "platform/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace rd::test;
using ::testing::ElementsAre;

namespace {

TEST(ConversionNaming, HeaderPathFromFolderPrefixAndPostfix) {
    struct Case {
        const char* input;
        const char* folder;
        const char* prefix;
        const char* postfix;
        const char* header;
    };
    // The extension is only the text after the last dot of the last path part. An empty folder
    // keeps the input's own folder, and a folder with or without its trailing slash gives the same
    // path.
    const Case cases[] = {
        {"/d/site.qrv", "", "p_", "_x", "/d/p_site_x.hdr"},
        {"/d/site.qrv", "/out", "", "", "/out/site.hdr"},
        {"/d/site.qrv", "/out/", "", "", "/out/site.hdr"},
        {"/d/site", "", "", "_x", "/d/site_x.hdr"},
        {"/d/site.v2.qrv", "", "", "", "/d/site.v2.hdr"},
        // A dot in a folder name is not an extension.
        {"/d.1/site", "", "", "", "/d.1/site.hdr"},
        // A bare name stays in the current folder.
        {"site.qrv", "", "p_", "", "p_site.hdr"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rd::ConversionHeaderPath(c.input, c.folder, c.prefix, c.postfix), c.header)
            << c.input;
}

TEST(ConversionNaming, RunOptionsAskedOnlyForOneExtension) {
    // Extensions compare without regard to case, and an empty selection never counts as one
    // extension.
    EXPECT_TRUE(rd::SameExtension({"/d/a.qrv", "/d/b.QRV"}));
    EXPECT_FALSE(rd::SameExtension({"/d/a.qrv", "/d/b.trn"}));
    EXPECT_FALSE(rd::SameExtension({}));
}

TEST(ConversionNaming, RunOptionsOfTheDialog) {
    const auto now = Time(2026, 12, 7, 12, 0, 0);
    // A fresh set of options selects velocity output only and starts its window at the given time.
    rd::RunOptions options = rd::NewRunOptions(now);
    EXPECT_EQ(rd::OutputSelectionOf(options), rd::kOutputVelocity);
    EXPECT_EQ(options.from, now);
    rd::PrepareRunOptions(options);
    // Header, Velocity, Amplitude, Sensors and Range; Diagnostics forced off.
    EXPECT_EQ(rd::OutputSelectionOf(options), 0x2Fu);
    EXPECT_FALSE(options.wave || options.ihmt || options.waveSpectrum ||
                 options.profileInterpolation || options.includeVelocityTime);
}

TEST(ConversionNaming, ViewerEntriesNameExistingFiles) {
    TempDir dir;
    WriteFile(dir.Path("site.hdr"), Bytes{});
    WriteFile(dir.Path("site.stg"), Bytes{});
    WriteFile(dir.Path("site.ra2"), Bytes{});
    // Only files that exist get a viewer entry, labelled with their extension, and the label maps
    // back to the path.
    EXPECT_THAT(rd::ViewerEntries(dir.Path("site.hdr")),
                ElementsAre("Header (.hdr)", "Stage (.stg)", "Range (.ra2)"));
    EXPECT_EQ(rd::ViewerFilePath(dir.Path("site.hdr"), "Range (.ra2)"), dir.Path("site.ra2"));
}

class ConversionBatchTest : public ::testing::Test {
protected:
    // Fixed date and number formats; the next test gets the locale back.
    test::ScopedEnv plainLocale{"LC_ALL", "C"};
    void SetUp() override {
        // Every message the batch would show is captured in order, so tests can check exact texts.
        batch.SetMessageSink([this](const std::string& text) { messages.push_back(text); });
    }

    std::string WriteRecorded(const std::string& name, int records) {
        Bytes bytes = ConfigBlocks(MakeConf());
        // Records start at 03:00 and step one minute each, so three records span 03:00 to 03:02.
        for (int i = 0; i < records; ++i)
            Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, i, 0)));
        const std::string path = dir.Path(name);
        WriteFile(path, bytes);
        return path;
    }

    TempDir dir;
    rd::ConversionBatch batch;
    std::vector<std::string> messages;
};

TEST_F(ConversionBatchTest, InputRowsShowTheFileSpan) {
    const std::string path = WriteRecorded("a.qrv", 3);
    // AddFile answers 0 here and again for the same path, and the list keeps a single row. The
    // batch folder becomes the input's folder with a trailing slash.
    ASSERT_EQ(batch.AddFile(path), 0);
    EXPECT_EQ(batch.folder, dir.Root() + "/");
    const auto& row = batch.Inputs()[0];
    EXPECT_TRUE(row.opened);
    EXPECT_EQ(row.startText, "2026-12-07 03:00:00");
    EXPECT_EQ(row.stopText, "2026-12-07 03:02:00");
    // This is 784 bytes of configuration blocks plus 36 bytes per velocity record.
    EXPECT_EQ(row.sizeText, std::to_string(784 + 3 * 36));
    EXPECT_EQ(row.comment, "N/A");
    // Listed once only.
    EXPECT_EQ(batch.AddFile(path), 0);
    EXPECT_EQ(batch.Inputs().size(), 1u);
}

TEST_F(ConversionBatchTest, StopTimeAYearOnWhenOnlyTheFirstIsFound) {
    // With only the first time found, the stop shown is one year later, marked not found; with
    // neither found, both texts are just not found.
    EXPECT_EQ(rd::InputStopText(Time(2026, 12, 7, 3, 0, 0), {}), "2027-12-07 03:00:00 (not found)");
    EXPECT_EQ(rd::InputStopText({}, {}), "not found");
    EXPECT_EQ(rd::InputStartText({}), "not found");
}

TEST_F(ConversionBatchTest, UnreadableFileStaysListedWithItsPath) {
    // A missing file still gets a row, not opened, and two messages: one with the full path and
    // one with the bare name.
    ASSERT_EQ(batch.AddFile(dir.Path("gone.qrv")), 0);
    EXPECT_FALSE(batch.Inputs()[0].opened);
    EXPECT_THAT(messages, ElementsAre(dir.Path("gone.qrv") + "\rFile not found.",
                                      "gone.qrv\rFile not found or invalid file type."));
}

TEST_F(ConversionBatchTest, ReconversionUpdatesTheResultRow) {
    const std::string path = WriteRecorded("a.qrv", 3);
    batch.AddFile(path);
    // Empty from and to times convert the whole file, and the result row is named by base name
    // without extension.
    auto outcomes = batch.Convert({0}, rd::kOutputAll, {}, {});
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_TRUE(outcomes[0].ok);
    ASSERT_EQ(batch.Results().size(), 1u);
    EXPECT_EQ(batch.Results()[0].name, "a");
    EXPECT_EQ(batch.Results()[0].checksumErrorsText, "0");

    // Narrow the window and convert again: the same row changes.
    outcomes =
        batch.Convert({0}, rd::kOutputAll, Time(2026, 12, 7, 3, 1, 0), Time(2026, 12, 7, 3, 1, 0));
    // The narrowed 03:01 to 03:01 window keeps one measurement, and the existing result row is
    // replaced rather than a second one added.
    ASSERT_EQ(batch.Results().size(), 1u);
    EXPECT_EQ(batch.Results()[0].startText, "2026-12-07 03:01:00");
    EXPECT_EQ(batch.Results()[0].stopText, "2026-12-07 03:01:00");
    EXPECT_EQ(outcomes[0].measurements, 1);
}

TEST_F(ConversionBatchTest, ShowingPathnamesKeepsOneRowPerResult) {
    batch.AddFile(WriteRecorded("a.qrv", 2));
    batch.Convert({0}, rd::kOutputAll, {}, {});
    // Showing pathnames renames the existing row to the full path without extension, and a later
    // conversion still finds and replaces that row.
    batch.ShowPathnames(true);
    ASSERT_EQ(batch.Results().size(), 1u);
    EXPECT_EQ(batch.Results()[0].name, dir.Path("a"));
    batch.Convert({0}, rd::kOutputAll, {}, {});
    EXPECT_EQ(batch.Results().size(), 1u);
    batch.ShowPathnames(false);
    EXPECT_EQ(batch.Results()[0].name, "a");
}

TEST_F(ConversionBatchTest, FailingFileDoesNotStopTheOthers) {
    const std::string a = WriteRecorded("a.qrv", 2);
    const std::string b = WriteRecorded("b.qrv", 2);
    batch.AddFile(a);
    batch.AddFile(b);
    // An output of the first file cannot be created: a folder is in its way.
    std::filesystem::create_directory(dir.Path("a.dat"));
    messages.clear();
    // The failure is reported once through the message sink and stored in the outcome. The second
    // file still converts, and only it gets a result row.
    const auto outcomes = batch.Convert({0, 1}, rd::kOutputAll, {}, {});
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_EQ(outcomes[0].error, dir.Path("a.dat") + "\rUnable to open file.");
    EXPECT_THAT(messages, ElementsAre(outcomes[0].error));
    EXPECT_TRUE(outcomes[1].ok);
    ASSERT_EQ(batch.Results().size(), 1u);
    EXPECT_EQ(batch.Results()[0].name, "b");
}

TEST_F(ConversionBatchTest, WindowOnlyForASingleFile) {
    batch.AddFile(WriteRecorded("a.qrv", 3));
    batch.AddFile(WriteRecorded("b.qrv", 3));
    // With two rows selected, the from and to times are ignored and each file converts in full,
    // three measurements each.
    const auto outcomes = batch.Convert({0, 1}, rd::kOutputAll, Time(2026, 12, 7, 3, 1, 0),
                                        Time(2026, 12, 7, 3, 1, 0));
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].measurements, 3);
    EXPECT_EQ(outcomes[1].measurements, 3);
    EXPECT_TRUE(batch.WantsRunOptions({0, 1}));
    // For several rows the suggested options carry no window; for one row the window is that
    // file's recorded span.
    const auto options = batch.RunOptionsFor({0, 1}, Time(2026, 12, 7, 12, 0, 0));
    EXPECT_FALSE(options.from);
    EXPECT_FALSE(options.to);
    const auto single = batch.RunOptionsFor({1}, Time(2026, 12, 7, 12, 0, 0));
    EXPECT_EQ(single.from, Time(2026, 12, 7, 3, 0, 0));
    EXPECT_EQ(single.to, Time(2026, 12, 7, 3, 2, 0));
}

TEST_F(ConversionBatchTest, RemoveKeepsTheOrderOfTheRest) {
    for (const char* name : {"a.qrv", "b.qrv", "c.qrv", "d.qrv"})
        batch.AddFile(WriteRecorded(name, 1));
    // Indices refer to the list before removal and need not be sorted; removing rows 2 and 0
    // leaves b and d in their old order.
    batch.Remove({2, 0});
    ASSERT_EQ(batch.Inputs().size(), 2u);
    EXPECT_EQ(rd::FileNameOf(batch.Inputs()[0].path), "b.qrv");
    EXPECT_EQ(rd::FileNameOf(batch.Inputs()[1].path), "d.qrv");
}

} // namespace

namespace {

TEST_F(ConversionBatchTest, SalvageFiguresReachTheResultRow) {
    const DamagedFile damaged = DamagedRecordFile();
    WriteFile(dir.Path("damaged.qrv"), damaged.bytes);
    batch.AddFile(dir.Path("damaged.qrv"));
    batch.AddFile(WriteRecorded("clean.qrv", 2));
    // The damaged file still converts, and its skipped bytes, resync count and damage offset reach
    // both the outcome and its result row. The clean file in the same run reports zeros.
    const auto outcomes = batch.Convert({0, 1}, rd::kOutputAll, {}, {});
    ASSERT_EQ(outcomes.size(), 2u);
    ASSERT_TRUE(outcomes[0].ok);
    EXPECT_EQ(outcomes[0].measurements, 3);
    EXPECT_EQ(outcomes[0].salvage.skippedBytes, damaged.damagedBytes);
    EXPECT_EQ(outcomes[0].salvage.resyncs, 1);
    EXPECT_EQ(outcomes[0].salvage.damageOffsets, std::vector<std::uint64_t>{damaged.damagedAt});
    ASSERT_EQ(batch.Results().size(), 2u);
    EXPECT_EQ(batch.Results()[0].salvage.skippedBytes, damaged.damagedBytes);
    EXPECT_EQ(batch.Results()[1].salvage.skippedBytes, 0u);
    EXPECT_EQ(batch.Results()[1].salvage.resyncs, 0);
}

TEST_F(ConversionBatchTest, FileThatIsNoDataFileFailsAndGetsNoOutputs) {
    Bytes real = ConfigBlocks(MakeConf());
    Append(real, VelocityRecord(Time(2026, 12, 7, 3, 0, 0)));
    Bytes noise(4096);
    // A fixed seed makes the noise the same on every run.
    std::uint32_t seed = 12345;
    for (auto& byte : noise) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(seed >> 16);
    }
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Each case is either not a data file or is cut before its configuration blocks end (783 of
    // 784 bytes). Each must fail with Invalid file type, create no header and add no result row.
    const Case cases[] = {
        {"noise", noise},
        {"first byte of a data file", Bytes(real.begin(), real.begin() + 1)},
        {"first 100 bytes", Bytes(real.begin(), real.begin() + 100)},
        {"all but the last byte of the blocks", Bytes(real.begin(), real.begin() + 783)},
    };
    for (const auto& c : cases) {
        TempDir here;
        const std::string path = here.Path("x.qrv");
        WriteFile(path, c.bytes);
        // Each case gets a batch of its own, without a message sink, so no row or result carries
        // over between cases.
        rd::ConversionBatch one;
        one.AddFile(path);
        const auto outcomes = one.Convert({0}, rd::kOutputAll, {}, {});
        ASSERT_EQ(outcomes.size(), 1u) << c.name;
        EXPECT_FALSE(outcomes[0].ok) << c.name;
        EXPECT_EQ(outcomes[0].error, path + "\rInvalid file type.") << c.name;
        EXPECT_TRUE(outcomes[0].outputs.empty()) << c.name;
        EXPECT_FALSE(Exists(here.Path("x.hdr"))) << c.name;
        EXPECT_TRUE(one.Results().empty()) << c.name;
    }
}

TEST_F(ConversionBatchTest, InputsOfOneBaseNameIntoOneFolderAreRefused) {
    TempDir upstream, downstream, target;
    const auto write = [](const TempDir& where, const std::string& name, int records) {
        Bytes bytes = ConfigBlocks(MakeConf());
        for (int i = 0; i < records; ++i)
            Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, i, 0)));
        WriteFile(where.Path(name), bytes);
        return where.Path(name);
    };
    const std::string first = write(upstream, "site.qrv", 2);
    const std::string second = write(downstream, "site.qrv", 5);
    const std::string sameFolder = write(upstream, "site.trn", 1);
    // All three inputs share the base name site and are sent to one target folder, so their
    // outputs would collide.
    batch.folder = target.Root();
    batch.AddFile(first);
    batch.AddFile(second);
    batch.AddFile(sameFolder);
    const std::string expected = first + "\r" + second + "\rwould both be converted to " +
                                 target.Path("site") +
                                 ".*\rGive them different names or convert them into "
                                 "different folders.";
    // The text names the first path, the clashing one and the shared output stem. A single row has
    // nothing to clash with and gives an empty text.
    EXPECT_EQ(batch.SharedOutputsText({0, 1}), expected);
    EXPECT_EQ(batch.SharedOutputsText({0}), "");

    // Converting anyway keeps the first file's outputs and refuses the others.
    const auto outcomes = batch.Convert({0, 1, 2}, rd::kOutputAll, {}, {});
    ASSERT_EQ(outcomes.size(), 3u);
    EXPECT_TRUE(outcomes[0].ok);
    EXPECT_FALSE(outcomes[1].ok);
    EXPECT_EQ(outcomes[1].error, expected);
    // The .trn file clashes with the first one too, though it sits in the same folder, because the
    // base name is the same.
    EXPECT_FALSE(outcomes[2].ok);
    EXPECT_THAT(outcomes[2].error, ::testing::HasSubstr(first + "\r" + sameFolder + "\r"));
    EXPECT_EQ(batch.Results().size(), 1u);
    // The header on disk holds the first file's two measurements and ends its lines with \r\n.
    EXPECT_THAT(ReadText(target.Path("site.hdr")),
                ::testing::HasSubstr("Number of measurements                2\r\n"));
}

TEST_F(ConversionBatchTest, EachFileIsReportedAsItFinishes) {
    batch.AddFile(WriteRecorded("a.qrv", 2));
    batch.AddFile(dir.Path("gone.qrv"));
    batch.AddFile(WriteRecorded("b.qrv", 3));
    std::vector<std::string> reported;
    // The sink runs once per file in the order given, with a null result for a failed file.
    batch.SetFileDoneSink(
        [&](const rd::ConversionOutcome& outcome, const rd::ConversionResult* result) {
            // The row is already in the list when its file is reported.
            reported.push_back(rd::FileNameOf(outcome.inputPath) + ":" +
                               (result ? result->name + "/" + std::to_string(result->measurements)
                                       : std::string("failed")));
            if (result) {
                EXPECT_EQ(result, &batch.Results().back());
            }
        });
    batch.Convert({0, 1, 2}, rd::kOutputAll, {}, {});
    EXPECT_THAT(reported, ElementsAre("a.qrv:a/2", "gone.qrv:failed", "b.qrv:b/3"));
}

// A long file: enough records for the walk to read many buffers.
std::string WriteLong(const TempDir& dir, const std::string& name) {
    Bytes bytes = ConfigBlocks(MakeConf());
    for (int i = 0; i < 20000; ++i)
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, (i / 60) % 60, i % 60)));
    WriteFile(dir.Path(name), bytes);
    return dir.Path(name);
}

TEST_F(ConversionBatchTest, CancelInsideALongFileLeavesNoOutputsBehind) {
    const std::string path = WriteLong(dir, "long.qrv");
    batch.AddFile(path);
    batch.AddFile(WriteRecorded("next.qrv", 2));
    // An earlier, complete conversion of the same file.
    ASSERT_TRUE(batch.Convert({0}, rd::kOutputAll, {}, {})[0].ok);
    ASSERT_TRUE(Exists(dir.Path("long.hdr")));
    const std::size_t resultsBefore = batch.Results().size();

    // Cancelled once the walk is past its first buffers and has written.
    int asked = 0;
    // The check answers false twice, then true on every later call, stopping the walk partway.
    batch.SetCancelCheck([&] { return ++asked >= 3; });
    messages.clear();
    const auto outcomes = batch.Convert({0, 1}, rd::kOutputAll, {}, {});
    ASSERT_EQ(outcomes.size(), 1u); // the next file is not started
    EXPECT_TRUE(outcomes[0].cancelled);
    EXPECT_FALSE(outcomes[0].ok);
    EXPECT_GT(outcomes[0].measurements, 0);
    EXPECT_LT(outcomes[0].measurements, 20000);
    // A cancel is not an error, so no message is shown.
    EXPECT_TRUE(messages.empty());
    // Neither the half-written data file nor the earlier header that would
    // now describe it is left; the input is untouched.
    for (const char* name : {"long.hdr", "long.dat", "long.sen", "next.hdr"})
        EXPECT_FALSE(Exists(dir.Path(name))) << name;
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(batch.Results().size(), resultsBefore);
}

TEST_F(ConversionBatchTest, CancelBeforeAFileStartsKeepsEarlierOutputs) {
    batch.AddFile(WriteRecorded("a.qrv", 2));
    ASSERT_TRUE(batch.Convert({0}, rd::kOutputAll, {}, {})[0].ok);
    // With a check that is always true, Convert returns no outcomes and leaves the outputs already
    // written in place.
    batch.SetCancelCheck([] { return true; });
    EXPECT_TRUE(batch.Convert({0}, rd::kOutputAll, {}, {}).empty());
    EXPECT_TRUE(Exists(dir.Path("a.hdr")));
    EXPECT_TRUE(Exists(dir.Path("a.dat")));
}

TEST(ConversionSalvageText, NamesSkippedBytesAndPlaces) {
    // A default salvage record yields no text at all.
    EXPECT_EQ(rd::SalvageText({}), "");
    PdSalvage one;
    one.skippedBytes = 34;
    one.resyncs = 1;
    one.damageOffsets = {850};
    EXPECT_EQ(rd::SalvageText(one),
              "Damaged data: 34 bytes skipped, record chain found again 1 time (at byte 850)");
    PdSalvage many;
    many.skippedBytes = 700;
    many.resyncs = 7;
    many.damageOffsets = {1, 2, 3, 4, 5};
    // Seven resyncs are counted but only five offsets are listed, followed by an ellipsis; a
    // single resync uses the singular time.
    EXPECT_EQ(rd::SalvageText(many), "Damaged data: 700 bytes skipped, record chain found again 7 "
                                     "times (at byte 1 2 3 4 5 ...)");
}

} // namespace
