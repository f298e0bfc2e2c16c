#pragma once

// "Set Pressure Offset" (the sensor's depth in water, or zero in air) and
// "Set Zero Pressure" (in air): the value is asked here, then the document's
// pressure procedure runs on the command thread with its progress window.

#include <QDialog>

class CDeployDoc;
class ICommandRunner;
class QLineEdit;

class CPressureOffsetDlg : public QDialog {
    Q_OBJECT
public:
    // zeroPressure: "Set Zero Pressure" (depth 0, nothing to enter).
    explicit CPressureOffsetDlg(bool zeroPressure, QWidget* parent = nullptr);
    // The depth entered (0 for zero pressure); false when it is not a number.
    bool Depth(double& depthM) const;
    QLineEdit* DepthField() const { return m_depth; }

    void accept() override;

private:
    QLineEdit* m_depth = nullptr;
};

// "Set &Pressure Offset..." and the zero-pressure command. False when the
// dialog was cancelled or the runner is busy.
bool OpenPressureOffset(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
bool OpenZeroPressure(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
