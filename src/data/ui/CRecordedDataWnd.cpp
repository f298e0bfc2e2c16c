/*
 * Reads a recorded data file on a worker thread and shows it as one time chart per quantity plus a
 * profile chart for one chosen measurement. OpenFile starts the worker, which runs
 * LoadRecordedFile and posts progress and the finished load back to the window's thread, each
 * tagged with the reading's number; OnLoaded then shows either the failure text or the series.
 * Time tabs are filled only when shown, and all of them share one time range, one cell and one
 * profile index, which BringUpToDate applies to whichever tab comes up.
 */
#include "data/ui/CRecordedDataWnd.h"

#include "app/OnlineDisplayCalc.h"
#include "app/ui/ChartLook.h"
#include "app/ui/Gallery.h"
#include "data/ConversionBatch.h"
#include "data/ExportColumns.h"
#include "data/ui/RecordedCharts.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

using namespace rd::online;

// Resolution of the progress bar: a reported fraction of 0.25 becomes the value 250 of 1000.
constexpr int kProgressSteps = 1000;
// The whole file with this share of its span on either side.
constexpr double kWholeFileMarginShare = 0.01;

// Shorthand for turning the loader's std::string texts into QString.
QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Where a time tab takes its data: named scalar columns, or the per-beam velocity or amplitude of
// the chosen cell.
enum class Source { Scalars, CellVelocity, CellAmplitude };

struct TimeTabDefinition {
    const char* title;
    int chartType; // for the axis text
    Source source;
    std::vector<std::pair<const char*, const char*>> scalars; // column name, series name
};

// A function-local static, built once on first use and never moved, so the TimeTab::definition
// pointers into it stay valid for the window's lifetime. The tab order here is the tab index
// order, and the profile tab comes after the last of these.
const std::vector<TimeTabDefinition>& TimeTabDefinitions() {
    static const std::vector<TimeTabDefinition> kTabs = {
        {"Velocity", kChartVelocity, Source::CellVelocity, {}},
        {"Amplitude", kChartAmplitude, Source::CellAmplitude, {}},
        {"Level",
         kChartLevel,
         Source::Scalars,
         {{"level", "Level"}, {"level_pressure", "Level(P)"}}},
        {"Discharge", kChartDischarge, Source::Scalars, {{"discharge", "Discharge"}}},
        {"Temperature", kChartTemperature, Source::Scalars, {{"temperature", "Temperature"}}},
        {"Pressure", kChartPressure, Source::Scalars, {{"pressure", "Pressure"}}},
        {"Heading", kChartHeading, Source::Scalars, {{"heading", "Heading"}}},
        {"Pitch", kChartPitch, Source::Scalars, {{"pitch", "Pitch"}}},
        {"Roll", kChartRoll, Source::Scalars, {{"roll", "Roll"}}},
        {"Battery", kChartBattery, Source::Scalars, {{"battery", "Battery"}}},
    };
    return kTabs;
}

// Gives one name per beam; beams beyond the titles ProfileVelocityTitles returns are named
// "Error", e.g. four beams with three titles give the fourth one "Error".
std::vector<QString> ComponentNames(const RecordedSeries& series) {
    std::vector<QString> names;
    const auto titles = ProfileVelocityTitles(series.coordinateSystem, series.beams);
    for (int i = 0; i < series.beams; ++i)
        names.push_back(i < static_cast<int>(titles.size()) ? Q(titles[static_cast<std::size_t>(i)])
                                                            : QString("Error"));
    return names;
}

// The chart's context menu: save as PNG or PDF.
void OfferSaving(QCustomPlot& plot) {
    // The lambda holds the plot by reference and uses the plot as the connection's context, so the
    // connection goes away together with the plot.
    plot.setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(&plot, &QWidget::customContextMenuRequested, &plot, [&plot](const QPoint& at) {
        QMenu menu(&plot);
        rd::ui::AddSaveActions(menu, plot);
        menu.exec(plot.mapToGlobal(at));
    });
}

