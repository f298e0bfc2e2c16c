/*
 * Builds and runs the "Standard" page of the planning sheet from five group boxes in a two-column
 * grid: measurement, ship/vessel filter, level, speed of sound and the plan's figures. Each
 * control's handler writes into the shared CPlanModel. Most handlers write straight into Plan()
 * and then call Changed(). Frequency, cell size, blanking and ship filter cells go through model
 * methods instead and only emit edited. The sheet answers edited by reloading its pages, so Load()
 * copies the model back into the controls with every signal blocked. Leave() commits pending text
 * in the numeric fields before the sheet lets the page go.
 */
#include "config/ui/CTarnPpg.h"

#include "config/CPlanModel.h"
#include "config/ui/PlanFields.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using rd::ui::IntegerField;
using rd::ui::RealField;
using rd::ui::SystemText;

namespace {
// The upper bound 32767 is the largest std::int16_t, which is the type the quality threshold is
// cast to on commit.
constexpr rd::FieldRange kQualityRange{0, 32767};
} // namespace

// The Build* helpers only create and connect controls; the final Load() gives them their first
// values from the model. Measurement spans rows 0 and 1 of the left column, and both columns get
// equal stretch.
CTarnPpg::CTarnPpg(CPlanModel& model, CUiHost& host, bool showBattery, QWidget* parent)
    : CPlanPage(model, host, parent), m_showBattery(showBattery) {
    setObjectName(QStringLiteral("Standard"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(BuildMeasurement(), 0, 0, 2, 1);
    grid->addWidget(BuildShipFilter(), 0, 1);
    grid->addWidget(BuildLevel(), 1, 1);
    grid->addWidget(BuildSoundSpeed(), 2, 0);
    grid->addWidget(BuildFigures(), 2, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    Load();
}

QWidget* CTarnPpg::BuildMeasurement() {
    auto* box = new QGroupBox(tr("Measurement"));
    auto* form = new QFormLayout(box);
    m_frequency = new QComboBox;
    m_frequency->addItems({"600 kHz", "1 MHz", "2 MHz", "6 MHz"});
    form->addRow(tr("&Frequency:"), m_frequency);
    m_interval = new IntegerField(rd::kIntervalRange);
    form->addRow(tr("&Measurement interval (s):"), m_interval);
    m_averaging = new IntegerField(rd::kIntervalRange);
    form->addRow(tr("Measurement &averaging time (s):"), m_averaging);
    m_cellSize = new RealField(1);
    form->addRow(tr("&Cell size (m):"), m_cellSize);
    m_blanking = new RealField(1);
    form->addRow(tr("Blan&king distance (m):"), m_blanking);

    auto* bank = new QGroupBox(tr("River bank"));
    auto* bankRow = new QHBoxLayout(bank);
    m_bankLeft = new QRadioButton(tr("&Left"));
    m_bankRight = new QRadioButton(tr("&Right"));
    bankRow->addWidget(m_bankLeft);
    bankRow->addWidget(m_bankRight);
    form->addRow(bank);

    auto* power = new QGroupBox(tr("Power"));
    auto* powerRow = new QHBoxLayout(power);
    m_battery = new QRadioButton(tr("&Battery"));
    m_external = new QRadioButton(tr("&External"));
    powerRow->addWidget(m_battery);
    powerRow->addWidget(m_external);
    form->addRow(power);

    m_duration = new IntegerField(rd::kDurationRange);
    form->addRow(tr("Assumed duration (da&ys):"), m_duration);
    m_useAdvanced = new QCheckBox(tr("&Use Advanced Settings"));
    m_useHardware = new QCheckBox(tr("Use &Hardware Settings"));
    form->addRow(m_useAdvanced);
    form->addRow(m_useHardware);

    // The model may not take the chosen frequency as it stands and can ask the user through the
    // host. It returns the index to show, and the combo is reset to that index with the combo's
    // signals blocked. This path emits edited without calling Changed().
    connect(m_frequency, &QComboBox::activated, this, [this](int index) {
        const int shown = m_model.SelectFrequency(index, m_host);
        QSignalBlocker block(m_frequency);
        m_frequency->setCurrentIndex(shown);
        emit edited();
    });
    connect(m_interval, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().measurementIntervalSeconds = static_cast<std::uint16_t>(v);
        Changed();
    });
    connect(m_averaging, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().averagingIntervalSeconds = static_cast<std::uint16_t>(v);
        Changed();
    });
    // Cell size and blanking go through model methods rather than straight into Plan(). Load reads
    // them back through ShownCellSizeM and ShownBlankingM.
    connect(m_cellSize, &RealField::committed, this, [this](double v) {
        m_model.EnterCellSizeM(v);
        emit edited();
    });
    connect(m_blanking, &RealField::committed, this, [this](double v) {
        m_model.EnterBlankingM(v);
        emit edited();
    });
    // Only Right is connected. The two radios share the River bank box and are auto-exclusive, so
    // choosing Left toggles Right off and this handler stores 0.
    connect(m_bankRight, &QRadioButton::toggled, this, [this](bool right) {
        m_model.Plan().riverBankRight = right ? 1 : 0;
        Changed();
    });
    // As with the bank, choosing Battery toggles External off, and this single handler stores 0.
    connect(m_external, &QRadioButton::toggled, this, [this](bool external) {
        m_model.Plan().externalPower = external ? 1 : 0;
        Changed();
    });
    // The plan holds duration in days as a double. The field takes whole days, and Load rounds the
    // stored value back with std::lround.
    connect(m_duration, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().durationDays = static_cast<double>(v);
        Changed();
    });
    connect(m_useAdvanced, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().useAdvancedSettings = on ? 1 : 0;
        Changed();
    });
    connect(m_useHardware, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().useHardwareSettings = on ? 1 : 0;
        Changed();
    });
    return box;
}

