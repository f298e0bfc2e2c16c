/*
 * Draws the lower-pane probe plot in one of three modes chosen by Prepare from the setup's kind.
 * Kind 1 shows four beam amplitude curves over distance, with blanking, cell and threshold lines.
 * Kind 2 shows amplitude and quality curves against a vertical distance axis, with pressure, level
 * and threshold lines and a three-by-three text panel. Kind 3 is a sine/cosine scatter of test
 * points. Prepare clears everything and builds the series and named markers; ShowRangeCheck,
 * ShowLevelCheck and AddTestPoints return early unless the setup's kind matches, and they only
 * fill data and set m_dirty. RefreshView does the replot. The accessors read back series, markers
 * and text.
 */
#include "app/ui/CProbeView.h"

#include "app/ui/ChartLook.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

using namespace rd::online;

constexpr double kRangeXMaxM = 20.0;
constexpr double kAmplitudeMax = 256.0;
constexpr double kLevelYMaxM = 5.0;
constexpr double kTestLimit = 32768.0;
// Cell markers get a label each up to this many cells, else every fifth.
constexpr int kAllCellLabels = 12;

// The bracket text stands in for a check box in the legend; OnLegendClick rewrites it when a beam
// is hidden or shown.
QString BeamTitle(int beam, bool shown) {
    return QString(shown ? "[x] Beam %1" : "[  ] Beam %1").arg(beam);
}

} // namespace

CProbeView::CProbeView(QWidget* parent)
    : QWidget(parent), m_plot(new QCustomPlot(this)), m_textPanel(new QWidget(this)) {
    rd::ui::ApplyChartLook(*m_plot);
    // Low enough for the first window with the table's 319 pixels.
    m_plot->setMinimumSize(480, 170);
    auto* grid = new QGridLayout(m_textPanel);
    grid->setContentsMargins(6, 2, 6, 2);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            auto* cell = new QLabel(m_textPanel);
            cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
            grid->addWidget(cell, row, column);
            m_textCells[row][column] = cell;
        }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_plot, 1);
    layout->addWidget(m_textPanel);
    m_textPanel->hide();
    connect(m_plot, &QCustomPlot::legendClick, this, &CProbeView::OnLegendClick);
    m_plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_plot, &QWidget::customContextMenuRequested, this, &CProbeView::ShowContextMenu);
    // An empty setup leaves the plot blank, with unlabelled axes from 0 to 1, until the first real
    // Prepare.
    Prepare({});
}

void CProbeView::Clear() {
    m_plot->clearGraphs();
    m_plot->clearPlottables();
    m_plot->clearItems();
    m_markers.clear();
    m_series.clear();
    // The curve is removed by clearPlottables above; only the pointer is reset here.
    m_testPoints = nullptr;
    m_testIndex = 0;
    // -1 never equals a real sample count, so the next check always sets its axis range.
    m_lastSamples = -1;
    for (auto& row : m_textCells)
        for (QLabel* cell : row)
            cell->clear();
}

void CProbeView::SetUpAxes(const char* x, const char* y, double xMax, double yMax, double min) {
    m_plot->xAxis->setLabel(x);
    m_plot->yAxis->setLabel(y);
    // Both axes start at min, which defaults in the declaration; kind 3 passes -32768 to get axes
    // symmetric about zero.
    m_plot->xAxis->setRange(min, xMax);
    m_plot->yAxis->setRange(min, yMax);
}