// Picks the singular only for exactly 1: CountText(1, "measurement", "measurements") gives "1
// measurement", while 0 and 2 take the plural; %L1 groups digits by the locale.
QString CountText(long long count, const char* one, const char* many) {
    return QString("%L1 %2").arg(count).arg(count == 1 ? one : many);
}

} // namespace

// The suffix is lowered first, so "RUN.QRV" and "run.trn" both count as recorded data.
bool rd::ui::IsRecordedDataFile(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == "qrv" || suffix == "trn";
}

// One chart tab; filled is false while its graphs no longer match the series or the cell, and
// BringUpToDate refills it the next time it is shown.
struct CRecordedDataWnd::TimeTab {
    const TimeTabDefinition* definition = nullptr;
    QCustomPlot* plot = nullptr;
    bool filled = false;
};

CRecordedDataWnd::CRecordedDataWnd(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle("Recorded Data");
    BuildMenus();
    BuildPages();
    m_status = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, kProgressSteps);
    m_cancelButton = new QPushButton("Cancel", this);
    connect(m_cancelButton, &QPushButton::clicked, this, &CRecordedDataWnd::CancelLoading);
    statusBar()->addWidget(m_status, 1);
    statusBar()->addPermanentWidget(m_progress);
    statusBar()->addPermanentWidget(m_cancelButton);
    m_progress->hide();
    m_cancelButton->hide();
    resize(960, 600);
}

CRecordedDataWnd::~CRecordedDataWnd() {
    // The worker captures this, so the destructor raises the cancel flag and waits for the thread
    // to end before any member goes away.
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

void CRecordedDataWnd::BuildMenus() {
    const auto add = [this](QMenu* menu, const QString& text, const QKeySequence& shortcut,
                            auto handler) {
        QAction* action = menu->addAction(text);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, handler);
    };
    QMenu* file = menuBar()->addMenu("&File");
    add(file, "&Open Recorded Data...", QKeySequence::Open, [this] { ChooseAndOpenFile(); });
    add(file, "&Save Chart As...", QKeySequence::Save, [this] { ChooseAndSaveChart(); });
    file->addSeparator();
    add(file, "&Close", QKeySequence::Close, [this] { close(); });
    QMenu* view = menuBar()->addMenu("&View");
    add(view, "&Whole File", QKeySequence("Ctrl+0"), [this] { ShowWholeFile(); });
}

void CRecordedDataWnd::BuildPages() {
    m_pages = new QStackedWidget(this);
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pages->addWidget(m_message);

    auto* charts = new QWidget(this);
    auto* layout = new QVBoxLayout(charts);
    auto* cellRow = new QHBoxLayout;
    auto* cellLabel = new QLabel("&Cell:", charts);
    m_cell = new QSpinBox(charts);
    m_cell->setRange(1, 1);
    cellLabel->setBuddy(m_cell);
    m_cell->setToolTip("The cell of the velocity and amplitude charts");
    // A new cell only outdates the velocity and amplitude tabs; scalar tabs keep their graphs.
    // OnTabChanged then refills the shown tab at once.
    connect(m_cell, &QSpinBox::valueChanged, this, [this] {
        for (auto& tab : m_timeTabs)
            if (tab->definition->source != Source::Scalars)
                tab->filled = false;
        OnTabChanged();
    });
    cellRow->addWidget(cellLabel);
    cellRow->addWidget(m_cell);
    cellRow->addStretch(1);
    cellRow->addWidget(new QLabel("Wheel: zoom   Drag: pan   Click: profile time   "
                                  "Double click: whole file",
                                  charts));
    layout->addLayout(cellRow);
    m_tabs = new QTabWidget(charts);
    layout->addWidget(m_tabs, 1);
    BuildTabs();
    m_pages->addWidget(charts);
    setCentralWidget(m_pages);
}

void CRecordedDataWnd::BuildTabs() {
    for (std::size_t i = 0; i < TimeTabDefinitions().size(); ++i)
        BuildTimeTab(i);
    BuildProfileTab();
    // Connected after every tab exists, so adding the tabs does not run OnTabChanged against a
    // half-built list.
    connect(m_tabs, &QTabWidget::currentChanged, this, &CRecordedDataWnd::OnTabChanged);
}

