/*
 * Declares the "Standard" page, a CPlanPage whose controls write into the shared CPlanModel and
 * are refilled from it by Load(). The sheet calls Leave() before switching away or closing. The
 * accessors let tests and the sheet reach the main numeric fields and the frequency list.
 */
#pragma once

// "Standard": frequency, intervals, cells, blanking, river bank, ship/vessel
// filter, power, level, duration, speed of sound and the figures of the plan.

#include "config/ui/CPlanPage.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QSlider;

namespace rd::ui {
class IntegerField;
class RealField;
} // namespace rd::ui

class CTarnPpg : public CPlanPage {
    Q_OBJECT
public:
    // showBattery picks the battery row's caption and whether its value shows one decimal or none.
    // The constructor calls Load(), so the model must already hold a plan.
    CTarnPpg(CPlanModel& model, CUiHost& host, bool showBattery, QWidget* parent = nullptr);
    void Load() override;
    bool Leave() override;

    // For tests and the sheet: the fields by what they hold.
    rd::ui::RealField* BlankingField() const { return m_blanking; }
    rd::ui::RealField* CellSizeField() const { return m_cellSize; }
    rd::ui::IntegerField* IntervalField() const { return m_interval; }
    rd::ui::IntegerField* AveragingField() const { return m_averaging; }
    QComboBox* FrequencyList() const { return m_frequency; }

private:
    QWidget* BuildMeasurement();
    QWidget* BuildShipFilter();
    QWidget* BuildLevel();
    QWidget* BuildSoundSpeed();
    QWidget* BuildFigures();
    // Marks the plan edited in the model and emits edited. It serves the handlers that write
    // straight into Plan().
    void Changed();
    // Sends both ship filter combos to the model at once, and reloads the page if the model
    // refuses the pair.
    void ChooseCells();

    bool m_showBattery;
    QComboBox* m_frequency = nullptr;
    rd::ui::IntegerField* m_interval = nullptr;
    rd::ui::IntegerField* m_averaging = nullptr;
    rd::ui::RealField* m_cellSize = nullptr;
    rd::ui::RealField* m_blanking = nullptr;
    QRadioButton* m_bankLeft = nullptr;
    QRadioButton* m_bankRight = nullptr;
    // The whole ship filter box, shown or hidden by Load.
    QGroupBox* m_shipGroup = nullptr;
    QCheckBox* m_shipFilter = nullptr;
    QSlider* m_tolerance = nullptr;
    rd::ui::IntegerField* m_holdTime = nullptr;
    QComboBox* m_startCell = nullptr;
    QComboBox* m_endCell = nullptr;
    QRadioButton* m_battery = nullptr;
    QRadioButton* m_external = nullptr;
    QCheckBox* m_level = nullptr;
    rd::ui::IntegerField* m_levelAveraging = nullptr;
    rd::ui::RealField* m_stageOffset = nullptr;
    rd::ui::IntegerField* m_quality = nullptr;
    rd::ui::RealField* m_maxDepth = nullptr;
    QCheckBox* m_useAdvanced = nullptr;
    QCheckBox* m_useHardware = nullptr;
    rd::ui::IntegerField* m_duration = nullptr;
    QRadioButton* m_measuredSpeed = nullptr;
    QRadioButton* m_fixedSpeed = nullptr;
    rd::ui::RealField* m_soundSpeed = nullptr;
    rd::ui::RealField* m_salinity = nullptr;
    QLabel* m_batteryValue = nullptr;
    QLabel* m_memoryValue = nullptr;
    QLabel* m_stdDevValue = nullptr;
    QLabel* m_flowPowerValue = nullptr;
    QLabel* m_stagePowerValue = nullptr;
};
