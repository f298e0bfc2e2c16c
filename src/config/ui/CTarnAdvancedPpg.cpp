/*
 * Builds the Advanced page of the planning sheet and keeps its controls in step with the plan in
 * CPlanModel. The constructor lays out the flow, diagnostics, level, analog and figures groups,
 * connects each control to a lambda that writes one plan field, and ends by calling Load. Plain
 * field edits go through Changed, which tells the model and then emits edited, while the power
 * sliders and the update button call model methods and only emit edited. Load blocks every child's
 * signals while it writes values back, and Leave commits pending integer entries before the page
 * may be left.
 */
#include "config/ui/CTarnAdvancedPpg.h"

#include "config/CPlanModel.h"
#include "config/ui/PlanFields.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using rd::ui::IntegerField;

namespace {
// Limits of the measurement load field, in percent.
constexpr rd::FieldRange kLoadRange{0, 100};

// A four-position power slider between "High" and "Low".
QWidget* PowerSlider(QSlider*& slider) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    slider = new QSlider(Qt::Horizontal);
    slider->setRange(1, 4);
    slider->setPageStep(1);
    slider->setTickPosition(QSlider::TicksBelow);
    layout->addWidget(new QLabel(QObject::tr("High")));
    layout->addWidget(slider, 1);
    layout->addWidget(new QLabel(QObject::tr("Low")));
    return row;
}
} // namespace

CTarnAdvancedPpg::CTarnAdvancedPpg(CPlanModel& model, CUiHost& host, bool showBattery,
                                   QWidget* parent)
    : CPlanPage(model, host, parent), m_showBattery(showBattery) {
    setObjectName(QStringLiteral("Advanced"));
    // The grid is parented to the page, and every group and widget added to it is reparented, so
    // the page owns and deletes them.
    auto* grid = new QGridLayout(this);

    auto* flow = new QGroupBox(tr("Flow"));
    auto* flowForm = new QFormLayout(flow);
    m_duration = new IntegerField(rd::kDurationRange);
    flowForm->addRow(tr("Assumed duration (da&ys):"), m_duration);
    auto* loadRow = new QWidget;
    auto* loadLayout = new QHBoxLayout(loadRow);
    loadLayout->setContentsMargins(0, 0, 0, 0);
    m_load = new IntegerField(kLoadRange);
    m_auto = new QCheckBox(tr("A&uto"));
    loadLayout->addWidget(m_load, 1);
    loadLayout->addWidget(m_auto);
    flowForm->addRow(tr("&Measurement load (%):"), loadRow);
    flowForm->addRow(tr("Power level:"), PowerSlider(m_flowPower));
    m_coordinates = new QComboBox;
    m_coordinates->addItems({"ENU", "XYZ", "BEAM"});
    flowForm->addRow(tr("&Coordinate system:"), m_coordinates);
    m_wrapping = new QCheckBox(tr("File w&rapping"));
    flowForm->addRow(m_wrapping);
    grid->addWidget(flow, 0, 0);

    auto* diagnostics = new QGroupBox;
    auto* diagnosticsForm = new QFormLayout(diagnostics);
    m_diagnostics = new QCheckBox(tr("&Diagnostics"));
    diagnosticsForm->addRow(m_diagnostics);
    m_diagnosticsInterval = new IntegerField(rd::kDiagnosticsIntervalRange);
    diagnosticsForm->addRow(tr("In&terval (min):"), m_diagnosticsInterval);
    m_diagnosticsAveraging = new IntegerField(rd::kDiagnosticsAveragingRange);
    diagnosticsForm->addRow(tr("&Average interval (s):"), m_diagnosticsAveraging);
    grid->addWidget(diagnostics, 0, 1);

    auto* level = new QGroupBox(tr("Level"));
    auto* levelForm = new QFormLayout(level);
    levelForm->addRow(tr("Power level:"), PowerSlider(m_levelPower));
    grid->addWidget(level, 1, 0);

    auto* analog = new QGroupBox(tr("Analog inputs"));
    auto* analogForm = new QFormLayout(analog);
    m_input1 = new QComboBox;
    m_input2 = new QComboBox;
    m_input1->addItems({"NONE", "STANDARD"});
    m_input2->addItems({"NONE", "STANDARD"});
    analogForm->addRow(tr("Input &1:"), m_input1);
    analogForm->addRow(tr("Input &2:"), m_input2);
    m_powerOut = new QCheckBox(tr("Output po&wer"));
    analogForm->addRow(m_powerOut);
    grid->addWidget(analog, 1, 1);

    auto* figures = new QGroupBox;
    auto* figuresForm = new QFormLayout(figures);
    m_batteryValue = new QLabel;
    m_memoryValue = new QLabel;
    m_batteryValue->setFrameShape(QFrame::StyledPanel);
    m_memoryValue->setFrameShape(QFrame::StyledPanel);
    figuresForm->addRow(rd::ui::SystemText(CPlanModel::BatteryLabel(m_showBattery)),
                        m_batteryValue);
    figuresForm->addRow(tr("Memory required (MB):"), m_memoryValue);
    auto* update = new QPushButton(tr("U&pdate from Standard"));
    // Without auto-default the button does not become the default one, so pressing Enter in a
    // field does not press it.
    update->setAutoDefault(false);
    grid->addWidget(figures, 2, 0);
    grid->addWidget(update, 2, 1, Qt::AlignRight | Qt::AlignBottom);
    // The empty fourth row takes the spare height, keeping the groups at the top.
    grid->setRowStretch(3, 1);

    connect(m_duration, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().durationDays = static_cast<double>(v);
        Changed();
    });
    connect(m_load, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().measurementLoadPct = static_cast<std::int16_t>(v);
        Changed();
    });
    connect(m_auto, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().pingsFromAveragingInterval = on ? 1 : 0;
        Changed();
    });
    // Slider moves go through the model's position setter and emit edited without calling Changed,
    // so m_model.Edited() is not called for them.
    connect(m_flowPower, &QSlider::valueChanged, this, [this](int position) {
        m_model.SetFlowPowerSliderPosition(position);
        emit edited();
    });
    connect(m_levelPower, &QSlider::valueChanged, this, [this](int position) {
        m_model.SetLevelPowerSliderPosition(position);
        emit edited();
    });
    connect(m_coordinates, &QComboBox::activated, this, [this](int index) {
        m_model.Plan().coordinateSystem = index;
        Changed();
    });
    connect(m_diagnostics, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().diagnosticsEnabled = on ? 1 : 0;
        Changed();
    });
    connect(m_diagnosticsInterval, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().diagnosticsIntervalMinutes = static_cast<std::int16_t>(v);
        Changed();
    });
    connect(m_diagnosticsAveraging, &IntegerField::committed, this, [this](long v) {
        m_model.Plan().diagnosticsAveragingSeconds = static_cast<std::int16_t>(v);
        Changed();
    });
    connect(m_wrapping, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().fileWrapping = on ? 1 : 0;
        Changed();
    });
    connect(m_input1, &QComboBox::activated, this, [this](int index) {
        m_model.Plan().analogInput1 = index;
        Changed();
    });
    connect(m_input2, &QComboBox::activated, this, [this](int index) {
        m_model.Plan().analogInput2 = index;
        Changed();
    });
    connect(m_powerOut, &QCheckBox::toggled, this, [this](bool on) {
        m_model.Plan().analogPowerOut = on ? 1 : 0;
        Changed();
    });
    connect(update, &QPushButton::clicked, this, [this] {
        m_model.UpdateFromStandard();
        emit edited();
    });
    // Load runs after the connections but blocks their signals, so building the page writes
    // nothing to the plan.
    Load();
}