void CRecordedDataWnd::BuildTimeTab(std::size_t index) {
    const TimeTabDefinition& definition = TimeTabDefinitions()[index];
    auto tab = std::make_unique<TimeTab>();
    tab->definition = &definition;
    tab->plot = rd::ui::NewTimeChart(Q(ChartAxisText(definition.chartType)), m_tabs);
    QCustomPlot* plot = tab->plot;
    connect(plot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this, plot](const QCPRange& range) { OnTimeRangeChanged(plot, range); });
    // A click without a drag chooses the profile's time.
    auto pressedAt = std::make_shared<QPointF>();
    connect(plot, &QCustomPlot::mousePress, this,
            [pressedAt](QMouseEvent* event) { *pressedAt = event->position(); });
    connect(plot, &QCustomPlot::mouseRelease, this, [this, plot, pressedAt](QMouseEvent* e) {
        // A release within 3 pixels of the press, measured as the Manhattan length, counts as a
        // click: a press at (10,10) and a release at (12,11) give 3 and choose a time, whereas a
        // longer drag only pans.
        if (e->button() == Qt::LeftButton && (e->position() - *pressedAt).manhattanLength() <= 3)
            OnPlotClicked(plot->xAxis->pixelToCoord(e->position().x()));
    });
    connect(plot, &QCustomPlot::mouseDoubleClick, this, &CRecordedDataWnd::ShowWholeFile);
    OfferSaving(*plot);
    m_tabs->addTab(plot, definition.title);
    m_timeTabs.push_back(std::move(tab));
}

void CRecordedDataWnd::BuildProfileTab() {
    auto* profile = new QWidget(m_tabs);
    auto* layout = new QVBoxLayout(profile);
    layout->setContentsMargins(0, 0, 0, 0);
    m_profilePlot = rd::ui::NewProfileChart(profile);
    OfferSaving(*m_profilePlot);
    layout->addWidget(m_profilePlot, 1);
    auto* row = new QHBoxLayout;
    auto* sliderLabel = new QLabel("&Measurement:", profile);
    m_profileSlider = new QSlider(Qt::Horizontal, profile);
    m_profileSlider->setRange(0, 0);
    sliderLabel->setBuddy(m_profileSlider);
    m_profileTime = new QLabel(profile);
    connect(m_profileSlider, &QSlider::valueChanged, this,
            [this](int value) { SetProfileIndex(static_cast<std::size_t>(value)); });
    row->addWidget(sliderLabel);
    row->addWidget(m_profileSlider, 1);
    row->addWidget(m_profileTime);
    layout->addLayout(row);
    m_tabs->addTab(profile, "Profile");
}

// ---- Reading --------------------------------------------------------------

void CRecordedDataWnd::OpenFile(const QString& path) {
    // The old worker must have ended before m_worker is assigned again, since assigning to a
    // joinable std::thread terminates the program. The cancel flag is cleared only after the join,
    // so the stop request for the old reading cannot cancel the new one.
    CancelLoading();
    if (m_worker.joinable())
        m_worker.join();
    m_cancel = false;
    m_path = path;
    m_series.reset();
    m_error.clear();
    setWindowTitle(QFileInfo(path).fileName() + " - Recorded Data");
    m_message->setText("Reading " + path + "...");
    m_pages->setCurrentWidget(m_message);
    m_status->setText("Reading " + QFileInfo(path).fileName() + "...");
    m_progress->setValue(0);
    m_progress->show();
    m_cancelButton->show();

    // What a reading posts carries its number: news of a reading replaced
    // by a later Open may still be queued and is dropped.
    const std::uint64_t reading = ++m_reading;
    m_worker = std::thread([this, reading, file = path.toStdString()] {
        RecordedLoadHooks hooks;
        hooks.progress = [this, reading](std::uint64_t position, std::uint64_t length) {
            // An empty file, where length is 0, counts as fully read instead of dividing by zero.
            const double fraction = length > 0 ? static_cast<double>(position) / length : 1.0;
            QMetaObject::invokeMethod(
                this, [this, reading, fraction] { OnProgress(reading, fraction); },
                Qt::QueuedConnection);
        };
        // The loader polls this flag, which CancelLoading, closeEvent and the destructor set.
        hooks.cancel = [this] { return m_cancel.load(); };
        RecordedLoad load = LoadRecordedFile(file, hooks);
        // The whole load is copied into the queued call, so the window's thread receives it after
        // the worker has let go of it.
        QMetaObject::invokeMethod(
            this, [this, reading, load] { OnLoaded(reading, load); }, Qt::QueuedConnection);
    });
}

