/*
 * Builds the online table view: a scrollable status panel of grouped label/value rows on the left
 * and a fixed-font cell table on the right. Apply takes one snapshot at a time and rebuilds the
 * panel only when its sequence of (group, label) pairs differs from the last one; otherwise it
 * only rewrites the values. It then shows or hides the ship label and passes the snapshot to
 * ApplyTable. m_values maps each shown label text to its value label, and Apply and PanelValue
 * both read it.
 */
#include "app/ui/CDataView.h"

#include "app/ui/ChartLook.h"
#include "app/ui/Gallery.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int kColumns = 6;
// Column widths in characters of the table's fixed font.
const std::array<int, kColumns> kWidthChars = {5, 7, 11, 11, 6, 6};
// Per column: the cell number is centred, distance and the two velocities are right-aligned, and
// the two amplitudes are left-aligned.
const std::array<Qt::Alignment, kColumns> kAlign = {Qt::AlignCenter,
                                                    Qt::AlignRight | Qt::AlignVCenter,
                                                    Qt::AlignRight | Qt::AlignVCenter,
                                                    Qt::AlignRight | Qt::AlignVCenter,
                                                    Qt::AlignLeft | Qt::AlignVCenter,
                                                    Qt::AlignLeft | Qt::AlignVCenter};

// The ship label's colours come from the snapshot's colour references, so each ship state can
// carry its own text and background colour.
QString StyleOf(const rd::online::ShipState& state) {
    return QString("QLabel { color: %1; background: %2; padding: 3px; font-weight: bold; }")
        .arg(rd::ui::ColorFromRef(state.textColor).name(),
             rd::ui::ColorFromRef(state.backColor).name());
}

} // namespace

CDataView::CDataView(QWidget* parent)
    : QWidget(parent), m_panel(new QWidget), m_panelLayout(new QVBoxLayout(m_panel)),
      m_ship(new QLabel), m_table(new QTableWidget(this)) {
    // m_ship stays hidden until a snapshot carries a ship state. It joins the panel layout only in
    // RebuildPanel, below the groups.
    m_panelLayout->setContentsMargins(4, 4, 4, 4);
    m_ship->setAlignment(Qt::AlignCenter);
    m_ship->hide();
    auto* scroll = new QScrollArea(this);
    scroll->setWidget(m_panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setMinimumWidth(270);

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    m_table->setFont(fixed);
    m_table->setColumnCount(kColumns);
    m_table->setHorizontalHeaderLabels(
        {"Cell", "  Dist", "      VelX", "      VelY", " Amp1", " Amp2"});
    // Width of one digit in the fixed font; the column widths below are multiples of it.
    const int charWidth = QFontMetrics(fixed).horizontalAdvance('0');
    int tableWidth = 0;
    for (int c = 0; c < kColumns; ++c) {
        // For example, with an 8-pixel digit the 11-character velocity column is 11 * 8 + 12 = 100
        // pixels. All six columns sum to 46 * 8 + 6 * 12 = 440, so the minimum width becomes 464.
        const int width = kWidthChars[static_cast<std::size_t>(c)] * charWidth + 12;
        m_table->setColumnWidth(c, width);
        tableWidth += width;
    }
    m_table->setMinimumWidth(tableWidth + 24);
    // Row height follows the fixed font's line height plus 4 pixels, so rows keep their size if
    // the system font changes.
    m_table->verticalHeader()->setDefaultSectionSize(QFontMetrics(fixed).height() + 4);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setShowGrid(true);
    m_table->setStyleSheet("QTableWidget { background: black; color: yellow; gridline-color: "
                           "#606060; selection-background-color: #505080; }");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
    layout->addWidget(m_table, 1);
}

// Returns an empty string for a label that is not in the current panel.
QString CDataView::PanelValue(const QString& label) const {
    const auto found = m_values.find(label);
    return found == m_values.end() ? QString() : found->second->text();
}

// Empties the whole panel layout, including the old group boxes and the stretch. Widgets are
// removed with deleteLater, but m_ship is kept so it can be added again at the end.
void CDataView::RebuildPanel(const std::vector<rd::ui::PanelItem>& items) {
    while (QLayoutItem* item = m_panelLayout->takeAt(0)) {
        if (QWidget* widget = item->widget(); widget && widget != m_ship)
            widget->deleteLater();
        delete item;
    }
    m_values.clear();
    m_panelShape.clear();
    QFormLayout* form = nullptr;
    std::string group;
    for (const auto& item : items) {
        // A new group box starts whenever an item's group differs from the previous item's group,
        // so only neighbouring items are merged. The group sequence A, B, A gives three boxes.
        if (!form || item.group != group) {
            group = item.group;
            auto* box = new QGroupBox(QString::fromStdString(group), m_panel);
            form = new QFormLayout(box);
            form->setContentsMargins(6, 4, 6, 4);
            form->setVerticalSpacing(1);
            m_panelLayout->addWidget(box);
        }
        auto* value = new QLabel(m_panel);
        value->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        const QString label = QString::fromStdString(item.label);
        form->addRow(label, value);
        // Keyed by label text alone: if two groups use the same label, the later row wins, and
        // Apply writes to that row.
        m_values[label] = value;
        m_panelShape.emplace_back(item.group, item.label);
    }
    m_panelLayout->addWidget(m_ship);
    m_panelLayout->addStretch(1);
}

void CDataView::ApplyTable(const rd::ui::TableSnapshot& snapshot) {
    // The two velocity headers are replaced only when the snapshot's titles change, which avoids
    // creating new header items on every frame.
    if (snapshot.velocityTitles != m_titles) {
        m_titles = snapshot.velocityTitles;
        m_table->setHorizontalHeaderItem(2,
                                         new QTableWidgetItem(QString::fromStdString(m_titles[0])));
        m_table->setHorizontalHeaderItem(3,
                                         new QTableWidgetItem(QString::fromStdString(m_titles[1])));
    }
    const int rows = static_cast<int>(snapshot.rows.size());
    // Cell items are created only when the row count changes. Every row of the snapshot must then
    // hold kColumns entries, because the loop below indexes each one.
    if (m_table->rowCount() != rows) {
        m_table->setRowCount(rows);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                auto* item = new QTableWidgetItem;
                item->setTextAlignment(kAlign[static_cast<std::size_t>(c)]);
                // Cell and distance columns are white; the velocity and amplitude columns are
                // yellow, all on dark grey.
                item->setForeground(c < 2 ? QColor(Qt::white) : QColor(Qt::yellow));
                item->setBackground(QColor(64, 64, 64));
                m_table->setItem(r, c, item);
            }
    }
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < kColumns; ++c)
            m_table->item(r, c)->setText(QString::fromStdString(
                snapshot.rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]));
}

void CDataView::Apply(const rd::ui::TableSnapshot& snapshot) {
    std::vector<std::pair<std::string, std::string>> shape;
    for (const auto& item : snapshot.panel)
        shape.emplace_back(item.group, item.label);
    // After a rebuild, m_values holds every label of snapshot.panel, so the lookup below finds a
    // label for each item.
    if (shape != m_panelShape)
        RebuildPanel(snapshot.panel);
    for (const auto& item : snapshot.panel)
        m_values[QString::fromStdString(item.label)]->setText(QString::fromStdString(item.value));
    if (snapshot.ship) {
        m_ship->setText(QString::fromStdString(snapshot.ship->text));
        m_ship->setStyleSheet(StyleOf(*snapshot.ship));
        m_ship->show();
    } else {
        m_ship->hide();
    }
    ApplyTable(snapshot);
}
