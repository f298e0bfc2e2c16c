#pragma once

// "Compass Calibration": the two-dimensional calibration, one turn about the
// vertical axis. Start collects, each sensor record adds (Mx, My) to the X-Y
// plot, Stop calculates, shows the offsets, the axis scaling and the error
// estimate, and asks "Update instrument?".

#include "calibration/ui/CCalibDlgBase.h"
#include "calibration/ui/CalibrationPlot.h"

class QCheckBox;
class QLabel;
class QPushButton;

class CCompassCalibDlg : public CCalibDlgBase {
    Q_OBJECT
public:
    CCompassCalibDlg(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                     const QString& head, QWidget* parent = nullptr);

    QPushButton* StartButton() const { return m_start; }
    rd::ui::CalibrationXYPlot& XYPlot() const { return *m_plot; }
    // The read-outs as shown: dX, dY, K[1,1], K[2,2], the error estimate.
    QStringList ResultTexts() const;
    void ShowResult(const CPdComm::CompassCalResult& result);
    void ClearResult();

protected:
    void OnReading(const CPdComm::CalibrationReading& reading) override;
    void Repaint() override;
    void UpdateEnabling() override;
    Request StopOnClose() override;

private:
    void StartOrStop();
    void Start();
    void Stop();

    QCheckBox* m_tilt = nullptr;
    QCheckBox* m_rescale = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_dx = nullptr;
    QLabel* m_dy = nullptr;
    QLabel* m_k11 = nullptr;
    QLabel* m_k22 = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_live[6] = {}; // heading, pitch, roll, Mx, My, Mz
    rd::ui::CalibrationXYPlot* m_plot = nullptr;
};

// "Co&mpass Calibration...": connect, line at 38400, the dialog, disconnect.
bool OpenCompassCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