void CRecordedDataWnd::CancelLoading() {
    // The flag is set only while a reading runs, so a stale true cannot be left behind; OpenFile
    // also clears it after its join.
    if (Loading())
        m_cancel = true;
}

void CRecordedDataWnd::OnProgress(std::uint64_t reading, double fraction) {
    // Drops progress from a replaced reading and any that arrives after the load was handled; the
    // fraction is clamped into 0..1 before scaling.
    if (reading == m_reading && Loading())
        m_progress->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * kProgressSteps));
}

void CRecordedDataWnd::OnLoaded(std::uint64_t reading, RecordedLoad load) {
    if (reading != m_reading)
        return;
    // The worker posts OnLoaded as its final step, so this join waits only for the thread to
    // return.
    if (m_worker.joinable())
        m_worker.join();
    m_progress->hide();
    m_cancelButton->hide();
    if (load.cancelled)
        ShowFailure("Reading of " + m_path + " cancelled.");
    else if (!load.ok)
        ShowFailure(Q(load.error).replace('\r', '\n'));
    else
        ShowSeries(load);
    emit loadFinished(load.ok);
}

void CRecordedDataWnd::ShowFailure(const QString& text) {
    m_error = text;
    m_message->setText(text);
    m_pages->setCurrentWidget(m_message);
    // The status bar gets only the last line: "A\nB" shows "B".
    m_status->setText(text.section('\n', -1));
}

void CRecordedDataWnd::closeEvent(QCloseEvent* event) {
    // Closing only asks the reading to stop; the thread is joined in OnLoaded, in the next
    // OpenFile or in the destructor.
    CancelLoading();
    QMainWindow::closeEvent(event);
}

// ---- Showing ----------------------------------------------------------------

void CRecordedDataWnd::ShowSeries(const RecordedLoad& load) {
    // A load without a series changes nothing, so the gallery and other direct callers cannot
    // clear the view this way.
    if (!load.ok || !load.series)
        return;
    m_series = load.series;
    m_figures = load;
    m_figures.series.reset(); // one owner, so a new file's reading frees the old
    m_path = Q(m_series->path);
    m_error.clear();
    setWindowTitle(QFileInfo(m_path).fileName() + " - Recorded Data");
    // Every tab is outdated by the new series and gets refilled only when it is next shown.
    for (auto& tab : m_timeTabs)
        tab->filled = false;
    {
        // The blockers keep the range and value changes from reaching the cell and slider
        // handlers, which would refill tabs or move the profile before m_profileIndex is reset
        // further down.
        const QSignalBlocker blockCell(m_cell);
        m_cell->setRange(1, std::max(m_series->cells, 1));
        m_cell->setValue(1);
        const QSignalBlocker blockSlider(m_profileSlider);
        m_profileSlider->setRange(0, static_cast<int>(m_series->Count() - 1));
        m_profileSlider->setValue(0);
    }
    m_status->setText(StatusText());
    // Page 1 is the charts widget; page 0 is the message label, added first in BuildPages.
    m_pages->setCurrentIndex(1);
    m_profileIndex = 0;
    DrawProfile();
    // Sets the shared range and, through SetTimeRange, fills and shows the current tab.
    ShowWholeFile();
}

QString CRecordedDataWnd::ErrorText() const {
    return m_error;
}

