/*
 * Checks CPdConf, which keeps the hardware, head, user, VyrProd and discharge configuration blocks
 * as byte images and reads and writes typed fields at fixed offsets within them. Tests build a
 * container either fresh, with images the tests expect to start zeroed, or through Defaulted,
 * which loads fixture blocks, sets head id and sensor flags and then calls LoadDefaults. Results
 * are checked through the accessors and through the raw images with rd::U16At and rd::U32At, so
 * the listed offsets double as the block layout, and edge values pin how setters clamp, truncate,
 * round and pack bits.
 */
#include "ConfRecordFixtures.h"

#include "config/CPdConf.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace {

using Span = std::span<const std::uint8_t>;
// Shared start time, 3 June 2024 09:45:30, passed to LoadDefaults and expected back unchanged from
// GetDeploymentStartTime.
const rd::CalendarTime kStart{2024, 6, 0, 3, 9, 45, 30, 0};

// A container with framed hardware, head and VyrProd blocks and defaults.
CPdConf Defaulted(const std::string& headId = "ADC-2M", std::uint16_t sensorFlags = 0x0007) {
    CPdConf conf;
    conf.LoadHardwareConfig(conf_test::SealedBlock(rd::kHardwareConfigId, 48));
    conf.LoadHeadConfig(conf_test::SealedBlock(rd::kHeadConfigId, 224));
    conf.LoadVyrProdConfig(conf_test::SealedBlock(rd::kVyrProdConfigId, 26));
    // Head id and sensor flags are set before LoadDefaults because the defaulted coordinate system
    // and cell count depend on them, as the HeadDecidesCoordinatesAndCells cases show.
    conf.SetHeadId(headId);
    conf.SetSensorFlags(sensorFlags);
    conf.LoadDefaults(3, kStart);
    return conf;
}

// Reads the little-endian 16-bit word at a byte offset of a block image.
std::uint16_t WordAt(Span image, std::size_t offset) {
    return rd::U16At(image, offset);
}

// LoadDefaults writes the tag given to it, an A5 00 header, the listed words, 10800 seconds (three
// hours) as a 32-bit value at offset 54, the default name and comment texts, eight fixed
// coefficients and a sound speed table for salinity 0. Two words reappear later: 16384 is the word
// for 1500 m/s and 15087 equals entry 0 of the salinity-0 table.
TEST(ConfRecordDefaults, UserBlockHoldsEveryDefault) {
    const CPdConf conf = Defaulted();
    const Span user = conf.UserImage();
    EXPECT_EQ(conf.GetConfigTag(), 3);
    EXPECT_EQ(user[0], 0xA5);
    EXPECT_EQ(user[1], 0x00);
    const struct {
        std::size_t offset;
        std::uint16_t value;
    } words[] = {{2, 256},    {4, 75},    {6, 35},  {8, 75},   {10, 1000}, {12, 512},
                 {14, 5},     {16, 5},    {18, 2},  {20, 0},   {30, 1},    {32, 0},
                 {34, 9},     {36, 1},    {38, 5},  {46, 1},   {58, 0x20}, {60, 16384},
                 {62, 1},     {64, 1},    {66, 20}, {70, 0},   {72, 0},    {74, 0},
                 {76, 15087}, {436, 0},   {438, 0}, {440, 60}, {442, 150}, {444, 40},
                 {446, 5},    {448, 416}, {450, 0}, {462, 0},  {464, 0},   {510, 0}};
    for (const auto& w : words)
        EXPECT_EQ(WordAt(user, w.offset), w.value) << "offset " << w.offset;
    EXPECT_EQ(rd::U32At(user, 54), 10800u);
    EXPECT_EQ(conf.GetDeploymentName(), "NONAME");
    EXPECT_EQ(conf.GetComment(), "N/A");
    EXPECT_EQ(conf.GetDeploymentStartTime(), kStart);
    EXPECT_EQ(conf.GetFixedCoefficients(),
              (std::array<std::int16_t, 8>{-246, -51, 139, 229, 238, 11, -124, -195}));
    EXPECT_EQ(conf.GetSoundSpeedTable(), rd::BuildSoundSpeedTable(0.0));
}

// No block is loaded here, yet LoadDefaults creates the discharge block; the start hour set
// beforehand is reset to 0, the cells run 1 to 9, averaging is 60 minutes and the k*A table starts
// empty.
TEST(ConfRecordDefaults, DischargeBlockDefaults) {
    CPdConf conf;
    conf.SetDischargeStartHour(5);
    conf.LoadDefaults(0, kStart);
    const Span discharge = conf.DischargeImage();
    EXPECT_TRUE(conf.HasDischargeConfig());
    EXPECT_EQ(WordAt(discharge, 2), 49);
    EXPECT_EQ(conf.GetKaEntryCount(), 0);
    EXPECT_EQ(conf.GetDischargeFirstCell(), 1);
    EXPECT_EQ(conf.GetDischargeLastCell(), 9);
    EXPECT_EQ(conf.GetDischargeAveragingMinutes(), 60);
    EXPECT_EQ(conf.GetDischargeStartHour(), 0);
    EXPECT_EQ(WordAt(discharge, 96), 0); // sealed only when finalised
}

