// Sensor calibrations on the instrument: the compass and magnetometer
// calibration fed from the on-line stream, the pressure offset procedure, and
// the temperature and tilt measurements with their head-word writes.

#include "link/CPdComm.h"

#include "calibration/SensorCalibration.h"
#include "data/RecordFormat.h"
#include "platform/TickCount.h"

#include <cmath>
#include <memory>

namespace {

constexpr int kPressureWaitSeconds = 25;
constexpr int kTiltStartAttempts = 3;
constexpr std::uint32_t kTiltSettleTicks = 2;
constexpr std::uint32_t kTiltMeasureTicks = 5;
constexpr std::uint32_t kPressureResultTicks = 2;
// Sentinel pressure written into the shared reading before a pressure round and after a restart. A
// pressure round finds fresh data by the record counter, not by this value, and only a pressure
// above zero ends the loop in SetPressureOffset.
constexpr double kNoPressure = -9999.0;
// An offset whose magnitude in metres reaches this limit is still computed and reported, but it is
// not written to the instrument, and the procedure then returns 0.
constexpr double kReportedOffsetLimitM = 1.0;

// StopCompassCal uses this text when the sample count is below CCompassCalib::kMinimumSamples.
// Otherwise kNotCalculatedText is used.
constexpr const char* kTooFewSamplesText =
    "Too few samples for a calibration: at least 40 are needed.";
constexpr const char* kNotCalculatedText = "The calibration could not be calculated.";
constexpr const char* kInvalidTemperatureOffsetText = "Invalid temperature offset.";

} // namespace

// ---- Feeding from the stream -------------------------------------------------

void CPdComm::FeedCalibration(std::uint8_t id) {
    // Only sensor records feed the calibration. Records with any other id leave the reading, the
    // counter and the compass samples untouched.
    if (id != rd::record_id::kSensor)
        return;
    const SensorValues& values = m_sensorData.Values();
    // PressureRound compares this counter with a mark taken before its start, so any increase
    // means a record arrived after the round began.
    m_calReading.sensorRecords++;
    m_calReading.pressureDbar = values.pressureDbar;
    m_calReading.temperatureC = values.temperatureC;
    m_calReading.pitchDeg = values.pitchDeg;
    m_calReading.rollDeg = values.rollDeg;
    m_calReading.headingDeg = values.headingDeg;
    // Bit 0 of the sensor status word is taken as the z-axis-down flag. It is passed both to tilt
    // compensation and to the compass calibration.
    m_calReading.zAxisDown = (values.status & 0x0001) != 0;
    rd::MagnetometerCounts counts{values.magnetometerX, values.magnetometerY, values.magnetometerZ};
    // During a compass calibration with tilt enabled, the raw counts are tilt-compensated with the
    // transformer and the head matrix captured in StartCompassCal. Only when compensation succeeds
    // are the stream's own magnetometer values overwritten. Otherwise the raw counts go on
    // unchanged.
    if (m_compassCal && m_compassTilt &&
        rd::TiltCompensateMagnetometer(m_calTransformer, m_calHeadMatrix, m_calReading.zAxisDown,
                                       values.pitchDeg, values.rollDeg, counts))
        m_sensorData.SetMagnetometer(counts.x, counts.y, counts.z);
    // The reading keeps the counts after any compensation, so it matches what the compass
    // calibration receives.
    m_calReading.magnetometer = {counts.x, counts.y, counts.z};
    if (!m_compassCal)
        return;
    // Samples accumulate only while m_compassCal is set. The flag is raised by StartCompassCal and
    // dropped by StopCompassCal or a failed start.
    m_compassCalib.SetZAxisDown(m_calReading.zAxisDown);
    m_compassCalib.AddSample(counts.x, counts.y, counts.z);
}

// The reading is copied under m_dataLock, so callers get one consistent record while the stream
// keeps updating it.
CPdComm::CalibrationReading CPdComm::LatestCalibrationReading() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_calReading;
}

// ---- Compass and magnetometer --------------------------------------------------

CCompassCalib::HeadWords CPdComm::CompassHeadWords() const {
    // Each element comes from every second head offset starting at kHeadOffset. For example,
    // element 2 is read from kHeadOffset + 4.
    CCompassCalib::HeadWords words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = m_conf.GetHeadSystemWord(CCompassCalib::kHeadOffset + 2 * i);
    return words;
}