QString CRecordedDataWnd::StatusText() const {
    // With no series loaded, the status text that is already shown, such as the reading or failure
    // line, is returned unchanged.
    if (!m_series)
        return m_status->text();
    const RecordedSeries& s = *m_series;
    const auto [first, last] = std::minmax_element(s.timeSeconds.begin(), s.timeSeconds.end());
    // Uses the minimum and maximum time, not the first and last entries, so the text holds even
    // when the times are not in order.
    QString text = CountText(static_cast<long long>(s.Count()), "measurement", "measurements") +
                   " from " + Q(RecordedTimeText(*first)) + " to " + Q(RecordedTimeText(*last));
    if (!s.serialNumber.empty())
        text += ", instrument " + Q(s.serialNumber);
    if (m_figures.checksumErrors > 0)
        text += ", " + CountText(m_figures.checksumErrors, "checksum error", "checksum errors");
    if (const std::string salvage = rd::SalvageText(m_figures.salvage); !salvage.empty())
        text += ". " + Q(salvage);
    if (m_figures.withoutTime > 0)
        text += ". " + CountText(m_figures.withoutTime, "measurement", "measurements") +
                " without a valid time left out";
    return text;
}

QCustomPlot* CRecordedDataWnd::Plot(int tab) const {
    // The profile tab is the index after the last time tab; any other index outside the time tabs
    // gives nullptr.
    if (tab == ProfileTab())
        return m_profilePlot;
    return tab >= 0 && tab < static_cast<int>(m_timeTabs.size())
               ? m_timeTabs[static_cast<std::size_t>(tab)]->plot
               : nullptr;
}

QCustomPlot* CRecordedDataWnd::ShownPlot() const {
    return Plot(m_tabs->currentIndex());
}

int CRecordedDataWnd::ProfileTab() const {
    return static_cast<int>(m_timeTabs.size());
}

int CRecordedDataWnd::Cell() const {
    return m_cell->value();
}

void CRecordedDataWnd::SetCell(int cell) {
    m_cell->setValue(cell);
}

void CRecordedDataWnd::OnTabChanged() {
    const int shown = m_tabs->currentIndex();
    bool perCell = false;
    if (shown >= 0 && shown < static_cast<int>(m_timeTabs.size())) {
        TimeTab& tab = *m_timeTabs[static_cast<std::size_t>(shown)];
        perCell = tab.definition->source != Source::Scalars;
        // Only the shown time tab is brought up to date; the others catch up when they are
        // selected.
        BringUpToDate(tab);
        tab.plot->replot();
    } else if (shown == ProfileTab()) {
        m_profilePlot->replot();
    }
    // The cell matters to the velocity and amplitude charts only.
    m_cell->setEnabled(perCell);
}

void CRecordedDataWnd::FillTimeTab(TimeTab& tab) {
    QCustomPlot& plot = *tab.plot;
    plot.clearGraphs();
    // Walks backwards so that removing an item does not shift the indexes still to be visited; it
    // clears text items left from the earlier fill.
    for (int i = plot.itemCount() - 1; i >= 0; --i)
        if (qobject_cast<QCPItemText*>(plot.item(i)))
            plot.removeItem(i);
    const RecordedSeries& s = *m_series;
    // Turns the 1-based spin box value into a column index clamped to the series: cell 1 gives 0,
    // and a series without cells still gives 0.
    const int cell = std::clamp(m_cell->value() - 1, 0, std::max(s.cells - 1, 0));
    QString title = QFileInfo(m_path).fileName() + ": " + tab.definition->title;
    switch (tab.definition->source) {
    case Source::Scalars:
        for (std::size_t i = 0; i < tab.definition->scalars.size(); ++i) {
            const auto& [column, name] = tab.definition->scalars[i];
            const int index = RecordedSeries::ScalarIndex(column);
            // A column that ScalarIndex does not know is skipped, but i still advances, so each
            // series keeps the same place in the tab's list.
            if (index >= 0)
                rd::ui::AddTimeSeries(plot, name, static_cast<int>(i), s,
                                      s.scalars[static_cast<std::size_t>(index)]);
        }
        break;
    case Source::CellVelocity: {
        const auto names = ComponentNames(s);
        for (int beam = 0; beam < s.beams; ++beam)
            rd::ui::AddTimeSeries(plot, names[static_cast<std::size_t>(beam)], beam, s,
                                  s.velocityMps[s.Column(beam, cell)]);
        title += QString(", cell %1").arg(cell + 1);
        break;
    }
    case Source::CellAmplitude:
        for (int beam = 0; beam < s.beams; ++beam)
            rd::ui::AddTimeSeries(plot, QString("Beam %1").arg(beam + 1), beam, s,
                                  s.amplitudeCounts[s.Column(beam, cell)]);
        title += QString(", cell %1").arg(cell + 1);
        break;
    }
    bool empty = true;
    // Counts as empty when no graph has any points, including when no graph was added at all.
    for (int i = 0; i < plot.graphCount(); ++i)
        empty = empty && plot.graph(i)->dataCount() == 0;
    if (empty)
        rd::ui::MarkEmpty(plot);
    rd::ui::ChartTitle(plot)->setText(title);
    tab.filled = true;
}

