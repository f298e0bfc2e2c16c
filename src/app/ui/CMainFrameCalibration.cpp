// The sensor calibration commands of the main window: the pressure offset in
// the normal set, the zero pressure and the calibrations in the service set;
// the compass only in production mode (prod), the magnetometer only with
// prod and mag.

#include "app/CDeployDoc.h"
#include "app/ui/CMainFrame.h"
#include "calibration/ui/CCompassCalibDlg.h"
#include "calibration/ui/CMagnetometerCalibDlg.h"
#include "calibration/ui/CPressureOffsetDlg.h"
#include "calibration/ui/CSensorCalibDlg.h"

#include <QMenu>

void CMainFrame::CreateCalibrationActions() {
    using C = Command;
    AddAction(C::SetPressureOffset, "Set &Pressure Offset...", {},
              [this] { OpenPressureOffset(this, m_doc, *this); });
    AddAction(C::SetZeroPressure, "Set &Zero Pressure...", {},
              [this] { OpenZeroPressure(this, m_doc, *this); });
    AddAction(C::TemperatureCalibration, "Temperat&ure Calibration...", {},
              [this] { OpenTemperatureCalibration(this, m_doc, *this); });
    AddAction(C::TiltCalibration, "T&ilt Calibration...", {},
              [this] { OpenTiltCalibration(this, m_doc, *this); });
    AddAction(C::MagnetometerCalibration, "Ma&gnetometer Calibration...", {},
              [this] { OpenMagnetometerCalibration(this, m_doc, *this); });
    AddAction(C::CompassCalibration, "Co&mpass Calibration...", {},
              [this] { OpenCompassCalibration(this, m_doc, *this); });
}

void CMainFrame::AddCalibrationMenuEntries(QMenu* online) {
    using C = Command;
    const CCmdLineInfo& cmd = m_doc.CmdLine();
    online->addAction(Action(C::SetPressureOffset));
    if (!ServiceMode())
        return;
    online->addAction(Action(C::SetZeroPressure));
    online->addSeparator();
    online->addAction(Action(C::TemperatureCalibration));
    online->addAction(Action(C::TiltCalibration));
    if (cmd.production && cmd.magnetometer)
        online->addAction(Action(C::MagnetometerCalibration));
    if (cmd.production)
        online->addAction(Action(C::CompassCalibration));
}
