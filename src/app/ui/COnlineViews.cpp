/*
 * Connects the document's command thread to the window's widgets. Each IOnlineViews call builds
 * its snapshot, points or check result from the document on the command thread, then stores it in
 * the shared Pending record under m_lock and sets its any flag. On the window's thread, a 40 ms
 * timer runs ApplyPending, which swaps the whole record out under the lock, applies it to the data
 * view, the graph tabs and the probe view, and redraws what is shown. Bin choices travel the other
 * way: the graph tabs report them on the window's thread into m_bins, and the command thread
 * copies them when it builds profile points.
 */
#include "app/ui/COnlineViews.h"

#include "app/CDeployDoc.h"
#include "app/ui/CDataView.h"
#include "app/ui/CDiskFilesDlg.h"
#include "app/ui/CGraphTabView.h"
#include "app/ui/CProbeView.h"
#include "app/ui/GuiThread.h"
#include "app/ui/OnlineViewsFeed.h"
#include "data/RecordFormat.h"

#include <QStackedWidget>
#include <QTimer>

using namespace rd::ui;

COnlineViews::COnlineViews(CDeployDoc& doc, QWidget* parent)
    : QObject(parent), m_doc(doc), m_lower(new QStackedWidget(parent)) {
    m_dataView = new CDataView(parent);
    m_upper = m_dataView;
    m_graphTabs = new CGraphTabView(doc.CmdLine().expert, m_lower);
    m_probeView = new CProbeView(m_lower);
    m_lower->addWidget(m_graphTabs);
    m_lower->addWidget(m_probeView);
    m_lower->setCurrentWidget(m_graphTabs);
    // Runs on the window's thread; the latest bin for each chart type is stored under the lock so
    // AppendProfilePoint can read it on the command thread.
    connect(m_graphTabs, &CGraphTabView::binChanged, this, [this](int chartType, int bin) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_bins[chartType] = bin;
    });
    m_timer = new QTimer(this);
    m_timer->setInterval(kRepaintIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &COnlineViews::ApplyPending);
    m_timer->start();
}

COnlineViews::~COnlineViews() = default;

QWidget* COnlineViews::LowerPane() const {
    return m_lower;
}

void COnlineViews::SetServiceMode(bool service) {
    m_serviceMode = service;
    m_probeView->SetServiceMode(service);
}

// ---- Command thread ----------------------------------------------------------------

void COnlineViews::TakeTable() {
    // Service mode is an atomic flag, so it can be set on the window's thread and read here on the
    // command thread.
    PanelOptions options;
    options.serviceMode = m_serviceMode;
    TableSnapshot table = BuildTableSnapshot(m_doc, options);
    // Sent with the table so that Apply updates the probe view's collecting state in the same pass
    // as the panel.
    const bool collecting = m_doc.Collecting();
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.table = std::move(table);
    m_pending.collecting = collecting;
    m_pending.any = true;
}

void COnlineViews::TakeLayout() {
    // The command thread keeps its own copy of the layout for building points; the pending copy is
    // what the window applies.
    m_layout = BuildChartLayout(m_doc);
    m_layoutTaken = true;
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.layout = m_layout;
    m_pending.any = true;
}

void COnlineViews::QueuePoints(std::vector<TimePoint> points) {
    std::lock_guard<std::mutex> guard(m_lock);
    auto& waiting = m_pending.points;
    waiting.insert(waiting.end(), points.begin(), points.end());
    // Only the newest kMaxWaitingPoints are kept: with 199,990 points waiting and 30 added, the
    // first 20 are erased.
    if (waiting.size() > kMaxWaitingPoints)
        waiting.erase(waiting.begin(),
                      waiting.begin() + static_cast<long>(waiting.size() - kMaxWaitingPoints));
    m_pending.any = true;
}

void COnlineViews::RefreshTable() {
    TakeTable();
}

void COnlineViews::RefreshAllViews() {
    TakeLayout();
    TakeTable();
}

void COnlineViews::ShowLowerPane(int pane) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.pane = pane;
    m_pending.any = true;
}

void COnlineViews::SetChartTimeSpan(int seconds) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.spanSeconds = seconds;
    m_pending.any = true;
}

void COnlineViews::ResetCharts() {
    TakeLayout();
    std::lock_guard<std::mutex> guard(m_lock);
    // Points made before the reset belong to the charts that start afresh.
    std::erase_if(m_pending.points, [](const TimePoint& point) {
        using namespace rd::online;
        return point.chartType == kChartVelocity || point.chartType == kChartDischarge ||
               point.chartType == kChartAmplitude || point.chartType == kChartCorrelation;
    });
    m_pending.profile.reset();
    m_pending.reset = true;
    m_pending.any = true;
}

void COnlineViews::AppendProfilePoint() {
    // The first profile point takes a layout if none has been taken yet, so points are never made
    // for an empty layout.
    if (!m_layoutTaken)
        TakeLayout();
    std::map<int, int> bins;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bins = m_bins;
    }
    QueuePoints(ProfilePoints(m_doc, m_layout, bins));
    // Only the latest profile is kept; a newer one replaces any that the window has not applied
    // yet.
    ProfileSnapshot profile = BuildProfile(m_doc, m_layout);
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.profile = std::move(profile);
}

void COnlineViews::AppendSensorPoint() {
    QueuePoints(SensorPoints(m_doc));
}

