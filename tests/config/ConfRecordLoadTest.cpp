/*
 * Exercises CPdConf, which holds one fixed-length image for each of five block kinds. A loader
 * copies a block in only when its header and length fit, and, with verification on, its checksum
 * matches. A refused load leaves the held image as it was. LoadConfig runs the loaders in order
 * and stops at the first refusal. The Finalise calls reseal the held images so that another
 * container accepts them. The Load and Held helpers dispatch by block id, so each test can loop
 * over every kind in kBlockKinds.
 */
#include "ConfRecordFixtures.h"

#include "config/CPdConf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <vector>

namespace {

using conf_test::BlockKind;
using conf_test::kBlockKinds;
using conf_test::PatternBlock;
using conf_test::SealedBlock;
using Bytes = std::vector<std::uint8_t>;
using Span = std::span<const std::uint8_t>;

// Any id not listed falls to the discharge loader, so callers pass only ids taken from
// kBlockKinds.
bool Load(CPdConf& conf, std::uint8_t id, Span image) {
    switch (id) {
    case rd::kHardwareConfigId:
        return conf.LoadHardwareConfig(image);
    case rd::kHeadConfigId:
        return conf.LoadHeadConfig(image);
    case rd::kUserConfigId:
        return conf.LoadUserConfig(image);
    case rd::kVyrProdConfigId:
        return conf.LoadVyrProdConfig(image);
    default:
        return conf.LoadDischargeConfig(image);
    }
}

// Same dispatch as Load, with the same fallback of unlisted ids to the discharge image.
Span Held(const CPdConf& conf, std::uint8_t id) {
    switch (id) {
    case rd::kHardwareConfigId:
        return conf.HardwareImage();
    case rd::kHeadConfigId:
        return conf.HeadImage();
    case rd::kUserConfigId:
        return conf.UserImage();
    case rd::kVyrProdConfigId:
        return conf.VyrProdImage();
    default:
        return conf.DischargeImage();
    }
}

// An owning copy compares by contents, and it also holds a snapshot that later loads into the
// container cannot change.
Bytes Copy(Span s) {
    return Bytes(s.begin(), s.end());
}

// A fresh container holds every image at full block length and all zeros, with tag -1 and
// verification on. A zero image has no sync byte or id, so the presence checks report nothing
// loaded.
TEST(ConfRecordLoad, ConstructedContainerIsEmptyWithTagMinusOneAndVerifyOn) {
    CPdConf conf;
    EXPECT_EQ(conf.GetConfigTag(), -1);
    EXPECT_TRUE(conf.GetVerifyChecksums());
    for (const auto& kind : kBlockKinds) {
        const Span held = Held(conf, kind.id);
        EXPECT_EQ(held.size(), kind.bytes);
        EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](auto b) { return b == 0; }));
    }
    EXPECT_FALSE(conf.HasUserConfig());
    EXPECT_FALSE(conf.HasVyrProdConfig());
    EXPECT_FALSE(conf.HasDischargeConfig());
}

// The held image equals the whole block, header and checksum word included, and not just the body.
TEST(ConfRecordLoad, EachLoaderTakesAValidBlockWhole) {
    for (const auto& kind : kBlockKinds) {
        SCOPED_TRACE(kind.name);
        CPdConf conf;
        const Bytes block = PatternBlock(kind.id, kind.bytes, 1);
        ASSERT_TRUE(Load(conf, kind.id, block));
        EXPECT_EQ(Copy(Held(conf, kind.id)), block);
    }
}

// The 40 bytes past the block are ignored: the size word fixes how much is taken.
TEST(ConfRecordLoad, LongerImageLoadsItsFirstBlockOnly) {
    CPdConf conf;
    Bytes image = PatternBlock(rd::kVyrProdConfigId, rd::kVyrProdConfigBytes, 9);
    const Bytes block = image;
    image.insert(image.end(), 40, 0xEE);
    ASSERT_TRUE(conf.LoadVyrProdConfig(image));
    EXPECT_EQ(Copy(conf.VyrProdImage()), block);
}

