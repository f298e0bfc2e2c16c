// The sensors as the calibrations see them (compass, on-line and level-check
// starts). The earth's field turns about the
// instrument's Z axis at the rotation rate; a hard-iron offset and a soft-iron
// matrix distort it on the way to the magnetometer; the instrument corrects the
// raw vector with the calibration words of its head configuration (K * (m - O)
// with K = words 0..8 / 32767 and O = -words 9..11) and derives the heading
// from the corrected vector. Pressure, temperature and tilt carry the head's
// offset words the way the PC's calibrations compute them.

#include "CSimInstrument.h"

#include "calibration/CCompassCalib.h"
#include "calibration/SensorCalibration.h"
#include "data/RecordBuilder.h"

#include <charconv>
#include <cmath>
#include <sstream>

using namespace rd::sim;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegToRad = kPi / 180.0;
// Field of the simulated site in counts: horizontal and vertical components.
constexpr double kHorizontalFieldCounts = 2150.0;
constexpr double kVerticalFieldCounts = -4100.0;
constexpr double kStartHeadingDeg = 92.0;
constexpr double kMagnetometerNoiseCounts = 2.0;
constexpr double kBatteryV = 12.3;
// Head words of a fresh instrument: pressure gain and offset, temperature scale.
constexpr std::int16_t kPressureGainWord = 20000;
constexpr std::int16_t kTemperatureScaleWord = static_cast<std::int16_t>(32768u);
constexpr double kPressureCountsPerUnit = 1000.0 * 4096.0;
constexpr double kTemperatureCountsPerDegree = 100.0 * 65536.0;
constexpr double kTiltCountsPerDegree = 180.0;

std::int16_t ToCounts(double value) {
    return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

bool ParseReals(const std::string& text, std::size_t count, double* out) {
    std::stringstream stream(text);
    std::string item;
    std::size_t n = 0;
    while (std::getline(stream, item, ',')) {
        if (n == count)
            return false;
        const char* first = item.data();
        const char* last = first + item.size();
        const auto [end, ec] = std::from_chars(first, last, out[n]);
        if (ec != std::errc() || end != last || !std::isfinite(out[n]))
            return false;
        ++n;
    }
    return n == count;
}

} // namespace

namespace rd::sim {

bool IsSensorOption(const std::string& name, bool& takesValue) {
    takesValue = name != "--z-down";
    return name == "--rotate" || name == "--hard-iron" || name == "--soft-iron" ||
           name == "--z-down" || name == "--pressure" || name == "--temperature" ||
           name == "--pitch" || name == "--roll";
}

bool ParseSensorOption(const std::string& name, const std::string& value, Options::Sensors& sensors,
                       std::string& error) {
    if (name == "--z-down") {
        sensors.zDown = true;
        return true;
    }
    if (name == "--hard-iron") {
        if (!ParseReals(value, 3, sensors.hardIron.data())) {
            error = "--hard-iron needs X,Y,Z in counts";
            return false;
        }
        return true;
    }
    if (name == "--soft-iron") {
        if (!ParseReals(value, 9, sensors.softIron.data())) {
            error = "--soft-iron needs nine numbers M11,M12,...,M33";
            return false;
        }
        return true;
    }
    double number = 0.0;
    if (!ParseReals(value, 1, &number)) {
        error = name + " needs a number";
        return false;
    }
    if (name == "--rotate")
        sensors.rotateDegPerSecond = number;
    else if (name == "--pressure")
        sensors.pressureM = number;
    else if (name == "--temperature")
        sensors.temperatureC = number;
    else if (name == "--pitch")
        sensors.pitchDeg = number;
    else if (name == "--roll")
        sensors.rollDeg = number;
    else {
        error = "unknown sensor option " + name;
        return false;
    }
    return true;
}

} // namespace rd::sim

void CSimInstrument::SetSensors(const Options::Sensors& sensors) {
    std::lock_guard lock(m_mutex);
    m_options.sensors = sensors;
}

void CSimInstrument::SetSensorCalibrationDefaults() {
    namespace hw = rd::calib::head_word;
    m_config.SetHeadSystemWord(hw::kPressureGain, kPressureGainWord);
    m_config.SetHeadSystemWord(hw::kPressureOffset, rd::calib::kPressureRestartOffsetWord);
    m_config.SetHeadSystemWord(hw::kTemperatureScale, kTemperatureScaleWord);
}