// Coordinate system 0 follows sensor flag bit 1 (0x0002), which HasCompass reports in a later
// test; without that bit the system is 1. Of these heads only S1V is defaulted to a single cell.
TEST(ConfRecordDefaults, HeadDecidesCoordinatesAndCells) {
    const struct {
        const char* headId;
        std::uint16_t sensorFlags;
        std::uint16_t coordinateSystem;
        std::uint16_t cells;
    } cases[] = {
        {"ADC-2M", 0x0002, 0, 9}, // compass: ENU
        {"ADC-2M", 0x0005, 1, 9}, // no compass: XYZ
        {"S1V", 0x0002, 0, 1},    // character 2 'V', character 1 not '3'
        {"S3V", 0x0002, 0, 9},    // character 1 '3'
        {"", 0x0000, 1, 9},
    };
    for (const auto& c : cases) {
        const CPdConf conf = Defaulted(c.headId, c.sensorFlags);
        EXPECT_EQ(conf.GetCoordinateSystem(), c.coordinateSystem) << c.headId;
        EXPECT_EQ(conf.GetCellCount(), c.cells) << c.headId;
    }
}

// LoadDefaults must leave the loaded head and hardware bytes as they were, and unlike the
// discharge block it does not create a VyrProd block.
TEST(ConfRecordDefaults, OtherBlocksAreNotTouched) {
    CPdConf conf;
    conf.LoadHeadConfig(conf_test::PatternBlock(rd::kHeadConfigId, 224, 1));
    conf.LoadHardwareConfig(conf_test::PatternBlock(rd::kHardwareConfigId, 48, 2));
    // Copies are taken because the spans view the live blocks that LoadDefaults would be writing
    // into.
    const std::vector<std::uint8_t> head(conf.HeadImage().begin(), conf.HeadImage().end());
    const std::vector<std::uint8_t> hardware(conf.HardwareImage().begin(),
                                             conf.HardwareImage().end());
    conf.LoadDefaults(1, kStart);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), conf.HeadImage().begin()));
    EXPECT_TRUE(std::equal(hardware.begin(), hardware.end(), conf.HardwareImage().begin()));
    EXPECT_FALSE(conf.HasVyrProdConfig());
}

// Every plain word accessor: the value lands little-endian at its offset and
// reads back. Catches a wrong offset or a getter paired with another field.
struct WordField {
    const char* name;
    // Member function returning the block image the field lives in.
    Span (CPdConf::*image)() const;
    std::size_t offset;
    // Setter and getter wrap the named accessors so signed and unsigned fields fit one table.
    std::function<void(CPdConf&, std::uint16_t)> set;
    std::function<std::uint16_t(const CPdConf&)> get;
};