void CProbeView::AddMarker(const QString& name, bool vertical, const QColor& color, bool labelled) {
    Marker marker;
    marker.vertical = vertical;
    marker.line = new QCPItemStraightLine(m_plot);
    // Unlabelled markers are dashed, so the dense cell lines without text are easy to tell from
    // the labelled ones.
    marker.line->setPen(QPen(color, 1, labelled ? Qt::SolidLine : Qt::DashLine));
    // Markers stay hidden until PlaceMarker gives them a position; a marker that is never placed
    // is never drawn.
    marker.line->setVisible(false);
    if (labelled) {
        marker.label = new QCPItemText(m_plot);
        marker.label->setText(name);
        marker.label->setColor(color);
        marker.label->setFont(QFont(font().family(), 8));
        marker.label->setVisible(false);
        if (vertical) {
            marker.label->position->setTypeX(QCPItemPosition::ptPlotCoords);
            marker.label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
            // Rotated text runs upward from near the bottom, beside its line.
            marker.label->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            marker.label->setRotation(-90);
        } else {
            marker.label->position->setTypeX(QCPItemPosition::ptAxisRectRatio);
            marker.label->position->setTypeY(QCPItemPosition::ptPlotCoords);
            marker.label->setPositionAlignment(Qt::AlignRight | Qt::AlignBottom);
        }
    }
    // A second marker with the same name replaces the map entry; the items of the first one stay
    // on the plot.
    m_markers[name] = marker;
}

void CProbeView::PlaceMarker(const QString& name, double at) {
    const auto found = m_markers.find(name);
    // Unknown names are ignored.
    if (found == m_markers.end())
        return;
    Marker& marker = found->second;
    if (marker.vertical) {
        // The straight line runs infinitely through both points, so any two points with the same x
        // give a vertical line; here they are at plot y 0 and 1.
        marker.line->point1->setCoords(at, 0);
        marker.line->point2->setCoords(at, 1);
        if (marker.label)
            marker.label->position->setCoords(at, 0.97);
    } else {
        marker.line->point1->setCoords(0, at);
        marker.line->point2->setCoords(1, at);
        if (marker.label)
            marker.label->position->setCoords(0.98, at);
    }
    marker.line->setVisible(true);
    if (marker.label)
        marker.label->setVisible(true);
}

void CProbeView::Prepare(const rd::ui::ProbeSetup& setup) {
    Clear();
    m_setup = setup;
    // The text panel is shown only for kind 2, and the legend only for kinds 1 and 2.
    m_textPanel->setVisible(setup.kind == 2);
    m_plot->legend->setVisible(setup.kind == 1 || setup.kind == 2);
    m_plot->axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    if (setup.kind == 1) {
        SetUpAxes("Distance (m)", "Amplitude (counts)", kRangeXMaxM, kAmplitudeMax);
        for (int beam = 1; beam <= 4; ++beam) {
            QCPGraph* series = m_plot->addGraph();
            series->setName(BeamTitle(beam, true));
            series->setPen(QPen(rd::ui::SeriesColor(beam - 1), 1.5));
            m_series.push_back(series);
        }
        AddMarker("Blanking", true, QColor(170, 170, 170));
        PlaceMarker("Blanking", setup.blankingM);
        for (int cell = 1; cell <= setup.cells; ++cell) {
            const QString name = QString("Cell %1").arg(cell);
            // With 12 cells or fewer every cell is labelled; with 20 only cells 1, 5, 10, 15 and
            // 20 are.
            const bool labelled = setup.cells <= kAllCellLabels || cell % 5 == 0 || cell == 1;
            AddMarker(name, true, QColor(110, 110, 160), labelled);
            // Cell is passed zero-based to ProfileCellDistanceM.
            PlaceMarker(name, ProfileCellDistanceM(setup.blankingM, setup.cellSizeM, cell - 1));
        }
        // Threshold is added hidden; ShowRangeCheck places it only when a check has a range index.
        AddMarker("Threshold", true, rd::ui::ColorFromRef(kThresholdReachedColor));
    } else if (setup.kind == 2) {
        SetUpAxes("Amplitude (counts)", "Distance (m)", kAmplitudeMax, kLevelYMaxM);
        // Distance is the key (y axis), amplitude and quality the values.
        for (const auto& [name, color] : {std::pair{"Amplitude", QColor(Qt::green)},
                                          std::pair{"Quality", QColor(Qt::yellow)}}) {
            // Distance is the key axis, so setData in ShowLevelCheck takes the distances first.
            QCPGraph* series = m_plot->addGraph(m_plot->yAxis, m_plot->xAxis);
            series->setName(name);
            series->setPen(QPen(color, 1.5));
            m_series.push_back(series);
        }
        AddMarker("Pressure", false, QColor(Qt::cyan));
        // The two lines on either side of the pressure have no label, so they are drawn dashed.
        AddMarker("Pressure -0.4", false, QColor(0, 140, 140), false);
        AddMarker("Pressure +0.4", false, QColor(0, 140, 140), false);
        AddMarker("Level", false, QColor(255, 150, 40));
        AddMarker("Level(P)", false, QColor(Qt::magenta));
        AddMarker("Threshold", true, QColor(255, 80, 80));
    } else if (setup.kind == 3) {
        SetUpAxes("Sine (counts)", "Cosine (counts)", kTestLimit, kTestLimit, -kTestLimit);
        // A curve keeps its points in the order of their t keys rather than sorted by x, so the
        // scatter can fold back on itself.
        m_testPoints = new QCPCurve(m_plot->xAxis, m_plot->yAxis);
        m_testPoints->setName("Test");
        m_testPoints->setLineStyle(QCPCurve::lsNone);
        m_testPoints->setScatterStyle(
            QCPScatterStyle(QCPScatterStyle::ssDisc, QColor(Qt::green), 2));
    } else {
        SetUpAxes("", "", 1, 1);
    }
    // The plot is only marked; drawing waits for RefreshView.
    m_dirty = true;
}

