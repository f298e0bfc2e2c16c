/*
 * Runs the stepped three-dimensional magnetometer calibration. Each reading refreshes the live
 * read-outs and, while running, adds three projections of the field to the X-Y plot. Starting and
 * stopping send requests to the document through the base class's Send. The first two steps
 * calculate a result. After step 1 (Z down) the dialog moves to step 2 (Z up). After step 2 it
 * asks to write the result, and once the write succeeds it keeps the inverse matrix for the raw
 * view. m_index, m_stepFailed, m_result and m_inverse carry state from one step to the next.
 */
#include "calibration/ui/CMagnetometerCalibDlg.h"

#include "app/ui/Gallery.h"
#include "app/ui/GuiThread.h"
#include "calibration/ui/CalibrationWidgets.h"
#include "math/Matrix.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <cmath>

namespace {

// One name per step button, indexed like the button ids and m_index: 0 and 1 are the calculating
// turns, 4 is the processed view and kRawView (5) the raw view. The '&' marks the mnemonic.
constexpr const char* kStepNames[CMagnetometerCalibDlg::kStepCount] = {
    "Step 1 - &Z-axis down", "Step 2 - Z-axis &up",  "Step 3 - &Y-axis",
    "Step 4 - &X-axis",      "Show &processed data", "Show &raw data"};
constexpr const char* kSaveFilter = "Binary Files (*.bin) | *.bin; | All Files (*.*) | *.*; ||";

} // namespace

CMagnetometerCalibDlg::CMagnetometerCalibDlg(Requester requester,
                                             std::shared_ptr<rd::ui::CalibrationFeed> feed,
                                             const QString& head, QWidget* parent)
    : CCalibDlgBase(std::move(requester), std::move(feed), parent) {
    setWindowTitle(rd::ui::CalibrationTitle("Magnetometer Calibration", head));
    m_plot = new rd::ui::CalibrationXYPlot({"X / Y", "X / Z", "Y / Z"}, this);
    m_plot->Plot().xAxis->setLabel("Mx, My");
    m_plot->Plot().yAxis->setLabel("My, Mz");

    auto* steps = new QGroupBox("Steps", this);
    auto* stepLayout = new QVBoxLayout(steps);
    m_steps = new QButtonGroup(this);
    // Button id i equals the step index, so idClicked hands SelectStep the index directly.
    for (int i = 0; i < kStepCount; ++i) {
        auto* button = new QPushButton(kStepNames[i], steps);
        button->setCheckable(true);
        m_steps->addButton(button, i);
        stepLayout->addWidget(button);
    }
    m_steps->button(0)->setChecked(true);
    connect(m_steps, &QButtonGroup::idClicked, this, &CMagnetometerCalibDlg::SelectStep);

    m_start = new QPushButton("&Start", this);
    m_save = new QPushButton("Sa&ve...", this);
    m_close = new QPushButton("Close", this);
    connect(m_start, &QPushButton::clicked, this, &CMagnetometerCalibDlg::StartOrStop);
    connect(m_save, &QPushButton::clicked, this, &CMagnetometerCalibDlg::Save);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    auto* result = new QGroupBox("Result", this);
    auto* grid = new QGridLayout(result);
    grid->addWidget(new QLabel("Matrix", result), 0, 0, 1, 3);
    grid->addWidget(new QLabel("Offsets", result), 0, 3);
    // The matrix is laid out row-major in rows 1 to 3, columns 0 to 2. For example, i = 5 lands in
    // row 2, column 2, which is K[2,3].
    for (int i = 0; i < 9; ++i) {
        m_matrix[i] = rd::ui::ReadOut(result);
        grid->addWidget(m_matrix[i], 1 + i / 3, i % 3);
    }
    // The offsets go down column 3, beside the matrix rows they belong to.
    for (int i = 0; i < 3; ++i) {
        m_offsets[i] = rd::ui::ReadOut(result);
        grid->addWidget(m_offsets[i], 1 + i, 3);
    }
    m_samples = rd::ui::ReadOut(result);
    grid->addWidget(new QLabel("Samples:", result), 4, 0);
    grid->addWidget(m_samples, 4, 1);

    auto* side = new QVBoxLayout;
    side->addWidget(steps);
    side->addWidget(m_start);
    side->addWidget(rd::ui::LiveReadOuts(this, m_live));
    side->addStretch(1);
    side->addWidget(m_save);
    side->addWidget(m_close);

    auto* left = new QVBoxLayout;
    left->addWidget(m_plot, 1);
    left->addWidget(result);
    auto* top = new QHBoxLayout;
    top->addLayout(left, 1);
    top->addLayout(side);
    m_instruction = rd::ui::Instruction("", this);
    m_instruction->setMinimumHeight(2 * m_instruction->fontMetrics().lineSpacing());
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addWidget(m_instruction);
    layout->addWidget(
        rd::ui::Warning(rd::CalibrationEraseWarning(rd::CalibrationKind::Magnetometer), this));
    // The read-outs start at the identity matrix, zero offsets and zero samples. The same value
    // becomes m_result, so its offsets are zero until a calculation returns.
    ShowResult({{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0}, 0, 0});
    // Never smaller than its parts: the wrapped warning needs its lines.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    // Sets the Z-down instruction and the first enabling state.
    SelectStep(0);
}

