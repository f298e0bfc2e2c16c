/*
 * Plots tilt (pitch and roll) or temperature against wall-clock time while a sensor calibration
 * collects. The tilt flag picks the graphs, the steps shown and the extra control. Start clears
 * the graphs once the document accepts the start, and OnReading then appends points through
 * AddPoint. Stop ends collection and, if any sensor records came in and the user agrees, writes
 * either the tilt calibration for the current orientation or the temperature calibration at the
 * entered known temperature.
 */
#include "calibration/ui/CSensorCalibDlg.h"

#include "app/ui/ChartLook.h"
#include "app/ui/Gallery.h"
#include "app/ui/GuiThread.h"
#include "calibration/ui/CalibrationPlot.h"
#include "calibration/ui/CalibrationWidgets.h"

#include <QCheckBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr const char* kNoSensorDataText = "No sensor data.";

} // namespace

CSensorCalibDlg::CSensorCalibDlg(bool tilt, Requester requester,
                                 std::shared_ptr<rd::ui::CalibrationFeed> feed, const QString& head,
                                 QWidget* parent)
    : CCalibDlgBase(std::move(requester), std::move(feed), parent), m_tilt(tilt) {
    setWindowTitle(
        rd::ui::CalibrationTitle(tilt ? "Tilt Calibration" : "Temperature Calibration", head));
    m_title = new QLabel(this);
    m_title->setAlignment(Qt::AlignCenter);
    QFont titleFont = m_title->font();
    titleFont.setBold(true);
    m_title->setFont(titleFont);

    m_plot = rd::ui::NewCalibrationPlot(this);
    rd::ui::ApplyChartLook(*m_plot);
    m_plot->setMinimumSize(480, 260);
    // The x keys are seconds since the epoch, shown as local clock times.
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat("HH:mm:ss");
    ticker->setDateTimeSpec(Qt::LocalTime);
    m_plot->xAxis->setTicker(ticker);
    // Tilt uses graph 0 for pitch and graph 1 for roll. Temperature has only graph 0, and AddPoint
    // relies on this order.
    const int series = tilt ? 2 : 1;
    for (int i = 0; i < series; ++i) {
        QCPGraph* graph = m_plot->addGraph();
        graph->setPen(QPen(rd::ui::SeriesColor(i + 1), 1.5));
        graph->setName(tilt ? (i == 0 ? "Pitch" : "Roll") : "Temperature");
    }
    m_plot->legend->setVisible(tilt);
    m_plot->yAxis->setLabel(tilt ? "deg" : "deg C");
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    // Before any data arrives, the window starts at the present moment.
    m_plot->xAxis->setRange(now, now + kWindowSeconds);

    m_start = new QPushButton("&Start", this);
    m_close = new QPushButton("Close", this);
    connect(m_start, &QPushButton::clicked, this, &CSensorCalibDlg::StartOrStop);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_title);
    layout->addWidget(m_plot, 1);
    if (tilt) {
        for (const char* step : {"1. Position the instrument untilted and with orientation UP.",
                                 "2. Press Start to begin data collection.",
                                 "3. Press Stop when the tilt readings have stabilized.",
                                 "4. Repeat from 1 with orientation DOWN."})
            layout->addWidget(new QLabel(step, this));
        // The checkbox exists only for tilt. UpdateEnabling and Start check it for null, and
        // CTiltCalibDlg relies on it being there.
        m_tovrel = new QCheckBox("Tovrel", this);
        buttons->addWidget(m_tovrel);
    } else {
        for (const char* step : {"1. Press Start to begin data collection.",
                                 "2. Press Stop when the temperature readings have stabilized."})
            layout->addWidget(new QLabel(step, this));
        m_known = new QLineEdit("20.0", this);
        // Accepts -50 to 100 with three decimals, using the C locale so that '.' is the decimal
        // mark. Stop parses the text with the same locale.
        auto* validator = new QDoubleValidator(-50.0, 100.0, 3, m_known);
        validator->setLocale(QLocale::c());
        m_known->setValidator(validator);
        auto* knownLabel = new QLabel("Known &temperature:", this);
        knownLabel->setBuddy(m_known);
        buttons->addWidget(knownLabel);
        buttons->addWidget(m_known);
        buttons->addWidget(new QLabel("deg C", this));
    }
    buttons->addStretch(1);
    buttons->addWidget(m_start);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
    layout->addWidget(
        rd::ui::Warning(rd::CalibrationEraseWarning(tilt ? rd::CalibrationKind::Tilt
                                                         : rd::CalibrationKind::Temperature),
                        this));
    // Placeholder title, shown until the first point arrives.
    m_title->setText(tilt ? "Pitch -   Roll -" : "Temperature  -");
    // Never smaller than its parts: the wrapped warning needs its lines.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    UpdateEnabling();
}

