/*
 * Asks for the pressure sensor's depth, or for nothing when zero pressure is wanted. Accepting the
 * dialog requires a number that parses. The chosen depth is then handed to the document's
 * pressure-offset command through the command runner. The zero-pressure variant sends a depth of 0
 * to the same command.
 */
#include "calibration/ui/CPressureOffsetDlg.h"

#include "app/CDeployDoc.h"
#include "app/ui/Gallery.h"
#include "app/ui/ICommandRunner.h"
#include "calibration/ui/CalibrationWidgets.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QVBoxLayout>

#include <cmath>

CPressureOffsetDlg::CPressureOffsetDlg(bool zeroPressure, QWidget* parent) : QDialog(parent) {
    setWindowTitle(zeroPressure ? "Set Zero Pressure" : "Set Pressure Offset");
    auto* layout = new QVBoxLayout(this);
    if (zeroPressure) {
        layout->addWidget(rd::ui::Instruction("Place the instrument in air and press OK.", this));
    } else {
        layout->addWidget(rd::ui::Instruction(
            "Place instrument in water and enter the depth of the pressure sensor.", this));
        layout->addWidget(rd::ui::Instruction("If in air enter zero.", this));
        // This field exists only in the offset variant. Depth and accept use its null pointer to
        // tell the variants apart.
        m_depth = new QLineEdit("0.00", this);
        auto* label = new QLabel("Pressure sensor &depth (m):", this);
        label->setBuddy(m_depth);
        auto* row = new QHBoxLayout;
        row->addWidget(label);
        row->addWidget(m_depth);
        row->addStretch(1);
        layout->addLayout(row);
    }
    layout->addWidget(
        rd::ui::Warning(rd::CalibrationEraseWarning(rd::CalibrationKind::Pressure), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Never smaller than its parts: the wrapped warning needs its lines.
    layout->setSizeConstraint(QLayout::SetMinimumSize);
    setMinimumWidth(420);
}

// With no field, the depth is 0 and always valid.
bool CPressureOffsetDlg::Depth(double& depthM) const {
    if (!m_depth) {
        depthM = 0.0;
        return true;
    }
    // Either decimal mark: a field laptop's locale decides what the user types.
    QString text = m_depth->text().trimmed();
    text.replace(',', '.');
    bool ok = false;
    // The C locale parses the text once commas have become dots. For example, "12,5" gives 12.5.
    // Empty text or "abc" fails, and a non-finite result is refused as well.
    const double value = QLocale::c().toDouble(text, &ok);
    if (!ok || !std::isfinite(value))
        return false;
    depthM = value;
    return true;
}

void CPressureOffsetDlg::accept() {
    double depth = 0.0;
    // A bad entry keeps the dialog open and selects the text for retyping. Only the offset variant
    // can fail here, so m_depth is present.
    if (!Depth(depth)) {
        QMessageBox::warning(this, windowTitle(), "Please enter a number.");
        m_depth->setFocus();
        m_depth->selectAll();
        return;
    }
    QDialog::accept();
}

namespace {

bool OpenPressure(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner, bool zero) {
    // A busy runner returns false before any dialog is shown.
    if (runner.Busy())
        return false;
    CPressureOffsetDlg dialog(zero, parent);
    double depth = 0.0;
    // The depth is read again after exec, because accept only validated it.
    if (dialog.exec() != QDialog::Accepted || !dialog.Depth(depth))
        return false;
    // The depth is captured by value, so the command does not depend on the dialog, which is
    // destroyed when this function returns.
    return runner.Run([&doc, depth] { doc.PressureOffsetCommand(depth); });
}

} // namespace

bool OpenPressureOffset(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    return OpenPressure(parent, doc, runner, false);
}

bool OpenZeroPressure(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    return OpenPressure(parent, doc, runner, true);
}

RD_GALLERY_ENTRY(CPressureOffsetDlg,
                 [](rd::ui::GalleryContext&) -> QWidget* { return new CPressureOffsetDlg(false); });

RD_GALLERY_ENTRY(CPressureOffsetDlg_ZeroPressure,
                 [](rd::ui::GalleryContext&) -> QWidget* { return new CPressureOffsetDlg(true); });
