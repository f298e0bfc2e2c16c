// The ASCII files made after a modem download: only the part the download
// appended to the daily raw data file is converted, under the download's own
// name, and the daily file itself is never touched.

#include "app/ModemDownloads.h"
#include "data/PdFileTestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace rd::test;

int LineCount(const std::string& path) {
    const std::string text = ReadText(path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

Bytes Records(int first, int count) {
    Bytes bytes;
    for (int i = 0; i < count; ++i)
        Append(bytes, VelocityRecord(Time(2026, 6, 3, 10, first + i, 0), 2, 1,
                                     static_cast<std::int16_t>(100 + first + i)));
    return bytes;
}

TEST(ModemAscii, EachDownloadConvertsOnlyWhatItAppended) {
    TempDir dir;
    const std::string daily = dir.Path("RIVER1_2026_06_03.qrv");
    const std::string ascii = dir.Path("ascii");
    Bytes file = ConfigBlocks(MakeConf());
    Append(file, Records(0, 2));
    WriteFile(daily, file);

    const rd::DownloadAsciiOutcome first =
        rd::ConvertDownloadedPart(daily, 0, ascii, "RIVER1_2026_06_03_100500");
    ASSERT_TRUE(first.converted) << first.error;
    EXPECT_EQ(first.convertedBytes, file.size());
    EXPECT_EQ(LineCount(ascii + "/RIVER1_2026_06_03_100500.dat"), 2);
    EXPECT_TRUE(Exists(ascii + "/RIVER1_2026_06_03_100500.hdr"));

    // The second call of the day appends three records.
    Append(file, Records(2, 3));
    WriteFile(daily, file);
    const rd::DownloadAsciiOutcome second =
        rd::ConvertDownloadedPart(daily, first.convertedBytes, ascii, "RIVER1_2026_06_03_110500");
    ASSERT_TRUE(second.converted) << second.error;
    EXPECT_EQ(second.convertedBytes, file.size());
    const std::string dat = ReadText(ascii + "/RIVER1_2026_06_03_110500.dat");
    EXPECT_EQ(LineCount(ascii + "/RIVER1_2026_06_03_110500.dat"), 3);
    // The first converted record of the new part is the third of the day.
    EXPECT_NE(dat.find(" 10 02 00"), std::string::npos) << dat;
    EXPECT_EQ(dat.find(" 10 01 00"), std::string::npos) << dat;
    // The first set stays as it was, and the daily file is unchanged.
    EXPECT_EQ(LineCount(ascii + "/RIVER1_2026_06_03_100500.dat"), 2);
    EXPECT_EQ(ReadText(daily).size(), file.size());
}

TEST(ModemAscii, NothingNewWritesNothingAndAFailureKeepsThePartForTheNextTry) {
    TempDir dir;
    const std::string daily = dir.Path("RIVER1_2026_06_03.qrv");
    Bytes file = ConfigBlocks(MakeConf());
    Append(file, Records(0, 2));
    WriteFile(daily, file);

    const rd::DownloadAsciiOutcome none =
        rd::ConvertDownloadedPart(daily, file.size(), dir.Path("ascii"), "NONE");
    EXPECT_FALSE(none.converted);
    EXPECT_TRUE(none.error.empty());
    EXPECT_FALSE(Exists(dir.Path("ascii/NONE.hdr")));

    // A plain file where the folder should be: the conversion fails and says so.
    WriteFile(dir.Path("blocked"), Bytes{1, 2, 3});
    const rd::DownloadAsciiOutcome blocked =
        rd::ConvertDownloadedPart(daily, 0, dir.Path("blocked"), "PART");
    EXPECT_FALSE(blocked.converted);
    EXPECT_FALSE(blocked.error.empty());

    const rd::DownloadAsciiOutcome missing =
        rd::ConvertDownloadedPart(dir.Path("absent.qrv"), 0, dir.Path("ascii"), "PART");
    EXPECT_FALSE(missing.converted);
    EXPECT_FALSE(missing.error.empty());
}

TEST(ModemAscii, TheOutputNameIsTheDailyFileAndTheDownloadTime) {
    EXPECT_EQ(rd::DownloadAsciiBaseName("/data/RIVER1_2026_06_03.qrv", Time(2026, 6, 3, 9, 5, 7)),
              "RIVER1_2026_06_03_090507");
}

} // namespace
