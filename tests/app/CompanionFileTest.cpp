/*
 * Tests the companion file helpers: the ".pcf" path derived from a document path, the image built
 * from a bit mask that picks among the hardware, head and user blocks, and the writing of that
 * image. The image is the chosen blocks joined in the fixed order hardware, head, user, each at
 * its full size, with no gaps between them. The last test ties this to the "/cp" command-line
 * switch, whose parsed companionBlocks mask is passed straight into the image builder.
 */
#include "app/CompanionFile.h"
#include "app/CCmdLineInfo.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

TEST(CompanionFile, PathFromTheFirstDotOfTheFileName) {
    struct Case {
        const char* document;
        const char* companion;
    };
    // The file name is cut at its first dot, so "a.b.dep" gives "a.pcf"; dots in folder names are
    // ignored, and a name with no dot simply gets ".pcf" appended.
    const Case cases[] = {
        {"a.b.dep", "a.pcf"},
        {"site.dep", "site.pcf"},
        {"/home/river/plans/site.dep", "/home/river/plans/site.pcf"},
        {"/data/2024.05/site.dep", "/data/2024.05/site.pcf"}, // the folder's "." is not the name's
        {"../plans/site", "../plans/site.pcf"},
        {"noextension", "noextension.pcf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rd::CompanionFilePath(c.document), c.companion) << c.document;
}

TEST(CompanionFile, ChosenBlocksInOrderWithNothingBetween) {
    // The sizes 48, 224 and 512 match the block sizes the image keeps. iota gives each block
    // distinct bytes so that a misplaced copy shows up, and the user block's values wrap past 255
    // because the elements are uint8_t.
    std::vector<std::uint8_t> hardware(48), head(224), user(512);
    std::iota(hardware.begin(), hardware.end(), 1);
    std::iota(head.begin(), head.end(), 100);
    std::iota(user.begin(), user.end(), 0);

    const auto onlyHardware =
        rd::CompanionFileImage(rd::kCompanionHardwareBlock, hardware, head, user);
    EXPECT_EQ(onlyHardware, hardware);

    const auto all = rd::CompanionFileImage(rd::kCompanionAllBlocks, hardware, head, user);
    // 48 + 224 + 512 = 784 bytes in all, with the head starting at offset 48 and the user block at
    // 272.
    ASSERT_EQ(all.size(), 48u + 224u + 512u);
    EXPECT_TRUE(std::equal(hardware.begin(), hardware.end(), all.begin()));
    EXPECT_TRUE(std::equal(head.begin(), head.end(), all.begin() + 48));
    EXPECT_TRUE(std::equal(user.begin(), user.end(), all.begin() + 48 + 224));

    const auto headAndUser = rd::CompanionFileImage(
        rd::kCompanionHeadBlock | rd::kCompanionUserBlock, hardware, head, user);
    ASSERT_EQ(headAndUser.size(), 224u + 512u);
    EXPECT_EQ(headAndUser[0], head[0]);
    EXPECT_EQ(headAndUser[224], user[0]);

    // A zero mask selects no block and gives an empty image.
    EXPECT_TRUE(rd::CompanionFileImage(0, hardware, head, user).empty());

    // A short image is never read past; the block keeps its size.
    const std::vector<std::uint8_t> shortHead(10, 0xAB);
    // A 10-byte head still fills the full 224-byte block: the 10 bytes are copied and every byte
    // after them is zero.
    const auto padded = rd::CompanionFileImage(rd::kCompanionHeadBlock, hardware, shortHead, user);
    ASSERT_EQ(padded.size(), 224u);
    EXPECT_EQ(padded[9], 0xAB);
    EXPECT_EQ(padded[10], 0);
}

TEST(CompanionFile, SavingADocumentWithCpWritesOnlyTheHardwareBlock) {
    const fs::path folder = fs::temp_directory_path() / ("rd-pcf-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);

    CCmdLineInfo info;
    // "/cp" leaves only the hardware block in companionBlocks, which is why the written file must
    // equal the hardware vector.
    info.ParseCommandLine({"/cp"});
    const std::vector<std::uint8_t> hardware(48, 0x11), head(224, 0x22), user(512, 0x33);
    const std::string path = rd::CompanionFilePath((folder / "a.b.dep").string());
    EXPECT_EQ(fs::path(path).filename(), "a.pcf");
    ASSERT_TRUE(rd::WriteCompanionFile(
        path, rd::CompanionFileImage(info.companionBlocks, hardware, head, user)));
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
    EXPECT_EQ(written, hardware);

    // A path inside a folder that does not exist makes the write return false.
    EXPECT_FALSE(rd::WriteCompanionFile((folder / "no" / "x.pcf").string(), written));
    fs::remove_all(folder);
}