void CTarnAdvancedPpg::Changed() {
    // The model is told first, so the plan is up to date when the sheet reacts to edited by
    // recomputing it and reloading the pages.
    m_model.Edited();
    emit edited();
}

void CTarnAdvancedPpg::Load() {
    // One blocker per child widget, all released when the vector goes out of scope at the end of
    // Load. As a result, setValue and setChecked below fire no handler and write nothing back.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QWidget* control : findChildren<QWidget*>())
        blockers.push_back(std::make_unique<QSignalBlocker>(control));
    const CConfig& p = m_model.Plan();
    m_duration->SetValue(static_cast<long>(std::lround(p.durationDays)));
    m_load->SetValue(p.measurementLoadPct);
    m_auto->setChecked(p.pingsFromAveragingInterval != 0);
    m_flowPower->setValue(m_model.FlowPowerSliderPosition());
    m_levelPower->setValue(m_model.LevelPowerSliderPosition());
    // Stored values outside a combo box's items are clamped to its first or last choice: a
    // coordinate system of 5 shows BEAM.
    m_coordinates->setCurrentIndex(std::clamp<int>(p.coordinateSystem, 0, 2));
    m_diagnostics->setChecked(p.diagnosticsEnabled != 0);
    m_diagnosticsInterval->SetValue(static_cast<std::uint16_t>(p.diagnosticsIntervalMinutes));
    m_diagnosticsAveraging->SetValue(p.diagnosticsAveragingSeconds);
    m_diagnosticsInterval->setReadOnly(m_model.DiagnosticsFieldsReadOnly());
    m_diagnosticsAveraging->setReadOnly(m_model.DiagnosticsFieldsReadOnly());
    m_wrapping->setChecked(p.fileWrapping != 0);
    m_input1->setCurrentIndex(std::clamp<int>(p.analogInput1, 0, 1));
    m_input2->setCurrentIndex(std::clamp<int>(p.analogInput2, 0, 1));
    m_powerOut->setChecked(p.analogPowerOut != 0);
    // The battery figure has one decimal when m_showBattery is set and none otherwise; the same
    // flag chose its label in the constructor.
    const double battery = m_model.BatteryValue(m_showBattery);
    m_batteryValue->setText(QString::number(battery, 'f', m_showBattery ? 1 : 0));
    m_memoryValue->setText(QString::number(p.memoryRequiredMb, 'f', 1));
}

bool CTarnAdvancedPpg::Leave() {
    // Read-only fields are skipped, so locked diagnostics fields never hold the user back. The
    // first field whose Commit fails stops the loop and keeps the page open.
    for (auto* field : findChildren<IntegerField*>())
        if (!field->isReadOnly() && !field->Commit())
            return false;
    return true;
}