// Builds a WordField from the image accessor, byte offset and accessor stem, pasting Set and Get
// onto the stem; the getter's result is cast to 16 unsigned bits so signed fields compare by bit
// pattern.
#define RD_WORD(image, offset, Name)                                                               \
    WordField {                                                                                    \
#Name, &CPdConf::image, offset, [](CPdConf& c, std::uint16_t v) { c.Set##Name(v); },       \
            [](const CPdConf& c) { return static_cast<std::uint16_t>(c.Get##Name()); }       \
    }

TEST(ConfRecordFields, WordAccessorsHitTheirOffsets) {
    const WordField fields[] = {
        RD_WORD(HardwareImage, 22, InternalCodeVersion),
        RD_WORD(HardwareImage, 24, RevisionNumber),
        RD_WORD(HardwareImage, 26, RecorderSizeUnits),
        RD_WORD(HeadImage, 4, SensorFlags),
        RD_WORD(HeadImage, 220, HeadBeamCount),
        RD_WORD(UserImage, 4, TransmitPulseCount),
        RD_WORD(UserImage, 6, BlankingCount),
        RD_WORD(UserImage, 8, ReceiveLengthCount),
        RD_WORD(UserImage, 10, PingIntervalCount),
        RD_WORD(UserImage, 12, BurstCount),
        RD_WORD(UserImage, 14, PingsPerMeasurement),
        RD_WORD(UserImage, 16, AveragingIntervalSeconds),
        RD_WORD(UserImage, 18, BeamCount),
        RD_WORD(UserImage, 20, TimingFlags),
        RD_WORD(UserImage, 30, UpdateIntervalWord),
        RD_WORD(UserImage, 32, CoordinateSystem),
        RD_WORD(UserImage, 34, CellCount),
        RD_WORD(UserImage, 36, CellSizeCount),
        RD_WORD(UserImage, 38, MeasurementIntervalSeconds),
        RD_WORD(UserImage, 46, FileWrapping),
        RD_WORD(UserImage, 58, ModeFlags),
        RD_WORD(UserImage, 60, SoundSpeedWord),
        RD_WORD(UserImage, 62, DiagnosticsAveragingSeconds),
        RD_WORD(UserImage, 64, DiagnosticsBeams),
        RD_WORD(UserImage, 66, DiagnosticsPings),
        RD_WORD(UserImage, 70, AnalogInputWord),
        RD_WORD(UserImage, 72, ProgramVersionWord),
        RD_WORD(UserImage, 436, LevelFlags),
        RD_WORD(UserImage, 438, LevelOffsetMm),
        RD_WORD(UserImage, 440, LevelAveragingSeconds),
        RD_WORD(UserImage, 442, QualityThreshold),
        RD_WORD(UserImage, 444, LevelPings),
        RD_WORD(UserImage, 446, LevelBlankingCount),
        RD_WORD(UserImage, 448, LevelReceiveLengthCount),
        RD_WORD(UserImage, 450, ShipFilterThreshold),
        RD_WORD(UserImage, 452, ShipFilterHoldSeconds),
        RD_WORD(UserImage, 456, System42Word),
        RD_WORD(UserImage, 458, System43Word),
        RD_WORD(UserImage, 462, CarriedWord),
        RD_WORD(UserImage, 464, DeploymentModeWord),
        RD_WORD(UserImage, 466, DownloadMarkWord),
        RD_WORD(VyrProdImage, 10, VyrChargeNumber),
        RD_WORD(VyrProdImage, 12, VyrConsecutiveNumber),
        RD_WORD(DischargeImage, 88, DischargeFirstCell),
        RD_WORD(DischargeImage, 90, DischargeLastCell),
        RD_WORD(DischargeImage, 92, DischargeAveragingMinutes),
        RD_WORD(DischargeImage, 94, DischargeStartHour),
    };
    // The value starts at 0x1357 and grows by 0x0101 per field, so over these 47 fields its low
    // byte runs 0x57 to 0x85 and its high byte 0x13 to 0x41: both bytes stay non-zero and no two
    // fields share a value, which the count of non-zero bytes below relies on.
    std::uint16_t value = 0x1357;
    for (const auto& field : fields) {
        // A fresh container per field, so the image holds nothing but what this one setter wrote.
        CPdConf conf;
        field.set(conf, value);
        const Span image = (conf.*field.image)();
        EXPECT_EQ(rd::U16At(image, field.offset), value) << field.name;
        EXPECT_EQ(field.get(conf), value) << field.name;
        // Nothing else in the block changed.
        std::size_t nonZero = 0;
        for (auto b : image)
            nonZero += b != 0;
        // Two non-zero bytes means the setter wrote only its own word and touched nothing else in
        // that block.
        EXPECT_EQ(nonZero, 2u) << field.name;
        value = static_cast<std::uint16_t>(value + 0x0101);
    }
}
#undef RD_WORD

// Byte fields sit at single offsets: ship filter cells at user bytes 454 and 455, layout and BOM
// versions at VyrProd bytes 14 and 15. Transducer serial index 3 lands at offset 22, while index 4
// is refused and reads 0.
TEST(ConfRecordFields, ByteAndWideFields) {
    CPdConf conf;
    conf.SetShipFilterFirstCell(3);
    conf.SetShipFilterLastCell(8);
    EXPECT_EQ(conf.UserImage()[454], 3);
    EXPECT_EQ(conf.UserImage()[455], 8);
    EXPECT_EQ(conf.GetShipFilterLastCell(), 8);
    conf.SetVyrLayoutVersion(0x12);
    conf.SetVyrBomVersion(0x34);
    EXPECT_EQ(conf.VyrProdImage()[14], 0x12);
    EXPECT_EQ(conf.VyrProdImage()[15], 0x34);
    EXPECT_TRUE(conf.SetVyrTransducerSerial(3, 0xBEEF));
    EXPECT_EQ(rd::U16At(conf.VyrProdImage(), 22), 0xBEEF);
    EXPECT_FALSE(conf.SetVyrTransducerSerial(4, 1));
    EXPECT_EQ(conf.GetVyrTransducerSerial(4), 0);
    // Diagnostics interval is a 32-bit word: two days do not fit 16 bits.
    conf.SetDiagnosticsIntervalSeconds(172800);
    EXPECT_EQ(rd::U32At(conf.UserImage(), 54), 172800u);
    EXPECT_EQ(conf.GetDiagnosticsIntervalSeconds(), 172800u);
    // A start hour of -1 is kept as 0xFFFF and read back as -1, so the hour is a signed word.
    conf.SetDischargeStartHour(-1);
    EXPECT_EQ(conf.GetDischargeStartHour(), -1);
    EXPECT_EQ(rd::U16At(conf.DischargeImage(), 94), 0xFFFF);
}

// Each text field has a fixed width: a string of exactly that width fills it, longer strings are
// cut, and a shorter one zero-fills the rest. The span is taken once and read after later sets, so
// the setters must write into the same block bytes rather than replace them.
TEST(ConfRecordFields, TextFieldsCutToWidthAndZeroFill) {
    using Setter = void (CPdConf::*)(const std::string&);
    using Getter = std::string (CPdConf::*)() const;
    const struct {
        const char* name;
        Setter set;
        Getter get;
        Span (CPdConf::*image)() const;
        std::size_t offset, width;
    } fields[] = {
        {"serial", &CPdConf::SetSerialNumber, &CPdConf::GetSerialNumber, &CPdConf::HardwareImage, 4,
         14},
        {"firmware", &CPdConf::SetFirmwareVersion, &CPdConf::GetFirmwareVersion,
         &CPdConf::HardwareImage, 42, 4},
        {"head id", &CPdConf::SetHeadId, &CPdConf::GetHeadId, &CPdConf::HeadImage, 10, 12},
        {"vyr serial", &CPdConf::SetVyrSerialNumber, &CPdConf::GetVyrSerialNumber,
         &CPdConf::VyrProdImage, 4, 6},
        {"name", &CPdConf::SetDeploymentName, &CPdConf::GetDeploymentName, &CPdConf::UserImage, 40,
         6},
        {"comment", &CPdConf::SetComment, &CPdConf::GetComment, &CPdConf::UserImage, 256, 180},
    };
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name);
        CPdConf conf;
        const std::string full(f.width, 'A');
        // Exactly the width: stored without a terminator, the next byte untouched.
        (conf.*f.set)(full);
        EXPECT_EQ((conf.*f.get)(), full);
        const Span image = (conf.*f.image)();
        EXPECT_EQ(image[f.offset + f.width - 1], 'A');
        EXPECT_EQ(image[f.offset + f.width], 0);
        // Longer: its first `width` characters.
        (conf.*f.set)(full + "BC");
        EXPECT_EQ((conf.*f.get)(), full);
        EXPECT_EQ(image[f.offset + f.width], 0);
        // Shorter after longer: the tail is zeroed.
        (conf.*f.set)("xy");
        EXPECT_EQ((conf.*f.get)(), "xy");
        for (std::size_t i = 2; i < f.width; ++i)
            EXPECT_EQ(image[f.offset + i], 0) << i;
    }
}