// The hardware loader takes a 48-byte block carrying the alternative id as well as the usual one.
TEST(ConfRecordLoad, HardwareLoaderAlsoTakesTheAlternativeId) {
    CPdConf conf;
    ASSERT_TRUE(conf.LoadHardwareConfig(SealedBlock(rd::kHardwareConfigAltId, 48)));
    EXPECT_TRUE(conf.HasHardwareConfig());
}

// Each way a block can be wrong, applied to every kind of block.
struct Damage {
    // Label for the scoped trace.
    const char* name;
    // Mutates a freshly sealed valid block; some mutations change its length.
    std::function<void(Bytes&)> apply;
    // True for header and length faults, which are refused even with checksum checking off. False
    // for content changes, which only the checksum catches.
    bool refusedWithoutVerify;
};

// The id fault XORs bit 0x40 into the id byte, the size faults rewrite the size word at offset 2,
// and the length faults shorten the image down to the 4 header bytes or to nothing.
const Damage kDamages[] = {
    {"wrong sync", [](Bytes& b) { b[0] = 0xA4; }, true},
    {"wrong id", [](Bytes& b) { b[1] = static_cast<std::uint8_t>(b[1] ^ 0x40); }, true},
    {"size word one short",
     [](Bytes& b) { rd::StoreU16(b.data() + 2, rd::LoadU16(b.data() + 2) - 1); }, true},
    {"size word oversized", [](Bytes& b) { rd::StoreU16(b.data() + 2, 0xFFFF); }, true},
    {"truncated by one byte", [](Bytes& b) { b.pop_back(); }, true},
    {"header only", [](Bytes& b) { b.resize(4); }, true},
    {"empty", [](Bytes& b) { b.clear(); }, true},
    {"body byte changed", [](Bytes& b) { b[b.size() / 2] ^= 0x01; }, false},
    {"checksum changed", [](Bytes& b) { b.back() ^= 0x80; }, false},
};

// The held block uses salt 1 and the damaged one salt 2, so an accepted load shows up as a change.
// For example, with verification off and "checksum changed", refused is false, the load succeeds
// and the held image equals the damaged block.
TEST(ConfRecordLoad, RefusalsLeaveTheHeldBlockUntouched) {
    for (const auto& kind : kBlockKinds) {
        for (const auto& damage : kDamages) {
            for (bool verify : {true, false}) {
                SCOPED_TRACE(std::string(kind.name) + ", " + damage.name +
                             (verify ? ", verify on" : ", verify off"));
                CPdConf conf;
                conf.SetVerifyChecksums(verify);
                const Bytes held = PatternBlock(kind.id, kind.bytes, 1);
                ASSERT_TRUE(Load(conf, kind.id, held));
                Bytes bad = PatternBlock(kind.id, kind.bytes, 2);
                damage.apply(bad);
                const bool refused = verify || damage.refusedWithoutVerify;
                EXPECT_EQ(Load(conf, kind.id, bad), !refused);
                if (refused)
                    EXPECT_EQ(Copy(Held(conf, kind.id)), held);
                else
                    EXPECT_EQ(Copy(Held(conf, kind.id)), bad);
            }
        }
    }
}

TEST(ConfRecordLoad, BlockOfAnotherKindIsRefused) {
    CPdConf conf;
    // Each block is well formed but carries the other kind's id and length, so the id check alone
    // refuses it.
    EXPECT_FALSE(conf.LoadUserConfig(SealedBlock(rd::kHeadConfigId, 224)));
    EXPECT_FALSE(conf.LoadHeadConfig(SealedBlock(rd::kUserConfigId, 512)));
    // Right id but the size of another block.
    EXPECT_FALSE(conf.LoadDischargeConfig(SealedBlock(rd::kDischargeConfigId, 48)));
}

