/*
 * These tests check how CSensorData turns each kind of binary record, built with the RecordBuilder
 * helpers, into the engineering values of SensorValues. Configure stores the two analog-input
 * settings and the salinity, and it clears whatever was decoded before. Decode then reads one
 * record and overwrites only the fields that record kind carries, so values from an earlier record
 * stay until a later record replaces them. A caller time passed to Decode becomes displayTime,
 * while recordTime comes from the record's own clock. The fixtures share kClock and kClockTime so
 * each test can tell the two times apart.
 */
#include "config/SoundSpeed.h"
#include "data/CSensorData.h"
#include "data/RecordBuilder.h"

#include <gtest/gtest.h>

namespace {

using namespace rd;

// kCallerTime only has to differ from kClockTime, so a test can see which of the two times a
// decode kept. kClockTime is the value kClock should decode to.
const CalendarTime kCallerTime{2025, 3, 0, 14, 10, 20, 30, 400};
const BcdClock kClock{0x05, 0x06, 0x07, 0x08, 0x24, 0x09}; // 2024-09-07 08:05:06
const CalendarTime kClockTime{2024, 9, 0, 7, 8, 5, 6, 0};

// These fields sit on edge values. Heading 3599 decidegrees reads as 359.9. Magnetometer Y and Z
// sit at the int16 limits 32767 and -32768. Pressure high byte 1 with low word 0 gives 65536
// millidbar, which is 65.536 dbar.
SensorRecordFields SensorFields() {
    SensorRecordFields f;
    f.batteryDecivolts = 123;
    f.headingDecidegrees = 3599;
    f.pitchDecidegrees = -45;
    f.rollDecidegrees = 12;
    f.pressureHighByte = 1;
    f.pressureLowWord = 0;
    f.temperatureCentidegrees = -150;
    f.magnetometerX = -1234;
    f.magnetometerY = 32767;
    f.magnetometerZ = -32768;
    return f;
}

// The id parameter builds the same fields under either attitude-profile id. errorCode 0x8001 and
// status 0x81 have their top bits set for the sign-extension checks. The word 14835 reads either
// as a sound speed of 1483.5 m/s or as analog input 2, depending on the setting.
AttitudeProfileRecordFields AttitudeFields(std::uint8_t id = record_id::kAttitudeProfile) {
    AttitudeProfileRecordFields f;
    f.id = id;
    f.clock = kClock;
    f.errorCode = 0x8001;
    f.analogInput1 = 1111;
    f.batteryDecivolts = 118;
    f.soundSpeedOrAnalogInput2 = 14835;
    f.headingDecidegrees = 1800;
    f.pitchDecidegrees = 25;
    f.rollDecidegrees = -31;
    f.pressureHighByte = 0;
    f.status = 0x81;
    f.pressureLowWord = 2500;
    f.temperatureCentidegrees = 1234;
    f.beams = 2;
    f.cells = 4;
    return f;
}

// Heading -900 shows that this record's heading is signed, so it reads -90.0. Pressure high byte 2
// and low word 5 combine to 2 x 65536 + 5 = 131077 millidbar, which is 131.077 dbar.
ThreeCellRecordFields ThreeCellFields() {
    ThreeCellRecordFields f;
    f.clock = kClock;
    f.word10 = 0xFFFF;
    f.errorCode = 7;
    f.batteryDecivolts = 125;
    f.soundSpeedDecimetres = 14901;
    f.headingDecidegrees = -900;
    f.pitchDecidegrees = 1;
    f.rollDecidegrees = 2;
    f.pressureHighByte = 2;
    f.status = 0x01;
    f.pressureLowWord = 5;
    f.temperatureCentidegrees = -1;
    f.analogInput1 = 30;
    f.analogInput2 = 32;
    f.beams = 3;
    return f;
}

// This record carries no heading, pitch, roll or pressure, so those values stay as earlier records
// left them. Its analog inputs 20 and 22 are the values that later sensor records must not
// overwrite.
VelocityProfileRecordFields VelocityFields() {
    VelocityProfileRecordFields f;
    f.clock = kClock;
    f.errorCode = 0x0102;
    f.temperatureCentidegrees = 2050;
    f.batteryDecivolts = 96;
    f.soundSpeedDecimetres = 14700;
    f.status = 0xF0;
    f.analogInput1 = 20;
    f.analogInput2 = 22;
    f.beams = 2;
    f.cells = 9;
    return f;
}

TEST(SensorData, ConstructedAndConfiguredEmpty) {
    CSensorData data;
    EXPECT_EQ(data.SalinityPpt(), 35.0);
    EXPECT_FALSE(data.Values().decoded);
    EXPECT_EQ(data.RecordKind(), 0);

    // One record is decoded first so the next Configure has something to clear. Configure resets
    // every decoded value, including the decoded flag and both times, and it stores the new
    // salinity even when that salinity is 0.
    data.Configure(1, 1);
    data.Decode(BuildSensorRecord(SensorFields()));
    ASSERT_TRUE(data.Values().decoded);
    data.Configure(0, 1, 0.0);
    EXPECT_FALSE(data.Values().decoded);
    EXPECT_EQ(data.Values().batteryVolts, 0.0);
    EXPECT_EQ(data.Values().magnetometerY, 0);
    EXPECT_EQ(data.Values().recordTime, CalendarTime{});
    EXPECT_EQ(data.AnalogInput2Setting(), 1);
    EXPECT_EQ(data.SalinityPpt(), 0.0);
}

TEST(SensorData, SensorRecord) {
    CSensorData data;
    data.Configure(1, 1, 30.0);
    data.Decode(BuildVelocityProfileRecord(VelocityFields())); // leaves analog inputs and a time
    // The sensor record has no analog inputs, so the 20 and 22 left by the velocity record are
    // still shown afterwards.
    data.Decode(BuildSensorRecord(SensorFields()));
    const SensorValues& v = data.Values();
    EXPECT_DOUBLE_EQ(v.batteryVolts, 12.3);
    EXPECT_DOUBLE_EQ(v.headingDeg, 359.9);
    EXPECT_DOUBLE_EQ(v.pitchDeg, -4.5);
    EXPECT_DOUBLE_EQ(v.rollDeg, 1.2);
    // 1 x 65536 + 0 = 65536 millidbar, which is 65.536 dbar.
    EXPECT_DOUBLE_EQ(v.pressureDbar, 65.536);
    EXPECT_DOUBLE_EQ(v.temperatureC, -1.5);
    EXPECT_EQ(v.magnetometerX, -1234);
    EXPECT_EQ(v.magnetometerY, 32767);
    EXPECT_EQ(v.magnetometerZ, -32768);
    EXPECT_EQ(v.errorCode, 0);
    EXPECT_EQ(v.status, 1); // the pressure high byte doubles as the status
    EXPECT_EQ(v.analogInput1, 20);
    EXPECT_EQ(v.analogInput2, 22);
    // The sound speed is not read from this record. It is computed from salinity 30, set by
    // Configure, temperature -1.5 and a tenth of the 65.536 dbar pressure.
    EXPECT_DOUBLE_EQ(v.soundSpeedMps, SeawaterSoundSpeedMps(30.0, -1.5, 6.5536));
    // No clock in this record: the last record's time is shown.
    EXPECT_EQ(v.recordTime, kClockTime);
    EXPECT_EQ(v.displayTime, kClockTime);
    // A caller time changes displayTime only. recordTime keeps the clock of the last record that
    // carried one.
    data.Decode(BuildSensorRecord(SensorFields()), kCallerTime);
    EXPECT_EQ(data.Values().displayTime, kCallerTime);
    EXPECT_EQ(data.Values().recordTime, kClockTime);
}

// For sensor, attitude and three-cell records the status byte is sign-extended to 16 bits, so 0x80
// becomes 0xFF80. A velocity profile keeps 0xF0 as 0x00F0. The pressure is not sign-extended: 0x80
// x 65536 millidbar stays positive.
TEST(SensorData, StatusByteSignExtendedExceptVelocityProfile) {
    CSensorData data;
    auto sensor = SensorFields();
    sensor.pressureHighByte = 0x80;
    data.Decode(BuildSensorRecord(sensor));
    EXPECT_EQ(data.Values().status, 0xFF80);
    EXPECT_DOUBLE_EQ(data.Values().pressureDbar, 0x800000 * 0.001);

    data.Decode(BuildAttitudeProfileRecord(AttitudeFields()));
    EXPECT_EQ(data.Values().status, 0xFF81);
    auto threeCell = ThreeCellFields();
    threeCell.status = 0xFE;
    data.Decode(BuildThreeCellRecord(threeCell));
    EXPECT_EQ(data.Values().status, 0xFFFE);
    data.Decode(BuildVelocityProfileRecord(VelocityFields()));
    EXPECT_EQ(data.Values().status, 0x00F0);
}

TEST(SensorData, AttitudeProfileAnalogInputsFollowSettings) {
    struct Case {
        int input1;
        int input2;
        std::uint16_t analog1;
        std::uint16_t analog2;
        bool soundSpeedComputed;
    };
    // Input-1 settings 1 and 3 take analog input 1 from the record, while 0 and 2 leave it at 0.
    // Input-2 settings 1 and 3 read the shared word as analog input 2 and compute the sound speed
    // from the default salinity 35, temperature 12.34 and 0.25. Any other setting reads that word
    // as 1483.5 m/s.
    const Case cases[] = {
        {0, 0, 0, 0, false},       {1, 0, 1111, 0, false}, {3, 0, 1111, 0, false},
        {2, 2, 0, 0, false},       {0, 1, 0, 14835, true}, {0, 3, 0, 14835, true},
        {1, 1, 1111, 14835, true},
    };
    // Both attitude-profile ids must decode identically for every setting.
    for (std::uint8_t id : {record_id::kAttitudeProfile, record_id::kAttitudeProfileAlt})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << "id " << int(id) << " inputs " << c.input1 << "," << c.input2);
            // A fresh object for each case stops values carrying over from the previous one.
            CSensorData data;
            data.Configure(c.input1, c.input2);
            data.Decode(BuildAttitudeProfileRecord(AttitudeFields(id)));
            const SensorValues& v = data.Values();
            EXPECT_EQ(v.analogInput1, c.analog1);
            EXPECT_EQ(v.analogInput2, c.analog2);
            EXPECT_DOUBLE_EQ(v.soundSpeedMps, c.soundSpeedComputed
                                                  ? SeawaterSoundSpeedMps(35.0, 12.34, 0.25)
                                                  : 1483.5);
            EXPECT_EQ(v.errorCode, 0x8001);
            EXPECT_DOUBLE_EQ(v.batteryVolts, 11.8);
            EXPECT_DOUBLE_EQ(v.headingDeg, 180.0);
            EXPECT_DOUBLE_EQ(v.pitchDeg, 2.5);
            EXPECT_DOUBLE_EQ(v.rollDeg, -3.1);
            // 0 x 65536 + 2500 millidbar gives 2.5 dbar.
            EXPECT_DOUBLE_EQ(v.pressureDbar, 2.5);
            EXPECT_DOUBLE_EQ(v.temperatureC, 12.34);
            EXPECT_EQ(v.recordTime, kClockTime);
            EXPECT_EQ(v.displayTime, kClockTime);
        }
}

