#pragma once

// "Discharge": whether discharge is computed, its averaging period and start
// hour, the cells used and the k*A table of up to 20 water levels, typed in
// or imported from a Lumera 2 calibration file. The page state and its rules
// are CDischargeModel; every change is applied to the sheet's plan at once.

#include "config/CDischargeModel.h"
#include "config/ui/CPlanPage.h"

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableWidget;

class CTarnDischargePpg : public CPlanPage {
    Q_OBJECT
public:
    CTarnDischargePpg(CPlanModel& model, CUiHost& host, QWidget* parent = nullptr);
    void Load() override;
    bool Leave() override;

    QTableWidget* Table() const { return m_table; }
    QPushButton* ImportButton() const { return m_import; }
    const CDischargeModel& Model() const { return m_discharge; }

private:
    void Apply();
    void CellEdited(int row, int column);
    void FillTable();

    CDischargeModel m_discharge;
    QCheckBox* m_enabled = nullptr;
    QComboBox* m_period = nullptr;
    QComboBox* m_startHour = nullptr;
    QComboBox* m_firstCell = nullptr;
    QComboBox* m_lastCell = nullptr;
    QTableWidget* m_table = nullptr;
    QPushButton* m_insert = nullptr;
    QPushButton* m_delete = nullptr;
    QPushButton* m_import = nullptr;
};