// LoadConfig loads hardware, head, user and then discharge. Flipping byte 100 sits inside the head
// body, so only the checksum reveals it.
TEST(ConfRecordLoad, CombinedLoaderStopsAtFirstRefusal) {
    const Bytes hardware = PatternBlock(rd::kHardwareConfigId, 48, 1);
    const Bytes head = PatternBlock(rd::kHeadConfigId, 224, 2);
    const Bytes user = PatternBlock(rd::kUserConfigId, 512, 3);
    const Bytes discharge = PatternBlock(rd::kDischargeConfigId, 98, 4);
    Bytes badHead = head;
    badHead[100] ^= 0xFF;

    {
        CPdConf conf;
        EXPECT_TRUE(conf.LoadConfig(hardware, head, user, discharge));
        EXPECT_EQ(Copy(conf.DischargeImage()), discharge);
    }
    {
        CPdConf conf;
        EXPECT_TRUE(conf.LoadConfig(hardware, head, user)); // discharge is optional
        EXPECT_FALSE(conf.HasDischargeConfig());
    }
    {
        CPdConf conf;
        EXPECT_FALSE(conf.LoadConfig(hardware, badHead, user, discharge));
        EXPECT_EQ(Copy(conf.HardwareImage()), hardware); // taken before the refusal
        EXPECT_FALSE(conf.HasHeadConfig());
        EXPECT_FALSE(conf.HasUserConfig()); // never reached
        EXPECT_FALSE(conf.HasDischargeConfig());
    }
    {
        CPdConf conf;
        Bytes badDischarge = discharge;
        // Clearing byte 0 breaks the discharge sync, so the call fails only after user has already
        // loaded.
        badDischarge[0] = 0;
        EXPECT_FALSE(conf.LoadConfig(hardware, head, user, badDischarge));
        EXPECT_TRUE(conf.HasUserConfig());
    }
}

// Only hardware, head and vyrprod are loaded explicitly; after LoadDefaults, user and discharge
// still finalise into blocks another container accepts. The setters' strings survive the trip, and
// the last check shows that finalising seals the source's own user image in place: the word at 510
// is the sum of the first 510 bytes.
TEST(ConfRecordLoad, FinaliseSealsEveryBlockSoItLoadsElsewhere) {
    CPdConf source;
    ASSERT_TRUE(source.LoadHardwareConfig(SealedBlock(rd::kHardwareConfigId, 48)));
    ASSERT_TRUE(source.LoadHeadConfig(SealedBlock(rd::kHeadConfigId, 224)));
    ASSERT_TRUE(source.LoadVyrProdConfig(SealedBlock(rd::kVyrProdConfigId, 26)));
    source.LoadDefaults(7, rd::CalendarTime{2024, 5, 0, 17, 8, 30, 0, 0});
    source.SetDeploymentName("RIVER1");
    source.SetSerialNumber("VNX1234");

    CPdConf target;
    EXPECT_TRUE(target.LoadHardwareConfig(source.FinaliseHardwareConfig()));
    EXPECT_TRUE(target.LoadHeadConfig(source.FinaliseHeadConfig()));
    EXPECT_TRUE(target.LoadUserConfig(source.FinaliseUserConfig()));
    EXPECT_TRUE(target.LoadVyrProdConfig(source.FinaliseVyrProdConfig()));
    EXPECT_TRUE(target.LoadDischargeConfig(source.FinaliseDischargeConfig()));
    EXPECT_EQ(target.GetDeploymentName(), "RIVER1");
    EXPECT_EQ(target.GetSerialNumber(), "VNX1234");
    EXPECT_EQ(rd::LoadU16(source.UserImage().data() + 510),
              rd::RecordChecksum(source.UserImage().first(510)));
}

