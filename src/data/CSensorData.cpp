/*
 * Decodes measurement records into one SensorValues set that lives across calls. Decode picks a
 * per-id decoder from the record's id byte. Each decoder overwrites only the fields its layout
 * carries, so the others keep what earlier records left. Configure sets the analog-input settings
 * and the salinity, and zeroes the values, so it belongs before the first record of a file. Raw
 * integer words are scaled to units by the constants below. Where a record carries no measured
 * sound speed, it is computed from salinity and the latest decoded temperature and pressure.
 */
#include "data/CSensorData.h"

#include "config/SoundSpeed.h"
#include "data/RecordFormat.h"
#include "platform/ByteOrder.h"

namespace {

using Bytes = std::span<const std::uint8_t>;

// Unit steps of the raw words: a battery word of 125 gives 12.5 V, a temperature word of -150
// gives -1.5 °C, and a sound-speed word of 15000 gives 1500.0 m/s.
constexpr double kDecivolt = 0.1;
constexpr double kDecidegree = 0.1;
constexpr double kCentidegree = 0.01;
constexpr double kDecimetrePerSecond = 0.1;
constexpr double kMillidbar = 0.001;
// Divides pressure in dbar to give bar for the sound-speed formula, so 100.0 dbar is passed as
// 10.0.
constexpr double kDbarPerBar = 10.0;

// Sensor record (0x02).
constexpr std::size_t kSensorBatteryOffset = 4;
constexpr std::size_t kSensorHeadingOffset = 6;
constexpr std::size_t kSensorPitchOffset = 8;
constexpr std::size_t kSensorRollOffset = 10;
constexpr std::size_t kSensorPressureHighOffset = 12; // also read as the status byte
constexpr std::size_t kSensorPressureLowOffset = 14;
constexpr std::size_t kSensorTemperatureOffset = 16;
constexpr std::size_t kSensorMagnetometerXOffset = 18;
constexpr std::size_t kSensorMagnetometerYOffset = 20;
constexpr std::size_t kSensorMagnetometerZOffset = 22;

// Attitude profile record (0x21, 0x28).
constexpr std::size_t kAttitudeErrorOffset = 10;
constexpr std::size_t kAttitudeAnalog1Offset = 12;
constexpr std::size_t kAttitudeBatteryOffset = 14;
constexpr std::size_t kAttitudeSoundSpeedOrAnalog2Offset = 16;

// Three-cell record (0x2A).
constexpr std::size_t kThreeCellErrorOffset = 12;
constexpr std::size_t kThreeCellBatteryOffset = 14;
constexpr std::size_t kThreeCellSoundSpeedOffset = 16;
constexpr std::size_t kThreeCellAnalog1Offset = 30;
constexpr std::size_t kThreeCellAnalog2Offset = 32;

// Shared by 0x21, 0x28 and 0x2A.
constexpr std::size_t kProfileHeadingOffset = 18;
constexpr std::size_t kProfilePitchOffset = 20;
constexpr std::size_t kProfileRollOffset = 22;
constexpr std::size_t kProfilePressureHighOffset = 24;
constexpr std::size_t kProfileStatusOffset = 25;
constexpr std::size_t kProfilePressureLowOffset = 26;
constexpr std::size_t kProfileTemperatureOffset = 28;

// Velocity profile record (0x40).
constexpr std::size_t kVelocityErrorOffset = 10;
constexpr std::size_t kVelocityTemperatureOffset = 12;
constexpr std::size_t kVelocityBatteryOffset = 14;
constexpr std::size_t kVelocitySoundSpeedOffset = 16;
constexpr std::size_t kVelocityStatusOffset = 19;
constexpr std::size_t kVelocityAnalog1Offset = 20;
constexpr std::size_t kVelocityAnalog2Offset = 22;

// Stage record (0x42).
constexpr std::size_t kStagePitchOffset = 6;
constexpr std::size_t kStageRollOffset = 8;
constexpr std::size_t kStageSoundSpeedOffset = 16;

// Pressure is a 24-bit count in millidbar: the high byte is the top 8 bits and the 16-bit word is
// the low part. For example, high 0x01 and low 34464 give 65536 + 34464 = 100000 counts, which is
// 100.0 dbar.
double PressureDbar(Bytes record, std::size_t highOffset, std::size_t lowOffset) {
    const std::uint32_t counts = static_cast<std::uint32_t>(rd::U8At(record, highOffset)) * 65536u +
                                 rd::U16At(record, lowOffset);
    return counts * kMillidbar;
}

// Reinterprets the byte as signed before widening, so 0xFF becomes 0xFFFF while 0x7F stays 0x007F.
std::uint16_t SignExtendedByte(Bytes record, std::size_t offset) {
    return static_cast<std::uint16_t>(static_cast<std::int8_t>(rd::U8At(record, offset)));
}

// Analog inputs taken as "standard" (1) or in their other variant (3).
bool IsStandardOrThree(int setting) {
    return setting == 1 || setting == 3;
}

} // namespace