QWidget* CTarnPpg::BuildShipFilter() {
    // This is kept as a member because Load shows or hides the whole group according to
    // ShipFilterVisible().
    m_shipGroup = new QGroupBox;
    auto* form = new QFormLayout(m_shipGroup);
    m_shipFilter = new QCheckBox(tr("&Ship/Vessel filter"));
    form->addRow(m_shipFilter);
    auto* slider = new QWidget;
    auto* sliderRow = new QHBoxLayout(slider);
    sliderRow->setContentsMargins(0, 0, 0, 0);
    m_tolerance = new QSlider(Qt::Horizontal);
    m_tolerance->setRange(rd::kToleranceSliderRange.min, rd::kToleranceSliderRange.max);
    sliderRow->addWidget(new QLabel(tr("Low")));
    sliderRow->addWidget(m_tolerance, 1);
    sliderRow->addWidget(new QLabel(tr("High")));
    form->addRow(tr("Tolerance:"), slider);
    m_holdTime = new IntegerField(rd::kHoldTimeRange);
    form->addRow(tr("Hold old value for [s]:"), m_holdTime);
    m_startCell = new QComboBox;
    m_endCell = new QComboBox;
    // Cells 1 to 9 are offered. A combo index is the cell number minus one, which ChooseCells and
    // Load both rely on.
    for (int cell = 1; cell <= 9; ++cell) {
        m_startCell->addItem(QString::number(cell));
        m_endCell->addItem(QString::number(cell));
    }
    form->addRow(tr("&Start Cell:"), m_startCell);
    form->addRow(tr("&End Cell:"), m_endCell);

    connect(m_shipFilter, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().shipFilterEnabled = on ? 1 : 0;
        Changed();
    });
    // With Qt's default tracking, valueChanged fires at every step while the slider is dragged, so
    // each step is written to the plan and reported.
    connect(m_tolerance, &QSlider::valueChanged, this, [this](int v) {
        m_model.Plan().shipFilterThreshold = v;
        Changed();
    });
    connect(m_holdTime, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().shipFilterHoldSeconds = static_cast<std::int32_t>(v);
        Changed();
    });
    // Both combos go through ChooseCells, which hands the model the start and end cell together.
    connect(m_startCell, &QComboBox::activated, this, [this] { ChooseCells(); });
    connect(m_endCell, &QComboBox::activated, this, [this] { ChooseCells(); });
    return m_shipGroup;
}