// Only the container changes here. Nothing reaches the instrument until WriteHeadConfig sends the
// head record.
void CPdComm::SetCompassHeadWords(const CCompassCalib::HeadWords& words) {
    for (std::size_t i = 0; i < words.size(); ++i)
        m_conf.SetHeadSystemWord(CCompassCalib::kHeadOffset + 2 * i, words[i]);
}

int CPdComm::StartCompassCal(unsigned mode, bool tilt, bool rescale) {
    TransactionScope scope(*this);
    ClearLastMessage();
    const CCompassCalib::HeadWords words = CompassHeadWords();
    // In 2D mode, a nonzero first head word counts as an existing calibration. It is loaded into
    // m_compassCalib as the starting point, and nothing is written to the instrument.
    const bool has2DCalibration = mode == CCompassCalib::kMode2D && words[0] != 0;
    if (has2DCalibration) {
        // The instrument keeps its calibration: the samples arrive corrected
        // and the result is an increment.
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_compassCalib.LoadFromHead(words);
    } else if (mode == CCompassCalib::kModeStepZDown || mode == CCompassCalib::kMode2D) {
        const auto identity = CCompassCalib::IdentityHeadWords();
        SetCompassHeadWords(identity);
        if (!WriteHeadConfig("", false)) {
            ShowLastMessage();
            return 0;
        }
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_compassCalib.LoadFromHead(identity);
    }
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_compassCalib.Start(mode, rescale);
        // The reading is reset together with Start, so record counts and values from earlier runs
        // are not mixed in.
        m_calReading = CalibrationReading{};
    }
    // The tilt flag and the head matrix are set before m_compassCal, because FeedCalibration reads
    // them as soon as that flag is true.
    m_compassTilt = tilt;
    m_calHeadMatrix = m_conf.GetTransformationMatrixWords();
    m_compassCal = true;
    const int started = StartMeasurement(kStartCompassCal);
    // On a failed start the flag is dropped again, so stream records no longer add samples.
    if (!started) {
        m_compassCal = false;
        ShowLastMessage();
    }
    return started;
}

int CPdComm::StopCompassCal() {
    TransactionScope scope(*this);
    // The flag is cleared and Calculate runs even if stopping fails. A failed stop still returns 0
    // with the stop message, and only then is the calculation result checked.
    const int stopped = StopMeasurement(false);
    m_compassCal = false;
    int calculated = 0;
    int samples = 0;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        calculated = m_compassCalib.Calculate();
        samples = m_compassCalib.SampleCount();
    }
    if (!stopped) {
        ShowLastMessage();
        return 0;
    }
    if (!calculated) {
        SetLastMessage(samples < CCompassCalib::kMinimumSamples ? kTooFewSamplesText
                                                                : kNotCalculatedText,
                       rd::msg::kCommandFailed);
        return 0;
    }
    return 1;
}

CPdComm::CompassCalResult CPdComm::GetCompassCalResult() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    // Result and error estimate are taken under one lock, so both come from the same calculation.
    return {m_compassCalib.GetResult(), m_compassCalib.GetErrorEstimate()};
}

int CPdComm::WriteCompassCal() {
    TransactionScope scope(*this);
    ClearLastMessage();
    // The current head words are handed to StoreToHead under the data lock. The resulting words
    // then go back through the container and WriteHeadConfig, which reads the record back to check
    // it.
    CCompassCalib::HeadWords words = CompassHeadWords();
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_compassCalib.StoreToHead(words);
    }
    SetCompassHeadWords(words);
    if (!WriteHeadConfig("", false)) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

// ---- Calibration measurement configuration ----------------------------------------

void CPdComm::SaveUserConfigForCalibration() {
    // The snapshot is what RestoreUserConfig puts back. A second call before a restore replaces
    // the earlier snapshot.
    const auto image = m_conf.UserImage();
    m_savedUserConfig.assign(image.begin(), image.end());
}