CSensorData::CSensorData() : CDataRecord("Sensor data") {}

void CSensorData::Configure(int analogInput1Setting, int analogInput2Setting, double salinityPpt) {
    // Zeroing comes first so that values left by a previous file cannot show through fields the
    // next records never carry.
    m_values = SensorValues{};
    m_analogInput1Setting = analogInput1Setting;
    m_analogInput2Setting = analogInput2Setting;
    m_salinityPpt = salinityPpt;
}

void CSensorData::SetMagnetometer(std::int16_t x, std::int16_t y, std::int16_t z) {
    m_values.magnetometerX = x;
    m_values.magnetometerY = y;
    m_values.magnetometerZ = z;
}

void CSensorData::Decode(std::span<const std::uint8_t> record,
                         const std::optional<rd::CalendarTime>& displayTime) {
    // Only the clocked profile records (0x21, 0x28, 0x2A, 0x40) go through SetTimes; the sensor
    // and stage records leave recordTime as the last clocked record set it.
    switch (rd::U8At(record, rd::kFrameIdOffset)) {
    case rd::record_id::kSensor:
        DecodeSensor(record, displayTime);
        break;
    case rd::record_id::kAttitudeProfile:
    case rd::record_id::kAttitudeProfileAlt:
        SetTimes(record, displayTime);
        DecodeAttitudeProfile(record);
        break;
    case rd::record_id::kThreeCell:
        SetTimes(record, displayTime);
        DecodeThreeCell(record);
        break;
    case rd::record_id::kVelocityProfile:
        SetTimes(record, displayTime);
        DecodeVelocityProfile(record);
        break;
    case rd::record_id::kStage:
        DecodeStage(record);
        break;
    default:
        break;
    }
    // Set after the switch, so even an unhandled id marks the values as decoded.
    m_values.decoded = true;
}

void CSensorData::SetTimes(Bytes record, const std::optional<rd::CalendarTime>& displayTime) {
    // The display time falls back to the record's own clock when the caller gives none.
    m_values.recordTime = rd::RecordClock(record);
    m_values.displayTime = displayTime.value_or(m_values.recordTime);
}

double CSensorData::ComputedSoundSpeed() const {
    // Reads the current temperature and pressure fields, so each caller must assign both before
    // calling it.
    return rd::SeawaterSoundSpeedMps(m_salinityPpt, m_values.temperatureC,
                                     m_values.pressureDbar / kDbarPerBar);
}

void CSensorData::DecodeSensor(Bytes record, const std::optional<rd::CalendarTime>& displayTime) {
    // The sensor record has no clock: it is shown at the caller's time or at
    // the time of the last record that had one.
    m_values.displayTime = displayTime.value_or(m_values.recordTime);
    // The sensor record carries no error word, so any error code from an earlier profile record is
    // cleared here.
    m_values.errorCode = 0;
    m_values.status = SignExtendedByte(record, kSensorPressureHighOffset);
    m_values.batteryVolts = rd::U16At(record, kSensorBatteryOffset) * kDecivolt;
    m_values.headingDeg = rd::S16At(record, kSensorHeadingOffset) * kDecidegree;
    m_values.pitchDeg = rd::S16At(record, kSensorPitchOffset) * kDecidegree;
    m_values.rollDeg = rd::S16At(record, kSensorRollOffset) * kDecidegree;
    m_values.pressureDbar =
        PressureDbar(record, kSensorPressureHighOffset, kSensorPressureLowOffset);
    m_values.temperatureC = rd::S16At(record, kSensorTemperatureOffset) * kCentidegree;
    m_values.magnetometerX = rd::S16At(record, kSensorMagnetometerXOffset);
    m_values.magnetometerY = rd::S16At(record, kSensorMagnetometerYOffset);
    m_values.magnetometerZ = rd::S16At(record, kSensorMagnetometerZOffset);
    // Computed last, after pressure and temperature above have been refreshed from this record;
    // moving this line earlier would mix in the previous record's values.
    m_values.soundSpeedMps = ComputedSoundSpeed();
}

