// The sensor calibration commands shared by the dialogs and the command line:
// the connection around each dialog (with the line at 38400 for the compass
// and magnetometer), what the dialogs' buttons do, the pressure offset
// command, and the magnetometer's first turn kept in the settings store so
// that the second turn can follow in a later run.

#include "app/CDeployDoc.h"
#include "calibration/CompassStepText.h"
#include "data/RecordFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The first magnetometer turn and the head it was taken on.
constexpr const char* kFirstTurnKey = "MagnetometerStep1";
// Written together with the first turn by KeepFirstTurn; TakeKeptFirstTurn uses the kept turn only
// when this head id matches the connected head.
constexpr const char* kFirstTurnHeadKey = "MagnetometerStep1Head";

// Only these two kinds need the line changed to kCompassCalibrationBaud in RunCalibrationCommand;
// the others run at the current rate.
bool IsCompassKind(rd::CalibrationKind kind) {
    return kind == rd::CalibrationKind::Compass || kind == rd::CalibrationKind::Magnetometer;
}

} // namespace

// Compass and magnetometer share one text through the case fall-through; a value outside the
// enum's named cases gets the empty string.
const char* rd::CalibrationEraseWarning(CalibrationKind kind) {
    switch (kind) {
    case CalibrationKind::Compass:
    case CalibrationKind::Magnetometer:
        return "Please be aware that all data on the recorder will be erased when calibrating "
               "the compass.";
    case CalibrationKind::Pressure:
        return "Please be aware that all data on the recorder will be erased when calibrating "
               "the pressure sensor.";
    case CalibrationKind::Temperature:
        return "Please be aware that all data on the recorder will be erased when calibrating "
               "the temperature sensor.";
    case CalibrationKind::Tilt:
        return "Please be aware that all data on the recorder will be erased when calibrating "
               "the tilt sensor.";
    }
    return "";
}

int CDeployDoc::RunCalibrationCommand(rd::CalibrationKind kind,
                                      const std::function<void()>& dialog) {
    if (m_collecting)
        return 0;
    if (!m_link->IsOpen() && !OpenAndConfigurePort())
        return 0;
    if (!ConnectForCommand(true))
        return 0;
    int ran = 0;
    // Temperature, pressure and tilt dialogs run at the line rate already in use.
    if (!IsCompassKind(kind)) {
        dialog();
        ran = 1;
    } else if (ChangeLineRate(rd::kCompassCalibrationBaud, true)) {
        dialog();
        ran = 1;
        RestoreLineRate();
    } else {
        // Returns the port to its own rate and shows the configured rate in the pane; a negative
        // setting is shown as 0.
        RestorePortRate();
        ShowLineRate(static_cast<std::uint32_t>(std::max(0, m_settings.baudRate)));
        m_host.Message(rd::kUnableToChangeBaudRateText, rd::UiIcon::Error);
    }
    // A dialog closed while collecting leaves nothing measuring behind it.
    if (m_link->CompassCalibrationRunning())
        StopCompassCalibration();
    // Cleared so that no record reaches a dialog that has already closed.
    m_link->SetRecordObserver(nullptr);
    DisconnectInstrument();
    return ran;
}

// An empty function clears the observer. Otherwise the link's observer is wrapped: each record at
// least kRecordIdOffset + 1 bytes long with the sensor id at that offset calls the observer. The
// observer gets the link's latest calibration reading, not the raw record. Shorter records and
// other ids are ignored.
void CDeployDoc::SetCalibrationObserver(
    std::function<void(const CPdComm::CalibrationReading&)> observer) {
    if (!observer) {
        m_link->SetRecordObserver(nullptr);
        return;
    }
    // Only the link pointer is captured, so the wrapper does not hold the document.
    CPdComm* link = m_link.get();
    m_link->SetRecordObserver(
        [link, observer = std::move(observer)](std::span<const std::uint8_t> record) {
            if (record.size() > rd::kRecordIdOffset &&
                record[rd::kRecordIdOffset] == rd::record_id::kSensor)
                observer(link->LatestCalibrationReading());
        });
}

// ---- Compass and magnetometer ------------------------------------------------------

int CDeployDoc::StartCompassCalibration(unsigned mode, bool tilt, bool rescale) {
    CUiHost::WaitCursor cursor(m_host);
    // Kept so that StopCompassCalibration knows which step it is ending.
    m_compassCalMode = mode;
    // Starting the first step writes empty values over the kept turn. Starting the second step
    // loads the kept turn only when the link has no first turn of its own.
    if (mode == CCompassCalib::kModeStepZDown)
        KeepFirstTurn(nullptr); // the head is reset: an older first turn no longer applies
    else if (mode == CCompassCalib::kModeStepZUp && !m_link->CompassFirstTurn().present)
        TakeKeptFirstTurn();
    // Sent before each start command, as in StartSensorCalibration.
    m_link->SendBreak();
    return m_link->StartCompassCal(mode, tilt, rescale);
}