std::vector<std::uint8_t> CSimInstrument::MakeModelSensorRecord(Clock::time_point now) {
    namespace hw = rd::calib::head_word;
    const Options::Sensors& s = m_options.sensors;
    const double elapsedS =
        std::chrono::duration<double>(now - m_measurementStart).count() * m_options.speedUp;
    const double heading = (kStartHeadingDeg + s.rotateDegPerSecond * elapsedS) * kDegToRad;

    // The field in the instrument's frame; upside down Y and Z change sign.
    const double flip = s.zDown ? -1.0 : 1.0;
    const std::array<double, 3> field = {kHorizontalFieldCounts * std::cos(heading),
                                         -flip * kHorizontalFieldCounts * std::sin(heading),
                                         flip * kVerticalFieldCounts};
    std::array<double, 3> raw{};
    for (std::size_t r = 0; r < 3; ++r) {
        for (std::size_t c = 0; c < 3; ++c)
            raw[r] += s.softIron[r * 3 + c] * field[c];
        raw[r] += s.hardIron[r] + Noise(kMagnetometerNoiseCounts);
    }

    std::array<double, 3> corrected = raw;
    std::array<std::int16_t, CCompassCalib::kHeadWords> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = m_config.GetHeadSystemWord(CCompassCalib::kHeadOffset + 2 * i);
    if (words[0] != 0) {
        for (std::size_t r = 0; r < 3; ++r) {
            corrected[r] = 0.0;
            for (std::size_t c = 0; c < 3; ++c)
                corrected[r] +=
                    words[r * 3 + c] / CCompassCalib::kMatrixWordScale * (raw[c] + words[9 + c]);
        }
    }
    double headingDeg = std::atan2(-flip * corrected[1], corrected[0]) / kDegToRad;
    if (headingDeg < 0.0)
        headingDeg += 360.0;

    const double gain =
        rd::calib::PressureGain(m_config.GetHeadSystemWordUnsigned(hw::kPressureGainMultiplier),
                                m_config.GetHeadSystemWordUnsigned(hw::kPressureGain));
    // A larger offset word reads lower; the sensor reads nothing below zero.
    const double pressure =
        std::max(0.0, s.pressureM - (m_config.GetHeadSystemWord(hw::kPressureOffset) -
                                     rd::calib::kPressureRestartOffsetWord) *
                                        gain / kPressureCountsPerUnit);
    const double temperature =
        s.temperatureC + m_config.GetHeadSystemWord(hw::kTemperatureOffset) *
                             double(m_config.GetHeadSystemWordUnsigned(hw::kTemperatureScale)) /
                             kTemperatureCountsPerDegree;
    // The tilt offsets act as the PC's tilt calibration expects of this head.
    const auto tiltWords = rd::calib::SelectTiltOffsets(
        m_config.GetHeadId(), m_config.GetFirmwareVersionNumber(), s.zDown, 1.0, 2.0);
    const double sign = tiltWords.firstAngleDeg < 0.0 ? -1.0 : 1.0;
    const bool swapped = std::abs(tiltWords.firstAngleDeg) == 2.0;
    const double firstOffset =
        sign * m_config.GetHeadSystemWord(tiltWords.firstOffset) / kTiltCountsPerDegree;
    const double secondOffset =
        sign * m_config.GetHeadSystemWord(tiltWords.secondOffset) / kTiltCountsPerDegree;
    const double pitch = s.pitchDeg + (swapped ? secondOffset : firstOffset);
    const double roll = s.rollDeg + (swapped ? firstOffset : secondOffset);

    rd::SensorRecordFields fields;
    fields.batteryDecivolts = rd::ScaledU16(kBatteryV + Noise(0.05), 0.1);
    fields.headingDecidegrees = rd::ScaledS16(headingDeg, 0.1);
    fields.pitchDecidegrees = rd::ScaledS16(pitch, 0.1);
    fields.rollDecidegrees = rd::ScaledS16(roll, 0.1);
    const auto split = rd::SplitPressure(pressure);
    // The status bits share the byte with the pressure's high part; bit 0 is
    // the orientation.
    fields.pressureHighByte =
        static_cast<std::uint8_t>((split.highByte & 0xFE) | (s.zDown ? 0x01 : 0x00));
    fields.pressureLowWord = split.lowWord;
    fields.temperatureCentidegrees = rd::ScaledS16(temperature, 0.01);
    fields.magnetometerX = ToCounts(corrected[0]);
    fields.magnetometerY = ToCounts(corrected[1]);
    fields.magnetometerZ = ToCounts(corrected[2]);
    return rd::BuildSensorRecord(fields);
}
