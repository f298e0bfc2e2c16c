/*
 * Covers the text header that accompanies converted data: fixed-column label lines, the software
 * version word, and which sections appear for the configuration blocks found and the files
 * written. It also checks the attitude data line layout. The fixture builds a configuration,
 * derives a plan from it and points an AsciiHeaderInput at both, so each test only flips flags or
 * plan fields and rebuilds the header string.
 */
#include "data/AsciiHeader.h"

#include "config/CConfig.h"
#include "config/CPdConf.h"
#include "data/AsciiLines.h"
#include "data/PdFileTestFiles.h"
#include "platform/ScopedEnv.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using namespace rd::test;

namespace {

TEST(AsciiHeader, LabelsAreLeftJustifiedAndCutAt38) {
    // Labels are padded to 38 columns and longer ones are cut to 38. The value starts right at
    // column 39, and a newline ends the line.
    EXPECT_EQ(rd::HeaderLine("Salinity", "N/A"), "Salinity                              N/A\n");
    EXPECT_EQ(rd::HeaderLine(std::string(45, 'x'), "1"), std::string(38, 'x') + "1\n");
    EXPECT_EQ(rd::HeaderLine("", "2"), std::string(38, ' ') + "2\n");
}

TEST(AsciiHeader, SoftwareVersionWord) {
    EXPECT_EQ(rd::SoftwareVersionText(0), "N/A");
    // The word reads as major, two-digit minor and beta number: 20200 is 2.02, the trailing 05 of
    // 20205 adds Beta5, and 0 means no version.
    EXPECT_EQ(rd::SoftwareVersionText(20200), "2.02");
    EXPECT_EQ(rd::SoftwareVersionText(20205), "2.02 Beta5");
    EXPECT_EQ(rd::SoftwareVersionText(10000), "1.00");
}

class AsciiHeaderFixture : public ::testing::Test {
protected:
    // Fixed date and number formats; the next test gets the locale back.
    test::ScopedEnv plainLocale{"LC_ALL", "C"};
    void SetUp() override {
        // The plan is derived from conf, and in stores only pointers to both, so these members
        // must outlive every BuildAsciiHeader call.
        conf = MakeConf(options);
        plan.FromConfiguration(conf, true);
        in.inputPath = "/data/site.qrv";
        in.conf = &conf;
        in.plan = &plan;
        in.hardwareFound = in.headFound = in.userFound = true;
    }
    ConfigOptions options;
    CPdConf conf;
    CConfig plan;
    rd::AsciiHeaderInput in;
};

TEST_F(AsciiHeaderFixture, CommentLinesContinueUnderAnEmptyLabel) {
    // The two lines split at \r\n, and the second goes under a blank 38-column label. An empty
    // comment still prints the Comments label padded to 38 columns.
    plan.comment = "upstream of the weir\r\nbank repaired";
    const std::string header = rd::BuildAsciiHeader(in);
    EXPECT_THAT(header, HasSubstr("Comments                              upstream of the weir\n" +
                                  std::string(38, ' ') + "bank repaired\n"));
    plan.comment.clear();
    EXPECT_THAT(rd::BuildAsciiHeader(in), HasSubstr("\nComments" + std::string(30, ' ') + "\n"));
}

TEST_F(AsciiHeaderFixture, SectionsFollowTheBlocksFoundAndTheFilesWritten) {
    in.hardwareFound = false;
    in.velocityWritten = true;
    // Range files exist for beams 1 and 2 only, yet they share one section written as site.ra[n].
    in.rangeWritten = {true, true, false, false};
    const std::string header = rd::BuildAsciiHeader(in);
    EXPECT_THAT(header, HasSubstr("\nUser setup\n"));
    EXPECT_THAT(header, ::testing::Not(HasSubstr("Hardware configuration")));
    EXPECT_THAT(header, HasSubstr("\nHead configuration\n"));
    // Data sections name the input file, not the output base name.
    EXPECT_THAT(header, HasSubstr("[/data/site.dat]\n 1   Month"));
    // One section for the range files of every beam, with the columns once.
    EXPECT_THAT(header, HasSubstr("[/data/site.ra[n]]\n 1   Month"));
    EXPECT_THAT(header, ::testing::Not(HasSubstr("site.ra1")));
    EXPECT_THAT(header, ::testing::Not(HasSubstr("site.ra2")));
    const auto columns = header.find(" 7   Number of beams");
    ASSERT_NE(columns, std::string::npos);
    // A second search starting past the first hit must fail, showing the range columns are not
    // repeated.
    EXPECT_EQ(header.find(" 7   Number of beams", columns + 1), std::string::npos);
    EXPECT_THAT(header, ::testing::Not(HasSubstr("Month of discharge")));
    EXPECT_THAT(header, HasSubstr(" 7   Number of beams                  \n"));
}

TEST_F(AsciiHeaderFixture, DischargeLinesNeedTheDischargeBlock) {
    // By default no discharge block is found, so no discharge lines appear at all.
    EXPECT_THAT(rd::BuildAsciiHeader(in), ::testing::Not(HasSubstr("Ship/Vessel filter")));
    in.dischargeFound = true;
    plan.dischargeEnabled = 0;
    std::string header = rd::BuildAsciiHeader(in);
    EXPECT_THAT(header, HasSubstr("Ship/Vessel filter                    OFF\n"));
    EXPECT_THAT(header, HasSubstr("Discharge measurement                 OFF\n"));
    plan.dischargeEnabled = 1;
    plan.shipFilterEnabled = 1;
    plan.shipFilterThreshold = 60;
    plan.shipFilterHoldSeconds = 300;
    plan.shipFilterFirstCell = 1;
    plan.shipFilterLastCell = 9;
    plan.dischargeAveragingHours = 2;
    header = rd::BuildAsciiHeader(in);
    // Once enabled, the filter line carries threshold, hold seconds and the cell span.
    EXPECT_THAT(header,
                HasSubstr("Ship/Vessel filter                    60 (Hold 300 sec, cells 1-9)\n"));
    EXPECT_THAT(header, HasSubstr("Total volume interval                 2 hours\n"));
}

TEST(AsciiLines, AttitudeLineKeepsItsOwnLayout) {
    rd::AttitudeProfileRecordFields f;
    f.clock = rd::EncodeBcdClock(Time(2026, 12, 7, 3, 4, 5));
    f.errorCode = 0x0102;
    f.analogInput1 = 7;
    f.batteryDecivolts = 121;
    f.soundSpeedOrAnalogInput2 = 14805;
    f.headingDecidegrees = -1234;
    f.pitchDecidegrees = 15;
    f.rollDecidegrees = -3;
    f.pressureHighByte = 1;
    f.pressureLowWord = 0;
    f.status = 0x81;
    f.temperatureCentidegrees = -150;
    f.beams = 2;
    f.cells = 1;
    f.velocityMmPerSecond = {500, -1};
    f.amplitude = {90, 91};
    const auto record = rd::BuildAttitudeProfileRecord(f);
    rd::AsciiLine line;
    rd::AppendAttitudeLine(line, record, 2, 1);
    // Traced: the date prints month, day, year, and error code 0x0102 prints only its low byte in
    // binary. Pressure high byte 1 over low word 0 is 65536 thousandths, 65.536, and 14805 appears
    // both scaled as 1480.5 and raw.
    EXPECT_EQ(line.Text(), "12 07 2026 03 04 05 00000010 10000001  12.1 1480.5 -123.4   1.5  -0.3"
                           "  65.536  -1.50     7 14805     0.500   -0.001    90    91");
}

} // namespace
