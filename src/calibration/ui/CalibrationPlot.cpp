#include "calibration/ui/CalibrationPlot.h"

#include "app/ui/ChartLook.h"

#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

namespace rd::ui {

double CalibrationAxisLimit(double magnitude) {
    return std::max(1.0, std::round(1.2 * magnitude));
}

CalibrationXYPlot::CalibrationXYPlot(const std::vector<QString>& curveNames, QWidget* parent)
    : QWidget(parent), m_plot(new QCustomPlot(this)), m_points(curveNames.size()) {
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
    m_plot->xAxis->setRange(-10, 10);
    m_plot->yAxis->setRange(-10, 10);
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
        m_plot->xAxis->setRange(-m_limit, m_limit);
        m_plot->yAxis->setRange(-m_limit, m_limit);
        m_scaled = true;
    }
    for (std::size_t i = 0; i < m_points.size() && i < points.size(); ++i) {
        m_points[i].push_back(points[i]);
        if (m_points[i].size() > kRingLength)
            m_points[i].pop_front();
    }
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
