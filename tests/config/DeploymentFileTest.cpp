/*
 * Tests the deployment file, a fixed 3466-byte image of a CConfig plan built by
 * BuildDeploymentFile and read back by ParseDeploymentFile. The version word sits at offset 18 and
 * the checksum word at 3464. The checksum covers bytes 0 to 3445, and the stretches the plan does
 * not interpret are carried through a parse and rebuild unchanged. An invalid image leaves the
 * target plan as it was. SaveDeploymentFile and LoadDeploymentFile wrap this for disk files and
 * report failures as messages. The fixture gives each disk test its own directory, which it
 * removes afterwards.
 */
#include "config/DeploymentFile.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

#include <sys/resource.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The stretches a plan does not interpret: [begin, end).
const std::pair<std::size_t, std::size_t> kCarriedStretches[] = {
    {20, 536},    {546, 588},   {602, 610},   {650, 676},   {884, 1052},  {1106, 1138},
    {1146, 1614}, {1634, 1642}, {1678, 1690}, {1694, 1730}, {1774, 1898}, {1922, 1988},
    {1996, 2208}, {2412, 2908}, {2916, 2948}, {2956, 2960}, {2986, 3464},
};

// The third NewPlan argument becomes the configuration tag and the first is stored as the double
// at offset 10. Recompute runs after the fields are set, so that derived values such as pulseCount
// and stdDevCmPerS reflect them. The comment's CR LF checks that a line break survives the round
// trip.
CConfig SamplePlan() {
    CConfig plan;
    plan.NewPlan(2000000.0, 2, 3);
    plan.useAdvancedSettings = 1;
    plan.measurementIntervalSeconds = 900;
    plan.diagnosticsEnabled = 1;
    plan.dischargeEnabled = 1;
    plan.kaCount = 3;
    plan.kaLevelsM = {0.25f, 0.5f, 1.125f};
    plan.kaValuesM2 = {1.5f, 3.0f, 9.25f};
    plan.deploymentName = "SITE01";
    plan.comment = "Bridge gauge\r\nsecond line";
    plan.levelOffsetM = 0.125;
    plan.Recompute();
    return plan;
}

// The version word is stamped at offset 18; by default it is the running program's, which is 20200
// in these tests.
Bytes Build(const CConfig& plan, std::uint16_t version = rd::kProgramVersionWord) {
    const auto image = rd::BuildDeploymentFile(plan, version);
    return Bytes(image.begin(), image.end());
}

// Recomputes the checksum after a test's edit, so the edit itself, and not a stale checksum,
// decides the outcome.
void Reseal(Bytes& bytes) {
    rd::StoreU16(bytes.data() + rd::kDeploymentChecksumOffset, rd::DeploymentFileChecksum(bytes));
}

TEST(DeploymentFile, SavedPlanHasItsFrameAndLoadsBack) {
    const CConfig plan = SamplePlan();
    const Bytes bytes = Build(plan);
    ASSERT_EQ(bytes.size(), 3466u);
    EXPECT_EQ(rd::LoadU32(&bytes[0]), 0x004D0990u);
    EXPECT_EQ(rd::LoadS16(&bytes[4]), 122);
    EXPECT_EQ(rd::LoadS32(&bytes[6]), 3);
    EXPECT_EQ(rd::LoadF64(&bytes[10]), 2000000.0);
    EXPECT_EQ(rd::LoadU16(&bytes[18]), 20200);
    EXPECT_EQ(rd::LoadU16(&bytes[544]), 900);
    EXPECT_EQ(rd::LoadS32(&bytes[712]), 3);
    // The level and value arrays hold floats from offsets 716 and 796, so +8 is the third entry.
    EXPECT_EQ(rd::LoadF32(&bytes[716 + 8]), 1.125f);
    EXPECT_EQ(rd::LoadF32(&bytes[796 + 8]), 9.25f);
    EXPECT_EQ(rd::LoadF64(&bytes[1054]), plan.blankingAlongCm);
    EXPECT_EQ(rd::LoadU16(&bytes[1614]), plan.pulseCount);
    EXPECT_EQ(rd::LoadU16(&bytes[1614 + 10]), 512);
    EXPECT_EQ(rd::LoadS16(&bytes[1906]), -246);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[2216])), "SITE01");
    EXPECT_EQ(rd::LoadS16(&bytes[2976]), plan.measurementLoadPct);
    EXPECT_EQ(rd::LoadF64(&bytes[2978]), plan.stdDevCmPerS);
    // Recomputes the checksum independently: the seed plus each low-byte-first word for i = 0 to
    // 3444, so bytes 3446 to 3463 are outside it.
    std::uint16_t sum = 0xB58C;
    for (std::size_t i = 0; i < 3446; i += 2)
        sum = static_cast<std::uint16_t>(sum + rd::LoadU16(&bytes[i]));
    EXPECT_EQ(rd::LoadU16(&bytes[3464]), sum);

    CConfig loaded;
    const auto result = rd::ParseDeploymentFile(bytes, loaded);
    EXPECT_EQ(result.status, rd::DeploymentLoadStatus::Ok);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(loaded.configurationTag, 3);
    EXPECT_EQ(loaded.measurementIntervalSeconds, 900);
    EXPECT_EQ(loaded.kaLevelsM, plan.kaLevelsM);
    EXPECT_EQ(loaded.deploymentName, "SITE01");
    EXPECT_EQ(loaded.comment, plan.comment);
    EXPECT_EQ(loaded.startTimeDayCount, plan.startTimeDayCount);
    EXPECT_EQ(loaded.powerW, plan.powerW);
    // Parsing and rebuilding must reproduce the file byte for byte.
    EXPECT_EQ(Build(loaded), bytes);
}

