/*
 * Builds the non-modal progress window: a text label, a bar and a Cancel button that sets the
 * shared cancel flag. Escape and the window's close set the same flag, but only while Cancel is
 * visible. A zero or negative step count turns the bar into a busy indicator, and Step then does
 * nothing. A gallery entry shows the dialog part-way through a connection.
 */
#include "app/ui/CProgressDlg.h"

#include "app/ui/Gallery.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

CProgressDlg::CProgressDlg(const QString& title, int steps, bool withCancel, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_text = new QLabel(this);
    // The label reserves room for 48 'x' characters and two lines, so a two-line text does not
    // make the window jump in size.
    m_text->setMinimumWidth(m_text->fontMetrics().horizontalAdvance(QString(48, 'x')));
    m_text->setMinimumHeight(m_text->fontMetrics().lineSpacing() * 2);
    layout->addWidget(m_text);
    m_bar = new QProgressBar(this);
    layout->addWidget(m_bar);
    SetRange(steps);
    auto* row = new QHBoxLayout;
    row->addStretch();
    m_cancelButton = new QPushButton("Cancel", this);
    m_cancelButton->setVisible(withCancel);
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { m_cancel->store(true); });
    row->addWidget(m_cancelButton);
    layout->addLayout(row);
}

void CProgressDlg::SetText(const QString& text) {
    QString lines = text;
    // Each carriage return becomes its own newline, so a "\r\n" pair gives an empty line between
    // the two texts.
    lines.replace('\r', '\n');
    m_text->setText(lines);
}

void CProgressDlg::SetRange(int steps) {
    // Without steps the bar only shows that work goes on.
    m_bar->setRange(0, steps > 0 ? steps : 0);
}

void CProgressDlg::SetPos(int pos) {
    m_bar->setValue(pos);
}

void CProgressDlg::Step() {
    // The bar stops at its maximum: with 10 steps at value 10, Step leaves it at 10.
    if (m_bar->maximum() > 0)
        m_bar->setValue(std::min(m_bar->value() + 1, m_bar->maximum()));
}

void CProgressDlg::reject() {
    // QDialog::reject is never called here, so the window never hides on Escape or close; without
    // a visible Cancel these do nothing at all.
    if (m_cancelButton->isVisible())
        m_cancel->store(true);
}

RD_GALLERY_ENTRY(CProgressDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    auto* dialog = new CProgressDlg("Connecting", 10, true);
    dialog->SetText("Searching baud rate (19200 bps)\rPlease wait...");
    dialog->SetPos(4);
    return dialog;
});