TEST(SensorData, ThreeCellAndVelocityProfileAnalogInputs) {
    struct Case {
        int input1;
        int input2;
        std::uint16_t threeCell1, threeCell2; // taken for settings 1 and 3
        std::uint16_t profile1, profile2;     // taken for any setting but 0
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0},
        {1, 3, 30, 32, 20, 22},
        {2, 2, 0, 0, 20, 22},
        {3, 0, 30, 0, 20, 0},
    };
    // Decoding the velocity record into the same object shows that it replaces the three-cell
    // inputs. For example, case {3, 0} moves from 30, 0 to 20, 0, and case {2, 2} moves from 0, 0
    // to 20, 22.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "inputs " << c.input1 << "," << c.input2);
        CSensorData data;
        data.Configure(c.input1, c.input2);
        data.Decode(BuildThreeCellRecord(ThreeCellFields()), kCallerTime);
        EXPECT_EQ(data.Values().analogInput1, c.threeCell1);
        EXPECT_EQ(data.Values().analogInput2, c.threeCell2);
        data.Decode(BuildVelocityProfileRecord(VelocityFields()));
        EXPECT_EQ(data.Values().analogInput1, c.profile1);
        EXPECT_EQ(data.Values().analogInput2, c.profile2);
    }
}

TEST(SensorData, ThreeCellRecord) {
    CSensorData data;
    data.Decode(BuildThreeCellRecord(ThreeCellFields()), kCallerTime);
    const SensorValues& v = data.Values();
    EXPECT_EQ(v.errorCode, 7);
    EXPECT_DOUBLE_EQ(v.batteryVolts, 12.5);
    EXPECT_DOUBLE_EQ(v.soundSpeedMps, 1490.1);
    EXPECT_DOUBLE_EQ(v.headingDeg, -90.0);
    EXPECT_DOUBLE_EQ(v.pitchDeg, 0.1);
    EXPECT_DOUBLE_EQ(v.rollDeg, 0.2);
    EXPECT_DOUBLE_EQ(v.pressureDbar, 131.077);
    EXPECT_DOUBLE_EQ(v.temperatureC, -0.01);
    EXPECT_EQ(v.status, 1);
    EXPECT_EQ(v.recordTime, kClockTime);
    EXPECT_EQ(v.displayTime, kCallerTime);
}

