/*
 * Declares the Advanced planning page, which writes its controls' changes into the plan and
 * reloads the controls from it.
 */
#pragma once

// "Advanced": measurement load, power levels, coordinate system,
// diagnostics, file wrapping and the analog inputs.

#include "config/ui/CPlanPage.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

namespace rd::ui {
class IntegerField;
}

class CTarnAdvancedPpg : public CPlanPage {
    Q_OBJECT
public:
    CTarnAdvancedPpg(CPlanModel& model, CUiHost& host, bool showBattery, QWidget* parent = nullptr);
    void Load() override;
    bool Leave() override;

private:
    void Changed();

    // Chooses the battery label and the precision of the battery figure; fixed at construction.
    bool m_showBattery;
    // Controls are created in the constructor and owned by the page through Qt parenting; the
    // pointers stay null until then.
    rd::ui::IntegerField* m_duration = nullptr;
    rd::ui::IntegerField* m_load = nullptr;
    QCheckBox* m_auto = nullptr;
    QSlider* m_flowPower = nullptr;
    QComboBox* m_coordinates = nullptr;
    QCheckBox* m_diagnostics = nullptr;
    rd::ui::IntegerField* m_diagnosticsInterval = nullptr;
    rd::ui::IntegerField* m_diagnosticsAveraging = nullptr;
    QSlider* m_levelPower = nullptr;
    QCheckBox* m_wrapping = nullptr;
    QComboBox* m_input1 = nullptr;
    QComboBox* m_input2 = nullptr;
    QCheckBox* m_powerOut = nullptr;
    QLabel* m_batteryValue = nullptr;
    QLabel* m_memoryValue = nullptr;
};