void CProbeView::ShowRangeCheck(const RangeCheck& check) {
    if (m_setup.kind != 1)
        return;
    // The x range is reset only when the sample count changes, not on each check.
    if (check.samplesPerBeam != m_lastSamples) {
        m_lastSamples = check.samplesPerBeam;
        m_plot->xAxis->setRange(
            0, RangeCheckXMaxM(check.samplesPerBeam, check.spacingM, m_setup.profileEndM));
    }
    for (std::size_t k = 0; k < m_series.size(); ++k) {
        QVector<double> x;
        QVector<double> y;
        // Series for beams that the check does not carry get empty data, which clears their old
        // curves.
        if (k < check.beamPoints.size())
            for (const Point& point : check.beamPoints[k]) {
                x.push_back(point.x);
                y.push_back(point.y);
            }
        // The final true tells QCustomPlot that the keys are already sorted.
        m_series[k]->setData(x, y, true);
    }
    // Without a range index, the threshold line keeps its last position and colour.
    if (check.rangeIndex) {
        PlaceMarker("Threshold", check.thresholdM);
        const QColor color = rd::ui::ColorFromRef(check.thresholdColor);
        Marker& marker = m_markers["Threshold"];
        marker.line->setPen(QPen(color, 2));
        marker.label->setColor(color);
    }
    m_dirty = true;
}

void CProbeView::ShowLevelCheck(const LevelCheck& check) {
    if (m_setup.kind != 2)
        return;
    if (check.samples != m_lastSamples) {
        m_lastSamples = check.samples;
        // The distance axis covers every sample: 200 samples at 0.025 m give 0 to 5 m.
        m_plot->yAxis->setRange(0, check.samples * check.spacingM);
    }
    const std::vector<Point>* profiles[] = {&check.amplitude, &check.quality};
    for (std::size_t s = 0; s < m_series.size() && s < 2; ++s) {
        QVector<double> distance;
        QVector<double> value;
        for (const Point& point : *profiles[s]) {
            // The check's points carry distance in y and value in x, so they are swapped here to
            // fit the series' distance key.
            distance.push_back(point.y);
            value.push_back(point.x);
        }
        m_series[s]->setData(distance, value, true);
    }
    PlaceMarker("Pressure", check.pressureM);
    PlaceMarker("Pressure -0.4", check.pressureLowM);
    PlaceMarker("Pressure +0.4", check.pressureHighM);
    PlaceMarker("Level", check.levelM);
    PlaceMarker("Level(P)", check.pressureLevelM);
    PlaceMarker("Threshold", check.qualityThreshold);
    for (int row = 0; row < 3; ++row) {
        const QStringList columns =
            QString::fromStdString(check.textLines[static_cast<std::size_t>(row)]).split('|');
        for (int column = 0; column < 3; ++column)
            m_textCells[row][column]->setText(column < columns.size() ? columns[column]
                                                                      : QString());
    }
    m_dirty = true;
}

