/*
 * Builds the calibration plots on QCustomPlot: a plot that replots at once on every resize, the
 * axis limit rule, and an X-Y scatter widget with one disc-marker curve per name. Points go into
 * per-curve deques of at most kRingLength. Add only stores them, and on the first point after
 * construction or Restart it also fixes the limit. Replot copies the deques into the curves and
 * queues a redraw. The equal-scale ranges are set again after every layout of the plot, so they
 * follow the axis rect's size.
 */
#include "calibration/ui/CalibrationPlot.h"

#include "app/ui/ChartLook.h"

#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

namespace rd::ui {

namespace {

class ResizeReplotPlot : public QCustomPlot {
public:
    using QCustomPlot::QCustomPlot;

protected:
    void resizeEvent(QResizeEvent* event) override {
        QCustomPlot::resizeEvent(event);
        // Immediate rather than queued, so the new size is drawn before anything can grab the
        // widget.
        replot(QCustomPlot::rpImmediateRefresh);
    }
};

} // namespace

QCustomPlot* NewCalibrationPlot(QWidget* parent) {
    return new ResizeReplotPlot(parent);
}

double CalibrationAxisLimit(double magnitude) {
    // Example: magnitude 7.3 gives round(8.76) = 9; magnitude 0.2 gives round(0.24) = 0, raised to
    // 1.
    return std::max(1.0, std::round(1.2 * magnitude));
}

CalibrationXYPlot::CalibrationXYPlot(const std::vector<QString>& curveNames, QWidget* parent)
    : QWidget(parent), m_plot(NewCalibrationPlot(this)), m_points(curveNames.size()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_plot);
    ApplyChartLook(*m_plot);
    for (std::size_t i = 0; i < curveNames.size(); ++i) {
        auto* curve = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
        curve->setName(curveNames[i]);
        curve->setLineStyle(QCPCurve::lsNone);
        curve->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssDisc, SeriesColor(static_cast<int>(i) + 1), 3));
        m_curves.push_back(curve);
    }
    m_plot->legend->setVisible(curveNames.size() > 1);
    // Used until the first Add sets the limit from the field.
    m_limit = 10.0;
    // Equal scales on both axes, so that a circle of the field looks round:
    // the limit spans the shorter side, the longer one shows more.
    connect(m_plot, &QCustomPlot::afterLayout, this, [this] { ApplyEqualScale(); });
    m_plot->setMinimumSize(320, 320);
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_plot, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        AddSaveActions(menu, *m_plot);
        menu.exec(m_plot->mapToGlobal(at));
    });
}

void CalibrationXYPlot::Restart() {
    for (auto& points : m_points)
        points.clear();
    m_scaled = false;
    Replot();
}

void CalibrationXYPlot::Add(const std::vector<QPointF>& points, double magnitude) {
    if (!m_scaled) {
        m_limit = CalibrationAxisLimit(magnitude);
        m_scaled = true;
        ApplyEqualScale();
    }
    // Extra points beyond the curve count are ignored; a curve with no point in this call gets
    // none.
    for (std::size_t i = 0; i < m_points.size() && i < points.size(); ++i) {
        m_points[i].push_back(points[i]);
        if (m_points[i].size() > kRingLength)
            m_points[i].pop_front();
    }
}

void CalibrationXYPlot::ApplyEqualScale() {
    const QRect rect = m_plot->axisRect()->rect();
    const double shorter = std::min(rect.width(), rect.height());
    if (shorter <= 0.0) {
        m_plot->xAxis->setRange(-m_limit, m_limit);
        m_plot->yAxis->setRange(-m_limit, m_limit);
        return;
    }
    // Both axes share this value per pixel: with a limit of 10 and a 400 x 300 rect, x spans
    // +-13.3 and y +-10.
    const double perPixel = m_limit / shorter;
    m_plot->xAxis->setRange(-perPixel * rect.width(), perPixel * rect.width());
    m_plot->yAxis->setRange(-perPixel * rect.height(), perPixel * rect.height());
}

void CalibrationXYPlot::Replot() {
    for (std::size_t i = 0; i < m_curves.size(); ++i) {
        QVector<double> x, y;
        x.reserve(static_cast<qsizetype>(m_points[i].size()));
        y.reserve(static_cast<qsizetype>(m_points[i].size()));
        for (const QPointF& p : m_points[i]) {
            x.push_back(p.x());
            y.push_back(p.y());
        }
        m_curves[i]->setData(x, y);
    }
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

} // namespace rd::ui