// The name is six bytes at user offset 40, so RIVER12 keeps RIVER1 and the last character of
// RHINE1 lands at byte 45, just before the file wrapping word at 46.
TEST(ConfRecordFields, DeploymentNamesOfSixAndSeven) {
    CPdConf conf;
    conf.SetDeploymentName("RIVER12");
    EXPECT_EQ(conf.GetDeploymentName(), "RIVER1");
    conf.SetDeploymentName("RHINE1");
    EXPECT_EQ(conf.GetDeploymentName(), "RHINE1");
    EXPECT_EQ(conf.UserImage()[45], '1');
    EXPECT_EQ(conf.GetFileWrapping(), 0); // the word after the name is not reached
}

// 200 kHz is reported as 190 by either getter, but only the non-const GetHeadFrequencyKHz stores
// 190 at head offset 6; the const overload leaves 200 in place. The other listed frequencies read
// back unchanged.
TEST(ConfRecordFields, HeadFrequency200IsPlannedAs190) {
    CPdConf conf;
    conf.SetHeadFrequencyKHz(200);
    const CPdConf& constView = conf;
    EXPECT_EQ(constView.GetHeadFrequencyKHz(), 190);
    EXPECT_EQ(rd::U16At(conf.HeadImage(), 6), 200); // a const look changes nothing
    EXPECT_EQ(conf.GetHeadFrequencyKHz(), 190);
    EXPECT_EQ(rd::U16At(conf.HeadImage(), 6), 190); // written back
    for (std::uint16_t khz : {190, 400, 1000, 2000, 3000}) {
        conf.SetHeadFrequencyKHz(khz);
        EXPECT_EQ(conf.GetHeadFrequencyKHz(), khz);
    }
}

// Each one-bit setter sets its bit only when passed exactly 1; 0, 2, -1 and 255 all clear it.
// Starting from 0xFFFF the other 15 bits stay set, so for example discharge (bit 3) given 2 leaves
// 0xFFF7.
TEST(ConfRecordFields, OneBitModeSettersSetOnlyForExactlyOne) {
    using Setter = void (CPdConf::*)(int);
    using Getter = bool (CPdConf::*)() const;
    const struct {
        const char* name;
        Setter set;
        Getter get;
        std::uint16_t bit;
    } flags[] = {
        {"fixed sound speed", &CPdConf::SetFixedSoundSpeed, &CPdConf::GetFixedSoundSpeed, 1u << 0},
        {"diagnostics", &CPdConf::SetDiagnosticsEnabled, &CPdConf::GetDiagnosticsEnabled, 1u << 1},
        {"discharge", &CPdConf::SetDischargeEnabled, &CPdConf::GetDischargeEnabled, 1u << 3},
        {"velocity scale", &CPdConf::SetVelocityScaleTenthMm, &CPdConf::GetVelocityScaleTenthMm,
         1u << 4},
        {"online", &CPdConf::SetOnlineModeFlag, &CPdConf::GetOnlineModeFlag, 1u << 5},
        {"level", &CPdConf::SetLevelEnabled, &CPdConf::GetLevelEnabled, 1u << 7},
        {"analog power", &CPdConf::SetAnalogPowerOutEnabled, &CPdConf::GetAnalogPowerOutEnabled,
         1u << 8},
        {"ship filter", &CPdConf::SetShipFilterEnabled, &CPdConf::GetShipFilterEnabled, 1u << 13},
    };
    for (const auto& f : flags) {
        for (std::uint16_t others : {std::uint16_t{0}, std::uint16_t{0xFFFF}}) {
            SCOPED_TRACE(std::string(f.name) + (others ? ", other bits set" : ""));
            for (int passed : {1, 0, 2, -1, 255}) {
                CPdConf conf;
                conf.SetModeFlags(others);
                (conf.*f.set)(passed);
                const bool expected = passed == 1;
                EXPECT_EQ((conf.*f.get)(), expected) << passed;
                const std::uint16_t expectedWord =
                    static_cast<std::uint16_t>((others & ~f.bit) | (expected ? f.bit : 0));
                EXPECT_EQ(conf.GetModeFlags(), expectedWord) << passed;
            }
        }
    }
}

