/*
 * Builds the Discharge page: settings for discharge measurement and a table of water levels with
 * k*A values. The page edits its own CDischargeModel, m_discharge. Control handlers change it, and
 * Apply writes it into the plan and emits edited, after which the sheet reloads the pages through
 * Load. Load copies the plan into m_discharge, refreshes the combo boxes and control states, and
 * FillTable redraws the table from it. Insert and Delete change both m_discharge and the plan, and
 * Import goes through the host.
 */
#include "config/ui/CTarnDischargePpg.h"

#include "config/CPlanModel.h"
#include "config/ui/PlanFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {
constexpr const char* kNumberMessage = "Please enter a number.";
}

CTarnDischargePpg::CTarnDischargePpg(CPlanModel& model, CUiHost& host, QWidget* parent)
    : CPlanPage(model, host, parent) {
    setObjectName(QStringLiteral("Discharge"));
    auto* layout = new QHBoxLayout(this);

    auto* settings = new QFormLayout;
    m_enabled = new QCheckBox(tr("&Discharge measurement"));
    settings->addRow(m_enabled);
    m_period = new QComboBox;
    // The period list holds one choice per hour up to kMaxAveragingHours, so index 0 means 1 h.
    for (int hours = 1; hours <= CDischargeModel::kMaxAveragingHours; ++hours)
        m_period->addItem(tr("%1 h").arg(hours));
    settings->addRow(tr("&Averaging period:"), m_period);
    m_startHour = new QComboBox;
    settings->addRow(tr("&Start at:"), m_startHour);
    m_firstCell = new QComboBox;
    m_lastCell = new QComboBox;
    // Cells 1 to 9 appear as indices 0 to 8, which is what firstCellIndex and lastCellIndex hold.
    for (int cell = 1; cell <= 9; ++cell) {
        m_firstCell->addItem(QString::number(cell));
        m_lastCell->addItem(QString::number(cell));
    }
    settings->addRow(tr("&First cell:"), m_firstCell);
    settings->addRow(tr("&Last cell:"), m_lastCell);
    layout->addLayout(settings);

    auto* tableColumn = new QVBoxLayout;
    m_table = new QTableWidget(CDischargeModel::kRows, 2);
    m_table->setHorizontalHeaderLabels({tr("Water level (m)"), tr("k*A (m²)")});
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    // Wide enough for both headers with some padding, plus 60 pixels.
    m_table->setMinimumWidth(m_table->fontMetrics().horizontalAdvance(
                                 QStringLiteral("Water level (m)    k*A (m²)      ")) +
                             60);
    tableColumn->addWidget(m_table, 1);
    auto* buttons = new QHBoxLayout;
    m_insert = new QPushButton(tr("&Insert"));
    m_delete = new QPushButton(tr("De&lete"));
    m_import = new QPushButton(tr("I&mport..."));
    for (QPushButton* button : {m_insert, m_delete, m_import}) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    tableColumn->addLayout(buttons);
    layout->addLayout(tableColumn, 1);

    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        m_discharge.enabled = on;
        Apply();
    });
    connect(m_period, &QComboBox::activated, this, [this](int index) {
        m_discharge.SetPeriodIndex(index);
        Apply();
    });
    connect(m_startHour, &QComboBox::activated, this, [this](int index) {
        m_discharge.startHourIndex = index;
        Apply();
    });
    connect(m_firstCell, &QComboBox::activated, this, [this](int index) {
        m_discharge.firstCellIndex = index;
        Apply();
    });
    connect(m_lastCell, &QComboBox::activated, this, [this](int index) {
        m_discharge.lastCellIndex = index;
        Apply();
    });
    connect(m_table, &QTableWidget::cellChanged, this, &CTarnDischargePpg::CellEdited);
    connect(m_insert, &QPushButton::clicked, this, [this] {
        // A negative result ends the handler without emitting edited. Otherwise the current cell
        // is set after edited, so it lands on the table as the reload left it.
        const int focus = m_discharge.InsertRow(m_table->currentRow(), m_model.Plan());
        if (focus < 0)
            return;
        emit edited();
        m_table->setCurrentCell(focus, 0);
    });
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_discharge.DeleteRow(m_table->currentRow(), m_model.Plan()))
            emit edited();
    });
    connect(m_import, &QPushButton::clicked, this, [this] {
        // The plan is written only when Import returns true.
        if (m_discharge.Import(m_host))
            Apply();
    });
    Load();
}

