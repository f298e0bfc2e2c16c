/*
 * A QCustomPlot time chart. Append places each point at x = index × secondsPerPoint and trims each
 * series to kCapacityPoints. Changes only mark the view dirty, and NeedsReplot reports this.
 * RefreshView does the work: while following, it sets the x range to the last span and fits the y
 * range. It also moves the dashed cursor to the newest x and replots. SetFollowing(true) and
 * legend clicks call RefreshView themselves. A press outside the legend or a wheel turn stops
 * following; a double click or the context menu resumes it.
 */
#include "app/ui/CSweepView.h"

#include "app/ui/ChartLook.h"

#include <QMenu>

#include <algorithm>

namespace {
// 5% of the data's spread is added above and below the auto-fitted value range.
constexpr double kValueMarginShare = 0.05;
}

CSweepView::CSweepView(int chartType, QWidget* parent)
    : QCustomPlot(parent), m_chartType(chartType) {
    rd::ui::ApplyChartLook(*this);
    // Low enough for the first window with the table's 319 pixels.
    setMinimumSize(420, 150);
    xAxis->setLabel(rd::online::kTimeAxisText);
    yAxis->setLabel(QString::fromStdString(rd::online::ChartAxisText(chartType)));
    legend->setVisible(true);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // A straight line through (newest, 0) and (newest, 1) is vertical at the newest x; RefreshView
    // moves both points.
    m_cursor = new QCPItemStraightLine(this);
    m_cursor->setPen(QPen(QColor(255, 80, 80), 1, Qt::DashLine));
    m_cursor->point1->setCoords(0, 0);
    m_cursor->point2->setCoords(0, 1);
    // Starts at 0 to the default span of 600 s.
    xAxis->setRange(0, m_scaling.spanSeconds);

    connect(this, &QCustomPlot::legendClick, this, &CSweepView::OnLegendClick);
    // Any drag or wheel zoom leaves the live data; a double click returns.
    connect(this, &QCustomPlot::mousePress, this, [this](QMouseEvent* event) {
        // Presses on the legend are left out, because legend clicks only toggle series and should
        // not stop following.
        if (event->button() == Qt::LeftButton && legend->selectTest(event->position(), false) < 0)
            m_following = false;
    });
    connect(this, &QCustomPlot::mouseWheel, this, [this] { m_following = false; });
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] { SetFollowing(true); });
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &CSweepView::ShowContextMenu);
}

void CSweepView::SetSeriesTitles(const std::vector<std::string>& titles) {
    // The same titles keep the points. New titles drop every series and restart x at 0.
    if (titles == m_titles)
        return;
    m_titles = titles;
    clearGraphs();
    for (std::size_t i = 0; i < titles.size(); ++i) {
        QCPGraph* series = addGraph();
        series->setName(QString::fromStdString(titles[i]));
        series->setPen(QPen(rd::ui::SeriesColor(static_cast<int>(i)), 1));
        series->setAdaptiveSampling(true);
    }
    m_pointIndex = 0;
    m_dirty = true;
}

void CSweepView::Append(const rd::ui::TimePoint& point) {
    // x comes from the running index: the sixth point at 2 s per point is at 10 s. A new
    // secondsPerPoint affects only later points.
    const double x = static_cast<double>(m_pointIndex) * m_secondsPerPoint;
    ++m_pointIndex;
    // Values beyond the series count are ignored. Series beyond point.count get no point this
    // time.
    const int series = std::min(point.count, graphCount());
    for (int i = 0; i < series; ++i) {
        QSharedPointer<QCPGraphDataContainer> data = graph(i)->data();
        data->add(QCPGraphData(x, point.values[static_cast<std::size_t>(i)]));
        // Keys only grow, so the key of the element kCapacityPoints from the end bounds what is
        // kept. At 86401 points, only the oldest is removed.
        if (data->size() > kCapacityPoints)
            data->removeBefore((data->constBegin() + (data->size() - kCapacityPoints))->key);
    }
    m_dirty = true;
}

// Keeps the series and titles but drops the points, and resumes following.
void CSweepView::Reset() {
    for (int i = 0; i < graphCount(); ++i)
        graph(i)->data()->clear();
    m_pointIndex = 0;
    m_following = true;
    m_dirty = true;
}