void CProbeView::AddTestPoints(const std::vector<Point>& points) {
    if (m_setup.kind != 3 || !m_testPoints)
        return;
    auto data = m_testPoints->data();
    QVector<QCPCurveData> added;
    added.reserve(static_cast<int>(points.size()));
    for (const Point& point : points)
        added.push_back(QCPCurveData(m_testIndex++, point.x, point.y));
    data->add(added, true);
    if (data->size() > kTestCapacityPoints)
        data->removeBefore((data->constBegin() + (data->size() - kTestCapacityPoints))->t);
    m_dirty = true;
}

void CProbeView::RefreshView() {
    m_plot->replot();
    m_dirty = false;
}

int CProbeView::SeriesPointCount(int series) const {
    // An index past the last series gives 0, and SeriesShown and SeriesTitle below give false and
    // an empty title in that case.
    return series < static_cast<int>(m_series.size()) ? m_series[series]->data()->size() : 0;
}

bool CProbeView::SeriesShown(int series) const {
    return series < static_cast<int>(m_series.size()) && m_series[series]->visible();
}

QString CProbeView::SeriesTitle(int series) const {
    return series < static_cast<int>(m_series.size()) ? m_series[series]->name() : QString();
}

int CProbeView::TestPointCount() const {
    return m_testPoints ? m_testPoints->data()->size() : 0;
}

double CProbeView::MarkerPosition(const QString& name) const {
    const auto found = m_markers.find(name);
    // Markers that are unknown or not yet placed give NaN.
    if (found == m_markers.end() || !found->second.line->visible())
        return std::numeric_limits<double>::quiet_NaN();
    const QPointF at = found->second.line->point1->coords();
    // A vertical line's position is its x; a horizontal line's position is its y.
    return found->second.vertical ? at.x() : at.y();
}

QColor CProbeView::MarkerColor(const QString& name) const {
    const auto found = m_markers.find(name);
    return found == m_markers.end() ? QColor() : found->second.line->pen().color();
}

QString CProbeView::TextLine(int line) const {
    if (line < 0 || line > 2)
        return {};
    QStringList columns;
    for (QLabel* cell : m_textCells[line])
        columns << cell->text();
    // Joins the cells with '|', the same form that ShowLevelCheck splits.
    return columns.join('|');
}

void CProbeView::OnLegendClick(QCPLegend*, QCPAbstractLegendItem* item, QMouseEvent*) {
    auto* entry = qobject_cast<QCPPlottableLegendItem*>(item);
    // Beams can be hidden only in kind 1; clicks on other legends do nothing.
    if (!entry || m_setup.kind != 1)
        return;
    for (std::size_t k = 0; k < m_series.size(); ++k) {
        if (m_series[k] != entry->plottable())
            continue;
        const bool shown = !m_series[k]->visible();
        m_series[k]->setVisible(shown);
        m_series[k]->setName(BeamTitle(static_cast<int>(k) + 1, shown));
    }
    // Replots at once, as the click already arrives on the window's thread.
    RefreshView();
}

void CProbeView::FillContextMenu(QMenu& menu) {
    // Freeze appears only in service mode and can be used only while collecting; Freeze All is
    // shown but always disabled.
    if (m_serviceMode) {
        QAction* freeze = menu.addAction(tr("Freeze"));
        freeze->setCheckable(true);
        freeze->setChecked(Frozen());
        freeze->setEnabled(m_collecting);
        connect(freeze, &QAction::toggled, this, [this](bool on) { SetFrozen(on); });
        menu.addAction(tr("Freeze All"))->setEnabled(false);
        menu.addSeparator();
    }
    rd::ui::AddSaveActions(menu, *m_plot);
}

void CProbeView::ShowContextMenu(const QPoint& at) {
    QMenu menu(this);
    FillContextMenu(menu);
    // The position arrives in the plot's coordinates, so it is mapped from m_plot rather than from
    // this widget.
    menu.exec(m_plot->mapToGlobal(at));
}