QString CMagnetometerCalibDlg::InstructionText() const {
    return m_instruction->text();
}

void CMagnetometerCalibDlg::SelectStep(int index) {
    // Changing step is refused while a run or a request is under way. Otherwise the instruction
    // and the mode sent by Start could disagree with the collection in progress.
    if (Running() || Working())
        return;
    // Out-of-range ids are pinned to the ends: 7 becomes 5 and -1 becomes 0. Only steps 0 and 1
    // have instruction text; every other step blanks it.
    m_index = std::clamp(index, 0, kStepCount - 1);
    m_steps->button(m_index)->setChecked(true);
    m_instruction->setText(
        m_index == 0   ? "Rotate the instrument slowly at least 360 degrees around the Z-axis with "
                         "the Z-axis pointing DOWN."
        : m_index == 1 ? "Rotate the instrument slowly at least 360 degrees around the Z-axis "
                         "with the Z-axis pointing UP."
                       : "");
    UpdateEnabling();
}

// Kept in m_result as well as shown, because Shown subtracts these offsets for the raw view.
void CMagnetometerCalibDlg::ShowResult(const CCompassCalib::Result& result) {
    m_result = result;
    for (int i = 0; i < 9; ++i)
        m_matrix[i]->setText(Format(" %.4lf ", result.matrix[static_cast<std::size_t>(i)]));
    for (int i = 0; i < 3; ++i)
        m_offsets[i]->setText(Format(" %.3lf ", result.offsets[static_cast<std::size_t>(i)]));
    m_samples->setText(QString::number(result.samples));
}

void CMagnetometerCalibDlg::TakeWrittenResult(const CCompassCalib::Result& result) {
    try {
        math::Matrix k(3, 3);
        // The nine values are row-major, so i = 5 goes to k(1, 2).
        for (std::size_t i = 0; i < 9; ++i)
            k(i / 3, i % 3) = result.matrix[i];
        // A singular matrix makes Inverse throw matrix_error. The catch then leaves m_inverse as
        // it was, which may still be empty.
        const math::Matrix inverse = k.Inverse();
        std::array<double, 9> values{};
        for (std::size_t i = 0; i < 9; ++i)
            values[i] = inverse(i / 3, i % 3);
        m_inverse = values;
    } catch (const math::matrix_error&) {
        // The previous inverse stays in use.
    }
}

