#pragma once

// The table view of the upper pane: the status panel (system, status,
// sensors, discharge and the ship/vessel state) beside the cell table
// (distance, two velocity components and two amplitudes per cell).

#include "app/ui/OnlineSnapshot.h"

#include <QWidget>

#include <map>

class QLabel;
class QTableWidget;
class QVBoxLayout;

class CDataView : public QWidget {
    Q_OBJECT
public:
    explicit CDataView(QWidget* parent = nullptr);

    void Apply(const rd::ui::TableSnapshot& snapshot);

    QTableWidget* Table() const { return m_table; }
    // The value shown beside a panel label ("" when the label is not shown).
    QString PanelValue(const QString& label) const;
    QLabel* ShipLabel() const { return m_ship; }

private:
    void RebuildPanel(const std::vector<rd::ui::PanelItem>& items);
    void ApplyTable(const rd::ui::TableSnapshot& snapshot);

    QWidget* m_panel;
    QVBoxLayout* m_panelLayout;
    QLabel* m_ship;
    QTableWidget* m_table;
    std::vector<std::pair<std::string, std::string>> m_panelShape;
    std::map<QString, QLabel*> m_values;
    std::array<std::string, 2> m_titles;
};
