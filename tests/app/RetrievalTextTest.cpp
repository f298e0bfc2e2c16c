// Retrieval arithmetic and texts without an instrument: default file names,
// part sizes and result messages, dump ranges, space figures.

#include "app/RecorderRetrieval.h"

#include <gtest/gtest.h>

namespace {

// 4,194,304 bytes, the recorder size used throughout.
constexpr std::uint64_t kFourMegabytes = 64 * 65536;

TEST(RetrievalTextTest, DefaultNameReplacesCharactersFilesCannotHold) {
    // Characters a file name cannot hold become underscores, and .qrv is appended.
    EXPECT_EQ(rd::DefaultDownloadName("A/B:C"), "A_B_C.qrv");
    EXPECT_EQ(rd::DefaultDownloadName(R"(a\b*c?d"e<f>g|h)"), "a_b_c_d_e_f_g_h.qrv");
    EXPECT_EQ(rd::DefaultDownloadName("SITE01"), "SITE01.qrv");
}

TEST(RetrievalTextTest, PartSizeAndResultTexts) {
    // 1.38 × 1048576 = 1447034.88, truncated to 1447034; a negative size gives 0.
    EXPECT_EQ(rd::RequestedPartBytes(1.38), 1447034u);
    EXPECT_EQ(rd::RequestedPartBytes(-1.0), 0u);
    // With three parts, the first and last names are shown with _N inserted before the extension;
    // lines are separated by '\r'.
    EXPECT_EQ(rd::DownloadSavedText("data.x.qrv", true, 3),
              "Data saved in files:\rdata.x_1.qrv ...\rdata.x_3.qrv");
    // A single part shows the plain name whichever way the flag is set.
    EXPECT_EQ(rd::DownloadSavedText("data.qrv", true, 1), "Data saved in file:\rdata.qrv");
    EXPECT_EQ(rd::DownloadSavedText("data.qrv", false, 1), "Data saved in file:\rdata.qrv");
    EXPECT_EQ(rd::DownloadFailedText("x.qrv", 2, 1),
              "x.qrv\rRead data failed.\rRead errors: 2, CRC errors: 1"
              "\r\rPlease check the serial port connection."
              "\rReducing the data retrieval baud rate and/or"
              "\rreducing the serial cable length may solve this problem."
              "\rAlso, avoid retrieving data to a slow storage medium,\rsuch as a floppy drive.");
}

TEST(RetrievalTextTest, DumpRanges) {
    struct Case {
        const char* what;
        rd::DumpOptions options;
        std::uint32_t start;
        std::uint32_t end;
    } const cases[] = {
        {"defaults: after the FAT area", {false, false, 100, 0}, 10752, 112640},
        {"from address 0", {false, true, 100, 0}, 0, 102400},
        {"an odd offset is made even", {false, true, 1, 0.0015}, 0, 1024},
        {"fractions of a KB are dropped", {false, false, 10.5, 1.25}, 12032, 22528},
        {"more than the recorder stops at its end",
         {false, false, 1e6, 0},
         10752,
         static_cast<std::uint32_t>(kFourMegabytes)},
        {"an offset past the end leaves nothing",
         {false, false, 100, 8192},
         static_cast<std::uint32_t>(kFourMegabytes),
         static_cast<std::uint32_t>(kFourMegabytes)},
        {"negative values count as 0", {false, true, -5, -3}, 0, 0},
    };
    // Every case is computed against the same 4 MB recorder.
    for (const Case& c : cases) {
        const rd::DumpRange range = rd::ComputeDumpRange(c.options, kFourMegabytes);
        EXPECT_EQ(range.start, c.start) << c.what;
        EXPECT_EQ(range.end, c.end) << c.what;
    }

    rd::DumpOptions all;
    // Sets the options so the range covers the recorder from 0 to its capacity.
    rd::SelectWholeRecorder(all, kFourMegabytes);
    const rd::DumpRange whole = rd::ComputeDumpRange(all, kFourMegabytes);
    EXPECT_EQ(whole.start, 0u);
    EXPECT_EQ(whole.end, kFourMegabytes);
}

TEST(RetrievalTextTest, SpaceFigures) {
    EXPECT_EQ(rd::SpaceBytesText(4165632, true), "4165632");
    // 4165632 / 1048576 = 3.9727, shown with two decimals as 3.97; an unknown figure prints as
    // "?".
    EXPECT_EQ(rd::SpaceMegabytesText(4165632, true), "3.97");
    EXPECT_EQ(rd::SpaceBytesText(5, false), "?");
    EXPECT_EQ(rd::SpaceMegabytesText(5, false), "?");
    rd::RecorderSpace space;
    space.capacityBytes = 1000;
    // A capacity alone is not known space; the used space is capacity minus free, 1000 − 400 =
    // 600.
    EXPECT_FALSE(space.Known());
    space.freeBytes = 400;
    EXPECT_EQ(space.UsedBytes(), 600);
}

} // namespace
