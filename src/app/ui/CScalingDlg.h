#pragma once

// "Scaling" of a time chart: time span, data range (empty: follows the
// data), bin number and "Apply to all".

#include "app/ui/CSweepView.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QSpinBox;

class CScalingDlg : public QDialog {
    Q_OBJECT
public:
    // `cells` bounds the bin number (used by the per-cell charts only);
    // `minSpanSeconds` is the smallest span accepted.
    CScalingDlg(const CSweepView::Scaling& scaling, bool usesBin, int cells, int minSpanSeconds,
                QWidget* parent = nullptr);

    CSweepView::Scaling Values() const;
    bool ApplyToAll() const;

private:
    QSpinBox* m_span;
    QLineEdit* m_min;
    QLineEdit* m_max;
    QSpinBox* m_bin;
    QCheckBox* m_applyToAll;
    int m_minSpanSeconds;
};
