/*
 * Checks that instrument codes kept as hexadecimal text are parsed into byte arrays. Absent keys
 * give the defaults. A malformed value adds a problem message and leaves its code empty, and
 * saving writes the malformed text back unchanged.
 */
#include "app/DocumentSettings.h"

#include <gtest/gtest.h>

namespace {

TEST(InstrumentCodeSettings, DefaultsCustomValuesAndMalformedOnes) {
    // The vector collects problems across calls. It is empty after the defaults, so the later
    // count of two comes only from the second call.
    std::vector<std::string> problems;
    const rd::InstrumentCodes defaults =
        rd::ParseInstrumentCodes(rd::LoadDocumentSettings(rd::SettingsSection{}, false), problems);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(defaults.format, rd::InstrumentCodes::kDefaultFormat);
    EXPECT_EQ(defaults.rateProbe, rd::InstrumentCodes::kDefaultRateProbe);

    rd::SettingsSection values;
    values.Set("FormatCode", "01020304");
    values.Set("BootLowerCode", "0102030"); // one digit short
    values.Set("BootUpperCode", "a1b2c3d4");
    values.Set("RateProbeCode", "52415445OK"); // not hexadecimal
    const rd::DocumentSettings settings = rd::LoadDocumentSettings(values, false);
    const rd::InstrumentCodes codes = rd::ParseInstrumentCodes(settings, problems);
    // Each pair of hex digits is one byte, in order, and lowercase digits are accepted.
    EXPECT_EQ(codes.format, (rd::InstrumentCodes::Code4{1, 2, 3, 4}));
    EXPECT_EQ(codes.bootUpper, (rd::InstrumentCodes::Code4{0xA1, 0xB2, 0xC3, 0xD4}));
    // A malformed code is not replaced by the default: it is refused.
    EXPECT_FALSE(codes.bootLower);
    EXPECT_FALSE(codes.rateProbe);
    ASSERT_EQ(problems.size(), 2u);
    // The messages follow the order of the keys checked, and the two message lines are separated
    // by '\r'.
    EXPECT_EQ(problems[0], "The setting \"BootLowerCode\" is \"0102030\", which is not 8 "
                           "hexadecimal digits.\rCommands that need this code are refused until "
                           "the setting is corrected.");
    EXPECT_NE(problems[1].find("\"RateProbeCode\" is \"52415445OK\", which is not 12"),
              std::string::npos);

    // Saved as written, so the user sees and corrects the mistake.
    const rd::SettingsSection saved = rd::SaveDocumentSettings(settings);
    EXPECT_EQ(saved.GetString("BootLowerCode", ""), "0102030");
    EXPECT_EQ(rd::SaveDocumentSettings(rd::DocumentSettings{}).GetString("FormatCode", ""),
              "4552415A");
}

} // namespace