void CRecordedDataWnd::BringUpToDate(TimeTab& tab) {
    if (!m_series)
        return;
    if (!tab.filled)
        FillTimeTab(tab);
    QCustomPlot& plot = *tab.plot;
    {
        // Makes OnTimeRangeChanged ignore the rangeChanged signal this setRange raises; the values
        // are fitted once just below.
        m_applyingRange = true;
        plot.xAxis->setRange(m_rangeLower, m_rangeUpper);
        m_applyingRange = false;
    }
    rd::ui::FitValues(plot, plot.xAxis->range());
    // The cursor is placed at the time of the current profile measurement, so switching tabs shows
    // the same moment on each chart.
    if (QCPItemStraightLine* cursor = rd::ui::TimeCursor(plot)) {
        const double at = m_series->timeSeconds[m_profileIndex];
        cursor->point1->setCoords(at, 0);
        cursor->point2->setCoords(at, 1);
    }
}

void CRecordedDataWnd::OnTimeRangeChanged(QCustomPlot* plot, const QCPRange& range) {
    // A user's pan or zoom on one chart becomes the shared range that every other tab takes when
    // shown.
    if (m_applyingRange || !m_series)
        return;
    m_rangeLower = range.lower;
    m_rangeUpper = range.upper;
    rd::ui::FitValues(*plot, range);
}

void CRecordedDataWnd::SetTimeRange(double lower, double upper) {
    // Written as a negation so that NaN bounds are refused as well as empty or reversed ranges.
    if (!(upper > lower))
        return;
    m_rangeLower = lower;
    m_rangeUpper = upper;
    OnTabChanged();
}

void CRecordedDataWnd::ShowWholeFile() {
    if (!m_series)
        return;
    const auto [first, last] =
        std::minmax_element(m_series->timeSeconds.begin(), m_series->timeSeconds.end());
    // One percent of the span on either side, but at least 30 seconds: a three-day file of 259200
    // s gets 2592 s, a ten-minute file of 600 s gets 30 s.
    const double margin = std::max((*last - *first) * kWholeFileMarginShare, 30.0);
    SetTimeRange(*first - margin, *last + margin);
}

void CRecordedDataWnd::OnPlotClicked(double seconds) {
    if (m_series)
        SetProfileIndex(m_series->IndexNear(seconds));
}

void CRecordedDataWnd::SetProfileIndex(std::size_t index) {
    // Indexes past the last measurement are ignored, and so is any call made while no series is
    // loaded.
    if (!m_series || index >= m_series->Count())
        return;
    m_profileIndex = index;
    {
        // The slider's valueChanged calls back into SetProfileIndex, so it is blocked while being
        // moved to match.
        const QSignalBlocker block(m_profileSlider);
        m_profileSlider->setValue(static_cast<int>(index));
    }
    DrawProfile();
    // Moves the time cursor on the shown tab; the other tabs move theirs when shown.
    OnTabChanged();
}

void CRecordedDataWnd::DrawProfile() {
    if (!m_series)
        return;
    const RecordedProfile profile = ProfileAt(*m_series, m_profileIndex);
    const QString time = Q(RecordedTimeText(profile.timeSeconds));
    m_profileTime->setText(time);
    rd::ui::DrawProfileChart(*m_profilePlot, profile, ComponentNames(*m_series),
                             QFileInfo(m_path).fileName() + ": profile at " + time);
}