// The buffer form needs at least the block length: 512 bytes succeed and receive a sealed copy of
// the held image. 511 bytes are refused and left all 0xCC. The 98-byte discharge buffer also
// succeeds.
TEST(ConfRecordLoad, FinaliseIntoCallersBufferNeedsRoomForTheBlock) {
    CPdConf conf;
    conf.LoadDefaults(0, rd::CalendarTime{2024, 1, 0, 1, 0, 0, 0, 0});
    Bytes user(512, 0xCC), shortBuffer(511, 0xCC), discharge(98, 0xCC);
    EXPECT_TRUE(conf.FinaliseUserConfig(std::span<std::uint8_t>(user)));
    EXPECT_TRUE(rd::FrameChecksumMatches(user));
    EXPECT_EQ(user, Copy(conf.UserImage()));
    EXPECT_FALSE(conf.FinaliseUserConfig(std::span<std::uint8_t>(shortBuffer)));
    EXPECT_TRUE(
        std::all_of(shortBuffer.begin(), shortBuffer.end(), [](auto b) { return b == 0xCC; }));
    EXPECT_TRUE(conf.FinaliseDischargeConfig(std::span<std::uint8_t>(discharge)));
    EXPECT_TRUE(rd::FrameChecksumMatches(discharge));
}

// Copy construction and assignment both carry the tag, the images and the setters' effects, while
// the verify flag goes back to true.
TEST(ConfRecordLoad, CopyTakesImagesAndTagButNotTheVerifyFlag) {
    CPdConf source;
    source.LoadDefaults(42, rd::CalendarTime{2024, 1, 0, 1, 0, 0, 0, 0});
    source.SetVerifyChecksums(false);
    source.SetHeadId("ADC-1");

    CPdConf copy(source);
    EXPECT_EQ(copy.GetConfigTag(), 42);
    EXPECT_TRUE(copy.GetVerifyChecksums());
    EXPECT_EQ(Copy(copy.UserImage()), Copy(source.UserImage()));
    EXPECT_EQ(copy.GetHeadId(), "ADC-1");

    CPdConf assigned;
    assigned = source;
    EXPECT_EQ(assigned.GetConfigTag(), 42);
    EXPECT_TRUE(assigned.GetVerifyChecksums());
    EXPECT_EQ(Copy(assigned.DischargeImage()), Copy(source.DischargeImage()));
}

// With verification off, zero-body blocks whose sync and id are set count as present, unlike the
// all-zero images of a fresh container.
TEST(ConfRecordLoad, PresenceNeedsSyncAndId) {
    CPdConf conf;
    conf.SetVerifyChecksums(false);
    ASSERT_TRUE(conf.LoadUserConfig(SealedBlock(rd::kUserConfigId, 512)));
    ASSERT_TRUE(conf.LoadVyrProdConfig(SealedBlock(rd::kVyrProdConfigId, 26)));
    ASSERT_TRUE(conf.LoadDischargeConfig(SealedBlock(rd::kDischargeConfigId, 98)));
    EXPECT_TRUE(conf.HasUserConfig());
    EXPECT_TRUE(conf.HasVyrProdConfig());
    EXPECT_TRUE(conf.HasDischargeConfig());
}

