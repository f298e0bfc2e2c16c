#pragma once

// A profile chart of the on-line display: two plots side by side against
// the distance along the channel. "Profile": the velocity components and
// the beams' amplitudes of every cell; "Vel/Dir": the speed and direction
// of every cell.

#include "app/ui/OnlineSnapshot.h"

#include <QWidget>

class QCustomPlot;

class CChartView : public QWidget {
    Q_OBJECT
public:
    enum Kind { kProfile, kVelocityDirection };
    CChartView(Kind kind, QWidget* parent = nullptr);

    Kind GetKind() const { return m_kind; }
    void SetTitles(const std::vector<std::string>& velocityTitles);
    void SetProfile(const rd::ui::ProfileSnapshot& profile);
    void Reset();
    void RefreshView();
    bool NeedsReplot() const { return m_dirty; }

    QCustomPlot* LeftPlot() const { return m_left; }
    QCustomPlot* RightPlot() const { return m_right; }

private:
    void ShowContextMenu(QCustomPlot* plot, const QPoint& at);
    Kind m_kind;
    QCustomPlot* m_left;
    QCustomPlot* m_right;
    std::vector<std::string> m_titles;
    bool m_dirty = true;
};
