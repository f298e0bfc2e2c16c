/*
 * Builds and draws the charts of the recorded-data window on QCustomPlot. NewTimeChart makes a
 * chart with a title row, a UTC date-time axis, zoom and pan along time only, and a dashed cursor;
 * AddTimeSeries fills it and FitValues fits its value axis to a time range. ChartTitle and
 * TimeCursor find the title and cursor again by their place in the layout and by object name.
 * NewProfileChart lays out velocity and amplitude axis rects side by side, and DrawProfileChart
 * depends on exactly that layout each time it redraws.
 */
#include "data/ui/RecordedCharts.h"

#include "app/ui/ChartLook.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace rd::ui {
namespace {

// The value axis gets 5% of the data span as margin on each side.
constexpr double kValueMarginShare = 0.05;
constexpr const char* kDistanceAxis = "Distance (m)";

// Shared by the float and uint16 overloads of AddTimeSeries. Only as many points as both the times
// and the values hold are used, and NaN values are left out.
template <typename Value>
void AddSeries(QCustomPlot& plot, const QString& name, int colorIndex, const RecordedSeries& series,
               std::span<const Value> values) {
    QCPGraph* graph = plot.addGraph();
    graph->setName(name);
    graph->setPen(QPen(SeriesColor(colorIndex), 1));
    // Adaptive sampling keeps drawing fast when a whole file gives very many points.
    graph->setAdaptiveSampling(true);
    QVector<QCPGraphData> points;
    const std::size_t n = std::min(series.Count(), values.size());
    points.reserve(static_cast<qsizetype>(n));
    for (std::size_t i = 0; i < n; ++i) {
        const double value = static_cast<double>(values[i]);
        if (!std::isnan(value))
            points.append(QCPGraphData(series.timeSeconds[i], value));
    }
    // timesAscending tells the container whether the points need sorting by time.
    graph->data()->set(points, series.timesAscending);
}

// Adds a second legend in the top-right inset of the given rect, so each rect can list its own
// graphs.
QCPLegend* LegendOf(QCPAxisRect& rect, QCustomPlot& plot) {
    auto* legend = new QCPLegend;
    rect.insetLayout()->addElement(legend, Qt::AlignTop | Qt::AlignRight);
    legend->setLayer("legend");
    legend->setFont(plot.font());
    ApplyLegendLook(*legend);
    return legend;
}

void LookOf(QCPAxisRect& rect, const QString& valueLabel) {
    for (QCPAxis* axis : {rect.axis(QCPAxis::atBottom), rect.axis(QCPAxis::atLeft)})
        ApplyAxisLook(*axis);
    rect.axis(QCPAxis::atBottom)->setLabel(kDistanceAxis);
    rect.axis(QCPAxis::atLeft)->setLabel(valueLabel);
}

// The graph is drawn on the given rect's axes and is moved from the plot's default legend to the
// given legend.
QCPGraph* ProfileSeries(QCustomPlot& plot, QCPAxisRect& rect, QCPLegend& legend,
                        const QString& name, int colorIndex) {
    QCPGraph* graph = plot.addGraph(rect.axis(QCPAxis::atBottom), rect.axis(QCPAxis::atLeft));
    graph->setName(name);
    graph->setPen(QPen(SeriesColor(colorIndex), 1.5));
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, 5));
    graph->removeFromLegend();
    graph->addToLegend(&legend);
    return graph;
}

// x and y are paired up to the length of the shorter one; points whose y is NaN are skipped.
void Fill(QCPGraph& graph, const std::vector<double>& x, const std::vector<double>& y) {
    QVector<QCPGraphData> points;
    for (std::size_t i = 0; i < std::min(x.size(), y.size()); ++i)
        if (!std::isnan(y[i]))
            points.append(QCPGraphData(x[i], y[i]));
    graph.data()->set(points, true);
}

