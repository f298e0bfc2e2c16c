/*
 * Draws the on-line profile charts on two QCustomPlot widgets with equal stretch. The constructor
 * sets up the axes and series for the kind. SetTitles rebuilds the left velocity series (Profile
 * kind only), and SetProfile and Reset change the data. Each of these marks the view dirty, while
 * RefreshView replots both plots and clears the flag. Callers can therefore poll NeedsReplot and
 * replot only after a change. Each plot offers a context menu with save actions.
 */
#include "app/ui/CChartView.h"

#include "app/ui/ChartLook.h"

#include <QHBoxLayout>
#include <QMenu>
#include <qcustomplot.h>

#include <algorithm>

namespace {

constexpr const char* kDistanceAxis = "Distance (m)";

void SetUpPlot(QCustomPlot& plot, const char* yLabel, double yMin, double yMax) {
    rd::ui::ApplyChartLook(plot);
    // Low enough for the first window (754 x 650) with the table's 319 pixels.
    plot.setMinimumSize(300, 150);
    plot.xAxis->setLabel(kDistanceAxis);
    plot.yAxis->setLabel(yLabel);
    plot.yAxis->setRange(yMin, yMax);
    plot.xAxis->setRange(0, 10);
    plot.legend->setVisible(true);
    // The legend sits in the top-right corner of the axis rectangle.
    plot.axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
}

// colorIndex chooses the pen colour through SeriesColor, so series 0, 1, 2 get distinct colours.
QCPGraph* AddSeries(QCustomPlot& plot, const QString& name, int colorIndex) {
    QCPGraph* series = plot.addGraph();
    series->setName(name);
    series->setPen(QPen(rd::ui::SeriesColor(colorIndex), 1.5));
    series->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    return series;
}

void Fill(QCPGraph& series, const std::vector<double>& x, const std::vector<double>& y) {
    // Only the common length is copied: 10 distances with 8 values give 8 points.
    const std::size_t n = std::min(x.size(), y.size());
    QVector<double> keys(static_cast<int>(n));
    QVector<double> values(static_cast<int>(n));
    for (std::size_t i = 0; i < n; ++i) {
        keys[static_cast<int>(i)] = x[i];
        values[static_cast<int>(i)] = y[i];
    }
    // The keys are passed as already sorted, so the distances are expected in ascending order.
    series.setData(keys, values, true);
}

} // namespace

CChartView::CChartView(Kind kind, QWidget* parent)
    : QWidget(parent), m_kind(kind), m_left(new QCustomPlot(this)), m_right(new QCustomPlot(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_left, 1);
    layout->addWidget(m_right, 1);
    // In the Profile kind, the left velocity series come from SetTitles and the right plot has two
    // beam series. In the Vel/Dir kind, each plot has exactly one series.
    if (kind == kProfile) {
        SetUpPlot(*m_left, "Velocity (m/s)", -2, 2);
        SetUpPlot(*m_right, "Amplitude (counts)", 0, 256);
        AddSeries(*m_right, "Beam 1", 0);
        AddSeries(*m_right, "Beam 2", 1);
    } else {
        SetUpPlot(*m_left, "Velocity (m/s)", 0, 2);
        SetUpPlot(*m_right, "Direction (deg)", 0, 360);
        AddSeries(*m_left, "Speed", 0);
        AddSeries(*m_right, "Direction", 1);
    }
    for (QCustomPlot* plot : {m_left, m_right}) {
        plot->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(plot, &QWidget::customContextMenuRequested, this,
                [this, plot](const QPoint& at) { ShowContextMenu(plot, at); });
    }
    // The default titles give the Profile kind two velocity series. The Vel/Dir kind ignores the
    // call.
    SetTitles({"X", "Y"});
}

void CChartView::SetTitles(const std::vector<std::string>& velocityTitles) {
    // Equal titles leave the existing series and their data alone. New titles drop every left
    // graph with its data until the next SetProfile.
    if (m_kind != kProfile || velocityTitles == m_titles)
        return;
    m_titles = velocityTitles;
    m_left->clearGraphs();
    for (std::size_t i = 0; i < velocityTitles.size(); ++i)
        AddSeries(*m_left, QString::fromStdString(velocityTitles[i]), static_cast<int>(i));
    m_dirty = true;
}

void CChartView::SetProfile(const rd::ui::ProfileSnapshot& profile) {
    const auto& x = profile.distanceM;
    if (m_kind == kProfile) {
        // Series beyond the snapshot's lists keep their old data, and lists beyond the series
        // count are ignored.
        for (int i = 0; i < m_left->graphCount(); ++i)
            if (static_cast<std::size_t>(i) < profile.velocity.size())
                Fill(*m_left->graph(i), x, profile.velocity[static_cast<std::size_t>(i)]);
        for (int i = 0; i < m_right->graphCount(); ++i)
            if (static_cast<std::size_t>(i) < profile.amplitude.size())
                Fill(*m_right->graph(i), x, profile.amplitude[static_cast<std::size_t>(i)]);
    } else if (profile.speedValid) {
        // In Vel/Dir, an invalid speed leaves the previous points in place, though the view is
        // still marked dirty.
        Fill(*m_left->graph(0), x, profile.speed);
        Fill(*m_right->graph(0), x, profile.direction);
    }
    if (!x.empty()) {
        // The maximum is used rather than the last element, and padding is the larger of 0.5 m and
        // 5%. An end of 20 gives a range of 0..21, and an end of 4 gives 0..4.5.
        const double end = *std::max_element(x.begin(), x.end());
        for (QCustomPlot* plot : {m_left, m_right})
            plot->xAxis->setRange(0, end + std::max(0.5, end * 0.05));
    }
    m_dirty = true;
}

void CChartView::Reset() {
    // Series, titles and axis ranges stay; only the points are cleared.
    for (QCustomPlot* plot : {m_left, m_right})
        for (int i = 0; i < plot->graphCount(); ++i)
            plot->graph(i)->data()->clear();
    m_dirty = true;
}

void CChartView::RefreshView() {
    m_left->replot();
    m_right->replot();
    m_dirty = false;
}

void CChartView::ShowContextMenu(QCustomPlot* plot, const QPoint& at) {
    QMenu menu(this);
    rd::ui::AddSaveActions(menu, *plot);
    menu.exec(plot->mapToGlobal(at));
}
