#include "config/SoundSpeed.h"

#include <gtest/gtest.h>

namespace {

TEST(ConfRecordSoundSpeed, PublishedCheckValueAtFullPressure) {
    // S = 40 ppt, T = 40 deg C, P = 1000 bar.
    EXPECT_NEAR(rd::SeawaterSoundSpeedMps(40.0, 40.0, 1000.0), 1731.995, 0.0005);
}

TEST(ConfRecordSoundSpeed, SurfaceValuesOfFreshAndSeaWater) {
    // Pure-water polynomial alone at 0 salinity and 0 pressure.
    EXPECT_NEAR(rd::SeawaterSoundSpeedMps(0.0, 0.0, 0.0), 1402.388, 1e-9);
    // Typical sea water, for orders of magnitude of the salinity terms.
    EXPECT_NEAR(rd::SeawaterSoundSpeedMps(35.0, 10.0, 0.0), 1489.8, 0.1);
}

TEST(ConfRecordSoundSpeed, FreshWaterTableStartsAtMinusFourDegrees) {
    const auto table = rd::BuildSoundSpeedTable(0.0);
    // c(-4 deg C) = 1381.288 m/s; * 16384/1500 = 15087.35.
    EXPECT_EQ(table[0], 15087);
    // Last entry: 40.5 deg C, c = 1529.684 m/s.
    EXPECT_EQ(table[89], 16708);
    for (std::size_t i = 1; i < 20; ++i)
        EXPECT_GT(table[i], table[i - 1]) << i; // sound speeds up as water warms
}

TEST(ConfRecordSoundSpeed, SalinityRaisesEveryEntry) {
    const auto fresh = rd::BuildSoundSpeedTable(0.0);
    const auto sea = rd::BuildSoundSpeedTable(35.0);
    for (std::size_t i = 0; i < fresh.size(); ++i)
        EXPECT_GT(sea[i], fresh[i]) << i;
}

TEST(ConfRecordSoundSpeed, EntriesHeldToTheWordRange) {
    // 6553.5 ppt, the largest salinity word: far beyond 65535 as an entry.
    const auto table = rd::BuildSoundSpeedTable(6553.5);
    for (auto entry : table)
        EXPECT_EQ(entry, 65535);
}

} // namespace
