/*
 * Builds the sheet's two hardware pages. "Hardware" has five timing counts T1 to T5, the profile,
 * setup, diagnostics and duration. "Hardware - Level" has four timing counts, of which only two
 * can be edited, plus pings, cells and duration. On either page a committed field runs Apply(),
 * which starts from the model's current values, overwrites the ones the page edits, hands the set
 * to the model with the host and emits edited. Load() shows each count beside its length in
 * centimetres with signals blocked, and Leave() commits every editable field.
 */
#include "config/ui/CTarnXilinxPpg.h"

#include "config/CPlanModel.h"
#include "config/ui/PlanFields.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>

#include <cmath>
#include <memory>
#include <vector>

using rd::ui::IntegerField;

namespace {

// 65535 is the largest std::uint16_t, which is the type Apply casts the timing counts to.
constexpr rd::FieldRange kCountRange{0, 65535};
// Beams, pings and diagnostics counts start at 1.
constexpr rd::FieldRange kSmallNumberRange{1, 32767};

// Makes a display label wide enough for "000000.0 cm", so lengths of that size fit without the
// grid resizing.
QLabel* LengthLabel() {
    auto* label = new QLabel;
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("000000.0 cm")));
    return label;
}

// One "Time Intervals" row: label, count field, length in cm.
void AddTimingRow(QGridLayout* grid, int row, const QString& text, IntegerField* field,
                  QLabel* length) {
    auto* label = new QLabel(text);
    // The buddy makes the label's & shortcut move focus to the count field.
    label->setBuddy(field);
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    grid->addWidget(length, row, 2);
}

// Blockers go into the caller's vector, so signals stay blocked until that vector is destroyed at
// the end of the caller's Load.
void BlockAll(QWidget* page, std::vector<std::unique_ptr<QSignalBlocker>>& blockers) {
    for (QWidget* control : page->findChildren<QWidget*>())
        blockers.push_back(std::make_unique<QSignalBlocker>(control));
}

// Read-only fields are skipped, so on the level page T1 and T5 are never committed and keep the
// model's values. The loop stops at the first field whose Commit fails.
bool CommitAll(QWidget* page) {
    for (auto* field : page->findChildren<IntegerField*>())
        if (!field->isReadOnly() && !field->Commit())
            return false;
    return true;
}

// Formats with one decimal, e.g. 4.06 becomes "4.1 cm".
QString Centimetres(double cm) {
    return QString::number(cm, 'f', 1) + QStringLiteral(" cm");
}

} // namespace

