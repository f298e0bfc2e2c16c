#pragma once

// The small dialogs of values the core asks for through CUiHost: the
// deployment start, "Start With Recorder" name and comment, Set Clock, the
// confirm summary, the SDI-12 and MODBUS addresses and one number. Each takes
// its values at construction and gives them back with Values() after OK.

#include "platform/CUiHost.h"

#include <QDialog>

class QCheckBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QSpinBox;

namespace rd::ui {
QDateTime ToQDateTime(const rd::CalendarTime& time);
rd::CalendarTime FromQDateTime(const QDateTime& time);
} // namespace rd::ui

class CDeploymentDlg : public QDialog {
    Q_OBJECT
public:
    CDeploymentDlg(const rd::DeploymentDialogValues& values, QWidget* parent = nullptr);
    rd::DeploymentDialogValues Values() const;

private:
    rd::DeploymentDialogValues m_values;
    QRadioButton* m_startNow = nullptr;
    QRadioButton* m_startAt = nullptr;
    QDateTimeEdit* m_startTime = nullptr;
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_comment = nullptr;
    QCheckBox* m_checkBattery = nullptr;
    QCheckBox* m_checkRecorder = nullptr;
};

class CNameCommentDlg : public QDialog {
    Q_OBJECT
public:
    CNameCommentDlg(const QString& title, const rd::NameCommentDialogValues& values,
                    QWidget* parent = nullptr);
    rd::NameCommentDialogValues Values() const;

private:
    QLineEdit* m_name = nullptr;
    QPlainTextEdit* m_comment = nullptr;
};

class CSetClockDlg : public QDialog {
    Q_OBJECT
public:
    CSetClockDlg(const rd::SetClockDialogValues& values, QWidget* parent = nullptr);
    rd::SetClockDialogValues Values() const;

private:
    QDateTimeEdit* m_time = nullptr;
    QCheckBox* m_usePcTime = nullptr;
};

class CConfirmDlg : public QDialog {
    Q_OBJECT
public:
    CConfirmDlg(const QString& title, const QString& text, QWidget* parent = nullptr);
};

class CSdi12Dlg : public QDialog {
    Q_OBJECT
public:
    CSdi12Dlg(const rd::Sdi12DialogValues& values, QWidget* parent = nullptr);
    rd::Sdi12DialogValues Values() const;

private:
    QLineEdit* m_address = nullptr;
    QCheckBox* m_overRs485 = nullptr;
};

class CModbusDlg : public QDialog {
    Q_OBJECT
public:
    CModbusDlg(int address, QWidget* parent = nullptr);
    int Address() const;

private:
    QSpinBox* m_address = nullptr;
};

class CNumberDlg : public QDialog {
    Q_OBJECT
public:
    CNumberDlg(const rd::ValueDialog& dialog, double value, QWidget* parent = nullptr);
    double Value() const;

private:
    QDoubleSpinBox* m_value = nullptr;
};