QString CSensorCalibDlg::PlotTitle() const {
    return m_title->text();
}

// Graph 0 exists in both variants, so it stands for the point count.
int CSensorCalibDlg::PointCount() const {
    return m_plot->graph(0)->dataCount();
}

void CSensorCalibDlg::AddPoint(double timeSeconds, const CPdComm::CalibrationReading& reading) {
    // The first point after Start anchors the window, since Start clears m_windowSet.
    if (!m_windowSet) {
        m_windowStart = timeSeconds;
        m_windowSet = true;
    }
    // Past the right edge the window moves on by its span.
    while (timeSeconds > m_windowStart + kWindowSeconds)
        m_windowStart += kWindowSeconds;
    // For example, with a window of span W starting at t0, a point at t0 + 2.5W moves the start
    // twice to t0 + 2W. The axis then shows t0 + 2W to t0 + 3W.
    m_plot->xAxis->setRange(m_windowStart, m_windowStart + kWindowSeconds);
    // For temperature only values[0] is used, because there is a single graph.
    const double values[2] = {m_tilt ? reading.pitchDeg : reading.temperatureC, reading.rollDeg};
    for (int i = 0; i < m_plot->graphCount(); ++i) {
        QCPGraph* graph = m_plot->graph(i);
        // Once a graph holds kPlotPoints points, everything before the key of point kPlotDrop is
        // removed. That drops the oldest kPlotDrop points in a single step rather than one point
        // per reading.
        if (graph->dataCount() >= kPlotPoints)
            graph->data()->removeBefore(graph->data()->at(kPlotDrop)->key);
        graph->addData(timeSeconds, values[i]);
    }
    m_plot->yAxis->rescale();
    const QCPRange range = m_plot->yAxis->range();
    // The margin is a tenth of the span but never under 0.5. A range of 10 to 12 becomes 9.5 to
    // 12.5, and a range of 0 to 20 becomes -2 to 22.
    const double margin = std::max(0.5, range.size() * 0.1);
    m_plot->yAxis->setRange(range.lower - margin, range.upper + margin);
    const QString degree(QChar(0xB0));
    m_title->setText(m_tilt
                         ? "Pitch " + Format("%.1lf", reading.pitchDeg) + degree + "   Roll " +
                               Format("%.1lf", reading.rollDeg) + degree +
                               (reading.zAxisDown ? "   Orientation DOWN" : "   Orientation UP")
                         : "Temperature  " + Format("%.2lf", reading.temperatureC) + degree + "C");
}

void CSensorCalibDlg::OnReading(const CPdComm::CalibrationReading& reading) {
    if (Running())
        AddPoint(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0, reading);
}