// SetRiverBankRight stores its answer inverted in bit 0x1000: only 0 sets the bit, 1, 2 and -1
// clear it, and the getter returns the complement of the bit; the other mode bits 0x0021 stay as
// they were.
TEST(ConfRecordFields, RiverBankSetterIsInverted) {
    const struct {
        int right;
        bool leftBitSet;
    } cases[] = {{0, true}, {1, false}, {2, false}, {-1, false}};
    for (const auto& c : cases) {
        CPdConf conf;
        conf.SetModeFlags(0x0021);
        conf.SetRiverBankRight(c.right);
        EXPECT_EQ((conf.GetModeFlags() & 0x1000) != 0, c.leftBitSet) << c.right;
        EXPECT_EQ(conf.GetRiverBankRight(), !c.leftBitSet) << c.right;
        EXPECT_EQ(conf.GetModeFlags() & ~0x1000, 0x0021);
    }
}

TEST(ConfRecordFields, TimingFlagSetters) {
    CPdConf conf;
    conf.SetTimingFlags(0xFFFF);
    conf.SetContinuousProfile(1); // bits 0-1 become 10
    EXPECT_EQ(conf.GetTimingFlags(), 0xFFFE);
    EXPECT_TRUE(conf.GetContinuousProfile());
    // Only 1 counts as true here too: 2 leaves bits 0-1 as 00, and below SetTimingFlagB(0) clears
    // bit 2 while setting bit 3, taking 0xFFFF to 0xFFFB.
    conf.SetContinuousProfile(2);
    EXPECT_EQ(conf.GetTimingFlags(), 0xFFFC);
    EXPECT_FALSE(conf.GetContinuousProfile());

    conf.SetTimingFlags(0xFFFF);
    conf.SetTimingFlagB(1); // bits 2-3 cleared, flag B reads true
    EXPECT_EQ(conf.GetTimingFlags(), 0xFFF3);
    EXPECT_TRUE(conf.GetTimingFlagB());
    conf.SetTimingFlagB(0); // bit 3 set
    EXPECT_EQ(conf.GetTimingFlags(), 0xFFFB);
    EXPECT_FALSE(conf.GetTimingFlagB());
}

// Power levels 0 to 3 go into bits 5-6 as level x 0x20 in both the timing and the level flags, and
// 4 or -1 store 0. The words start with those bits set (0xFF9F | 0x60 is 0xFFFF), so a stored 0
// shows they were cleared and the other bits kept.
TEST(ConfRecordFields, PowerLevelsInBitsFiveAndSix) {
    const struct {
        int level;
        std::uint16_t bits;
        int readBack;
    } cases[] = {{0, 0x00, 0}, {1, 0x20, 1}, {2, 0x40, 2},
                 {3, 0x60, 3}, {4, 0x00, 0}, {-1, 0x00, 0}};
    for (const auto& c : cases) {
        CPdConf conf;
        conf.SetTimingFlags(0xFF9F | 0x60);
        conf.SetLevelFlags(0x0060);
        conf.SetPowerLevel(c.level);
        conf.SetLevelPowerLevel(c.level);
        EXPECT_EQ(conf.GetTimingFlags(), 0xFF9F | c.bits) << c.level;
        EXPECT_EQ(conf.GetLevelFlags(), c.bits) << c.level;
        EXPECT_EQ(conf.GetPowerLevel(), c.readBack);
        EXPECT_EQ(conf.GetLevelPowerLevel(), c.readBack);
    }
}

// Input 1 setting 1 writes 0x0001, setting 2 writes 0x0100 and setting 3 both; input 2 setting 1
// writes 0x0020, setting 2 writes 0x2000 and setting 3 both. When input 1 is 2 or 3, input 2
// settings 2 and 3 add nothing, and out-of-range settings such as 7 and -1 write nothing.
TEST(ConfRecordFields, AnalogInputWordWritten) {
    const struct {
        int input1, input2;
        std::uint16_t word;
    } cases[] = {
        {0, 0, 0x0000},  {1, 0, 0x0001}, {0, 1, 0x0020}, {1, 1, 0x0021},
        {2, 0, 0x0100},  {3, 0, 0x0101}, {2, 1, 0x0120}, {3, 1, 0x0121},
        {2, 2, 0x0100},  {3, 3, 0x0101}, // input 2 only as 0 or 1 then
        {0, 2, 0x2000},  {1, 2, 0x2001}, {0, 3, 0x2020}, {1, 3, 0x2021},
        {7, -1, 0x0000},
    };
    for (const auto& c : cases) {
        CPdConf conf;
        conf.SetAnalogInputs(c.input1, c.input2);
        EXPECT_EQ(conf.GetAnalogInputWord(), c.word) << c.input1 << "," << c.input2;
    }
}