std::array<double, 3>
CMagnetometerCalibDlg::Shown(const CPdComm::CalibrationReading& reading) const {
    // The link reports hundredths, so 2512 shows as 25.12.
    std::array<double, 3> m{reading.magnetometer[0] / 100.0, reading.magnetometer[1] / 100.0,
                            reading.magnetometer[2] / 100.0};
    // Readings pass through scaled only, unless the raw view is selected and a written matrix has
    // been inverted.
    if (m_index != kRawView || !m_inverse)
        return m;
    // K^-1 (m - O), truncated to whole counts.
    std::array<double, 3> raw{};
    for (std::size_t r = 0; r < 3; ++r) {
        double sum = 0.0;
        for (std::size_t c = 0; c < 3; ++c)
            sum += (*m_inverse)[3 * r + c] * (m[c] - m_result.offsets[c]);
        // Truncation goes toward zero: 7.4567 becomes 7.45 and -7.4567 becomes -7.45. With an
        // identity inverse and an offset of 2.5, a reading of 10.0 gives 7.5.
        raw[r] = std::trunc(sum * 100.0) / 100.0;
    }
    return raw;
}

void CMagnetometerCalibDlg::OnReading(const CPdComm::CalibrationReading& reading) {
    // The live values update even while not collecting.
    rd::ui::ShowLive(m_live, reading);
    if (!Running())
        return;
    // Orientation is checked once per run of step 0 or 1, on its first reading. A mismatch sets
    // m_stepFailed; Stop passes that flag on and does not advance to step 2.
    if (!m_orientationTested && m_index <= 1) {
        m_orientationTested = true;
        const bool wantDown = m_index == 0;
        if (reading.zAxisDown != wantDown) {
            m_stepFailed = true;
            const char* text = wantDown ? rd::kOrientationDownText : rd::kOrientationUpText;
            Send([text](CDeployDoc& doc) { doc.Host().Message(text, rd::UiIcon::Warning); });
        }
    }
    const auto m = Shown(reading);
    // X/Y, X/Z and Y/Z points, followed by the field magnitude. For (3, 4, 12) the magnitude is
    // 13.
    m_plot->Add({QPointF(m[0], m[1]), QPointF(m[0], m[2]), QPointF(m[1], m[2])},
                std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]));
}

void CMagnetometerCalibDlg::Repaint() {
    m_plot->Replot();
}

void CMagnetometerCalibDlg::UpdateEnabling() {
    // Start stays enabled during a run because it is also the Stop button. Only a pending request
    // disables it.
    m_start->setText(Running() ? "&Stop" : "&Start");
    m_start->setEnabled(!Working());
    for (QAbstractButton* button : m_steps->buttons())
        button->setEnabled(!Running() && !Working());
    m_save->setEnabled(!Running() && !Working());
    m_close->setEnabled(!Working());
}

// This request goes to the document when the dialog closes during a run.
CCalibDlgBase::Request CMagnetometerCalibDlg::StopOnClose() {
    return [](CDeployDoc& doc) { doc.StopCompassCalibration(true); };
}

void CMagnetometerCalibDlg::StartOrStop() {
    if (Running())
        Stop();
    else
        Start();
}

void CMagnetometerCalibDlg::Start() {
    // The mode sent to the instrument is the step index itself.
    const auto mode = static_cast<unsigned>(m_index);
    if (m_index <= 1) {
        // For steps 2 and later both marks keep their values from the earlier turn.
        m_stepFailed = false; // a new first or second turn clears the mark
        m_orientationTested = false;
    }
    // The first lambda records whether the document accepted the start. The second one restarts
    // the plot and enters the running state only if it did, so a refused start leaves the old plot
    // and Start in place.
    auto started = std::make_shared<bool>(false);
    Send([=](CDeployDoc& doc) { *started = doc.StartCompassCalibration(mode, false, false) != 0; },
         [this, started] {
             if (!*started)
                 return;
             m_plot->Restart();
             SetRunning(true);
         });
}

