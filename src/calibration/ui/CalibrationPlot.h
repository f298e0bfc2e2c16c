#pragma once

// The X-Y plot of the magnetometer calibrations: points in counts / 100 kept
// in a ring of fixed length, both axes set on the first point after Start to
// +-round(1.2 x the field strength) (on the shorter side: the scales are
// equal so that a circle looks round).

#include <QPointF>
#include <QString>
#include <QWidget>

#include <deque>
#include <vector>

class QCustomPlot;
class QCPCurve;

namespace rd::ui {

// A plot drawn again at once when its size changes, so that no picture of
// the old size is ever shown (a queued replot can come after a grab).
QCustomPlot* NewCalibrationPlot(QWidget* parent);

// +-round(1.2 x magnitude), at least 1 so the axis keeps a span.
double CalibrationAxisLimit(double magnitude);

class CalibrationXYPlot : public QWidget {
public:
    // One curve per name ("Mx / My", ...).
    CalibrationXYPlot(const std::vector<QString>& curveNames, QWidget* parent = nullptr);
    // The points of a new run; the next point sets the axes.
    void Restart();
    // One point per curve.
    void Add(const std::vector<QPointF>& points, double magnitude);
    void Replot();
    int PointCount() const { return m_points.empty() ? 0 : static_cast<int>(m_points[0].size()); }
    double AxisLimit() const { return m_limit; }
    QCustomPlot& Plot() { return *m_plot; }

    static constexpr std::size_t kRingLength = 3000;

private:
    void ApplyEqualScale();

    QCustomPlot* m_plot = nullptr;
    std::vector<QCPCurve*> m_curves;
    std::vector<std::deque<QPointF>> m_points;
    bool m_scaled = false;
    double m_limit = 0.0;
};

} // namespace rd::ui