// The pattern adds 0x1D per byte, wrapping at 256, so the carried stretches differ from anything
// the builder writes itself.
TEST(DeploymentFile, StretchesNotInterpretedTravelByteForByte) {
    Bytes bytes = Build(SamplePlan());
    std::uint8_t pattern = 0x11;
    for (const auto& [begin, end] : kCarriedStretches)
        for (std::size_t i = begin; i < end; ++i)
            bytes[i] = pattern += 0x1D;
    Reseal(bytes);

    CConfig loaded;
    ASSERT_EQ(rd::ParseDeploymentFile(bytes, loaded).status, rd::DeploymentLoadStatus::Ok);
    EXPECT_EQ(Build(loaded), bytes);

    // Editing and recomputing the plan leaves them as they were.
    loaded.measurementIntervalSeconds = 1200;
    loaded.Recompute();
    const Bytes edited = Build(loaded);
    for (const auto& [begin, end] : kCarriedStretches)
        for (std::size_t i = begin; i < end; ++i)
            ASSERT_EQ(edited[i], bytes[i]) << "offset " << i;
}

// Offsets 0, 100, 2300 and 3445 lie inside the checksummed span. Presetting the interval to 42
// shows that a refused file changes no field.
TEST(DeploymentFile, ChecksumCoversOffsetsUpTo3445Only) {
    const CConfig plan = SamplePlan();
    const Bytes good = Build(plan);
    for (const std::size_t offset :
         {std::size_t{0}, std::size_t{100}, std::size_t{2300}, std::size_t{3445}}) {
        Bytes bad = good;
        bad[offset] ^= 0x40;
        CConfig target;
        target.measurementIntervalSeconds = 42;
        const auto result = rd::ParseDeploymentFile(bad, target);
        EXPECT_EQ(result.status, rd::DeploymentLoadStatus::Invalid) << "offset " << offset;
        EXPECT_EQ(result.message, "Invalid configuration file!\rUsing default settings");
        EXPECT_EQ(target.measurementIntervalSeconds, 42) << "an invalid file changes nothing";
    }
    // 3450 is past the checksum and inside a carried stretch, so the file loads and the changed
    // byte reappears on rebuild.
    Bytes outside = good;
    outside[3450] ^= 0x40;
    CConfig loaded;
    EXPECT_EQ(rd::ParseDeploymentFile(outside, loaded).status, rd::DeploymentLoadStatus::Ok);
    EXPECT_EQ(Build(loaded)[3450], outside[3450]);
}

// Each case is refused: format word 121 instead of 122 (even when resealed), an empty file, 3465
// and 3467 bytes, and a NaN in the double at offset 10 (resealed).
TEST(DeploymentFile, RefusesOtherFormatsSizesAndUnreadableReals) {
    const Bytes good = Build(SamplePlan());
    std::vector<Bytes> bad;
    Bytes format = good;
    rd::StoreS16(format.data() + 4, 121);
    Reseal(format);
    bad.push_back(format);
    bad.push_back(Bytes{});
    bad.push_back(Bytes(good.begin(), good.end() - 1));
    Bytes longer = good;
    longer.push_back(0);
    bad.push_back(longer);
    Bytes notANumber = good;
    rd::StoreF64(notANumber.data() + 10, std::numeric_limits<double>::quiet_NaN());
    Reseal(notANumber);
    bad.push_back(notANumber);
    for (const Bytes& bytes : bad) {
        CConfig plan;
        EXPECT_EQ(rd::ParseDeploymentFile(bytes, plan).status, rd::DeploymentLoadStatus::Invalid)
            << bytes.size() << " bytes";
    }
}

