/*
 * The two-dimensional compass calibration dialog. While running, it plots the magnetometer X/Y
 * readings as the instrument turns about Z. Stop has the document compute the calibration, shows
 * the offsets, the K diagonal and the error estimate, and asks whether to write them. Start and
 * Stop go through Send, so instrument work runs on the command thread and the buttons stay
 * disabled until it returns. OpenCompassCalibration is the entry point. The gallery entry builds
 * one with no requester or feed and fills it with a drawn turn.
 */
#include "calibration/ui/CCompassCalibDlg.h"

#include "app/ui/Gallery.h"
#include "app/ui/GuiThread.h"
#include "calibration/ui/CalibrationWidgets.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

CCompassCalibDlg::CCompassCalibDlg(Requester requester,
                                   std::shared_ptr<rd::ui::CalibrationFeed> feed,
                                   const QString& head, QWidget* parent)
    : CCalibDlgBase(std::move(requester), std::move(feed), parent) {
    setWindowTitle(rd::ui::CalibrationTitle("Compass Calibration", head));
    m_plot = new rd::ui::CalibrationXYPlot({"Mx / My"}, this);
    m_plot->Plot().xAxis->setLabel("Mx");
    m_plot->Plot().yAxis->setLabel("My");

    m_tilt = new QCheckBox("&Transformation with pitch and roll", this);
    m_rescale = new QCheckBox("&Reset axis scaling", this);
    m_start = new QPushButton("&Start", this);
    m_close = new QPushButton("Close", this);
    connect(m_start, &QPushButton::clicked, this, &CCompassCalibDlg::StartOrStop);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* result = new QGroupBox("Result", this);
    auto* resultGrid = new QGridLayout(result);
    m_dx = rd::ui::ReadOut(this);
    m_dy = rd::ui::ReadOut(this);
    m_k11 = rd::ui::ReadOut(this);
    m_k22 = rd::ui::ReadOut(this);
    m_error = rd::ui::ReadOut(this);
    rd::ui::AddRow(resultGrid, "dX:", m_dx);
    rd::ui::AddRow(resultGrid, "dY:", m_dy);
    rd::ui::AddRow(resultGrid, "K[1,1]:", m_k11);
    rd::ui::AddRow(resultGrid, "K[2,2]:", m_k22);
    rd::ui::AddRow(resultGrid,
                   rd::ui::SystemText("Estimated maximum error \rafter calibration (deg):"),
                   m_error);

    // m_live is filled for every reading, running or not.
    auto* live = rd::ui::LiveReadOuts(this, m_live);

    auto* side = new QVBoxLayout;
    side->addWidget(m_tilt);
    side->addWidget(m_rescale);
    side->addWidget(m_start);
    side->addWidget(result);
    side->addWidget(live);
    side->addStretch(1);
    side->addWidget(m_close);

    auto* top = new QHBoxLayout;
    top->addWidget(m_plot, 1);
    top->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(rd::ui::Instruction(
        "Rotate the instrument slowly at least 360 degrees around the Z-axis.", this));
    layout->addWidget(
        rd::ui::Warning(rd::CalibrationEraseWarning(rd::CalibrationKind::Compass), this));
    // Never smaller than its parts: the wrapped warning needs its lines.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Opens with empty results and Start enabled.
    ClearResult();
    UpdateEnabling();
}

QStringList CCompassCalibDlg::ResultTexts() const {
    // Same order as the rows: dX, dY, K[1,1], K[2,2], error.
    return {m_dx->text(), m_dy->text(), m_k11->text(), m_k22->text(), m_error->text()};
}

void CCompassCalibDlg::ShowResult(const CPdComm::CompassCalResult& result) {
    m_dx->setText(Format(" %.3lf ", result.result.offsets[0]));
    m_dy->setText(Format(" %.3lf ", result.result.offsets[1]));
    // The matrix is row-major, so elements 0 and 4 are K[1,1] and K[2,2].
    m_k11->setText(Format(" %.3lf ", result.result.matrix[0]));
    m_k22->setText(Format(" %.3lf ", result.result.matrix[4]));
    // Never below 1 degree: the estimate leaves out what it cannot see.
    m_error->setText(Format("%.1f", std::max(result.errorEstimateDeg, 1.0)));
}

void CCompassCalibDlg::ClearResult() {
    for (QLabel* label : {m_dx, m_dy, m_k11, m_k22, m_error})
        label->clear();
}