QWidget* CTarnPpg::BuildLevel() {
    auto* box = new QGroupBox;
    auto* form = new QFormLayout(box);
    m_level = new QCheckBox(tr("&Level"));
    form->addRow(m_level);
    m_levelAveraging = new IntegerField(rd::kIntervalRange);
    form->addRow(tr("Measurment a&veraging time (s):"), m_levelAveraging);
    m_stageOffset = new RealField(3);
    form->addRow(tr("S&tage offset (m):"), m_stageOffset);
    m_quality = new IntegerField(kQualityRange);
    form->addRow(tr("Quality threshold:"), m_quality);
    m_maxDepth = new RealField(1);
    form->addRow(tr("Estimated ma&ximum\ndepth (m):"), m_maxDepth);

    connect(m_level, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().levelEnabled = on ? 1 : 0;
        Changed();
    });
    connect(m_levelAveraging, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().levelAveragingSeconds = static_cast<std::uint16_t>(v);
        Changed();
    });
    connect(m_stageOffset, &RealField::committed, this, [this](double v) {
        m_model.Plan().levelOffsetM = v;
        Changed();
    });
    connect(m_quality, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().qualityThreshold = static_cast<std::int16_t>(v);
        Changed();
    });
    connect(m_maxDepth, &RealField::committed, this, [this](double v) {
        m_model.Plan().estimatedMaxDepthM = v;
        Changed();
    });
    return box;
}

QWidget* CTarnPpg::BuildSoundSpeed() {
    auto* box = new QGroupBox(tr("Speed of sound parameter"));
    auto* grid = new QGridLayout(box);
    m_measuredSpeed = new QRadioButton(tr("M&easured"));
    m_fixedSpeed = new QRadioButton(tr("&Fixed (m/s):"));
    m_soundSpeed = new RealField(1);
    m_salinity = new RealField(1);
    auto* salinityLabel = new QLabel(tr("&Salinity (ppt):"));
    salinityLabel->setBuddy(m_salinity);
    grid->addWidget(m_measuredSpeed, 0, 0);
    grid->addWidget(salinityLabel, 0, 1);
    grid->addWidget(m_salinity, 0, 2);
    grid->addWidget(m_fixedSpeed, 1, 0);
    grid->addWidget(m_soundSpeed, 1, 2);
    grid->setColumnStretch(2, 1);

    connect(m_fixedSpeed, &QRadioButton::toggled, this, [this](bool fixed) {
        m_model.Plan().fixedSoundSpeed = fixed ? 1 : 0;
        Changed();
    });
    connect(m_soundSpeed, &RealField::committed, this, [this](double v) {
        m_model.Plan().soundSpeedMps = v;
        Changed();
    });
    connect(m_salinity, &RealField::committed, this, [this](double v) {
        m_model.Plan().salinityPpt = v;
        Changed();
    });
    return box;
}

QWidget* CTarnPpg::BuildFigures() {
    auto* box = new QGroupBox;
    auto* form = new QFormLayout(box);
    // Makes a framed display label at least as wide as "000000.0" in the current font, so figures
    // of that size fit without resizing the form.
    const auto value = [] {
        auto* label = new QLabel;
        label->setFrameShape(QFrame::StyledPanel);
        label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("000000.0")));
        return label;
    };
    m_batteryValue = value();
    m_memoryValue = value();
    m_stdDevValue = value();
    m_flowPowerValue = value();
    m_stagePowerValue = value();
    // The battery row's caption comes from the model and depends on m_showBattery, as does the
    // number of decimals Load gives the value.
    form->addRow(SystemText(CPlanModel::BatteryLabel(m_showBattery)), m_batteryValue);
    form->addRow(tr("Memory required (MB):"), m_memoryValue);
    form->addRow(SystemText("Standard deviation\rvelocity measurement\r(cm/s):"), m_stdDevValue);
    form->addRow(tr("Power level - flow:"), m_flowPowerValue);
    form->addRow(tr("Power level - stage:"), m_stagePowerValue);
    return box;
}

// This is used after a handler has written straight into Plan(). It tells the model the plan was
// edited, then emits edited so the sheet reloads.
void CTarnPpg::Changed() {
    m_model.Edited();
    emit edited();
}

// A combo index plus one gives the cell number, e.g. index 2 is cell 3. If the model refuses the
// pair, possibly after asking through the host, Load puts both combos back to what the model
// holds. edited is emitted only when the model accepts.
void CTarnPpg::ChooseCells() {
    if (!m_model.ChooseShipFilterCells(m_startCell->currentIndex() + 1,
                                       m_endCell->currentIndex() + 1, m_host)) {
        Load();
        return;
    }
    emit edited();
}

