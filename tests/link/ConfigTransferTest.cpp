// Configuration record reads and writes with their read-back checks.

#include "config/RecordFrame.h"
#include "link/LinkFixture.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using test::LinkTest;

// Each test starts with the link set to command mode and messages off, so failures show only in
// LastMessage and do not reach the host.
class ConfigTransfer : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        Believe(CPdComm::kStateCommand);
        link.SetShowMessages(0);
    }
};

// Without the extension, only the hardware, head and user records are present, and
// ConfigurationRead still reports success.
TEST_F(ConfigTransfer, ReadAllConfigWithoutTheExtensionEndsAfterTheUserRecord) {
    fake.SetExtension(false);
    ASSERT_TRUE(link.ReadAllConfig()) << link.LastMessage();
    EXPECT_TRUE(link.Conf().HasHardwareConfig());
    EXPECT_TRUE(link.Conf().HasHeadConfig());
    EXPECT_TRUE(link.Conf().HasUserConfig());
    EXPECT_FALSE(link.Conf().HasVyrProdConfig());
    EXPECT_FALSE(link.Conf().HasDischargeConfig());
    EXPECT_TRUE(link.ConfigurationRead());
}

// The expected serial and last-cell values are the ones the fake's extension records hold.
TEST_F(ConfigTransfer, ReadAllConfigTakesTheProductionAndDischargeExtension) {
    fake.SetExtension(true);
    ASSERT_TRUE(link.ReadAllConfig()) << link.LastMessage();
    EXPECT_TRUE(link.Conf().HasVyrProdConfig());
    EXPECT_EQ(link.Conf().GetVyrSerialNumber(), "P00042");
    EXPECT_EQ(link.Conf().GetDischargeLastCell(), 7);
}

// The expected texts must match exactly, including the trailing space after "Checksum error.".
// Discharge faults carry the "ReadAllConfig/Vyr" label.
TEST_F(ConfigTransfer, ReadAllConfigRefusals) {
    struct Case {
        const char* what;
        std::function<void(test::FakeInstrument&)> arrange;
        const char* message;
    } const cases[] = {
        {"bad header",
         [](test::FakeInstrument& f) {
             // The GA answer is replaced with four bytes that the reader refuses as a data header.
             f.ReplaceAnswer("GA", {0xA5, 0x04, 0x18, 0x00});
         },
         "Command failed! (ReadAllConfig)\rInvalid data header."},
        {"bad user checksum",
         [](test::FakeInstrument& f) {
             auto user = f.Block(rd::kUserConfigId);
             // Inverting one byte without resealing leaves the stored checksum wrong for the
             // record.
             user[100] ^= 0xFF;
             f.SetBlock(rd::kUserConfigId, user);
         },
         "Command failed! (ReadAllConfig)\rChecksum error. "},
        {"bad discharge checksum",
         [](test::FakeInstrument& f) {
             f.SetExtension(true);
             auto discharge = f.Block(rd::kDischargeConfigId);
             discharge[10] ^= 0xFF;
             f.SetBlock(rd::kDischargeConfigId, discharge);
         },
         "Command failed! (ReadAllConfig/Vyr)\rChecksum error. "},
    };
    // Each case gets its own instrument and link, so one corruption cannot affect the next case or
    // the fixture's link.
    for (const Case& c : cases) {
        test::FakeInstrument fresh;
        CPdComm other;
        other.SetShowMessages(0);
        ASSERT_TRUE(other.Open(fresh.DevicePath()));
        other.SetState(CPdComm::kStateCommand);
        other.SetReadTimeout(100);
        c.arrange(fresh);
        EXPECT_FALSE(other.ReadAllConfig()) << c.what;
        EXPECT_EQ(other.LastMessage(), c.message) << c.what;
    }
}

// A head reporting zero beams is stored as three beams in the container.
TEST_F(ConfigTransfer, ReadHeadConfigSetsThreeBeamsWhenTheHeadSaysNone) {
    fake.SetBlock(rd::kHeadConfigId, test::HeadBlock("SQV-2000", 0));
    ASSERT_TRUE(link.ReadHeadConfig(false));
    EXPECT_EQ(link.Conf().GetHeadBeamCount(), 3);
}

