/*
 * Builds one tab per entry of ChartTabs(expert). Profile entries become CChartView pages: the
 * "Profile" tab gets the profile kind and the other the velocity/direction kind. Every other entry
 * becomes a CSweepView, stored in m_sweeps by chart type. Incoming data is routed by type through
 * Sweep, profiles go to both profile charts, and ApplyLayout refreshes the series titles and time
 * step. Switching tabs redraws the new tab if needed. OpenScaling applies the dialog's choice to
 * one sweep or to all of them and reports bin changes through binChanged.
 */
#include "app/ui/CGraphTabView.h"

#include "app/ui/CChartView.h"
#include "app/ui/CScalingDlg.h"
#include "app/ui/CSweepView.h"

namespace {

using namespace rd::online;

// These three chart types plot one cell, so their scaling includes a bin number.
bool UsesBin(int chartType) {
    return chartType == kChartVelocity || chartType == kChartAmplitude ||
           chartType == kChartCorrelation;
}

// Series names per chart type. Velocity, amplitude and correlation names depend on the coordinate
// system and beams of the layout. Other types with no fixed names use their axis text up to " (":
// a text like "Depth (m)" gives "Depth", and a text without " (" is used whole.
std::vector<std::string> TitlesOf(int chartType, const rd::ui::ChartLayout& layout) {
    switch (chartType) {
    case kChartVelocity:
    case kChartAmplitude:
    case kChartCorrelation:
        return TimeSeriesTitles(chartType, layout.coordinateSystem, layout.beams);
    case kChartLevel:
        return {"Level", "Level(P)"};
    case kChartAnalogInputs:
        return {"Input 1", "Input 2"};
    case kChartSpeedDirection:
        return {"Speed", "Direction"};
    default: {
        const std::string axis = ChartAxisText(chartType);
        return {axis.substr(0, axis.find(" ("))};
    }
    }
}

} // namespace

CGraphTabView::CGraphTabView(bool expert, QWidget* parent) : QTabWidget(parent) {
    for (const ChartTab& tab : ChartTabs(expert)) {
        QWidget* page = nullptr;
        if (tab.profile) {
            auto* chart = new CChartView(tab.title == "Profile" ? CChartView::kProfile
                                                                : CChartView::kVelocityDirection,
                                         this);
            (chart->GetKind() == CChartView::kProfile ? m_profile : m_velocityDirection) = chart;
            page = chart;
        } else {
            auto* sweep = new CSweepView(tab.chartType, this);
            // Titles here come from the default-built m_layout. ApplyLayout replaces them once a
            // real layout arrives.
            sweep->SetSeriesTitles(TitlesOf(tab.chartType, m_layout));
            connect(sweep, &CSweepView::scalingRequested, this, &CGraphTabView::OpenScaling);
            // One sweep per chart type. Append and OpenScaling look sweeps up in this map.
            m_sweeps[tab.chartType] = sweep;
            page = sweep;
        }
        addTab(page, QString::fromStdString(tab.title));
    }
    // Tabs that were hidden while data arrived are redrawn as soon as they are shown.
    connect(this, &QTabWidget::currentChanged, this, [this] { RefreshShown(); });
}

void CGraphTabView::ApplyLayout(const rd::ui::ChartLayout& layout) {
    m_layout = layout;
    for (auto& [type, sweep] : m_sweeps) {
        sweep->SetSeriesTitles(TitlesOf(type, layout));
        sweep->SetSecondsPerPoint(layout.secondsPerPoint);
    }
    m_profile->SetTitles(layout.profileTitles);
}

// Points for a chart type that has no tab are dropped.
void CGraphTabView::Append(const rd::ui::TimePoint& point) {
    if (CSweepView* sweep = Sweep(point.chartType))
        sweep->Append(point);
}

void CGraphTabView::SetProfile(const rd::ui::ProfileSnapshot& profile) {
    m_profile->SetProfile(profile);
    m_velocityDirection->SetProfile(profile);
}

void CGraphTabView::Reset() {
    m_profile->Reset();
    m_velocityDirection->Reset();
    // Only these four time charts are cleared; the others keep their points. Types without a tab
    // are skipped.
    for (int type : {kChartVelocity, kChartDischarge, kChartAmplitude, kChartCorrelation})
        if (CSweepView* sweep = Sweep(type))
            sweep->Reset();
}

void CGraphTabView::SetSpanSeconds(int seconds) {
    for (auto& entry : m_sweeps)
        entry.second->SetSpanSeconds(seconds);
}

// Only the current tab is considered. Returns false when that tab has nothing new, or when it is
// neither chart kind.
bool CGraphTabView::RefreshShown() {
    QWidget* shown = currentWidget();
    if (auto* sweep = qobject_cast<CSweepView*>(shown); sweep && sweep->NeedsReplot()) {
        sweep->RefreshView();
        return true;
    }
    if (auto* chart = qobject_cast<CChartView*>(shown); chart && chart->NeedsReplot()) {
        chart->RefreshView();
        return true;
    }
    return false;
}

CSweepView* CGraphTabView::Sweep(int chartType) const {
    const auto found = m_sweeps.find(chartType);
    return found == m_sweeps.end() ? nullptr : found->second;
}

void CGraphTabView::OpenScaling(CSweepView* view) {
    // The dialog offers a bin only for per-cell charts and is bounded by the layout's cell count
    // and minimum span.
    CScalingDlg dialog(view->GetScaling(), UsesBin(view->ChartType()), m_layout.cells,
                       m_layout.minSpanSeconds, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const CSweepView::Scaling values = dialog.Values();
    std::vector<CSweepView*> targets{view};
    // With "apply to all", every sweep gets the same scaling, including those not shown.
    if (dialog.ApplyToAll()) {
        targets.clear();
        for (auto& entry : m_sweeps)
            targets.push_back(entry.second);
    }
    for (CSweepView* target : targets) {
        target->SetScaling(values);
        // binChanged is emitted once for each per-cell chart that was changed.
        if (UsesBin(target->ChartType()))
            emit binChanged(target->ChartType(), values.bin);
    }
    RefreshShown();
}
