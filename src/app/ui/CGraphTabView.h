#pragma once

// The tabbed charts of the lower pane: one tab per quantity, in the fixed
// order; "Profile" and "Vel/Dir" are profile charts, the others time
// charts. Only the tab shown is redrawn.

#include "app/ui/OnlineSnapshot.h"

#include <QTabWidget>

#include <map>

class CChartView;
class CSweepView;

class CGraphTabView : public QTabWidget {
    Q_OBJECT
public:
    CGraphTabView(bool expert, QWidget* parent = nullptr);

    void ApplyLayout(const rd::ui::ChartLayout& layout);
    void Append(const rd::ui::TimePoint& point);
    void SetProfile(const rd::ui::ProfileSnapshot& profile);
    // The profile plots and the velocity, discharge, amplitude and
    // correlation charts start afresh.
    void Reset();
    void SetSpanSeconds(int seconds);
    // Redraws the tab shown when it has something new; true when it did.
    bool RefreshShown();

    CSweepView* Sweep(int chartType) const;
    CChartView* Profile() const { return m_profile; }
    CChartView* VelocityDirection() const { return m_velocityDirection; }
    const std::map<int, CSweepView*>& Sweeps() const { return m_sweeps; }
    // Opens "Scaling" for a chart (the chart's context menu does too).
    void OpenScaling(CSweepView* view);

signals:
    // The bin number of a per-cell chart changed.
    void binChanged(int chartType, int bin);

private:
    std::map<int, CSweepView*> m_sweeps;
    CChartView* m_profile = nullptr;
    CChartView* m_velocityDirection = nullptr;
    rd::ui::ChartLayout m_layout;
};