CTarnXilinxPpg::CTarnXilinxPpg(CPlanModel& model, CUiHost& host, QWidget* parent)
    : CPlanPage(model, host, parent) {
    setObjectName(QStringLiteral("Hardware"));
    auto* layout = new QGridLayout(this);

    auto* timing = new QGroupBox(tr("Time Intervals"));
    auto* timingGrid = new QGridLayout(timing);
    const QString labels[5] = {tr("&Transmit length (T1):"), tr("&Blanking dist. (T2):"),
                               tr("Rece&ive length (T3):"), tr("&Ping inter&val (T4):"),
                               tr("Bu&rst interval (T5):")};
    // m_counts and m_lengths are indexed 0 to 4 for T1 to T5, the order that Apply and Load rely
    // on.
    for (int i = 0; i < 5; ++i) {
        m_counts[i] = new IntegerField(kCountRange);
        m_lengths[i] = LengthLabel();
        AddTimingRow(timingGrid, i, labels[i], m_counts[i], m_lengths[i]);
    }
    layout->addWidget(timing, 0, 0, 2, 1);

    auto* profile = new QGroupBox(tr("Profile"));
    auto* profileRow = new QHBoxLayout(profile);
    m_single = new QRadioButton(tr("&Single"));
    m_continuous = new QRadioButton(tr("C&ontinuous"));
    profileRow->addWidget(m_single);
    profileRow->addWidget(m_continuous);
    layout->addWidget(profile, 0, 1);

    auto* setup = new QGroupBox(tr("Setup"));
    auto* setupForm = new QFormLayout(setup);
    m_beams = new IntegerField(kSmallNumberRange);
    m_pings = new IntegerField(kSmallNumberRange);
    m_cells = new IntegerField(rd::kCellCountRange);
    setupForm->addRow(tr("&Number of beams:"), m_beams);
    setupForm->addRow(tr("Nu&mber of pings:"), m_pings);
    setupForm->addRow(tr("Number of &cells:"), m_cells);
    layout->addWidget(setup, 1, 1);

    auto* diagnostics = new QGroupBox(tr("Diagnostics"));
    auto* diagnosticsForm = new QFormLayout(diagnostics);
    m_diagnosticsBeams = new IntegerField(kSmallNumberRange);
    m_diagnosticsPings = new IntegerField(kSmallNumberRange);
    diagnosticsForm->addRow(tr("Number o&f beams:"), m_diagnosticsBeams);
    diagnosticsForm->addRow(tr("Number of pin&gs:"), m_diagnosticsPings);
    layout->addWidget(diagnostics, 2, 0);

    auto* bottom = new QFormLayout;
    m_duration = new IntegerField(rd::kDurationRange);
    bottom->addRow(tr("Assumed d&uration (days):"), m_duration);
    // Turning autoDefault off keeps this button from becoming the dialog's default when focused,
    // so pressing Enter does not pull values from Advanced.
    auto* update = new QPushButton(tr("Up&date from Advanced"));
    update->setAutoDefault(false);
    bottom->addRow(update);
    layout->addLayout(bottom, 2, 1);
    layout->setRowStretch(3, 1);

    // These are connected after every field exists, so findChildren reaches all of them. A commit
    // in any field sends the whole page through Apply.
    for (auto* field : findChildren<IntegerField*>())
        connect(field, &IntegerField::committed, this, [this] { Apply(); });
    // Only Continuous is connected. The two radios share the Profile box and are auto-exclusive,
    // so choosing Single toggles Continuous off and Apply still runs.
    connect(m_continuous, &QRadioButton::toggled, this, [this] { Apply(); });
    // UpdateFromAdvanced changes the model directly. edited then makes the sheet reload every
    // page, this one included.
    connect(update, &QPushButton::clicked, this, [this] {
        m_model.UpdateFromAdvanced();
        emit edited();
    });
    Load();
}

void CTarnXilinxPpg::Apply() {
    // Starting from ReadHardware keeps the members this page does not edit, such as the lengths,
    // as the model has them.
    CPlanModel::HardwareValues values = m_model.ReadHardware();
    for (int i = 0; i < 5; ++i)
        values.counts[i] = static_cast<std::uint16_t>(m_counts[i]->Value());
    values.continuousProfile = m_continuous->isChecked();
    values.beams = static_cast<int>(m_beams->Value());
    values.pings = static_cast<int>(m_pings->Value());
    values.cells = static_cast<int>(m_cells->Value());
    values.diagnosticsBeams = static_cast<int>(m_diagnosticsBeams->Value());
    values.diagnosticsPings = static_cast<int>(m_diagnosticsPings->Value());
    values.durationDays = static_cast<double>(m_duration->Value());
    // m_host goes with the values so that the model can put questions to the user.
    m_model.ApplyHardware(values, m_host);
    emit edited();
}

void CTarnXilinxPpg::Load() {
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    BlockAll(this, blockers);
    const CPlanModel::HardwareValues v = m_model.ReadHardware();
    for (int i = 0; i < 5; ++i) {
        m_counts[i]->SetValue(v.counts[i]);
        m_lengths[i]->setText(Centimetres(v.lengthsCm[i]));
    }
    // Both radios are set, so the shown profile matches the model in either case.
    m_single->setChecked(!v.continuousProfile);
    m_continuous->setChecked(v.continuousProfile);
    m_beams->SetValue(v.beams);
    m_pings->SetValue(v.pings);
    m_cells->SetValue(v.cells);
    m_diagnosticsBeams->SetValue(v.diagnosticsBeams);
    m_diagnosticsPings->SetValue(v.diagnosticsPings);
    // The duration is rounded to the nearest whole day, e.g. 7.5 shows as 8.
    m_duration->SetValue(static_cast<long>(std::lround(v.durationDays)));
}