// A nibble's value names the input, 1 for input 1 and 2 for input 2, and its position gives the
// setting: nibbles 0 and 1 mean 1, nibble 2 means 2, nibble 3 means 3. When two nibbles name the
// same input the higher one wins, so 0x2020 reads as input 2 setting 3.
TEST(ConfRecordFields, AnalogInputWordReadNibbleByNibble) {
    const struct {
        std::uint16_t word;
        int input1, input2;
    } cases[] = {
        {0x0000, 0, 0}, {0x0001, 1, 0}, {0x0020, 0, 1},
        {0x0021, 1, 1}, {0x0010, 1, 0}, {0x0002, 0, 1}, // nibbles 0 and 1 both mean setting 1
        {0x0100, 2, 0}, {0x0101, 2, 0},                 // nibble 2 overrides nibble 0
        {0x1000, 3, 0}, {0x0200, 0, 2}, {0x2000, 0, 3},
        {0x2020, 0, 3}, {0x0F0F, 0, 0}, // other nibble values name no input
    };
    for (const auto& c : cases) {
        CPdConf conf;
        conf.SetAnalogInputWord(c.word);
        EXPECT_EQ(conf.GetAnalogInput1(), c.input1) << std::hex << c.word;
        EXPECT_EQ(conf.GetAnalogInput2(), c.input2) << std::hex << c.word;
    }
}

// The word scales 1500 m/s to 16384, that is m/s x 16384 / 1500 rounded, and it is read back as
// whole metres per second. Speeds beyond the word clamp to 65535 and negative ones to 0.
TEST(ConfRecordFields, ScaledSoundSpeedSalinityAndLevelOffset) {
    CPdConf conf;
    conf.SetSoundSpeedMps(1500.0);
    EXPECT_EQ(conf.GetSoundSpeedWord(), 16384);
    conf.SetSoundSpeedMps(1525.0); // 16657.07
    EXPECT_EQ(conf.GetSoundSpeedWord(), 16657);
    EXPECT_EQ(conf.GetSoundSpeedMps(), 1525);
    conf.SetSoundSpeedMps(1.0e9);
    EXPECT_EQ(conf.GetSoundSpeedWord(), 65535);
    conf.SetSoundSpeedMps(-5.0);
    EXPECT_EQ(conf.GetSoundSpeedWord(), 0);

    // Salinity is kept in tenths of a ppt, and setting it also rebuilds the sound speed table,
    // which then matches BuildSoundSpeedTable for that salinity.
    conf.SetSalinityPpt(35.0);
    EXPECT_EQ(conf.GetSalinityTenthsPpt(), 350);
    EXPECT_DOUBLE_EQ(conf.GetSalinityPpt(), 35.0);
    EXPECT_EQ(conf.GetSoundSpeedTable(), rd::BuildSoundSpeedTable(35.0));
    conf.SetSalinityPpt(0.0);
    EXPECT_EQ(conf.GetSoundSpeedTableEntry(0), 15087);
    EXPECT_EQ(conf.GetSoundSpeedTableEntry(90), 0);

    const struct {
        double metres;
        std::int16_t mm;
    } offsets[] = {{0.0, 0},     {1.234, 1234}, {-0.0125, -13},
                   {0.0125, 13}, {40.0, 32767}, {-40.0, -32768}};
    // Metres become signed millimetres rounded to the nearest one, 0.0125 m giving 13 and -0.0125
    // m giving -13, and 40 m of either sign saturates at the int16 limits 32767 and -32768.
    for (const auto& o : offsets) {
        conf.SetLevelOffsetM(o.metres);
        EXPECT_EQ(conf.GetLevelOffsetMm(), o.mm) << o.metres;
    }
    conf.SetLevelOffsetMm(-250);
    EXPECT_DOUBLE_EQ(conf.GetLevelOffsetM(), -0.25);
}

// Recorder size is counted in 65536-byte units: 64 units are 4194304 bytes, which
// GetRecorderSizeMB reports as 4.0, so its megabyte is 1048576 bytes. A fresh container reports 0
// bytes.
TEST(ConfRecordFields, RecorderSizeAndFirmwareNumber) {
    CPdConf conf;
    EXPECT_EQ(conf.GetRecorderSizeBytes(), 0u);
    conf.SetRecorderSizeUnits(64);
    EXPECT_EQ(conf.GetRecorderSizeBytes(), 4194304u);
    EXPECT_DOUBLE_EQ(conf.GetRecorderSizeMB(), 4.0);
    conf.SetRecorderSizeUnits(0xFFFF);
    EXPECT_EQ(conf.GetRecorderSizeBytes(), 0xFFFFull * 65536);

    const struct {
        const char* text;
        double value;
    } versions[] = {{"3.41", 3.41}, {"3_41", 3.41}, {"1.05", 1.05}, {"7", 7.0},
                    {"", 0.0},      {"x.12", 0.0},  {"12  ", 1.0},  {"2.1a", 2.1}};
    // The firmware text reads as a number with '.' or '_' as the decimal point; trailing
    // characters such as the 'a' in 2.1a are ignored, and empty text or text starting with a
    // letter gives 0.
    for (const auto& v : versions) {
        conf.SetFirmwareVersion(v.text);
        EXPECT_DOUBLE_EQ(conf.GetFirmwareVersionNumber(), v.value) << v.text;
    }
}