// Example: values 0.2 to 1.2 give a margin of 0.05 and an axis of 0.15 to 1.25. Constant values of
// 3 still give a margin of 0.001, so the axis is 2.999 to 3.001 rather than empty.
void FitAxis(QCPAxis& axis, QCPRange range) {
    const double margin = std::max(range.size() * kValueMarginShare, 1e-3);
    axis.setRange(range.lower - margin, range.upper + margin);
}

// The span of the plottables' values (inside keyRange unless it is empty);
// false when none has a value there.
bool ValueSpan(const QList<QCPAbstractPlottable*>& plottables, const QCPRange& keyRange,
               QCPRange& span) {
    bool any = false;
    for (QCPAbstractPlottable* plottable : plottables) {
        bool found = false;
        const QCPRange range = plottable->getValueRange(found, QCP::sdBoth, keyRange);
        if (!found)
            continue;
        span = any ? QCPRange(std::min(span.lower, range.lower), std::max(span.upper, range.upper))
                   : range;
        any = true;
    }
    return any;
}

} // namespace

QCustomPlot* NewTimeChart(const QString& valueLabel, QWidget* parent) {
    auto* plot = new QCustomPlot(parent);
    ApplyChartLook(*plot);
    plot->setMinimumSize(360, 180);
    // The new row 0 holds the title and pushes the axis rect down to row 1; ChartTitle relies on
    // this place.
    plot->plotLayout()->insertRow(0);
    auto* title =
        new QCPTextElement(plot, QString(), QFont(plot->font().family(), -1, QFont::Bold));
    title->setTextColor(ChartTextColor());
    plot->plotLayout()->addElement(0, 0, title);

    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    // The instrument's clock has no time zone: shown as it was recorded.
    ticker->setDateTimeSpec(Qt::UTC);
    ticker->setDateTimeFormat("yyyy-MM-dd\nhh:mm:ss");
    plot->xAxis->setTicker(ticker);
    plot->yAxis->setLabel(valueLabel);
    plot->legend->setVisible(true);
    // The plot's legend moves to the top left, which keeps the top right free.
    plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignLeft);
    // Drag and wheel act only along time; the value axis is refitted separately with FitValues.
    plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    plot->axisRect()->setRangeDrag(Qt::Horizontal);
    plot->axisRect()->setRangeZoom(Qt::Horizontal);

    // A vertical line at time 0 until it is moved; TimeCursor finds it by the name "cursor".
    auto* cursor = new QCPItemStraightLine(plot);
    cursor->setObjectName("cursor");
    cursor->setPen(QPen(QColor(255, 80, 80), 1, Qt::DashLine));
    cursor->point1->setCoords(0, 0);
    cursor->point2->setCoords(0, 1);
    return plot;
}

// Returns null for a plot not built with a title at row 0, column 0.
QCPTextElement* ChartTitle(QCustomPlot& plot) {
    return qobject_cast<QCPTextElement*>(plot.plotLayout()->element(0, 0));
}

// Scans the items in order and returns the first one named "cursor", or null if there is none.
QCPItemStraightLine* TimeCursor(QCustomPlot& plot) {
    for (int i = 0; i < plot.itemCount(); ++i)
        if (plot.item(i)->objectName() == "cursor")
            return qobject_cast<QCPItemStraightLine*>(plot.item(i));
    return nullptr;
}

void AddTimeSeries(QCustomPlot& plot, const QString& name, int colorIndex,
                   const RecordedSeries& series, std::span<const float> values) {
    AddSeries(plot, name, colorIndex, series, values);
}

void AddTimeSeries(QCustomPlot& plot, const QString& name, int colorIndex,
                   const RecordedSeries& series, std::span<const std::uint16_t> values) {
    AddSeries(plot, name, colorIndex, series, values);
}

void MarkEmpty(QCustomPlot& plot) {
    auto* text = new QCPItemText(&plot);
    // Ratio coordinates of the axis rect, so 0.5, 0.5 keeps the text centred whatever the ranges
    // are.
    text->position->setType(QCPItemPosition::ptAxisRectRatio);
    text->position->setCoords(0.5, 0.5);
    text->setText("No values in this file");
    text->setColor(ChartTextColor());
}

