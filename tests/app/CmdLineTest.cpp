/*
 * Table-driven tests of CCmdLineInfo::ParseCommandLine, covering its defaults, each switch, the
 * clamping of numeric arguments and how file names are told from switches. Also tests
 * rd::AutoStartDelaySeconds. Every parse is checked to leave the advanced flag set.
 */
#include "app/CCmdLineInfo.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Each case parses into a fresh object so no case sees another's switches.
CCmdLineInfo Parse(const std::vector<std::string>& params) {
    CCmdLineInfo info;
    info.ParseCommandLine(params);
    return info;
}

} // namespace

// Pins the values used when nothing is given, including a 30 s time-out and an 8192-byte stream
// buffer.
TEST(CmdLine, DefaultsAndAdvancedAlwaysSet) {
    const CCmdLineInfo info = Parse({});
    EXPECT_TRUE(info.advanced);
    EXPECT_FALSE(info.expert);
    EXPECT_FALSE(info.autoStart);
    EXPECT_EQ(info.autoStartMinutes, 1);
    EXPECT_EQ(info.timeoutSeconds, 30);
    EXPECT_FALSE(info.timeoutGiven);
    EXPECT_EQ(info.streamBufferBytes, 8192);
    EXPECT_EQ(info.companionBlocks, 0);
    EXPECT_TRUE(info.fileName.empty());
}