// The changed record is resealed, so only the comparison can catch it. The failed verify leaves
// the earlier name "RIVER1" in the container, so the read-back is not loaded.
TEST_F(ConfigTransfer, VerifyReportsADifferenceAndLeavesTheContainerAlone) {
    ASSERT_TRUE(link.ReadConfig(false));
    auto changed = fake.Block(rd::kUserConfigId);
    changed[40] = 'X'; // deployment name
    rd::SealFrame(changed);
    fake.SetBlock(rd::kUserConfigId, changed);
    EXPECT_FALSE(link.ReadConfig(true));
    EXPECT_EQ(link.LastMessage(),
              "Command failed! (ReadConfig)\rConfiguration check failed.\rData read back differs.");
    EXPECT_EQ(link.Conf().GetDeploymentName(), "RIVER1");
}

// Bytes 486 to 509 span eight cleared bytes plus eight 16-bit words (8 + 16 = 24). They are filled
// with 0x5A and resealed, so WriteConfig must overwrite them.
TEST_F(ConfigTransfer, WriteConfigSendsTheFixedCoefficientWordsAndVerifies) {
    ASSERT_TRUE(link.ReadAllConfig());
    // Garbage in the words the write clears.
    auto user =
        std::vector<std::uint8_t>(link.Conf().UserImage().begin(), link.Conf().UserImage().end());
    for (std::size_t i = 486; i < 510; ++i)
        user[i] = 0x5A;
    rd::SealFrame(user);
    ASSERT_TRUE(link.Conf().LoadUserConfig(user));

    ASSERT_TRUE(link.WriteConfig(false)) << link.LastMessage();
    const auto sent = fake.Payload("CC");
    ASSERT_EQ(sent.size(), 512u);
    for (std::size_t i = 486; i < 494; ++i)
        EXPECT_EQ(sent[i], 0) << i;
    // Whatever the container held, the sent record has these eight signed words at 494, 496 and
    // onward up to 508, and it is resealed. There is one GC read-back and no CD.
    const std::int16_t expected[8] = {-246, -51, 139, 229, 238, 11, -124, -195};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(rd::LoadS16(&sent[494 + 2 * i]), expected[i]) << i;
    EXPECT_TRUE(rd::FrameChecksumMatches(sent));
    EXPECT_EQ(fake.CountCommand("GC"), 1u); // the read-back
    EXPECT_EQ(fake.CountCommand("CD"), 0u);
}

// With the extension present and discharge enabled, WriteConfig(true) sends a 98-byte CD record
// and reads it back once with GD.
TEST_F(ConfigTransfer, WriteConfigWithDischargeWritesItWhenEnabled) {
    fake.SetExtension(true);
    ASSERT_TRUE(link.ReadAllConfig());
    link.Conf().SetDischargeEnabled(1);
    ASSERT_TRUE(link.WriteConfig(true)) << link.LastMessage();
    EXPECT_EQ(fake.Payload("CD").size(), 98u);
    EXPECT_EQ(fake.CountCommand("GD"), 1u);
}

// Before any read the container is empty, so WriteConfig fails without sending CC.
TEST_F(ConfigTransfer, WriteConfigRefusesAnEmptyContainer) {
    EXPECT_FALSE(link.WriteConfig(false));
    EXPECT_EQ(fake.CountCommand("CC"), 0u);
}

