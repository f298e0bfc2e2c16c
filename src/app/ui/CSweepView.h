#pragma once

// A time chart of the on-line display: one or more series of one quantity
// against time. New points go to the right; while following, the view
// shows the last "span" seconds and a vertical line marks the newest point.
// The mouse zooms (wheel) and pans (drag); a double click returns to
// following the live data. Every series keeps at most kCapacityPoints
// points (a day at one point a second); older points are dropped.

#include "app/ui/OnlineSnapshot.h"

#include <qcustomplot.h>

#include <optional>
#include <string>
#include <vector>

class CSweepView : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr int kCapacityPoints = 86400;

    struct Scaling {
        int spanSeconds = 600;
        std::optional<double> min; // none: follows the data
        std::optional<double> max;
        int bin = 1; // cell of the velocity, amplitude and correlation charts
    };

    CSweepView(int chartType, QWidget* parent = nullptr);

    int ChartType() const { return m_chartType; }
    // New titles rebuild the series (their points are dropped).
    void SetSeriesTitles(const std::vector<std::string>& titles);
    void SetSecondsPerPoint(double seconds) { m_secondsPerPoint = seconds > 0 ? seconds : 1.0; }
    void Append(const rd::ui::TimePoint& point);
    void Reset();

    const Scaling& GetScaling() const { return m_scaling; }
    void SetScaling(const Scaling& scaling);
    void SetSpanSeconds(int seconds);

    // Ranges for the newest data (when following) and a replot.
    void RefreshView();
    bool Following() const { return m_following; }
    void SetFollowing(bool following);
    bool NeedsReplot() const { return m_dirty; }

    int SeriesCount() const { return graphCount(); }
    int PointCount(int series) const;
    QString SeriesTitle(int series) const;
    bool SeriesShown(int series) const;
    double NewestX() const;

signals:
    void scalingRequested(CSweepView* view);

private:
    void OnLegendClick(QCPLegend* legend, QCPAbstractLegendItem* item, QMouseEvent* event);
    void ShowContextMenu(const QPoint& at);
    void UpdateValueRange();

    int m_chartType;
    Scaling m_scaling;
    double m_secondsPerPoint = 1.0;
    long long m_pointIndex = 0;
    bool m_following = true;
    bool m_dirty = true;
    std::vector<std::string> m_titles;
    QCPItemStraightLine* m_cursor = nullptr;
};