// Each case pairs parameters with a predicate, and the label is printed when the predicate fails.
TEST(CmdLine, Switches) {
    struct Case {
        std::vector<std::string> params;
        std::function<bool(const CCmdLineInfo&)> check;
        const char* what;
    };
    // Numeric switches are clamped rather than rejected. /s keeps 1 to 59. /tm below 2 gives 1,
    // and huge values stay within int milliseconds (2147483 s gives 2147483000 ms). /b counts KiB:
    // 9 and up × 1024, below 9 gives 8192, capped at 65536 KiB.
    const Case cases[] = {
        {{"/x"}, [](const auto& i) { return i.expert; }, "x"},
        {{"-X"}, [](const auto& i) { return i.expert; }, "dash and upper case"},
        {{"/xyz"}, [](const auto& i) { return i.expert; }, "first character decides"},
        {{"/h"}, [](const auto& i) { return i.flagH; }, "h"},
        {{"/d"}, [](const auto& i) { return i.startWithRecorder && !i.flagDo; }, "d"},
        {{"/DO"}, [](const auto& i) { return i.flagDo && !i.startWithRecorder; }, "do"},
        {{"/f"}, [](const auto& i) { return i.recordOnAutoStart && !i.recordingOption3; }, "f"},
        {{"/fs"}, [](const auto& i) { return i.recordingOption3 && !i.recordOnAutoStart; }, "fs"},
        {{"/t"}, [](const auto& i) { return i.setClockOnAutoStart && !i.timeoutGiven; }, "t"},
        {{"/so"}, [](const auto& i) { return i.sdiModbusStartOption && !i.autoStart; }, "so"},
        {{"/Prod"}, [](const auto& i) { return i.production; }, "prod"},
        {{"/mag"}, [](const auto& i) { return i.magnetometer; }, "mag"},
        {{"/eb"}, [](const auto& i) { return i.flagEb; }, "eb"},
        {{"/l"}, [](const auto& i) { return i.listenMode; }, "l"},
        {{"/q"}, [](const auto& i) { return i.tiltExtraControl; }, "q"},
        {{"/e", "/m", "/p", "/"},
         [](const auto& i) { return !i.flagEb && !i.production; },
         "unknown switches are ignored"},
        {{"/s"},
         [](const auto& i) { return i.autoStart && i.autoStartMinutes == 1; },
         "s without a number"},
        {{"/s15"}, [](const auto& i) { return i.autoStart && i.autoStartMinutes == 15; }, "s15"},
        {{"/r30"}, [](const auto& i) { return i.autoStart && i.autoStartMinutes == 30; }, "r30"},
        {{"/s0"}, [](const auto& i) { return i.autoStartMinutes == 1; }, "s0 as s1"},
        {{"/s75"}, [](const auto& i) { return i.autoStartMinutes == 59; }, "s75 as s59"},
        {{"/s-3"}, [](const auto& i) { return i.autoStartMinutes == 1; }, "s-3 as s1"},
        {{"/tm10"}, [](const auto& i) { return i.timeoutGiven && i.timeoutSeconds == 10; }, "tm10"},
        {{"/TM1"}, [](const auto& i) { return i.timeoutSeconds == 1; }, "tm1"},
        {{"/tm0"}, [](const auto& i) { return i.timeoutSeconds == 1; }, "tm below 2 gives 1"},
        {{"/tm"},
         [](const auto& i) { return i.timeoutGiven && i.timeoutSeconds == 30; },
         "tm without a number keeps 30"},
        {{"/tm99999999999"},
         [](const auto& i) { return i.TimeoutMilliseconds() == 2147483000; },
         "tm never overflows milliseconds"},
        {{"/am5"},
         [](const auto& i) { return i.keepLineRate && !i.timeoutGiven && i.timeoutSeconds == 5; },
         "am stores the time-out without tm"},
        {{"/tm10", "/am0"}, [](const auto& i) { return i.timeoutSeconds == 1; }, "am after tm"},
        {{"/b16"}, [](const auto& i) { return i.streamBufferBytes == 16384; }, "b16"},
        {{"/b9"}, [](const auto& i) { return i.streamBufferBytes == 9216; }, "b9"},
        {{"/b8"}, [](const auto& i) { return i.streamBufferBytes == 8192; }, "b8 gives 8192"},
        {{"/b-4"}, [](const auto& i) { return i.streamBufferBytes == 8192; }, "b-4"},
        {{"/b99999999"},
         [](const auto& i) { return i.streamBufferBytes == 65536 * 1024; },
         "b capped"},
        {{"/pc3"}, [](const auto& i) { return i.flagPc && i.pcNumber == 3; }, "pc3"},
        {{"/pc0"}, [](const auto& i) { return i.flagPc && i.pcNumber == 0; }, "pc0"},
        {{"/pc-2"}, [](const auto& i) { return i.pcNumber == 0; }, "pc below 1 gives 0"},
        {{"/c"},
         [](const auto& i) { return i.companionFile && i.companionBlocks == 7; },
         "c alone: all blocks"},
        {{"/cp"},
         [](const auto& i) { return i.companionBlocks == rd::kCompanionHardwareBlock; },
         "cp"},
        {{"/cHU"},
         [](const auto& i) {
             // Block letters after /c combine; upper and lower case are both expected to work.
             return i.companionBlocks == (rd::kCompanionHeadBlock | rd::kCompanionUserBlock);
         },
         "cHU"},
        {{"/cx"},
         [](const auto& i) { return i.companionFile && i.companionBlocks == 0; },
         "c with no block letter"},
        {{"site.dep", "/x", "other.dep"},
         [](const auto& i) { return i.fileName == "site.dep" && i.expert; },
         "first file name counts"},
        {{"/s15", "/home/ann/bank.qrv"},
         [](const auto& i) {
             // A leading '/' on a path must not make it a switch.
             return i.fileName == "/home/ann/bank.qrv" && i.autoStartMinutes == 15;
         },
         "an absolute path is a file, not a switch"},
    };
    // The advanced flag is checked after every case as well as the case's own predicate.
    for (const auto& c : cases) {
        const CCmdLineInfo info = Parse(c.params);
        EXPECT_TRUE(c.check(info)) << c.what;
        EXPECT_TRUE(info.advanced) << c.what;
    }
}

// The delay runs to the next multiple of N minutes less 5 s. At 0:00 every 1 it is 60 − 5 = 55. At
// 59:00 every 59 the next multiple is minute 118, so 3540 − 5 = 3535.
TEST(AutoStartDelay, NextMultipleOfMinutesLessFiveSeconds) {
    struct Case {
        int minute, second, every, delaySeconds;
    };
    // At exactly 14:55 the delay is 0, and one second past the target moves it a whole period on.
    const Case cases[] = {
        {7, 30, 15, 7 * 60 + 25}, // 10:07:30 fires at 10:14:55
        {14, 57, 15, 58},         // past 10:14:55: one minute on
        {14, 55, 15, 0},          {0, 0, 1, 55},
        {59, 57, 1, 58},          {59, 0, 59, 3535}, // 59 / 59 = 1: the next multiple is minute 118
        {30, 0, 0, 55},                              // N = 0 counts as 1
        {30, 0, 75, 29 * 60 - 5},                    // N = 75 counts as 59
    };
    for (const auto& c : cases)
        EXPECT_EQ(rd::AutoStartDelaySeconds(c.minute, c.second, c.every), c.delaySeconds)
            << c.minute << ":" << c.second << " every " << c.every;
}