void COnlineViews::PrepareProbeView(int kind) {
    ProbeSetup setup = BuildProbeSetup(m_doc, kind);
    m_probeView->SetFrozen(false);
    std::lock_guard<std::mutex> guard(m_lock);
    m_pending.probeSetup = setup;
    // Check results and test points from the previous probe setup are discarded, so Apply never
    // shows them on the new plot. Because Apply prepares before it shows, results that arrive
    // after this call appear on the new setup.
    m_pending.rangeCheck.reset();
    m_pending.levelCheck.reset();
    m_pending.testPoints.clear();
    m_pending.any = true;
}

void COnlineViews::UpdateProbeView(int recordId) {
    // While frozen, new records are ignored and the plot keeps its last picture.
    if (m_probeView->Frozen())
        return;
    const int kind = m_doc.ProbeKind();
    const CConfig& plan = m_doc.Plan();
    if (recordId == rd::record_id::kDiagnostics && kind == rd::kProbeRangeCheck) {
        // The far end of the last cell: for example, a 0.5 m blanking with 20 cells of 0.25 m
        // gives 0.5 + 0.25 × 20 = 5.5 m.
        const double lastCellEnd =
            plan.HorizontalBlankingM() + plan.HorizontalCellSizeM() * plan.numberOfCells;
        // The pulse length is stored in centimetres and passed on in metres.
        auto check = rd::online::ComputeRangeCheck(m_doc.DiagnosticsRecordCopy(), plan.frequencyHz,
                                                   plan.pulseLengthCm * 0.01, lastCellEnd);
        // When no check could be computed, nothing is queued and the shown check stays.
        if (!check)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.rangeCheck = std::move(check);
        m_pending.any = true;
    } else if (recordId == rd::record_id::kStage && kind == rd::kProbeLevelCheck) {
        auto check = rd::online::ComputeLevelCheck(m_doc.StageRecordCopy(), plan.levelOffsetM,
                                                   plan.qualityThreshold);
        if (!check)
            return;
        std::lock_guard<std::mutex> guard(m_lock);
        m_pending.levelCheck = std::move(check);
        m_pending.any = true;
    } else if (recordId == rd::record_id::kRawBlock && kind == rd::kProbeTest) {
        auto points = rd::online::TestPoints(m_doc.RawBlockRecordCopy());
        std::lock_guard<std::mutex> guard(m_lock);
        auto& waiting = m_pending.testPoints;
        waiting.insert(waiting.end(), points.begin(), points.end());
        // Keeps only the newest kTestCapacityPoints, the amount the probe view holds.
        if (waiting.size() > static_cast<std::size_t>(CProbeView::kTestCapacityPoints))
            waiting.erase(waiting.begin(), waiting.end() - CProbeView::kTestCapacityPoints);
        m_pending.any = true;
    }
}

bool COnlineViews::DiskFilesDialog(rd::DiskFilesValues& values) {
    bool accepted = false;
    // The lambda captures values and accepted by reference, so the dialog runs on the window's
    // thread and writes its result straight into the caller's variables.
    RunOnGuiThread([&] {
        CDiskFilesDlg dialog(values, m_upper->window());
        if (dialog.exec() == QDialog::Accepted) {
            values = dialog.Values();
            accepted = true;
        }
    });
    return accepted;
}

// ---- Window's thread ---------------------------------------------------------------

void COnlineViews::Apply(Pending& pending) {
    // The order matters: the layout comes before the points made for it, Reset comes before the
    // points queued after a reset, and Prepare comes before the check results for the new setup.
    if (pending.collecting)
        m_probeView->SetCollecting(*pending.collecting);
    if (pending.table)
        m_dataView->Apply(*pending.table);
    if (pending.layout)
        m_graphTabs->ApplyLayout(*pending.layout);
    if (pending.spanSeconds)
        m_graphTabs->SetSpanSeconds(*pending.spanSeconds);
    if (pending.reset)
        m_graphTabs->Reset();
    for (const TimePoint& point : pending.points)
        m_graphTabs->Append(point);
    if (pending.profile)
        m_graphTabs->SetProfile(*pending.profile);
    if (pending.pane)
        m_lower->setCurrentWidget(*pending.pane == rd::kLowerPaneProbeView
                                      ? static_cast<QWidget*>(m_probeView)
                                      : static_cast<QWidget*>(m_graphTabs));
    if (pending.probeSetup)
        m_probeView->Prepare(*pending.probeSetup);
    if (pending.rangeCheck)
        m_probeView->ShowRangeCheck(*pending.rangeCheck);
    if (pending.levelCheck)
        m_probeView->ShowLevelCheck(*pending.levelCheck);
    if (!pending.testPoints.empty())
        m_probeView->AddTestPoints(pending.testPoints);
}

bool COnlineViews::ApplyPending() {
    Pending pending;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_pending.any)
            return false;
        // Swapping leaves m_pending empty, with any set to false, and lets the widgets be updated
        // outside the lock, so the command thread is never held up by drawing.
        std::swap(pending, m_pending);
    }
    Apply(pending);
    bool redrawn = false;
    // Only the pane on top is redrawn; the probe view is replotted only when it reports that it
    // needs it.
    if (m_lower->currentWidget() == m_graphTabs)
        redrawn = m_graphTabs->RefreshShown();
    else if (m_probeView->NeedsReplot()) {
        m_probeView->RefreshView();
        redrawn = true;
    }
    // A new table counts as a redraw even when no chart was replotted.
    return redrawn || pending.table.has_value();
}
