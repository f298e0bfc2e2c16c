#pragma once

// The on-line views of the main window: the table and status panel of the
// upper pane, the charts or the probe view of the lower pane, and the "Disk
// Files" dialog, behind the interface the document calls.
//
// The document calls IOnlineViews on its command thread (a worker, not the
// window's thread). Each call takes what it needs from the document's copies
// there and then, and leaves it under the views' own lock; the window's
// thread applies it and repaints on a timer, at most 25 times a second and
// never once per record.

#include "app/IOnlineViews.h"
#include "app/ui/OnlineSnapshot.h"

#include <QObject>

#include <atomic>
#include <map>
#include <mutex>
#include <optional>

class CDataView;
class CDeployDoc;
class CGraphTabView;
class CProbeView;
class QStackedWidget;
class QTimer;
class QWidget;

class COnlineViews : public QObject, public IOnlineViews {
    Q_OBJECT
public:
    static constexpr int kRepaintIntervalMs = 40; // 25 Hz
    // Time chart points waiting for the window's thread beyond this are
    // dropped, oldest first (the window has stalled for minutes).
    static constexpr std::size_t kMaxWaitingPoints = 200000;

    COnlineViews(CDeployDoc& doc, QWidget* parent);
    ~COnlineViews() override;

    // The widgets the main window puts into its two panes.
    QWidget* UpperPane() const { return m_upper; }
    QWidget* LowerPane() const;

    // Service mode shows the service items of the panel and the probe
    // view's Freeze (window's thread; the panel follows at its next refresh).
    void SetServiceMode(bool service);

    void RefreshTable() override;
    void RefreshAllViews() override;
    void ShowLowerPane(int pane) override;
    void SetChartTimeSpan(int seconds) override;
    void ResetCharts() override;
    void AppendProfilePoint() override;
    void AppendSensorPoint() override;
    void PrepareProbeView(int kind) override;
    void UpdateProbeView(int recordId) override;
    bool DiskFilesDialog(rd::DiskFilesValues& values) override;

    // Window's thread: applies what has arrived and redraws what is shown
    // (the timer does this; tests, the gallery and the benchmark call it).
    // True when something was redrawn.
    bool ApplyPending();

    CDataView* DataView() const { return m_dataView; }
    CGraphTabView* GraphTabs() const { return m_graphTabs; }
    CProbeView* ProbeView() const { return m_probeView; }

private:
    struct Pending {
        std::optional<rd::ui::TableSnapshot> table;
        std::optional<rd::ui::ChartLayout> layout;
        std::optional<int> spanSeconds;
        bool reset = false;
        std::vector<rd::ui::TimePoint> points;
        std::optional<rd::ui::ProfileSnapshot> profile;
        std::optional<int> pane;
        std::optional<rd::ui::ProbeSetup> probeSetup;
        std::optional<rd::online::RangeCheck> rangeCheck;
        std::optional<rd::online::LevelCheck> levelCheck;
        std::vector<rd::online::Point> testPoints;
        std::optional<bool> collecting;
        bool any = false;
    };
    void TakeTable();
    void TakeLayout();
    void QueuePoints(std::vector<rd::ui::TimePoint> points);
    void Apply(Pending& pending);

    CDeployDoc& m_doc;
    QWidget* m_upper = nullptr;
    QStackedWidget* m_lower = nullptr;
    CDataView* m_dataView = nullptr;
    CGraphTabView* m_graphTabs = nullptr;
    CProbeView* m_probeView = nullptr;
    QTimer* m_timer = nullptr;

    std::atomic<bool> m_serviceMode{false};
    // Command thread only: the layout the last points were made for.
    rd::ui::ChartLayout m_layout;
    bool m_layoutTaken = false;

    std::mutex m_lock; // guards m_pending and m_bins
    Pending m_pending;
    std::map<int, int> m_bins;
};