void CSensorData::DecodeAttitudeProfile(Bytes record) {
    m_values.errorCode = rd::U16At(record, kAttitudeErrorOffset);
    m_values.status = SignExtendedByte(record, kProfileStatusOffset);
    m_values.batteryVolts = rd::U16At(record, kAttitudeBatteryOffset) * kDecivolt;
    m_values.headingDeg = rd::S16At(record, kProfileHeadingOffset) * kDecidegree;
    m_values.pitchDeg = rd::S16At(record, kProfilePitchOffset) * kDecidegree;
    m_values.rollDeg = rd::S16At(record, kProfileRollOffset) * kDecidegree;
    m_values.temperatureC = rd::S16At(record, kProfileTemperatureOffset) * kCentidegree;
    m_values.pressureDbar =
        PressureDbar(record, kProfilePressureHighOffset, kProfilePressureLowOffset);
    // Analog input 1 is read only for settings 1 or 3; any other setting stores 0, so a stale
    // reading never survives a setting change.
    m_values.analogInput1 = IsStandardOrThree(m_analogInput1Setting)
                                ? rd::U16At(record, kAttitudeAnalog1Offset)
                                : std::uint16_t{0};
    // The word at 16 is the second analog input when one is connected; the
    // sound speed is then computed instead of measured.
    const std::uint16_t word16 = rd::U16At(record, kAttitudeSoundSpeedOrAnalog2Offset);
    // When input 2 is active, word 16 belongs to it and the sound speed is computed from the
    // temperature and pressure assigned just above.
    if (IsStandardOrThree(m_analogInput2Setting)) {
        m_values.analogInput2 = word16;
        m_values.soundSpeedMps = ComputedSoundSpeed();
    } else {
        m_values.analogInput2 = 0;
        // Otherwise word 16 is the measured sound speed, for example 14950 giving 1495.0 m/s.
        m_values.soundSpeedMps = word16 * kDecimetrePerSecond;
    }
}

// The three-cell layout has its own slots for both analog inputs (30 and 32), so its sound speed
// at 16 is always the measured one.
void CSensorData::DecodeThreeCell(Bytes record) {
    m_values.errorCode = rd::U16At(record, kThreeCellErrorOffset);
    m_values.batteryVolts = rd::U16At(record, kThreeCellBatteryOffset) * kDecivolt;
    m_values.soundSpeedMps = rd::U16At(record, kThreeCellSoundSpeedOffset) * kDecimetrePerSecond;
    m_values.headingDeg = rd::S16At(record, kProfileHeadingOffset) * kDecidegree;
    m_values.pitchDeg = rd::S16At(record, kProfilePitchOffset) * kDecidegree;
    m_values.rollDeg = rd::S16At(record, kProfileRollOffset) * kDecidegree;
    m_values.status = SignExtendedByte(record, kProfileStatusOffset);
    m_values.pressureDbar =
        PressureDbar(record, kProfilePressureHighOffset, kProfilePressureLowOffset);
    m_values.temperatureC = rd::S16At(record, kProfileTemperatureOffset) * kCentidegree;
    m_values.analogInput1 = IsStandardOrThree(m_analogInput1Setting)
                                ? rd::U16At(record, kThreeCellAnalog1Offset)
                                : std::uint16_t{0};
    m_values.analogInput2 = IsStandardOrThree(m_analogInput2Setting)
                                ? rd::U16At(record, kThreeCellAnalog2Offset)
                                : std::uint16_t{0};
}

void CSensorData::DecodeVelocityProfile(Bytes record) {
    // No attitude or pressure in this record: those keep their last values.
    m_values.errorCode = rd::U16At(record, kVelocityErrorOffset);
    // Unlike the other profile records, the status here is a single byte taken without sign
    // extension.
    m_values.status = rd::U8At(record, kVelocityStatusOffset);
    m_values.batteryVolts = rd::U16At(record, kVelocityBatteryOffset) * kDecivolt;
    m_values.soundSpeedMps = rd::U16At(record, kVelocitySoundSpeedOffset) * kDecimetrePerSecond;
    m_values.temperatureC = rd::S16At(record, kVelocityTemperatureOffset) * kCentidegree;
    // Here any nonzero setting takes the analog word, not only settings 1 and 3 as in the attitude
    // and three-cell records.
    m_values.analogInput1 =
        m_analogInput1Setting != 0 ? rd::U16At(record, kVelocityAnalog1Offset) : std::uint16_t{0};
    m_values.analogInput2 =
        m_analogInput2Setting != 0 ? rd::U16At(record, kVelocityAnalog2Offset) : std::uint16_t{0};
}

void CSensorData::DecodeStage(Bytes record) {
    // The stage record carries no heading, so it is forced to 0 instead of keeping the last one.
    // Pressure, temperature, battery and the times keep their earlier values.
    m_values.headingDeg = 0.0;
    m_values.pitchDeg = rd::S16At(record, kStagePitchOffset) * kDecidegree;
    m_values.rollDeg = rd::S16At(record, kStageRollOffset) * kDecidegree;
    m_values.soundSpeedMps = rd::U16At(record, kStageSoundSpeedOffset) * kDecimetrePerSecond;
}