void CSweepView::SetScaling(const Scaling& scaling) {
    m_scaling = scaling;
    // Spans and bins below 1 become 1. Unlike SetSpanSeconds, this also resumes following.
    m_scaling.spanSeconds = std::max(1, scaling.spanSeconds);
    m_scaling.bin = std::max(1, scaling.bin);
    m_following = true;
    m_dirty = true;
}

void CSweepView::SetSpanSeconds(int seconds) {
    m_scaling.spanSeconds = std::max(1, seconds);
    m_dirty = true;
}

void CSweepView::SetFollowing(bool following) {
    m_following = following;
    m_dirty = true;
    // Resuming refreshes at once; stopping only marks the view dirty, leaving the current ranges.
    if (following)
        RefreshView();
}

double CSweepView::NewestX() const {
    // The x of the last appended point, or 0 before any point.
    return m_pointIndex > 0 ? static_cast<double>(m_pointIndex - 1) * m_secondsPerPoint : 0.0;
}

int CSweepView::PointCount(int series) const {
    return series < graphCount() ? graph(series)->data()->size() : 0;
}

QString CSweepView::SeriesTitle(int series) const {
    return series < graphCount() ? graph(series)->name() : QString();
}

bool CSweepView::SeriesShown(int series) const {
    return series < graphCount() && graph(series)->visible();
}

void CSweepView::UpdateValueRange() {
    // A fixed range needs both bounds with min below max. Otherwise the range is fitted to the
    // data, and a single given bound still wins on its side.
    if (m_scaling.min && m_scaling.max && *m_scaling.min < *m_scaling.max) {
        yAxis->setRange(*m_scaling.min, *m_scaling.max);
        return;
    }
    bool found = false;
    QCPRange range;
    for (int i = 0; i < graphCount(); ++i) {
        if (!graph(i)->visible())
            continue;
        bool foundHere = false;
        // Only visible series and only points inside the current time window count.
        const QCPRange here = graph(i)->getValueRange(foundHere, QCP::sdBoth, xAxis->range());
        if (!foundHere)
            continue;
        range = found
                    ? QCPRange(std::min(range.lower, here.lower), std::max(range.upper, here.upper))
                    : here;
        found = true;
    }
    // With no visible data in the window, the value axis keeps its range.
    if (!found)
        return;
    // Data from 2 to 4 has a spread of 2 and a margin of 0.1, giving 1.9 to 4.1. Flat data falls
    // back to a margin of 0.001.
    const double margin = std::max(range.size() * kValueMarginShare, 1e-3);
    yAxis->setRange(m_scaling.min.value_or(range.lower - margin),
                    m_scaling.max.value_or(range.upper + margin));
}

void CSweepView::RefreshView() {
    const double newest = NewestX();
    if (m_following) {
        const double span = m_scaling.spanSeconds;
        // Until a full span has passed, the window stays at 0 to span. With a 600 s span, newest
        // 100 shows 0–600 and newest 900 shows 300–900.
        if (newest < span)
            xAxis->setRange(0, span);
        else
            xAxis->setRange(newest - span, newest);
        UpdateValueRange();
    }
    // The cursor follows the newest point even when the view does not.
    m_cursor->point1->setCoords(newest, 0);
    m_cursor->point2->setCoords(newest, 1);
    m_dirty = false;
    replot();
}

// Other legend items are ignored. Hidden series grey their entry and drop out of the value-range
// fit, which the refresh redoes while following.
void CSweepView::OnLegendClick(QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
    if (!entry)
        return;
    QCPAbstractPlottable* series = entry->plottable();
    series->setVisible(!series->visible());
    entry->setTextColor(series->visible() ? legend->textColor() : QColor(110, 110, 110));
    m_dirty = true;
    RefreshView();
}

// The menu runs modally at the click. "Scaling..." only emits scalingRequested for the owner to
// handle. The follow entry shows the current state, and triggering it turns following on either
// way.
void CSweepView::ShowContextMenu(const QPoint& at) {
    QMenu menu(this);
    connect(menu.addAction(tr("&Scaling...")), &QAction::triggered, this,
            [this] { emit scalingRequested(this); });
    QAction* follow = menu.addAction(tr("&Follow live data"));
    follow->setCheckable(true);
    follow->setChecked(m_following);
    connect(follow, &QAction::triggered, this, [this] { SetFollowing(true); });
    menu.addSeparator();
    rd::ui::AddSaveActions(menu, *this);
    menu.exec(mapToGlobal(at));
}