// Truncated, oversized and random images through every loader: nothing may
// read past the image, and a refused image must not change the held block.
TEST(ConfRecordLoad, RandomisedImagesNeverOverrunOrCorrupt) {
    // A fixed seed makes every run draw the same images, so a failure repeats.
    std::mt19937 random(20240517);
    auto byte = [&] { return static_cast<std::uint8_t>(random() & 0xFF); };
    for (const auto& kind : kBlockKinds) {
        SCOPED_TRACE(kind.name);
        for (bool verify : {true, false}) {
            CPdConf conf;
            conf.SetVerifyChecksums(verify);
            ASSERT_TRUE(Load(conf, kind.id, PatternBlock(kind.id, kind.bytes, 5)));
            // 400 rounds cycle through four shapes of bad or odd image.
            for (int round = 0; round < 400; ++round) {
                Bytes image = PatternBlock(kind.id, kind.bytes, byte());
                switch (round % 4) {
                case 0: // truncated anywhere
                    // The length is below the block size and can be 0, so even the header may be
                    // missing.
                    image.resize(random() % kind.bytes);
                    break;
                case 1: // a size word up to 0xFFFF with trailing noise
                    // The size word is random, and the image is grown to between the block size
                    // and 599 bytes past it, padded with one repeated random byte.
                    rd::StoreU16(image.data() + 2, static_cast<std::uint16_t>(random()));
                    image.resize(kind.bytes + random() % 600, byte());
                    break;
                case 2: // noise in a valid frame
                    // One to four random overwrites can land anywhere, header and checksum word
                    // included.
                    for (int flips = 1 + random() % 4; flips > 0; --flips)
                        image[random() % image.size()] = byte();
                    break;
                default: // pure noise of any length
                    // The length runs from 0 up to twice the block size less one, and every byte
                    // is random.
                    image.resize(random() % (2 * kind.bytes));
                    std::generate(image.begin(), image.end(), byte);
                    break;
                }
                // An exact-size copy, so the sanitizer sees any read past it.
                const Bytes before = Copy(Held(conf, kind.id));
                const Bytes exact(image.begin(), image.end());
                const bool loaded = Load(conf, kind.id, exact);
                const Span held = Held(conf, kind.id);
                // An accepted image must match the held block byte for byte over the block length.
                // With verification on, the held block must also pass its checksum.
                if (loaded) {
                    EXPECT_TRUE(std::equal(held.begin(), held.end(), image.begin()));
                    EXPECT_TRUE(!verify || rd::FrameChecksumMatches(held));
                } else {
                    // A refusal must leave the snapshot taken before the load intact.
                    EXPECT_EQ(Copy(held), before);
                }
            }
        }
    }
}

} // namespace

namespace {

// Reads a seed file of the fuzz corpus under RD_SOURCE_DIR. A file that cannot be opened yields an
// empty vector, which the size assertion then catches.
Bytes ReadSeed(const char* name) {
    std::ifstream in(std::string(RD_SOURCE_DIR) + "/fuzz/corpus/fuzz_config_blocks/" + name,
                     std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The loaders' seed blocks: a whole configuration as it follows a file header.
TEST(ConfRecordLoad, SeedConfigurationLoadsWithChecksums) {
    // 882 bytes: hardware at 0 (48 bytes), head at 48 (224), user at 272 (512) and discharge at
    // 784 (98).
    const Bytes all = ReadSeed("all_blocks.bin");
    ASSERT_EQ(all.size(), 48u + 224 + 512 + 98);
    const Span bytes(all);
    CPdConf conf;
    ASSERT_TRUE(conf.LoadConfig(bytes.first(48), bytes.subspan(48, 224), bytes.subspan(272, 512),
                                bytes.subspan(784)));
    EXPECT_EQ(conf.GetSerialNumber(), "VNX1234567");
    EXPECT_EQ(conf.GetHeadId(), "S2Q-1000");
    EXPECT_TRUE(conf.IsSupportedFamily());
    EXPECT_TRUE(conf.HeadCanMeasureLevel());
    EXPECT_EQ(conf.GetHeadFrequencyKHz(), 190);
    EXPECT_EQ(conf.GetDeploymentName(), "RHINE1");
    EXPECT_DOUBLE_EQ(conf.GetSalinityPpt(), 12.5);
    // The held table must equal one built afresh from the loaded salinity of 12.5.
    EXPECT_EQ(conf.GetSoundSpeedTable(), rd::BuildSoundSpeedTable(12.5));
    EXPECT_EQ(conf.GetAnalogInputWord(), 0x2021);
    EXPECT_TRUE(conf.GetDischargeEnabled());
    EXPECT_EQ(conf.GetKaEntryCount(), 3);
    EXPECT_EQ(conf.GetKaValueTenthM2(2), 203);
    EXPECT_TRUE(conf.LoadVyrProdConfig(ReadSeed("vyrprod.bin")));
    EXPECT_EQ(conf.GetVyrSerialNumber(), "A12345");
    // This seed's size word does not fit a user block, so it is refused.
    EXPECT_FALSE(conf.LoadUserConfig(ReadSeed("user_oversized_size.bin")));
}

} // namespace
