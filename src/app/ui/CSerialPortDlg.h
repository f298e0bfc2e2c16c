#pragma once

// "Serial Port": the port (chosen from the ports found or typed as a path),
// the configuration baud rate, the nominal baud rate, the high baud rate for
// downloads and upgrades, and "No break".

#include "app/CDeployDoc.h"
#include "link/SerialPortList.h"

#include <QDialog>

class QCheckBox;
class QComboBox;

class CSerialPortDlg : public QDialog {
    Q_OBJECT
public:
    CSerialPortDlg(const rd::SerialPortValues& values,
                   const std::vector<rd::SerialPortEntry>& ports, QWidget* parent = nullptr);
    rd::SerialPortValues Values() const;

    QComboBox* PortBox() const { return m_port; }

private:
    QComboBox* RateBox(int rate);
    void CheckInput();

    QComboBox* m_port = nullptr;
    QComboBox* m_baud = nullptr;
    QComboBox* m_nominal = nullptr;
    QComboBox* m_high = nullptr;
    QCheckBox* m_noBreak = nullptr;
    QWidget* m_ok = nullptr;
};
