// The modem layer's text rules and the download step's arithmetic.

#include "link/CPdComm.h"

#include <gtest/gtest.h>

namespace {

TEST(ModemRules, ConfigurationIsUpperCaseWithEveryAtPairRemoved) {
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"atm0&d2", "M0&D2"}, {"ATM0&D2", "M0&D2"}, {"at&fat&c1 s0=0", "&F&C1 S0=0"}, {"", ""},
        {"x3", "X3"},
    };
    CModem modem;
    for (const auto& c : cases) {
        modem.SetModemConfiguration(c.typed);
        EXPECT_EQ(modem.ModemConfiguration(), c.stored) << c.typed;
    }
}

TEST(ModemRules, RepliesAreMatchedWithoutNakAndFillBytes) {
    EXPECT_EQ(CModem::CleanReply(std::string("CON\x15NE\xff"
                                             "CT",
                                             9)),
              "CONNECT");
}

TEST(ModemRules, DailyFileIsNamedAfterTheRecorderFileAndTheDay) {
    const rd::CalendarTime day{2026, 3, 0, 7, 23, 59, 0, 0};
    EXPECT_EQ(rd::DailyDataFilePath("/data/river", "BRIDGE", day, ".qrv"),
              "/data/river/BRIDGE_2026_03_07.qrv");
    EXPECT_EQ(rd::DailyDataFilePath("/data/", "A", day, ".qrv"), "/data/A_2026_03_07.qrv");
    // A name from the instrument never leads out of the download folder.
    EXPECT_EQ(rd::DailyDataFilePath("/data", "../x", day, ".qrv"), "/data/.._x_2026_03_07.qrv");
    EXPECT_EQ(rd::DailyDataFilePath("/data", std::string("\0\0", 2), day, ".qrv"),
              "/data/NONAME_2026_03_07.qrv");
}

TEST(ModemRules, DownloadEstimateCountsTheRecordsOfOneInterval) {
    // 7200 s between calls, a profile every 600 s: 12 records of 100 bytes at
    // 9600 baud take 1200 * 11 / 9600 + 10 = 11 s.
    EXPECT_EQ(rd::EstimatedDownloadSeconds(7200, 600, 100, 9600), 11u);
    // Fewer than two records between calls count as one.
    EXPECT_EQ(rd::EstimatedDownloadSeconds(900, 600, 9600, 9600), 21u);
    // A missing interval or rate does not divide by zero.
    EXPECT_EQ(rd::EstimatedDownloadSeconds(7200, 0, 9600, 0), 21u);
}

} // namespace