// The velocity profile updates the error code, temperature, battery and sound speed. Heading,
// pitch, roll and pressure keep the attitude record's values.
TEST(SensorData, VelocityProfileLeavesAttitudeAndPressure) {
    CSensorData data;
    data.Decode(BuildAttitudeProfileRecord(AttitudeFields()));
    data.Decode(BuildVelocityProfileRecord(VelocityFields()));
    const SensorValues& v = data.Values();
    EXPECT_EQ(v.errorCode, 0x0102);
    EXPECT_DOUBLE_EQ(v.temperatureC, 20.5);
    EXPECT_DOUBLE_EQ(v.batteryVolts, 9.6);
    EXPECT_DOUBLE_EQ(v.soundSpeedMps, 1470.0);
    EXPECT_DOUBLE_EQ(v.headingDeg, 180.0);
    EXPECT_DOUBLE_EQ(v.pitchDeg, 2.5);
    EXPECT_DOUBLE_EQ(v.rollDeg, -3.1);
    EXPECT_DOUBLE_EQ(v.pressureDbar, 2.5);
}

TEST(SensorData, StageRecordSetsOnlyAttitudeAndSoundSpeed) {
    CSensorData data;
    data.Decode(BuildAttitudeProfileRecord(AttitudeFields()), kCallerTime);
    StageRecordFields stage;
    stage.pitchDecidegrees = -7;
    stage.rollDecidegrees = 8;
    stage.soundSpeedDecimetres = 14500;
    stage.pressureMillidbar = 999;
    stage.temperatureCentidegrees = 100;
    data.Decode(BuildStageRecord(stage));
    const SensorValues& v = data.Values();
    EXPECT_EQ(v.headingDeg, 0.0);
    EXPECT_DOUBLE_EQ(v.pitchDeg, -0.7);
    EXPECT_DOUBLE_EQ(v.rollDeg, 0.8);
    EXPECT_DOUBLE_EQ(v.soundSpeedMps, 1450.0);
    EXPECT_DOUBLE_EQ(v.pressureDbar, 2.5);
    EXPECT_DOUBLE_EQ(v.temperatureC, 12.34);
    EXPECT_EQ(v.displayTime, kCallerTime);
}