void CCompassCalibDlg::OnReading(const CPdComm::CalibrationReading& reading) {
    rd::ui::ShowLive(m_live, reading);
    if (!Running())
        return;
    // Dividing by 100 puts points in hundreds of counts, the unit of the offsets: raw 2150 plots
    // at 21.5. The second argument of Add is the point's distance from the origin.
    const double mx = reading.magnetometer[0] / 100.0;
    const double my = reading.magnetometer[1] / 100.0;
    m_plot->Add({QPointF(mx, my)}, std::hypot(mx, my));
}

void CCompassCalibDlg::Repaint() {
    m_plot->Replot();
}

void CCompassCalibDlg::UpdateEnabling() {
    m_start->setText(Running() ? "&Stop" : "&Start");
    m_start->setEnabled(!Working());
    // The options were sent with Start, so they are frozen until Stop.
    m_tilt->setEnabled(!Running() && !Working());
    m_rescale->setEnabled(!Running() && !Working());
    m_close->setEnabled(!Working());
}

CCalibDlgBase::Request CCompassCalibDlg::StopOnClose() {
    return [](CDeployDoc& doc) { doc.StopCompassCalibration(); };
}

void CCompassCalibDlg::StartOrStop() {
    if (Running())
        Stop();
    else
        Start();
}

void CCompassCalibDlg::Start() {
    ClearResult();
    const bool tilt = m_tilt->isChecked();
    const bool rescale = m_rescale->isChecked();
    // Written on the command thread and read on the window's thread only after the work has
    // returned.
    auto started = std::make_shared<bool>(false);
    Send(
        [=](CDeployDoc& doc) {
            *started = doc.StartCompassCalibration(CCompassCalib::kMode2D, tilt, rescale) != 0;
        },
        [this, started] {
            if (!*started)
                return; // the link has said why; the button stays "Start"
            m_plot->Restart();
            SetRunning(true);
        });
}

void CCompassCalibDlg::Stop() {
    // Cleared first, so no more points are plotted and done will not send a second stop.
    SetRunning(false);
    QPointer<CCompassCalibDlg> self(this);
    Send([self](CDeployDoc& doc) {
        const bool calculated = doc.StopCompassCalibration() != 0;
        // Read and shown whether or not the calculation succeeded.
        const auto result = doc.Link().GetCompassCalResult();
        // self is checked because the window may have closed while the command thread worked.
        rd::ui::RunOnGuiThread([&] {
            if (self)
                self->ShowResult(result);
        });
        if (!calculated) {
            // Nothing new to write: the held calibration stays as it is.
            if (!doc.Link().LastMessage().empty())
                doc.Host().Message(doc.Link().LastMessage(), rd::UiIcon::Error);
            return;
        }
        // The question is asked from the command thread. The shown result is cleared only when the
        // user agrees and the write succeeds.
        if (doc.Host().AskYesNo(rd::kUpdateInstrumentQuestionText) && doc.WriteCompassCalibration())
            rd::ui::RunOnGuiThread([&] {
                if (self)
                    self->ClearResult();
            });
    });
}

bool OpenCompassCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    return rd::ui::RunCalibrationDialog(
        parent, doc, runner, rd::CalibrationKind::Compass,
        [](CCalibDlgBase::Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
           const QString& head, QWidget* owner) -> CCalibDlgBase* {
            return new CCompassCalibDlg(std::move(requester), std::move(feed), head, owner);
        });
}

RD_GALLERY_ENTRY(CCompassCalibDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    // With an empty requester and feed, Send returns at once and Drain does nothing.
    auto* dialog = new CCompassCalibDlg({}, {}, "QRV-2000 A1234");
    // A turn through a hard-iron offset, as a user sees it after Stop.
    dialog->XYPlot().Restart();
    // 400 steps of 0.9 degrees make one full turn: an ellipse centred at (3, -2) with half-axes
    // 23.22 and 20.425.
    for (int i = 0; i < 400; ++i) {
        const double a = i * 0.9 * 3.14159265358979 / 180.0;
        dialog->XYPlot().Add(
            {QPointF(3.0 + 21.5 * 1.08 * std::cos(a), -2.0 + 21.5 * 0.95 * std::sin(a))}, 21.6);
    }
    dialog->XYPlot().Replot();
    CPdComm::CompassCalResult result;
    result.result.offsets = {2.987, -2.012, 0.0};
    // Display values only; nothing is computed from the drawn points.
    result.result.matrix = {0.880, 0, 0, 0, 1, 0, 0, 0, 1};
    result.errorEstimateDeg = 3.27;
    dialog->ShowResult(result);
    return dialog;
});
