/*
 * Edits a serial port's settings. The port combo lists the ports found, showing "path → target"
 * when a target is known, while each item's data holds the bare path. Three editable rate combos
 * come from RateBox. Every change to any of the four combo texts runs CheckInput, which builds
 * Values() and enables OK only for a non-empty port and three positive rates. Values() maps a
 * listed item's shown text back to its path; typed text is kept as typed, trimmed.
 */
#include "app/ui/CSerialPortDlg.h"

#include "app/ui/Gallery.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
// Rates offered in the lists; any whole number from 1 to 4,000,000 may also be typed.
constexpr int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
} // namespace

CSerialPortDlg::CSerialPortDlg(const rd::SerialPortValues& values,
                               const std::vector<rd::SerialPortEntry>& ports, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Serial Port");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_port = new QComboBox(this);
    m_port->setEditable(true);
    // Typed text is never added as a list entry, so the list stays the ports found.
    m_port->setInsertPolicy(QComboBox::NoInsert);
    for (const auto& port : ports) {
        const QString path = QString::fromStdString(port.path);
        const QString shown =
            port.target.empty() ? path : path + "  \u2192  " + QString::fromStdString(port.target);
        m_port->addItem(shown, path);
    }
    const QString current = QString::fromStdString(values.portName);
    // Searches the stored paths, not the shown text. A saved port that is no longer found still
    // appears, as edit text.
    const int index = m_port->findData(current);
    if (index >= 0)
        m_port->setCurrentIndex(index);
    else
        m_port->setEditText(current);
    // Wide enough for long by-id paths such as the gallery's.
    m_port->setMinimumContentsLength(56);
    m_port->setToolTip("A port found on this computer, or the path of a device");
    form->addRow("Port:", m_port);
    m_baud = RateBox(values.baudRate);
    form->addRow("Baud rate:", m_baud);
    m_nominal = RateBox(values.nominalBaudRate);
    form->addRow("Nominal baud rate:", m_nominal);
    m_high = RateBox(values.highBaudRate);
    form->addRow("High baud rate:", m_high);
    m_noBreak = new QCheckBox("No break", this);
    m_noBreak->setChecked(values.noBreak);
    form->addRow(m_noBreak);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Kept for CheckInput, and set before its first call below, which uses it.
    m_ok = buttons->button(QDialogButtonBox::Ok);
    layout->addWidget(buttons);
    // editTextChanged fires both for typing and for picking a list entry, so either path re-checks
    // the input.
    for (QComboBox* box : {m_port, m_baud, m_nominal, m_high})
        connect(box, &QComboBox::editTextChanged, this, &CSerialPortDlg::CheckInput);
    // Initial check, so OK starts disabled when no port name is saved.
    CheckInput();
}

QComboBox* CSerialPortDlg::RateBox(int rate) {
    auto* box = new QComboBox(this);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    for (int r : kRates)
        box->addItem(QString::number(r));
    // The validator rejects non-digits but lets the text go empty. Empty text reads as 0 and
    // disables OK.
    box->lineEdit()->setValidator(new QIntValidator(1, 4000000, box));
    // A saved rate outside the list, e.g. 14400, is shown as edit text.
    box->setEditText(QString::number(rate));
    return box;
}

void CSerialPortDlg::CheckInput() {
    // Nothing is stored that could not open a port: a name and three rates.
    bool ok = !Values().portName.empty();
    for (QComboBox* box : {m_baud, m_nominal, m_high})
        ok = ok && box->currentText().toInt() > 0;
    m_ok->setEnabled(ok);
}

rd::SerialPortValues CSerialPortDlg::Values() const {
    rd::SerialPortValues values;
    // A listed port shows its target beside it; the path is what is kept.
    const int index = m_port->findText(m_port->currentText());
    values.portName = (index >= 0 ? m_port->itemData(index).toString() : m_port->currentText())
                          .trimmed()
                          .toStdString();
    values.baudRate = m_baud->currentText().toInt();
    values.nominalBaudRate = m_nominal->currentText().toInt();
    values.highBaudRate = m_high->currentText().toInt();
    values.noBreak = m_noBreak->isChecked();
    return values;
}

// Gallery sample: one by-id link to /dev/ttyUSB0 plus three plain ports, with the link selected.
RD_GALLERY_ENTRY(CSerialPortDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    return new CSerialPortDlg(
        {"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", 9600, 9600, 115200, false},
        {{"/dev/serial/by-id/usb-FTDI_FT232R_A1B2C3-if00-port0", "/dev/ttyUSB0"},
         {"/dev/ttyUSB0", ""},
         {"/dev/ttyACM0", ""},
         {"/dev/ttyS0", ""}});
});