// Only the container is changed. Callers send it with WriteConfig. The pressure setup uses a 10 s
// interval, 2 s averaging, 2 pings and the level feature, and clears timing bit 1. The other setup
// uses 1 s intervals, turns the level feature off and sets timing bit 1. Both set the online mode
// flag.
void CPdComm::ApplyCalibrationConfig(bool pressure) {
    constexpr std::uint16_t kTimingBit1 = 1u << 1;
    if (pressure) {
        m_conf.SetMeasurementIntervalSeconds(10);
        m_conf.SetAveragingIntervalSeconds(2);
        m_conf.SetPingsPerMeasurement(2);
        m_conf.SetDiagnosticsEnabled(0);
        m_conf.SetLevelEnabled(1);
        m_conf.SetLevelAveragingSeconds(2);
        m_conf.SetTimingFlags(m_conf.GetTimingFlags() & ~kTimingBit1);
    } else {
        m_conf.SetMeasurementIntervalSeconds(1);
        m_conf.SetAveragingIntervalSeconds(1);
        // Coordinate system 0 is switched to 1 only on an instrument without a compass.
        if (m_conf.GetCoordinateSystem() == 0 && !m_conf.HasCompass())
            m_conf.SetCoordinateSystem(1);
        m_conf.SetDiagnosticsEnabled(0);
        m_conf.SetLevelEnabled(0);
        m_conf.SetTimingFlags(m_conf.GetTimingFlags() | kTimingBit1);
    }
    m_conf.SetOnlineModeFlag(1);
}

// The saved user configuration goes back into the container and, when asked,
// to the instrument, so it is left as it was found.
int CPdComm::RestoreUserConfig(bool writeToInstrument) {
    // With no snapshot there is nothing to restore, and this counts as success. Because the
    // snapshot is cleared after use, a second restore is a no-op.
    if (m_savedUserConfig.empty())
        return 1;
    // Checksum verification is turned off only around this load and then set back to its previous
    // value.
    const bool verify = m_conf.GetVerifyChecksums();
    m_conf.SetVerifyChecksums(false);
    m_conf.LoadUserConfig(m_savedUserConfig);
    m_conf.SetVerifyChecksums(verify);
    m_savedUserConfig.clear();
    // When no write is asked for, or the instrument is not in command mode, only the container is
    // restored and 1 is returned.
    if (!writeToInstrument || m_state != kStateCommand)
        return 1;
    return WriteConfig(false);
}

int CPdComm::StartCalMeasurement() {
    TransactionScope scope(*this);
    ClearLastMessage();
    SaveUserConfigForCalibration();
    ApplyCalibrationConfig(false);
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_calReading = CalibrationReading{};
    }
    // On failure, the message from WriteConfig or StartMeasurement is saved and set again after
    // RestoreUserConfig. The restore's own write would otherwise replace it.
    if (!WriteConfig(false) || !StartMeasurement(kStartOnline)) {
        const std::string text = LastMessage();
        const int id = LastMessageId();
        RestoreUserConfig(true);
        SetLastMessage(text, id);
        ShowLastMessage();
        return 0;
    }
    return 1;
}

int CPdComm::StartTiltCalMeasurement(bool singleStart) {
    TransactionScope scope(*this);
    ClearLastMessage();
    SaveUserConfigForCalibration();
    ApplyCalibrationConfig(false);
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_calReading = CalibrationReading{};
    }
    // Every failure path ends here. A running measurement is stopped, the saved configuration goes
    // back to the instrument, and the first error message is kept.
    auto fail = [this] {
        const std::string text = LastMessage();
        const int id = LastMessageId();
        if (m_state == kStateMeasuring)
            StopMeasurement(false);
        RestoreUserConfig(true);
        SetLastMessage(text, id);
        ShowLastMessage();
        return 0;
    };
    if (!WriteConfig(false))
        return fail();
    // With singleStart there is a single online start and no state check.
    if (singleStart)
        return StartMeasurement(kStartOnline) ? 1 : fail();
    // Each attempt starts online measurement, waits kTiltSettleTicks ticks and asks the state. If
    // the instrument is measuring, it runs kTiltMeasureTicks ticks, stops, and restarts with
    // kStartLevelCheck. If not, SoftWake and a one-tick wait precede the next attempt. After 3
    // attempts, fail is called.
    for (int attempt = 0; attempt < kTiltStartAttempts; ++attempt) {
        if (!StartMeasurement(kStartOnline))
            return fail();
        rd::SleepMs(kTiltSettleTicks * m_calTickMs);
        if (QueryState() == kStateMeasuring) {
            rd::SleepMs(kTiltMeasureTicks * m_calTickMs);
            if (!StopMeasurement(false))
                return fail();
            return StartMeasurement(kStartLevelCheck) ? 1 : fail();
        }
        SoftWake();
        rd::SleepMs(m_calTickMs);
    }
    return fail();
}

