#pragma once

// Decoder of the attitude, pressure, temperature, battery, sound-speed and
// analog-input values of measurement records (ids 0x02, 0x21, 0x28, 0x2A,
// 0x40, 0x42). Values a record does not carry keep what earlier records left.

#include "data/CDataRecord.h"
#include "platform/CalendarTime.h"

#include <cstdint>
#include <optional>
#include <span>

struct SensorValues {
    rd::CalendarTime displayTime;
    rd::CalendarTime recordTime;
    std::uint16_t errorCode = 0;
    // The record's status byte widened to 16 bits: sign-extended for ids 0x02,
    // 0x21, 0x28 and 0x2A, zero-extended for 0x40. Bit 0: Z axis points down.
    std::uint16_t status = 0;
    std::uint16_t analogInput1 = 0; // counts, 0 when not taken
    std::uint16_t analogInput2 = 0;
    double batteryVolts = 0.0;
    double soundSpeedMps = 0.0;
    double headingDeg = 0.0;
    double pitchDeg = 0.0;
    double rollDeg = 0.0;
    double temperatureC = 0.0;
    double pressureDbar = 0.0;
    std::int16_t magnetometerX = 0; // counts, sensor record only
    std::int16_t magnetometerY = 0;
    std::int16_t magnetometerZ = 0;
    bool decoded = false; // set by every decode
};

class CSensorData : public CDataRecord {
public:
    static constexpr double kDefaultSalinityPpt = 35.0;

    CSensorData();

    // Analog input settings 0..3 as read back from the user configuration's
    // analog input word. Resets every decoded value to zero.
    void Configure(int analogInput1Setting, int analogInput2Setting,
                   double salinityPpt = kDefaultSalinityPpt);

    // Decodes a validated record. The display time is the caller's time when
    // given, else the record's own time. Never fails: an id this decoder does
    // not handle only sets the decoded flag, and a record shorter than its
    // layout reads missing fields as 0.
    void Decode(std::span<const std::uint8_t> record,
                const std::optional<rd::CalendarTime>& displayTime = std::nullopt);

    const SensorValues& Values() const { return m_values; }
    // The magnetometer triple is rewritten by the tilt compensation while a
    // compass calibration runs.
    void SetMagnetometer(std::int16_t x, std::int16_t y, std::int16_t z);

    int AnalogInput1Setting() const { return m_analogInput1Setting; }
    int AnalogInput2Setting() const { return m_analogInput2Setting; }
    double SalinityPpt() const { return m_salinityPpt; }

private:
    void DecodeSensor(std::span<const std::uint8_t> record,
                      const std::optional<rd::CalendarTime>& displayTime);
    void DecodeAttitudeProfile(std::span<const std::uint8_t> record);
    void DecodeThreeCell(std::span<const std::uint8_t> record);
    void DecodeVelocityProfile(std::span<const std::uint8_t> record);
    void DecodeStage(std::span<const std::uint8_t> record);
    void SetTimes(std::span<const std::uint8_t> record,
                  const std::optional<rd::CalendarTime>& displayTime);
    double ComputedSoundSpeed() const;

    int m_analogInput1Setting = 0;
    int m_analogInput2Setting = 0;
    double m_salinityPpt = kDefaultSalinityPpt;
    SensorValues m_values;
};