// These record kinds only set the decoded flag. Even a caller time passed with them is not stored
// as displayTime.
TEST(SensorData, OtherRecordsOnlySetDecodedFlag) {
    for (const auto& record :
         {BuildDischargeRecord({}), BuildDiagnosticsRecord({}), BuildRawBlockRecord({})}) {
        CSensorData data;
        data.Decode(record, kCallerTime);
        EXPECT_TRUE(data.Values().decoded);
        EXPECT_EQ(data.Values().displayTime, CalendarTime{});
        EXPECT_EQ(data.Values().batteryVolts, 0.0);
    }
}

// Both the copy constructor and assignment carry the decoded values and the settings, here
// analog-input setting 3 and salinity 12.
TEST(SensorData, CopyCarriesDecodedValuesAndSettings) {
    CSensorData data;
    data.Configure(1, 3, 12.0);
    data.Decode(BuildSensorRecord(SensorFields()), kCallerTime);
    CSensorData copy(data);
    EXPECT_EQ(copy.Values().magnetometerX, -1234);
    EXPECT_EQ(copy.Values().displayTime, kCallerTime);
    EXPECT_EQ(copy.AnalogInput2Setting(), 3);
    CSensorData assigned;
    assigned = data;
    EXPECT_DOUBLE_EQ(assigned.Values().pressureDbar, 65.536);
    EXPECT_EQ(assigned.SalinityPpt(), 12.0);
    EXPECT_EQ(assigned.Name(), data.Name());
}

} // namespace