// In these rows level capability follows the third character of the head id, S or Q, and
// HasVnxSerialNumber follows a VNX serial prefix. A family counts as supported for the ADC head,
// and for the S and ARP heads only with a VNX serial.
TEST(ConfRecordFields, HeadClassification) {
    const struct {
        const char* headId;
        const char* serial;
        bool level, adc, s, arp, vnx, supported;
    } cases[] = {
        {"ADC-2M", "", false, true, false, false, false, true},
        {"ADS", "", true, false, false, false, false, false}, // 'S' in place 2
        {"S2Q", "VNX0042", true, false, true, false, true, true},
        {"S2Q", "QRV0042", true, false, true, false, false, false},
        {"ARP1", "VNX1", false, false, false, true, true, true},
        {"ARQ", "VNX1", true, false, false, false, true, false},
        {"XYZ", "VNX1", false, false, false, false, true, false},
        {"", "", false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.headId) + " / " + c.serial);
        CPdConf conf;
        conf.SetHeadId(c.headId);
        conf.SetSerialNumber(c.serial);
        EXPECT_EQ(conf.HeadCanMeasureLevel(), c.level);
        EXPECT_EQ(conf.IsAdcHead(), c.adc);
        EXPECT_EQ(conf.IsSHead(), c.s);
        EXPECT_EQ(conf.IsArpHead(), c.arp);
        EXPECT_EQ(conf.HasVnxSerialNumber(), c.vnx);
        EXPECT_EQ(conf.IsSupportedFamily(), c.supported);
    }
}

// Flags 0x000A set bits 1 and 3: the compass and System1 flag read true, pressure and tilt false.
TEST(ConfRecordFields, HeadSensorsAndSystemWords) {
    CPdConf conf;
    conf.SetSensorFlags(0x000A);
    EXPECT_FALSE(conf.HasPressureSensor());
    EXPECT_TRUE(conf.HasCompass());
    EXPECT_FALSE(conf.HasTiltSensor());
    EXPECT_TRUE(conf.GetSystem1Flag());

    // Head system words are signed 16-bit values at byte offsets in the head block; 22 and 196 are
    // accepted, while 20, the odd offsets 21 and 23, and 198, 220 and 1000 are refused and read as
    // 0.
    EXPECT_TRUE(conf.SetHeadSystemWord(22, -2));
    EXPECT_TRUE(conf.SetHeadSystemWord(196, 1234));
    EXPECT_EQ(conf.GetHeadSystemWord(22), -2);
    EXPECT_EQ(conf.GetHeadSystemWordUnsigned(22), 0xFFFE);
    EXPECT_EQ(conf.GetHeadSystemWord(196), 1234);
    for (std::size_t outside : {20u, 21u, 23u, 198u, 220u, 1000u}) {
        EXPECT_FALSE(conf.SetHeadSystemWord(outside, 7)) << outside;
        EXPECT_EQ(conf.GetHeadSystemWord(outside), 0) << outside;
    }
    // Nine words at offsets 30 to 46 form the transformation matrix, read back in order: offset 30
    // gives -4096 and offset 46 gives -4088.
    for (std::size_t i = 0; i < 9; ++i)
        conf.SetHeadSystemWord(30 + 2 * i, static_cast<std::int16_t>(-4096 + int(i)));
    const auto matrix = conf.GetTransformationMatrixWords();
    EXPECT_EQ(matrix[0], -4096);
    EXPECT_EQ(matrix[8], -4088);
}

TEST(ConfRecordFields, DeploymentStartTimeAsBcd) {
    CPdConf conf;
    // The clock bytes go to user offset 48 in BCD clock order; the last CalendarTime field, 500
    // here, has no byte and reads back as 0.
    conf.SetDeploymentStartTime(rd::CalendarTime{2031, 12, 0, 24, 18, 5, 9, 500});
    const rd::BcdClock expected = {0x05, 0x09, 0x24, 0x18, 0x31, 0x12};
    EXPECT_EQ(conf.GetDeploymentStartBcd(), expected);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), conf.UserImage().begin() + 48));
    EXPECT_EQ(conf.GetDeploymentStartTime(), (rd::CalendarTime{2031, 12, 0, 24, 18, 5, 9, 0}));
}

// Only 20 pairs fit, so pairs 21 to 25 are dropped; pair 20 is 10 m and 40 m2, stored as 10000 mm
// and 400 tenths of a square metre.
TEST(ConfRecordKaTable, TwentyFivePairsStoreTwenty) {
    std::array<float, 25> levels{}, ka{};
    for (std::size_t i = 0; i < 25; ++i) {
        levels[i] = 0.5f * static_cast<float>(i + 1);
        ka[i] = 2.0f * static_cast<float>(i + 1);
    }
    CPdConf conf;
    conf.SetKaTable(levels, ka, 25);
    EXPECT_EQ(conf.GetKaEntryCount(), 20);
    EXPECT_EQ(conf.GetKaLevelMm(19), 10000);
    EXPECT_EQ(conf.GetKaValueTenthM2(19), 400);
    // The count word follows the 20 k*A values directly: nothing spilled into it.
    EXPECT_EQ(rd::U16At(conf.DischargeImage(), 84), 20);
}