// A different version word still loads, with status OtherVersion and the word reported. A rebuild
// then stamps the default version word again.
TEST(DeploymentFile, OtherProgramVersionLoadsWithWarning) {
    const Bytes older = Build(SamplePlan(), 20100);
    CConfig plan;
    const auto result = rd::ParseDeploymentFile(older, plan);
    EXPECT_EQ(result.status, rd::DeploymentLoadStatus::OtherVersion);
    EXPECT_TRUE(result.Loaded());
    EXPECT_EQ(result.versionWord, 20100);
    EXPECT_EQ(result.message, "Warning!\r\rThe configuration file was made\rwith a different "
                              "software version.\rPlease check your settings.");
    EXPECT_EQ(plan.measurementIntervalSeconds, 900);
    // Saving again stamps the running program's version.
    EXPECT_EQ(rd::LoadU16(Build(plan).data() + 18), 20200);
}

// The name field holds 6 characters followed by a NUL at 2222. The comment field holds 180
// characters from 2223, with a NUL at 2403.
TEST(DeploymentFile, LongNamesAndCommentsAreCutToTheirFields) {
    CConfig plan = SamplePlan();
    plan.deploymentName = "ABCDEFGHIJ";
    plan.comment = std::string(300, 'x');
    const Bytes bytes = Build(plan);
    EXPECT_EQ(bytes[2216 + 6], 0);
    EXPECT_EQ(bytes[2223 + 180], 0);
    CConfig loaded;
    ASSERT_TRUE(rd::ParseDeploymentFile(bytes, loaded).Loaded());
    EXPECT_EQ(loaded.deploymentName, "ABCDEF");
    EXPECT_EQ(loaded.comment, std::string(180, 'x'));
}

class DeploymentFileOnDisk : public testing::Test {
protected:
    // The directory name joins the run's random seed and the test name, so tests and runs do not
    // share files.
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("rd_depfile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                "_" + testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

TEST_F(DeploymentFileOnDisk, SaveThenLoad) {
    const std::string path = (dir_ / "site.dep").string();
    std::string error;
    ASSERT_TRUE(rd::SaveDeploymentFile(path, SamplePlan(), error)) << error;
    EXPECT_EQ(std::filesystem::file_size(path), 3466u);
    // Exactly one entry shows that whatever the save wrote along the way is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file is left behind";
    CConfig plan;
    EXPECT_EQ(rd::LoadDeploymentFile(path, plan).status, rd::DeploymentLoadStatus::Ok);
    EXPECT_EQ(plan.deploymentName, "SITE01");
}

TEST_F(DeploymentFileOnDisk, MissingFileAndUnwritableFolder) {
    const std::string missing = (dir_ / "none.dep").string();
    CConfig plan;
    const auto result = rd::LoadDeploymentFile(missing, plan);
    EXPECT_EQ(result.status, rd::DeploymentLoadStatus::Invalid);
    // A missing file is reported as Invalid, with the path followed by "\rFile not found.".
    EXPECT_EQ(result.message, missing + "\rFile not found.");

    std::string error;
    const std::string inMissingFolder = (dir_ / "no" / "such" / "x.dep").string();
    // The intermediate folders do not exist, so the save fails.
    EXPECT_FALSE(rd::SaveDeploymentFile(inMissingFolder, plan, error));
    EXPECT_EQ(error, inMissingFolder + "\rUnable to write file.");
}

TEST_F(DeploymentFileOnDisk, FailedSaveKeepsTheOldFileWhole) {
    const std::string path = (dir_ / "site.dep").string();
    std::string error;
    ASSERT_TRUE(rd::SaveDeploymentFile(path, SamplePlan(), error)) << error;
    std::ifstream before(path, std::ios::binary);
    const std::vector<char> oldBytes((std::istreambuf_iterator<char>(before)),
                                     std::istreambuf_iterator<char>());
    ASSERT_EQ(oldBytes.size(), 3466u);

    // The disk fills after 1000 bytes of the new file.
    CConfig changed = SamplePlan();
    changed.deploymentName = "OTHER";
    // RLIMIT_FSIZE at 1000 bytes makes writes past that size fail. Ignoring SIGXFSZ lets the write
    // return an error instead of the process being killed. The limit and the handler are restored
    // right after the save, before any assertion can end the test early.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool savedOk = rd::SaveDeploymentFile(path, changed, error);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(savedOk);
    EXPECT_EQ(error, path + "\rUnable to write file.");
    // The old 3466-byte file must survive whole, load as before and still be the only entry.
    std::ifstream after(path, std::ios::binary);
    EXPECT_EQ(std::vector<char>((std::istreambuf_iterator<char>(after)),
                                std::istreambuf_iterator<char>()),
              oldBytes);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file is left behind";
    CConfig plan;
    EXPECT_EQ(rd::LoadDeploymentFile(path, plan).status, rd::DeploymentLoadStatus::Ok);
    EXPECT_EQ(plan.deploymentName, "SITE01");
}

} // namespace