void CTarnPpg::Load() {
    // Every child control's signals are blocked for the rest of this method. Without that, each
    // setter would fire its handler, which would write the value back and emit edited, and the
    // sheet reacts to edited by reloading every page. The blockers are released when the vector
    // goes out of scope.
    const QList<QWidget*> controls = findChildren<QWidget*>();
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* control : controls)
        blockers.push_back(std::make_unique<QSignalBlocker>(control));

    const CConfig& p = m_model.Plan();
    m_frequency->setCurrentIndex(m_model.FrequencyIndex());
    m_interval->SetValue(p.measurementIntervalSeconds);
    m_averaging->SetValue(p.averagingIntervalSeconds);
    m_cellSize->SetValue(m_model.ShownCellSizeM());
    m_blanking->SetValue(m_model.ShownBlankingM());
    m_bankRight->setChecked(p.riverBankRight != 0);
    m_bankLeft->setChecked(p.riverBankRight == 0);
    m_shipGroup->setVisible(m_model.ShipFilterVisible());
    m_shipFilter->setChecked(m_model.ShipFilterShownEnabled());
    // The model derives the slider position and takes the slider's current value as input.
    m_tolerance->setValue(m_model.ToleranceSliderValue(m_tolerance->value()));
    m_holdTime->SetValue(p.shipFilterHoldSeconds);
    // Shown cells are clamped to the combos' range of 1 to 9. For example, a last cell of 12 shows
    // as 9 (index 8), and 0 shows as 1 (index 0). The start cell is the model's proposed first
    // cell, not a field read straight from the plan.
    m_startCell->setCurrentIndex(std::clamp(m_model.ProposedShipFilterFirstCell(), 1, 9) - 1);
    m_endCell->setCurrentIndex(std::clamp<int>(p.shipFilterLastCell, 1, 9) - 1);
    m_external->setChecked(p.externalPower != 0);
    m_battery->setChecked(p.externalPower == 0);
    m_level->setChecked(p.levelEnabled != 0);
    m_levelAveraging->SetValue(p.levelAveragingSeconds);
    m_stageOffset->SetValue(p.levelOffsetM);
    m_quality->SetValue(p.qualityThreshold);
    m_maxDepth->SetValue(p.estimatedMaxDepthM);
    m_useAdvanced->setChecked(p.useAdvancedSettings != 0);
    m_useHardware->setChecked(p.useHardwareSettings != 0);
    // Rounds to the nearest whole day, halves away from zero, so 7.5 days shows as 8.
    m_duration->SetValue(static_cast<long>(std::lround(p.durationDays)));
    m_fixedSpeed->setChecked(p.fixedSoundSpeed != 0);
    m_measuredSpeed->setChecked(p.fixedSoundSpeed == 0);
    m_soundSpeed->SetValue(p.soundSpeedMps);
    m_salinity->SetValue(p.salinityPpt);

    // With m_showBattery the value has one decimal, otherwise none: 12.34 shows as "12.3" or as
    // "12".
    const double battery = m_model.BatteryValue(m_showBattery);
    m_batteryValue->setText(m_showBattery ? QString::number(battery, 'f', 1)
                                          : QString::number(battery, 'f', 0));
    m_memoryValue->setText(QString::number(p.memoryRequiredMb, 'f', 1));
    m_stdDevValue->setText(QString::number(p.stdDevCmPerS, 'f', 1));
    // Both power levels are shown by the name that CPlanModel::PowerLevelName gives them.
    m_flowPowerValue->setText(QString::fromStdString(CPlanModel::PowerLevelName(p.powerLevel)));
    m_stagePowerValue->setText(
        QString::fromStdString(CPlanModel::PowerLevelName(p.levelPowerLevel)));
}

// Commits pending text in every integer field, then every real field, and stops at the first
// Commit that returns false. The sheet then keeps this page open.
bool CTarnPpg::Leave() {
    for (auto* field : findChildren<IntegerField*>())
        if (!field->Commit())
            return false;
    for (auto* field : findChildren<RealField*>())
        if (!field->Commit())
            return false;
    return true;
}