// A shorter second table must not leave the earlier 9.0 entries behind: slots 3 to 19 read 0 after
// the three-pair write.
TEST(ConfRecordKaTable, ThreePairsZeroTheRest) {
    CPdConf conf;
    std::array<float, 20> full{};
    full.fill(9.0f);
    conf.SetKaTable(full, full, 20);
    const std::array<float, 3> levels = {0.25f, 1.5f, 3.125f};
    const std::array<float, 3> ka = {0.5f, 12.25f, 40.0f};
    conf.SetKaTable(levels, ka, 3);
    EXPECT_EQ(conf.GetKaEntryCount(), 3);
    EXPECT_EQ(conf.GetKaLevelMm(0), 250);
    EXPECT_EQ(conf.GetKaLevelMm(2), 3125);
    EXPECT_EQ(conf.GetKaValueTenthM2(1), 122); // 122.5 truncated
    for (std::size_t i = 3; i < 20; ++i) {
        EXPECT_EQ(conf.GetKaLevelMm(i), 0) << i;
        EXPECT_EQ(conf.GetKaValueTenthM2(i), 0) << i;
    }
}

// Levels go to millimetres and k*A to tenths of a square metre, cut toward zero but not below a
// value the float only just misses: 1.234f x 1000 is 1233.99997 yet stores 1234, while 1.2345 m
// stores 1234. Negatives store 0 and values past 65535 are held at 65535.
TEST(ConfRecordKaTable, TruncationKeepsValuesThatFloatsCannotHoldExactly) {
    const struct {
        float levelM, kaM2;
        std::uint16_t levelMm, kaTenths;
    } cases[] = {
        {1.234f, 0.7f, 1234, 7},   // 0.7f is 0.69999999: still 7 tenths
        {1.2345f, 0.79f, 1234, 7}, // real fractions are cut
        {0.001f, 0.1f, 1, 1},
        {65.535f, 6553.5f, 65535, 65535},
        {-0.5f, -1.0f, 0, 0}, // no wrap to 65036
        {1000.0f, 1.0e6f, 65535, 65535},
    };
    for (const auto& c : cases) {
        CPdConf conf;
        const std::array<float, 1> level = {c.levelM}, ka = {c.kaM2};
        conf.SetKaTable(level, ka, 1);
        EXPECT_EQ(conf.GetKaLevelMm(0), c.levelMm) << c.levelM;
        EXPECT_EQ(conf.GetKaValueTenthM2(0), c.kaTenths) << c.kaM2;
    }
}

// The count is bounded by the array lengths and floored at 0: a count of 20 with two values stores
// 2, and -3 stores none.
TEST(ConfRecordKaTable, CountsBeyondTheArraysAreBounded) {
    CPdConf conf;
    const std::array<float, 2> two = {1.0f, 2.0f};
    conf.SetKaTable(two, two, 20); // only two values to take
    EXPECT_EQ(conf.GetKaEntryCount(), 2);
    conf.SetKaTable(two, two, -3);
    EXPECT_EQ(conf.GetKaEntryCount(), 0);
}

// GetKaTable converts the stored millimetres and tenths back to metres and square metres, returns
// the stored count and writes 0 into every caller slot past it; 1234 mm comes back exactly as
// 1.234f here.
TEST(ConfRecordKaTable, ReadBackRoundsAndZeroesCallerSlots) {
    CPdConf conf;
    const std::array<float, 2> levels = {1.234f, 2.5f}, ka = {12.3f, 0.7f};
    conf.SetKaTable(levels, ka, 2);
    std::array<float, 5> levelsOut, kaOut;
    levelsOut.fill(-1.0f);
    kaOut.fill(-1.0f);
    EXPECT_EQ(conf.GetKaTable(levelsOut, kaOut), 2);
    EXPECT_EQ(levelsOut[0], 1.234f);
    EXPECT_EQ(levelsOut[1], 2.5f);
    EXPECT_EQ(kaOut[0], 12.3f);
    EXPECT_EQ(kaOut[1], 0.7f);
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(levelsOut[i], 0.0f);
        EXPECT_EQ(kaOut[i], 0.0f);
    }
}

// The stored count is overwritten with 500 and the block sealed again so that it still loads;
// reading then stops at 20 entries and zeroes the caller's other slots up to index 29.
TEST(ConfRecordKaTable, CorruptStoredCountReadsAtMostTwenty) {
    auto block = conf_test::SealedBlock(rd::kDischargeConfigId, 98);
    rd::StoreU16(block.data() + 84, 500);
    rd::SealFrame(block);
    CPdConf conf;
    ASSERT_TRUE(conf.LoadDischargeConfig(block));
    std::array<float, 30> levels, ka;
    levels.fill(-1.0f);
    ka.fill(-1.0f);
    EXPECT_EQ(conf.GetKaTable(levels, ka), 20);
    EXPECT_EQ(levels[29], 0.0f);
}

} // namespace