// When no plottable has a value in the range, the axis is left as it was.
void FitValues(QCustomPlot& plot, const QCPRange& timeRange) {
    QCPRange values;
    if (ValueSpan(plot.axisRect()->plottables(), timeRange, values))
        FitAxis(*plot.yAxis, values);
}

QCustomPlot* NewProfileChart(QWidget* parent) {
    auto* plot = new QCustomPlot(parent);
    ApplyChartLook(*plot);
    plot->setMinimumSize(360, 180);
    // Title over two axis rects: the default one (velocity) moves into a row
    // of its own beside the amplitude's.
    QCPAxisRect* velocity = plot->axisRect();
    // Taking the default rect out and simplifying removes its empty cell, so the title can occupy
    // row 0. The rect keeps the plot's own legend in its inset.
    plot->plotLayout()->take(velocity);
    plot->plotLayout()->simplify();
    auto* title =
        new QCPTextElement(plot, QString(), QFont(plot->font().family(), -1, QFont::Bold));
    title->setTextColor(ChartTextColor());
    plot->plotLayout()->addElement(0, 0, title);
    auto* rects = new QCPLayoutGrid;
    plot->plotLayout()->addElement(1, 0, rects);
    auto* amplitude = new QCPAxisRect(plot);
    rects->addElement(0, 0, velocity);
    rects->addElement(0, 1, amplitude);
    LookOf(*velocity, "Velocity (m/s)");
    LookOf(*amplitude, "Amplitude (counts)");
    plot->legend->setVisible(true);
    // The amplitude rect gets its own legend, which DrawProfileChart later finds by its type.
    LegendOf(*amplitude, *plot)->setObjectName("amplitudeLegend");
    return plot;
}

// Only for plots made by NewProfileChart: the static casts assume a grid at row 1 with velocity in
// column 0 and amplitude in column 1. clearGraphs removes the previous measurement's graphs before
// the new ones are added.
void DrawProfileChart(QCustomPlot& plot, const RecordedProfile& profile,
                      const std::vector<QString>& componentNames, const QString& title) {
    plot.clearGraphs();
    auto* rects = static_cast<QCPLayoutGrid*>(plot.plotLayout()->element(1, 0));
    auto* velocity = static_cast<QCPAxisRect*>(rects->element(0, 0));
    auto* amplitude = static_cast<QCPAxisRect*>(rects->element(0, 1));
    QCPLegend* amplitudeLegend = nullptr;
    // Uses the last legend found in the amplitude rect's inset.
    for (int i = 0; i < amplitude->insetLayout()->elementCount(); ++i)
        if (auto* legend = qobject_cast<QCPLegend*>(amplitude->insetLayout()->elementAt(i)))
            amplitudeLegend = legend;

    for (std::size_t i = 0; i < profile.velocityMps.size(); ++i) {
        // Components beyond the list of names get an empty name.
        const QString name = i < componentNames.size() ? componentNames[i] : QString();
        Fill(*ProfileSeries(plot, *velocity, *plot.legend, name, static_cast<int>(i)),
             profile.distanceM, profile.velocityMps[i]);
    }
    // One amplitude graph per beam, numbered from 1.
    for (std::size_t i = 0; i < profile.amplitude.size(); ++i)
        Fill(*ProfileSeries(plot, *amplitude, *amplitudeLegend, QString("Beam %1").arg(i + 1),
                            static_cast<int>(i)),
             profile.distanceM, profile.amplitude[i]);

    ChartTitle(plot)->setText(title);
    for (QCPAxisRect* rect : {velocity, amplitude}) {
        if (!profile.distanceM.empty())
            rect->axis(QCPAxis::atBottom)->setRange(0, profile.distanceM.back() * 1.05 + 0.5);
        QCPRange values;
        // An empty key range fits the values over all distances.
        if (ValueSpan(rect->plottables(), QCPRange(), values))
            FitAxis(*rect->axis(QCPAxis::atLeft), values);
    }
}

} // namespace rd::ui