void CMagnetometerCalibDlg::Stop() {
    // Leaving the running state first stops OnReading from plotting and unlocks the step buttons.
    SetRunning(false);
    // The step and failure mark are copied so the request uses the values at the moment Stop was
    // pressed. QPointer turns to null if the dialog is destroyed, and every GUI update below
    // checks it first.
    const int index = m_index;
    const bool failed = m_stepFailed;
    QPointer<CMagnetometerCalibDlg> self(this);
    Send([self, index, failed](CDeployDoc& doc) {
        if (index >= 2) {
            doc.StopCompassCalibration();
            return; // nothing is calculated after the second step
        }
        // The result is fetched and shown even when the calculation fails, so the read-outs always
        // show what the link last returned.
        const bool calculated = doc.StopCompassCalibration(failed) != 0;
        const auto result = doc.Link().GetCompassCalResult().result;
        rd::ui::RunOnGuiThread([&] {
            if (self)
                self->ShowResult(result);
        });
        if (!calculated) {
            if (!doc.Link().LastMessage().empty())
                doc.Host().Message(doc.Link().LastMessage(), rd::UiIcon::Error);
            return;
        }
        if (result.badSamples != 0)
            doc.Host().Message(rd::kBadSamplesWarningText, rd::UiIcon::Warning);
        // Step 0 ends here. On success the dialog moves to the Z-up turn; a failed orientation
        // keeps it on step 0 for another turn.
        if (index == 0) {
            if (!failed)
                rd::ui::RunOnGuiThread([&] {
                    if (self)
                        self->SelectStep(1);
                });
            return;
        }
        // Only step 1 reaches this point. Nothing is kept unless the user agrees and the write
        // returns true. After that the inverse is taken and index + 1 = 2 selects the Y-axis step.
        if (doc.Host().AskYesNo(rd::kUpdateInstrumentQuestionText) && doc.WriteCompassCalibration())
            rd::ui::RunOnGuiThread([&] {
                if (!self)
                    return;
                self->TakeWrittenResult(result);
                self->SelectStep(std::min(index + 1, 4));
            });
    });
}

void CMagnetometerCalibDlg::Save() {
    // The file dialog and the save both run inside the request. A cancelled dialog returns without
    // saving, and a failed save shows the error text it returned.
    Send([](CDeployDoc& doc) {
        std::string path;
        if (!doc.Host().SaveFileDialog({"Save", kSaveFilter, "", "bin"}, path))
            return;
        std::string error;
        if (!doc.SaveHeadConfiguration(path, error))
            doc.Host().Message(error, rd::UiIcon::Error);
    });
}

// The factory lambda builds the dialog when RunCalibrationDialog asks for it, passing on the
// requester, feed, head name and owner.
bool OpenMagnetometerCalibration(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    return rd::ui::RunCalibrationDialog(
        parent, doc, runner, rd::CalibrationKind::Magnetometer,
        [](CCalibDlgBase::Requester requester, std::shared_ptr<rd::ui::CalibrationFeed> feed,
           const QString& head, QWidget* owner) -> CCalibDlgBase* {
            return new CMagnetometerCalibDlg(std::move(requester), std::move(feed), head, owner);
        });
}

RD_GALLERY_ENTRY(CMagnetometerCalibDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    auto* dialog = new CMagnetometerCalibDlg({}, {}, "QRV-2000 A1234");
    dialog->XYPlot().Restart();
    // 400 points at 0.9 degrees each make one full turn. They trace an ellipse centred at (2.5,
    // -1.8) with radii 21.5 and 21.0, at a constant Z of -41.
    for (int i = 0; i < 400; ++i) {
        const double a = i * 0.9 * 3.14159265358979 / 180.0;
        const double x = 2.5 + 21.5 * std::cos(a), y = -1.8 + 21.0 * std::sin(a), z = -41.0;
        dialog->XYPlot().Add({QPointF(x, y), QPointF(x, z), QPointF(y, z)}, 46.3);
    }
    dialog->XYPlot().Replot();
    dialog->ShowResult({{0.9423, 0, 0.0121, 0, 1, -0.0087, 0, 0, 1}, {2.512, -1.796, 0}, 480, 0});
    // Step 1 is selected so that the Z-up instruction shows.
    dialog->SelectStep(1);
    return dialog;
});