// ---- Files -------------------------------------------------------------------

void CRecordedDataWnd::ChooseAndOpenFile() {
    const QString path =
        QFileDialog::getOpenFileName(this, "Open Recorded Data", QFileInfo(m_path).absolutePath(),
                                     "Data Files (*.qrv *.trn);;All Files (*)");
    if (!path.isEmpty())
        OpenFile(path);
}

bool CRecordedDataWnd::SaveShownChart(const QString& path) {
    QCustomPlot* plot = ShownPlot();
    return plot && rd::ui::SaveChart(*plot, path);
}

void CRecordedDataWnd::ChooseAndSaveChart() {
    if (!m_series)
        return;
    QString filter;
    QString path =
        QFileDialog::getSaveFileName(this, "Save Chart As", QFileInfo(m_path).absolutePath(),
                                     "PNG images (*.png);;PDF documents (*.pdf)", &filter);
    if (path.isEmpty())
        return;
    const QString suffix = QFileInfo(path).suffix().toLower();
    // A missing or foreign suffix gets the one of the chosen filter appended: "chart" with the PDF
    // filter becomes "chart.pdf", "chart.txt" with the PNG filter becomes "chart.txt.png".
    if (suffix != "png" && suffix != "pdf")
        path += filter.startsWith("PDF") ? ".pdf" : ".png";
    if (!SaveShownChart(path))
        QMessageBox::warning(this, "Save Chart As", path + "\nUnable to write file.");
}

// ---- Gallery -------------------------------------------------------------------

namespace {

// Three days at one measurement every ten minutes: a river rising after rain.
std::shared_ptr<RecordedSeries> GallerySeries() {
    auto series = std::make_shared<RecordedSeries>();
    series->path = "/data/bridge-2026.qrv";
    series->serialNumber = "VNX1234";
    series->coordinateSystem = 1;
    series->beams = 2;
    series->cells = 9;
    series->blankingM = 0.5;
    series->cellSizeM = 1.0;
    series->scalars.resize(ExportScalars().size());
    // 18 is 2 beams times 9 cells, one column per beam and cell pair.
    series->velocityMps.resize(18);
    series->amplitudeCounts.resize(18);
    const double start = 1794787200.0; // 2026-11-16 00:00:00
    // 432 measurements at 144 per day (600 s apart) cover three days; flood is a bell curve that
    // peaks at 1.2 days.
    for (int i = 0; i < 432; ++i) {
        const double days = i / 144.0;
        const double flood = std::exp(-std::pow((days - 1.2) * 2.5, 2));
        series->timeSeconds.push_back(start + i * 600.0);
        for (std::size_t k = 0; k < series->scalars.size(); ++k)
            series->scalars[k].push_back(static_cast<float>(
                k == 2 ? 12.4 - 0.05 * days : 8.0 + 0.5 * std::sin(days * 6.283) + flood));
        for (int beam = 0; beam < 2; ++beam)
            for (int cell = 0; cell < 9; ++cell) {
                const double speed = (0.3 + 0.9 * flood) * std::sin((cell + 1) * 0.33);
                series->velocityMps[series->Column(beam, cell)].push_back(
                    static_cast<float>(beam == 0 ? speed : 0.1 * speed));
                series->amplitudeCounts[series->Column(beam, cell)].push_back(
                    static_cast<std::uint16_t>(160 - cell * 12 + beam * 4));
            }
    }
    return series;
}

} // namespace

RD_GALLERY_ENTRY(CRecordedDataWnd, [](rd::ui::GalleryContext&) -> QWidget* {
    auto* window = new CRecordedDataWnd;
    // Hands a finished load straight to ShowSeries, without a worker or a file, and then picks
    // measurement 170 for the profile.
    RecordedLoad load;
    load.ok = true;
    load.series = GallerySeries();
    window->ShowSeries(load);
    window->SetProfileIndex(170);
    return window;
});