int CPdComm::StopCalMeasurement() {
    TransactionScope scope(*this);
    const int stopped = StopMeasurement(false);
    // The saved configuration is sent to the instrument only if the stop succeeded. Otherwise only
    // the container is restored. Either failure returns 0 and shows the last message.
    const int restored = RestoreUserConfig(stopped != 0);
    if (!stopped || !restored) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

int CPdComm::WriteTemperatureCal(double knownC) {
    TransactionScope scope(*this);
    ClearLastMessage();
    namespace hw = rd::calib::head_word;
    const double reading = LatestCalibrationReading().temperatureC;
    // The new offset word is derived from the current offset and scale head words, the latest
    // streamed temperature and the known temperature. An empty result means no valid word, and
    // nothing is changed.
    const auto word = rd::calib::TemperatureOffsetWord(
        m_conf.GetHeadSystemWord(hw::kTemperatureOffset),
        m_conf.GetHeadSystemWordUnsigned(hw::kTemperatureScale), reading, knownC);
    if (!word) {
        SetLastMessage(kInvalidTemperatureOffsetText, rd::msg::kCommandFailed);
        ShowLastMessage();
        return 0;
    }
    m_conf.SetHeadSystemWord(hw::kTemperatureOffset, *word);
    if (!WriteHeadConfig("", false)) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

int CPdComm::WriteTiltCal(bool zAxisDown) {
    TransactionScope scope(*this);
    ClearLastMessage();
    const CalibrationReading reading = LatestCalibrationReading();
    // SelectTiltOffsets decides, from head id, firmware version and orientation, which two head
    // words change and by which angles. Each new word is derived from that word's current value.
    const auto offsets =
        rd::calib::SelectTiltOffsets(m_conf.GetHeadId(), m_conf.GetFirmwareVersionNumber(),
                                     zAxisDown, reading.pitchDeg, reading.rollDeg);
    m_conf.SetHeadSystemWord(offsets.firstOffset, rd::calib::TiltOffsetWord(
                                                      m_conf.GetHeadSystemWord(offsets.firstOffset),
                                                      offsets.firstAngleDeg));
    m_conf.SetHeadSystemWord(
        offsets.secondOffset,
        rd::calib::TiltOffsetWord(m_conf.GetHeadSystemWord(offsets.secondOffset),
                                  offsets.secondAngleDeg));
    if (!WriteHeadConfig("", false)) {
        ShowLastMessage();
        return 0;
    }
    return 1;
}

// ---- Pressure offset ---------------------------------------------------------

int CPdComm::PressureRound(CUiHost::Progress* progress, double& pressure, std::string& error,
                           bool& cancelled) {
    if (progress)
        progress->SetText("Calibrating...");
    // Records counted before the start are excluded, so a pressure from an earlier round or from
    // before this one is never taken.
    std::uint64_t mark = 0;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        mark = m_calReading.sensorRecords;
    }
    if (!StartMeasurement(kStartOnline)) {
        error = LastMessage();
        return 0;
    }
    bool arrived = false;
    // The loop polls once per tick, at most kPressureWaitSeconds times, and ends at the first new
    // record. A cancel returns with the measurement still running. SetPressureOffset stops it
    // afterwards.
    for (int second = 0; second < kPressureWaitSeconds && !arrived; ++second) {
        rd::SleepMs(m_calTickMs);
        if (progress && m_owner && m_owner->ConfirmCancel(*progress)) {
            cancelled = true;
            return 0;
        }
        if (progress)
            progress->Step();
        std::lock_guard<std::mutex> guard(m_dataLock);
        if (m_calReading.sensorRecords > mark) {
            pressure = m_calReading.pressureDbar;
            arrived = true;
        }
    }
    // On a timeout the measurement is still running as well. The caller's cleanup stops it.
    if (!arrived) {
        error = rd::calib::kNoPressureDataText;
        return 0;
    }
    if (!StopMeasurement(false)) {
        error = LastMessage();
        return 0;
    }
    return 1;
}

int CPdComm::SetPressureOffset(double depthM, double& reportedOffsetM) {
    TransactionScope scope(*this);
    ClearLastMessage();
    namespace hw = rd::calib::head_word;
    // The outcome is reset on each call. Because out refers to the member, text, error and offset
    // stay readable after return.
    m_pressureOutcome = PressureCalOutcome{};
    PressureCalOutcome& out = m_pressureOutcome;
    int result = 0;
    reportedOffsetM = 0.0;
    {
        std::lock_guard<std::mutex> guard(m_dataLock);
        m_calReading.pressureDbar = kNoPressure;
    }
    SaveUserConfigForCalibration();
    bool restartAllowed = true;
    // With a gain of zero or less, calibrate returns at once with no error text. The result stays
    // 0 and the text reports a failed calibration.
    const double gain =
        rd::calib::PressureGain(m_conf.GetHeadSystemWordUnsigned(hw::kPressureGainMultiplier),
                                m_conf.GetHeadSystemWordUnsigned(hw::kPressureGain));
    // This tracks the offset word in effect when the pressure was measured: the head value, or the
    // restart word after a restart.
    double offsetWord = m_conf.GetHeadSystemWord(hw::kPressureOffset);
    std::unique_ptr<CUiHost::Progress> progress;

    auto calibrate = [&]() {
        if (gain <= 0.0)
            return;
        if (m_owner)
            progress = m_owner->OpenProgress("Pressure sensor calibration", kPressureWaitSeconds);
        if (progress)
            progress->SetText("Connecting...");
        ApplyCalibrationConfig(true);
        if (!WriteConfig(false)) {
            out.error = LastMessage();
            return;
        }
        // A positive pressure ends the loop. The first pressure of zero or less writes the restart
        // offset word to the head and allows one more round. A second one gives the invalid-offset
        // error.
        for (;;) {
            double pressure = kNoPressure;
            if (!PressureRound(progress.get(), pressure, out.error, out.cancelled))
                return;
            out.pressure = pressure;
            if (pressure > 0.0)
                break;
            if (!restartAllowed) {
                out.error = rd::calib::kInvalidPressureOffsetText;
                return;
            }
            restartAllowed = false;
            if (progress)
                progress->SetText("Restarting...");
            m_conf.SetHeadSystemWord(hw::kPressureOffset, rd::calib::kPressureRestartOffsetWord);
            offsetWord = rd::calib::kPressureRestartOffsetWord;
            if (!WriteHeadConfig("", false)) {
                out.error = LastMessage();
                return;
            }
            std::lock_guard<std::mutex> guard(m_dataLock);
            m_calReading.pressureDbar = kNoPressure;
        }
        if (progress) {
            progress->SetPos(kPressureWaitSeconds);
            progress->SetText("Updating instrument...");
        }
        // The new offset comes from the word in effect, the gain, the known depth and the measured
        // pressure. A result that is not accepted leaves the head words unchanged.
        const auto offset =
            rd::calib::ComputePressureOffset(offsetWord, gain, depthM, out.pressure);
        if (!offset.accepted) {
            out.error = rd::calib::kInvalidPressureOffsetText;
            return;
        }
        m_conf.SetHeadSystemWord(hw::kPressureOffset, offset.word);
        out.reportedOffsetM = offset.reportedM;
        reportedOffsetM = offset.reportedM;
        // The container already holds the new word, but only offsets below 1 m in magnitude are
        // written and count as success. For example, 0.4 m is written and returns 1, while 1.2 m
        // is reported, not written, and returns 0.
        if (std::abs(offset.reportedM) < kReportedOffsetLimitM) {
            if (!WriteHeadConfig("", false)) {
                out.error = LastMessage();
                return;
            }
            out.word = offset.word;
            result = 1;
        }
    };
    calibrate();

    // Whatever happened, the instrument measures no longer and gets its own
    // user configuration back.
    if (m_state == kStateMeasuring || StreamRunning())
        StopMeasurement(false);
    if (progress)
        progress->SetPos(0);
    // A restore failure replaces the result only when no earlier error is recorded. In that case
    // its message becomes the error.
    const std::string writeError = RestoreUserConfig(true) ? "" : LastMessage();
    if (out.error.empty() && !writeError.empty()) {
        out.error = writeError;
        result = 0;
    }
    // The text starts with the outcome and the reported offset. Any error follows on a new line,
    // using \r as the separator like the other messages.
    out.text = std::string(result ? "Successful calibration!\r" : "Calibration failed!\r") +
               rd::calib::PressureOffsetText(out.reportedOffsetM);
    if (!out.error.empty())
        out.text += "\r" + out.error;
    if (progress) {
        progress->SetText(out.text);
        // The final text stays visible for two ticks before the progress window closes.
        rd::SleepMs(kPressureResultTicks * m_calTickMs);
        progress->Close();
    }
    if (!result)
        SetLastMessage(out.text, rd::msg::kCommandFailed);
    return result;
}

CCompassCalib::StepData CPdComm::CompassFirstTurn() {
    std::lock_guard<std::mutex> guard(m_dataLock);
    return m_compassCalib.FirstTurn();
}

void CPdComm::SetCompassFirstTurn(const CCompassCalib::StepData& turn) {
    std::lock_guard<std::mutex> guard(m_dataLock);
    m_compassCalib.SetFirstTurn(turn);
}