void CTarnDischargePpg::Apply() {
    m_discharge.ApplyToPlan(m_model.Plan());
    emit edited();
}

void CTarnDischargePpg::CellEdited(int row, int column) {
    // Edits on rows that CanEditRow rejects are dropped without touching the model.
    if (!m_discharge.CanEditRow(row))
        return;
    QTableWidgetItem* item = m_table->item(row, column);
    bool ok = false;
    const double value = item ? item->text().trimmed().toDouble(&ok) : 0.0;
    // A missing item, text that is not a number or a non-finite value shows the message. FillTable
    // then puts the stored values back, and the cell is selected again.
    if (!ok || !std::isfinite(value)) {
        rd::ui::ShowDialogMessage(window(), kNumberMessage);
        FillTable();
        m_table->setCurrentCell(row, column);
        return;
    }
    auto& column_values = column == 0 ? m_discharge.table.levelsM : m_discharge.table.valuesM2;
    column_values[static_cast<std::size_t>(row)] = static_cast<float>(value);
    // Writing past the used rows extends the count to that row: with count 3, an entry in row 5
    // makes count 6, and rows 3 and 4 keep their stored values.
    if (row >= m_discharge.table.count)
        m_discharge.table.count = row + 1;
    Apply();
}

void CTarnDischargePpg::FillTable() {
    // Blocks cellChanged while the texts are set, so filling the table does not call CellEdited
    // again.
    QSignalBlocker block(m_table);
    const auto& table = m_discharge.table;
    for (int row = 0; row < CDischargeModel::kRows; ++row) {
        const bool used = row < table.count;
        const bool editable = m_discharge.CanEditRow(row);
        for (int column = 0; column < 2; ++column) {
            const float value = column == 0 ? table.levelsM[static_cast<std::size_t>(row)]
                                            : table.valuesM2[static_cast<std::size_t>(row)];
            // Items are updated in place: this runs inside their own change signal.
            QTableWidgetItem* item = m_table->item(row, column);
            if (!item) {
                item = new QTableWidgetItem;
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                m_table->setItem(row, column, item);
            }
            // Unused rows are blank; levels show three decimals and k*A one, so 1.5 reads "1.500"
            // and "1.5".
            item->setText(used ? QString::number(value, 'f', column == 0 ? 3 : 1) : QString());
            // Items are always selectable. Without ItemIsEnabled they are greyed out, and only
            // rows that CanEditRow accepts can be edited.
            Qt::ItemFlags flags = Qt::ItemIsSelectable;
            if (m_discharge.TableEnabled())
                flags |= Qt::ItemIsEnabled;
            if (editable)
                flags |= Qt::ItemIsEditable;
            item->setFlags(flags);
        }
    }
}

void CTarnDischargePpg::Load() {
    m_discharge.LoadFromPlan(m_model.Plan());
    // Signals are blocked so that setting the controls does not call the handlers and Apply; the
    // table is blocked separately inside FillTable.
    QSignalBlocker b1(m_enabled), b2(m_period), b3(m_startHour), b4(m_firstCell), b5(m_lastCell);
    m_enabled->setChecked(m_discharge.enabled);
    m_period->setCurrentIndex(m_discharge.periodIndex);
    // The start hour choices are rebuilt on each load, as they come from m_discharge after it has
    // read the plan.
    m_startHour->clear();
    for (const std::string& choice : m_discharge.StartHourChoices())
        m_startHour->addItem(QString::fromStdString(choice));
    m_startHour->setCurrentIndex(m_discharge.startHourIndex);
    m_firstCell->setCurrentIndex(m_discharge.firstCellIndex);
    m_lastCell->setCurrentIndex(m_discharge.lastCellIndex);
    const bool on = m_discharge.enabled;
    for (QWidget* control : {static_cast<QWidget*>(m_period), static_cast<QWidget*>(m_startHour),
                             static_cast<QWidget*>(m_firstCell), static_cast<QWidget*>(m_lastCell),
                             static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_delete),
                             static_cast<QWidget*>(m_import)})
        control->setEnabled(on);
    m_insert->setEnabled(m_discharge.CanInsert());
    FillTable();
}

bool CTarnDischargePpg::Leave() {
    return m_discharge.CanLeave(m_host);
}
