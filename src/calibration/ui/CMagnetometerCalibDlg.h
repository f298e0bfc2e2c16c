#pragma once

// "Magnetometer Calibration": the three-dimensional calibration in steps
// (Z axis down, Z axis up, Y axis, X axis), then the processed and the raw
// view of the live field. Steps 1 and 2 calculate; after step 2 the result
// may be written. "Save..." writes the head configuration to a .bin file.

#include "calibration/ui/CCalibDlgBase.h"
#include "calibration/ui/CalibrationPlot.h"

#include <array>
#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;

class CMagnetometerCalibDlg : public CCalibDlgBase {
    Q_OBJECT
public:
    static constexpr int kStepCount = 6; // four steps, processed view, raw view
    static constexpr int kRawView = 5;

    CMagnetometerCalibDlg(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                          const QString& head, QWidget* parent = nullptr);

    int StepIndex() const { return m_index; }
    void SelectStep(int index);
    QPushButton* StartButton() const { return m_start; }
    rd::ui::CalibrationXYPlot& XYPlot() const { return *m_plot; }
    QString InstructionText() const;
    void ShowResult(const CCompassCalib::Result& result);
    // The inverse of the written matrix for the raw view; a singular matrix
    // leaves the previous inverse.
    void TakeWrittenResult(const CCompassCalib::Result& result);

protected:
    void OnReading(const CPdComm::CalibrationReading& reading) override;
    void Repaint() override;
    void UpdateEnabling() override;
    Request StopOnClose() override;

private:
    void StartOrStop();
    void Start();
    void Stop();
    void Save();
    std::array<double, 3> Shown(const CPdComm::CalibrationReading& reading) const;

    int m_index = 0;
    bool m_orientationTested = false;
    bool m_stepFailed = false;
    CCompassCalib::Result m_result;
    std::optional<std::array<double, 9>> m_inverse;
    QButtonGroup* m_steps = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_close = nullptr;
    QLabel* m_instruction = nullptr;
    QLabel* m_matrix[9] = {};
    QLabel* m_offsets[3] = {};
    QLabel* m_samples = nullptr;
    QLabel* m_live[6] = {};
    rd::ui::CalibrationXYPlot* m_plot = nullptr;
};

// "Ma&gnetometer Calibration...": connect, line at 38400, the dialog, disconnect.
bool OpenMagnetometerCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