void CSensorCalibDlg::Repaint() {
    // A queued replot combines several repaint requests into one redraw.
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void CSensorCalibDlg::UpdateEnabling() {
    m_start->setText(Running() ? "&Stop" : "&Start");
    m_start->setEnabled(!Working());
    m_close->setEnabled(!Working());
    if (m_tovrel)
        m_tovrel->setEnabled(!Running() && !Working());
}

CCalibDlgBase::Request CSensorCalibDlg::StopOnClose() {
    return [](CDeployDoc& doc) { doc.StopSensorCalibration(); };
}

void CSensorCalibDlg::StartOrStop() {
    if (Running())
        Stop();
    else
        Start();
}

void CSensorCalibDlg::Start() {
    const bool tilt = m_tilt;
    // The checkbox only counts when it exists, which is tilt only.
    const bool singleStart = m_tovrel && m_tovrel->isChecked();
    auto started = std::make_shared<bool>(false);
    Send([=](CDeployDoc& doc) { *started = doc.StartSensorCalibration(tilt, singleStart) != 0; },
         [this, started] {
             if (!*started)
                 return;
             // Old points are cleared only once the start is accepted, so a refused start leaves
             // the previous plot.
             for (int i = 0; i < m_plot->graphCount(); ++i)
                 m_plot->graph(i)->data()->clear();
             m_windowSet = false;
             SetRunning(true);
         });
}

void CSensorCalibDlg::Stop() {
    SetRunning(false);
    const bool tilt = m_tilt;
    // The known temperature is read on this side before the request is sent. The request then
    // carries only plain values.
    const double known = m_known ? QLocale::c().toDouble(m_known->text()) : 0.0;
    Send([tilt, known](CDeployDoc& doc) {
        // A failed stop ends the request without any question.
        if (!doc.StopSensorCalibration())
            return;
        const auto reading = doc.Link().LatestCalibrationReading();
        if (reading.sensorRecords == 0) {
            // Nothing was measured: writing would trim the sensor by a reading never taken.
            doc.Host().Message(kNoSensorDataText, rd::UiIcon::Error);
            return;
        }
        if (!doc.Host().AskYesNo(rd::kUpdateInstrumentQuestionText))
            return;
        if (tilt)
            doc.WriteTiltCalibration(reading.zAxisDown);
        else
            doc.WriteTemperatureCalibration(known);
    });
}

CTemperatureCalibDlg::CTemperatureCalibDlg(Requester requester,
                                           std::shared_ptr<rd::ui::CalibrationFeed> feed,
                                           const QString& head, QWidget* parent)
    : CSensorCalibDlg(false, std::move(requester), std::move(feed), head, parent) {}

CTiltCalibDlg::CTiltCalibDlg(Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
                             const QString& head, bool showSingleStart, QWidget* parent)
    : CSensorCalibDlg(true, std::move(requester), std::move(feed), head, parent) {
    // The single-start control is created for every tilt dialog but shown only when asked.
    m_tovrel->setVisible(showSingleStart);
}

bool OpenTemperatureCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    return rd::ui::RunCalibrationDialog(
        parent, doc, runner, rd::CalibrationKind::Temperature,
        [](CCalibDlgBase::Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
           const QString& head, QWidget* owner) -> CCalibDlgBase* {
            return new CTemperatureCalibDlg(std::move(requester), std::move(feed), head, owner);
        });
}

bool OpenTiltCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    // The command-line flag decides whether the tilt dialog shows the single-start control.
    const bool singleStart = doc.CmdLine().tiltExtraControl;
    return rd::ui::RunCalibrationDialog(
        parent, doc, runner, rd::CalibrationKind::Tilt,
        [singleStart](CCalibDlgBase::Requester requester,
                      std::shared_ptr<rd::ui::CalibrationFeed> feed, const QString& head,
                      QWidget* owner) -> CCalibDlgBase* {
            return new CTiltCalibDlg(std::move(requester), std::move(feed), head, singleStart,
                                     owner);
        });
}

namespace {

// A quarter of an hour of readings settling, for the gallery.
template <typename Dialog> void FillGallery(Dialog* dialog, bool tilt) {
    const double start = 1717236000.0; // a fixed day: the picture never changes
    // Readings one second apart decay toward 14.0 deg C, a pitch of 1.2 degrees and a roll of -0.8
    // degrees, with a small ripple.
    for (int i = 0; i < 240; ++i) {
        CPdComm::CalibrationReading r;
        r.temperatureC = 14.0 + 1.2 * std::exp(-i / 60.0) + 0.02 * std::sin(i * 0.7);
        r.pitchDeg = 1.2 - 1.0 * std::exp(-i / 40.0) + 0.05 * std::sin(i * 0.9);
        r.rollDeg = -0.8 + 0.6 * std::exp(-i / 50.0) + 0.05 * std::cos(i * 1.1);
        dialog->ShowSample(start + i, r);
    }
    (void)tilt;
}

} // namespace

RD_GALLERY_ENTRY(CTemperatureCalibDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    auto* dialog = new CTemperatureCalibDlg({}, {}, "QRV-2000 A1234");
    FillGallery(dialog, false);
    return dialog;
});

RD_GALLERY_ENTRY(CTiltCalibDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    auto* dialog = new CTiltCalibDlg({}, {}, "QRV-2000 A1234", true);
    FillGallery(dialog, true);
    return dialog;
});