bool CTarnXilinxPpg::Leave() {
    return CommitAll(this);
}

CTarnStageHWPpg::CTarnStageHWPpg(CPlanModel& model, CUiHost& host, QWidget* parent)
    : CPlanPage(model, host, parent) {
    setObjectName(QStringLiteral("Hardware - Level"));
    auto* layout = new QGridLayout(this);
    auto* timing = new QGroupBox(tr("Time Intervals"));
    auto* timingGrid = new QGridLayout(timing);
    const QString labels[4] = {tr("Transmit length (T1):"), tr("&Blanking dist. (T2):"),
                               tr("Rece&ive length (T3):"), tr("Burst interval (T5):")};
    // On this page index 3 holds T5, not T4, so the counts and lengths follow the label order T1,
    // T2, T3, T5.
    for (int i = 0; i < 4; ++i) {
        m_counts[i] = new IntegerField(kCountRange);
        m_lengths[i] = LengthLabel();
        // Only the blanking and receive length counts are the user's.
        m_counts[i]->setReadOnly(i == 0 || i == 3);
        AddTimingRow(timingGrid, i, labels[i], m_counts[i], m_lengths[i]);
    }
    layout->addWidget(timing, 0, 0);

    auto* setup = new QFormLayout;
    m_pings = new IntegerField(kSmallNumberRange);
    m_cells = new IntegerField(rd::kCellCountRange);
    m_duration = new IntegerField(rd::kDurationRange);
    setup->addRow(tr("Nu&mber of Pings:"), m_pings);
    setup->addRow(tr("Number of &Cells"), m_cells);
    setup->addRow(tr("Assumed d&uration (days):"), m_duration);
    auto* update = new QPushButton(tr("Up&date from Advanced"));
    update->setAutoDefault(false);
    setup->addRow(update);
    layout->addLayout(setup, 0, 1);
    layout->setRowStretch(1, 1);

    for (auto* field : findChildren<IntegerField*>())
        connect(field, &IntegerField::committed, this, [this] { Apply(); });
    connect(update, &QPushButton::clicked, this, [this] {
        m_model.UpdateFromAdvanced();
        emit edited();
    });
    Load();
}

void CTarnStageHWPpg::Apply() {
    // Only counts 1 and 2 (blanking and receive length) come from the fields. T1, T5 and
    // everything not set below stay as ReadLevelHardware gives them.
    CPlanModel::LevelHardwareValues values = m_model.ReadLevelHardware();
    values.counts[1] = static_cast<std::uint16_t>(m_counts[1]->Value());
    values.counts[2] = static_cast<std::uint16_t>(m_counts[2]->Value());
    values.pings = static_cast<int>(m_pings->Value());
    values.cells = static_cast<int>(m_cells->Value());
    values.durationDays = static_cast<double>(m_duration->Value());
    // As on the Hardware page, the host goes with the values so that the model can ask the user.
    m_model.ApplyLevelHardware(values, m_host);
    emit edited();
}

void CTarnStageHWPpg::Load() {
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    BlockAll(this, blockers);
    const CPlanModel::LevelHardwareValues v = m_model.ReadLevelHardware();
    for (int i = 0; i < 4; ++i) {
        m_counts[i]->SetValue(v.counts[i]);
        m_lengths[i]->setText(Centimetres(v.lengthsCm[i]));
    }
    m_pings->SetValue(v.pings);
    m_cells->SetValue(v.cells);
    m_duration->SetValue(static_cast<long>(std::lround(v.durationDays)));
}

bool CTarnStageHWPpg::Leave() {
    return CommitAll(this);
}
