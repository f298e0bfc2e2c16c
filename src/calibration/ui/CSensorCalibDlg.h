#pragma once

// "Temperature Calibration" and "Tilt Calibration": the instrument measures
// with the calibration configuration, the readings are plotted against local
// time, and Stop offers to write the new offset word(s).

#include "calibration/ui/CCalibDlgBase.h"

#include <QDateTime>

#include <deque>

class QCheckBox;
class QCustomPlot;
class QLabel;
class QLineEdit;
class QPushButton;

class CSensorCalibDlg : public CCalibDlgBase {
    Q_OBJECT
public:
    // The plot keeps this many points and drops the oldest 250 when full.
    static constexpr int kPlotPoints = 2000;
    static constexpr int kPlotDrop = 250;
    static constexpr double kWindowSeconds = 300.0;

    QPushButton* StartButton() const { return m_start; }
    QString PlotTitle() const;
    int PointCount() const;

protected:
    CSensorCalibDlg(bool tilt, Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                    const QString& head, QWidget* parent);

    void OnReading(const CPdComm::CalibrationReading& reading) override;
    void Repaint() override;
    void UpdateEnabling() override;
    Request StopOnClose() override;
    // Adds a point per series at the given time (seconds since the epoch).
    void AddPoint(double timeSeconds, const CPdComm::CalibrationReading& reading);

    QLineEdit* m_known = nullptr;  // temperature
    QCheckBox* m_tovrel = nullptr; // tilt, with the q switch
    QLabel* m_title = nullptr;

private:
    void StartOrStop();
    void Start();
    void Stop();

    bool m_tilt;
    QPushButton* m_start = nullptr;
    QPushButton* m_close = nullptr;
    QCustomPlot* m_plot = nullptr;
    double m_windowStart = 0.0;
    bool m_windowSet = false;
};

class CTemperatureCalibDlg : public CSensorCalibDlg {
    Q_OBJECT
public:
    CTemperatureCalibDlg(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                         const QString& head, QWidget* parent = nullptr);
    QLineEdit* KnownTemperature() const { return m_known; }
    void ShowSample(double timeSeconds, const CPdComm::CalibrationReading& reading) {
        AddPoint(timeSeconds, reading);
        Repaint();
    }
};

class CTiltCalibDlg : public CSensorCalibDlg {
    Q_OBJECT
public:
    CTiltCalibDlg(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                  const QString& head, bool showSingleStart, QWidget* parent = nullptr);
    void ShowSample(double timeSeconds, const CPdComm::CalibrationReading& reading) {
        AddPoint(timeSeconds, reading);
        Repaint();
    }
};

// "Temperat&ure Calibration..." and "T&ilt Calibration...".
bool OpenTemperatureCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
bool OpenTiltCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
