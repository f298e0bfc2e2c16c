// The instrument's state machine, clock, battery and configuration blocks.

#include "CSimInstrument.h"

#include "platform/ByteOrder.h"

#include <algorithm>
#include <array>
#include <cmath>

using namespace rd::sim;

namespace {

// Two beams at +-25 degrees in the horizontal plane, words scaled by 4096:
// x = (b1 + b2) / (2 cos 25), y = (b1 - b2) / (2 sin 25).
constexpr std::array<std::int16_t, 9> kTwoBeamMatrix = {2260, 2260, 0, 4846, -4846, 0, 0, 0, 4096};

// Builds a blank frame of N bytes: all zero except the sync byte, the id and a size word that
// counts 16-bit words (N / 2), then sealed with SealFrame. BuildDefaultConfig loads these as the
// starting point of each configuration block before its setters fill it.
template <std::size_t N> std::array<std::uint8_t, N> EmptyBlock(std::uint8_t id) {
    std::array<std::uint8_t, N> block{};
    block[rd::kFrameSyncOffset] = rd::kRecordSync;
    block[rd::kFrameIdOffset] = id;
    rd::StoreU16(block.data() + rd::kFrameSizeWordsOffset, static_cast<std::uint16_t>(N / 2));
    rd::SealFrame(block);
    return block;
}

} // namespace

// Each block is loaded from its blank frame before any of its setters run, and the Finalise calls
// come last, after every setter has written its block.
void CSimInstrument::BuildDefaultConfig() {
    // A 2 MHz two-beam head that measures the water level, with pressure,
    // compass and tilt sensors, on a logger with a 4 MB recorder.
    m_config.LoadHardwareConfig(EmptyBlock<rd::kHardwareConfigBytes>(rd::kHardwareConfigId));
    m_config.SetSerialNumber("VNX-SIM-00042");
    m_config.SetInternalCodeVersion(5);
    m_config.SetRevisionNumber(2);
    m_config.SetRecorderSizeUnits(64);
    m_config.SetFirmwareVersion("3.41");

    m_config.LoadHeadConfig(EmptyBlock<rd::kHeadConfigBytes>(rd::kHeadConfigId));
    m_config.SetSensorFlags(rd::kSensorPressureBit | rd::kSensorCompassBit | rd::kSensorTiltBit);
    m_config.SetHeadFrequencyKHz(2000);
    m_config.SetHeadId("SWQ-2000-042");
    // Row-major words two bytes apart from the matrix offset: 2 cos 25° ≈ 1.813 gives 4096 / 1.813
    // ≈ 2260, and 2 sin 25° ≈ 0.845 gives 4096 / 0.845 ≈ 4846.
    for (std::size_t i = 0; i < kTwoBeamMatrix.size(); ++i)
        m_config.SetHeadSystemWord(rd::head_offset::kTransformationMatrix + 2 * i,
                                   kTwoBeamMatrix[i]);
    m_config.SetHeadBeamCount(2);
    // Runs after LoadHeadConfig so the pressure gain, pressure offset and temperature scale words
    // land in the freshly loaded head block.
    SetSensorCalibrationDefaults();

    m_config.LoadVyrProdConfig(EmptyBlock<rd::kVyrProdConfigBytes>(rd::kVyrProdConfigId));
    m_config.SetVyrSerialNumber("VYR042");
    m_config.SetVyrChargeNumber(12);
    m_config.SetVyrConsecutiveNumber(42);
    m_config.SetVyrLayoutVersion(3);
    m_config.SetVyrBomVersion(2);
    m_config.SetVyrTransducerSerial(0, 1001);
    m_config.SetVyrTransducerSerial(1, 1002);

    m_config.LoadDefaults(0, rd::LocalNow());
    // The enable flags and the Ka table are set after LoadDefaults, so they sit on top of the
    // defaults.
    m_config.SetLevelEnabled(1);
    m_config.SetDiagnosticsEnabled(1);
    m_config.SetDischargeEnabled(1);
    const std::array<float, 4> levelsM = {0.0f, 1.0f, 2.0f, 3.0f};
    // MakeDischargeRecord interpolates this table: at the mean level of 1.85 m, kA is 8.5 + (19 -
    // 8.5) * 0.85 = 17.425 m².
    const std::array<float, 4> kaM2 = {0.0f, 8.5f, 19.0f, 31.5f};
    m_config.SetKaTable(levelsM, kaM2, static_cast<int>(levelsM.size()));

    m_config.FinaliseHardwareConfig();
    m_config.FinaliseHeadConfig();
    m_config.FinaliseUserConfig();
    m_config.FinaliseVyrProdConfig();
    m_config.FinaliseDischargeConfig();
}