int CDeployDoc::StopCompassCalibration(bool orientationFailed) {
    CUiHost::WaitCursor cursor(m_host);
    // The check depends on the numeric order of the mode constants: 3D modes above kModeStepZUp
    // only stop measuring. 2D mode and the first two steps go through StopCompassCal, which
    // calculates.
    const bool threeDimensional = m_compassCalMode != CCompassCalib::kMode2D;
    if (threeDimensional && m_compassCalMode > CCompassCalib::kModeStepZUp) {
        // Steps 3 and 4 only let the user watch the corrected field.
        const int stopped = m_link->StopMeasurement(false);
        m_link->SetCompassCalibrationRunning(false);
        return stopped;
    }
    const int calculated = m_link->StopCompassCal();
    // The first turn is kept only when the calculation succeeded, the orientation check passed and
    // the step was kModeStepZDown.
    if (calculated && !orientationFailed && m_compassCalMode == CCompassCalib::kModeStepZDown) {
        const auto turn = m_link->CompassFirstTurn();
        KeepFirstTurn(&turn);
    }
    return calculated;
}

int CDeployDoc::WriteCompassCalibration() {
    CUiHost::WaitCursor cursor(m_host);
    return m_link->WriteCompassCal();
}

// A null turn writes empty strings to both keys, so a later TakeKeptFirstTurn finds nothing to
// parse. Without a settings store nothing is kept.
void CDeployDoc::KeepFirstTurn(const CCompassCalib::StepData* turn) {
    if (!m_env.store)
        return;
    rd::SettingsSection values;
    values.Set(kFirstTurnKey, turn ? rd::calib::FirstTurnToText(*turn) : "");
    values.Set(kFirstTurnHeadKey, turn ? m_link->Conf().GetHeadId() : "");
    m_env.store->WriteSection(m_env.section, values);
}

void CDeployDoc::TakeKeptFirstTurn() {
    if (!m_env.store)
        return;
    const rd::SettingsSection section = m_env.store->ReadSection(m_env.section);
    // A missing key reads as "" and is compared as is with the connected head's id.
    if (section.GetString(kFirstTurnHeadKey, "") != m_link->Conf().GetHeadId())
        return; // taken on another head
    // An empty or unparsable text gives no value, and the link's first turn is left untouched.
    if (const auto turn = rd::calib::FirstTurnFromText(section.GetString(kFirstTurnKey, "")))
        m_link->SetCompassFirstTurn(*turn);
}

// ---- Temperature and tilt -----------------------------------------------------------

int CDeployDoc::StartSensorCalibration(bool tilt, bool singleStart) {
    CUiHost::WaitCursor cursor(m_host);
    m_link->SendBreak();
    // The tilt branch alone takes singleStart; temperature calibration ignores it.
    return tilt ? m_link->StartTiltCalMeasurement(singleStart) : m_link->StartCalMeasurement();
}

int CDeployDoc::StopSensorCalibration() {
    CUiHost::WaitCursor cursor(m_host);
    return m_link->StopCalMeasurement();
}

int CDeployDoc::WriteTemperatureCalibration(double knownC) {
    CUiHost::WaitCursor cursor(m_host);
    const int written = m_link->WriteTemperatureCal(knownC);
    // The success message is shown only for a nonzero result; the link reports any failure itself.
    if (written)
        m_host.Message(rd::kTemperatureCalSucceededText, rd::UiIcon::Information);
    return written;
}

int CDeployDoc::WriteTiltCalibration(bool zAxisDown) {
    CUiHost::WaitCursor cursor(m_host);
    const int written = m_link->WriteTiltCal(zAxisDown);
    if (written)
        m_host.Message(rd::kTiltCalSucceededText, rd::UiIcon::Information);
    return written;
}

// ---- Pressure -------------------------------------------------------------------------

int CDeployDoc::PressureOffsetCommand(double depthM) {
    // Same guards as RunCalibrationCommand, but no rate change and no dialog: the offset is sent
    // directly.
    if (m_collecting)
        return 0;
    if (!m_link->IsOpen() && !OpenAndConfigurePort())
        return 0;
    if (!ConnectForCommand(true))
        return 0;
    int ok = 0;
    {
        // Scoped so that the wait cursor ends before the disconnect. The depth the instrument
        // reports back is discarded.
        CUiHost::WaitCursor cursor(m_host);
        double reportedM = 0.0;
        ok = m_link->SetPressureOffset(depthM, reportedM);
    }
    DisconnectInstrument();
    return ok;
}

// ---- Save... ----------------------------------------------------------------------------

bool CDeployDoc::SaveHeadConfiguration(const std::string& path, std::string& error) {
    // The finalised head configuration record is written byte for byte in binary mode.
    const auto record = m_link->Conf().FinaliseHeadConfig();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        error = std::strerror(errno);
        return false;
    }
    const bool written = std::fwrite(record.data(), 1, record.size(), file) == record.size();
    // errno is saved here because fclose may change it. If fwrite fell short, the error text comes
    // from the write; otherwise it comes from the close.
    const int writeErrno = errno;
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        error = std::strerror(written ? errno : writeErrno);
        return false;
    }
    return true;
}
