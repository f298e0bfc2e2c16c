#pragma once

// The run options of one conversion: the time window ("&From time:",
// "&To time:"; a picker is off when its time is unset) and the outputs to
// write. Boxes the converter has no use for are shown disabled.

#include "data/ConversionBatch.h"

#include <QDialog>

class QCheckBox;
class QDateTimeEdit;

class CCustomConvertDlg : public QDialog {
    Q_OBJECT
public:
    explicit CCustomConvertDlg(const rd::RunOptions& options, QWidget* parent = nullptr);

    // The choices: times of disabled pickers stay unset.
    rd::RunOptions Values() const;

    QDateTimeEdit* FromTime() const { return m_from; }
    QDateTimeEdit* ToTime() const { return m_to; }
    // The box labelled so ("&Header", "S&ensors", ...), or null.
    QCheckBox* Box(const QString& label) const;

private:
    QCheckBox* AddBox(const QString& label, bool checked, bool enabled);

    rd::RunOptions m_options;
    QDateTimeEdit* m_from = nullptr;
    QDateTimeEdit* m_to = nullptr;
    QList<QCheckBox*> m_boxes;
};