// The file is named after the running test and is overwritten for each case; TearDown removes it.
class HeadFile : public ConfigTransfer {
protected:
    std::string WriteFile(const std::vector<std::uint8_t>& bytes) {
        path = ::testing::TempDir() + "head_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".pro";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

// The checksum word sits at bytes 222 and 223. A 222-byte file without it, or a zero word, is
// accepted, and the record sent is always 224 bytes and sealed. A wrong word or an odd 223 bytes
// is refused.
TEST_F(HeadFile, AcceptsFilesWithAndWithoutAChecksumWord) {
    struct Case {
        const char* what;
        std::size_t length;
        bool zeroChecksum;
        bool breakChecksum;
        bool ok;
    } const cases[] = {
        {"224 bytes sealed", 224, false, false, true},
        {"222 bytes, no checksum word", 222, false, false, true},
        {"224 bytes, zero checksum", 224, true, false, true},
        {"224 bytes, wrong checksum", 224, false, true, false},
        {"223 bytes", 223, false, false, false},
    };
    for (const Case& c : cases) {
        auto head = test::HeadBlock("SQV-9999", 3, 1000);
        if (c.zeroChecksum)
            rd::StoreU16(&head[222], 0);
        if (c.breakChecksum)
            head[222] ^= 0x01;
        head.resize(c.length, 0);
        // The default head is reloaded before every case, so a refused file can be shown to leave
        // the head id "SQV-2000" in place.
        ASSERT_TRUE(link.Conf().LoadHeadConfig(test::HeadBlock()));
        const int ok = link.WriteHeadConfig(WriteFile(head), false);
        EXPECT_EQ(ok != 0, c.ok) << c.what << ": " << link.LastMessage();
        if (c.ok) {
            EXPECT_EQ(link.Conf().GetHeadId(), "SQV-9999") << c.what;
            const auto sent = fake.Payload("HC");
            ASSERT_EQ(sent.size(), 224u);
            EXPECT_TRUE(rd::FrameChecksumMatches(sent)) << c.what;
        } else {
            EXPECT_EQ(link.LastMessage(),
                      "Command failed! (WriteHeadConfig)\rInvalid or corrupted file.")
                << c.what;
            EXPECT_EQ(link.Conf().GetHeadId(), "SQV-2000") << c.what;
        }
        // The container checks checksums again afterwards, whatever happened.
        EXPECT_TRUE(link.Conf().GetVerifyChecksums());
    }
}

// The message ends with an empty line followed by the missing path.
TEST_F(HeadFile, MissingFileNamesThePath) {
    EXPECT_FALSE(link.WriteHeadConfig("/no/such/head.pro", false));
    EXPECT_EQ(link.LastMessage(),
              "Command failed! (WriteHeadConfig)\rFile not found.\r\r/no/such/head.pro");
}

// With the format flag set, one FO is sent, and its payload is exactly kFormatConfirmCode.
TEST_F(HeadFile, FormatAfterwardsErasesTheRecorder) {
    ASSERT_TRUE(link.WriteHeadConfig(WriteFile(test::HeadBlock()), true)) << link.LastMessage();
    EXPECT_EQ(fake.CountCommand("FO"), 1u);
    const auto code = fake.Payload("FO");
    EXPECT_EQ(std::string(code.begin(), code.end()),
              std::string(CPdComm::kFormatConfirmCode.begin(), CPdComm::kFormatConfirmCode.end()));
}

// which is a bit mask: 0x1 gives 48 bytes, 0x2 gives 224, 0x4 gives 512, and 0x7 gives all three
// (48 + 224 + 512 = 784). With 0 the file is rewritten empty, so the earlier 784-byte file does
// not survive.
TEST_F(ConfigTransfer, SaveConfigFileWritesTheChosenRecords) {
    ASSERT_TRUE(link.ReadAllConfig());
    const std::string path = ::testing::TempDir() + "saved.pcf";
    struct Case {
        unsigned which;
        std::size_t bytes;
    } const cases[] = {{0x1, 48}, {0x2, 224}, {0x4, 512}, {0x7, 784}, {0x0, 0}};
    for (const Case& c : cases) {
        link.SaveConfigFile(path, c.which);
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        EXPECT_EQ(static_cast<std::size_t>(in.tellg()), c.bytes) << c.which;
    }
    std::remove(path.c_str());
}

// A save into a missing folder fails quietly even with messages on. It leaves no host message, the
// same last message, no new command and the same state, and creates no file.
TEST_F(ConfigTransfer, SaveConfigFileErrorEndsSilentlyWithoutTouchingTheLink) {
    ASSERT_TRUE(link.ReadAllConfig());
    link.SetShowMessages(1);
    const std::size_t commandsBefore = fake.Commands().size();
    const std::string messageBefore = link.LastMessage();
    const std::string path = ::testing::TempDir() + "no-such-folder/x.pcf";
    link.SaveConfigFile(path, 0x7);
    EXPECT_TRUE(host.Messages().empty());
    EXPECT_EQ(link.LastMessage(), messageBefore);
    EXPECT_EQ(fake.Commands().size(), commandsBefore);
    EXPECT_EQ(link.State(), CPdComm::kStateCommand);
    EXPECT_FALSE(std::ifstream(path).good());
}

} // namespace