void CSimInstrument::EnterState(int state) {
    // Only a move out of the measuring state saves the streaming flag. Any other state also clears
    // m_streamOnline, so later measurements would go to the recorder rather than the line.
    if (m_state == kStateMeasuring && state != kStateMeasuring)
        m_resumeStreamOnline = m_streamOnline; // what CO goes back to
    m_state = state;
    if (state != kStateMeasuring)
        m_streamOnline = false;
    m_changed.notify_all();
}

void CSimInstrument::StartMeasuring(bool streamOnline, Clock::time_point now) {
    // Sets the state directly rather than through EnterState, so m_resumeStreamOnline is left as
    // it was. The first measurement and the first diagnostics record fall one interval after now.
    // m_measurementStart is the origin of the compass rotation in MakeModelSensorRecord.
    m_state = kStateMeasuring;
    m_streamOnline = streamOnline;
    m_measurementStart = now;
    m_nextMeasurement = now + ScaledSeconds(MeasurementIntervalSeconds());
    m_nextDiagnostics = m_nextMeasurement;
    m_changed.notify_all();
}

std::uint32_t CSimInstrument::MeasurementIntervalSeconds() const {
    // The compass calibration streams a sensor record every second.
    if (m_startCommand == "SS")
        return 1;
    // A configured interval of 0 becomes 1 s, so the next measurement time always moves forward.
    return std::max<std::uint32_t>(1, m_config.GetMeasurementIntervalSeconds());
}

std::uint32_t CSimInstrument::AveragingIntervalSeconds() const {
    // Averaging never exceeds the measurement interval: an averaging time of 120 s with a 60 s
    // interval gives 60 s.
    return std::min<std::uint32_t>(m_config.GetAveragingIntervalSeconds(),
                                   MeasurementIntervalSeconds());
}

int CSimInstrument::SecondsToNextMeasurementEnd(Clock::time_point now) const {
    const double seconds =
        std::chrono::duration<double>(m_nextMeasurement - now).count() * m_options.speedUp;
    // Real seconds left are multiplied by speedUp into instrument seconds and rounded up; 2.1 s
    // gives 3, and a time already past gives 0.
    return static_cast<int>(std::ceil(std::max(0.0, seconds)));
}

double CSimInstrument::InstrumentDayCountLocked() const {
    // Expects m_mutex to be held, as InstrumentTime does. An offset of 3600 s adds 1/24 day to the
    // host's local time.
    return rd::ToDayCount(rd::LocalNow()) + m_clockOffsetSeconds / 86400.0;
}

rd::CalendarTime CSimInstrument::InstrumentTime() const {
    std::lock_guard lock(m_mutex);
    return rd::FromDayCount(InstrumentDayCountLocked());
}

// The returned bytes encode the next whole instrument second, and tick is set to the steady-clock
// moment it begins. At instrument time 12:00:05.3, tick is 0.7 s from now and the bytes read
// 12:00:06.
std::vector<std::uint8_t> CSimInstrument::ClockBytesAtNextTick(Clock::time_point& tick) const {
    const auto steadyNow = Clock::now();
    const double instrumentSeconds = InstrumentDayCountLocked() * 86400.0;
    const double nextSecond = std::floor(instrumentSeconds) + 1.0;
    tick = steadyNow + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(nextSecond - instrumentSeconds));
    const rd::BcdClock clock = rd::EncodeBcdClock(rd::FromDayCount(nextSecond / 86400.0));
    return {clock.begin(), clock.end()};
}

std::uint16_t CSimInstrument::BatteryMillivoltsLocked() {
    const double millivolts = m_batteryMillivolts + Noise(20.0);
    // Clamping before the cast keeps noise around zero from wrapping to a large unsigned value.
    return static_cast<std::uint16_t>(std::clamp(millivolts, 0.0, 65535.0));
}
