/*
 * A modal dialog for the modem settings: the constructor clamps the values it is given and fills
 * one field per value, and Values() reads every field back into a fresh ModemDialogValues, with
 * the text fields trimmed. The schedule boxes and the ASCII folder row are enabled only while
 * their check boxes are ticked, and UpdateEnabling keeps them that way. Each folder field has a
 * "..." button that opens a folder picker and writes the chosen path into that field.
 */
#include "app/ui/CModemDlg.h"

#include "app/ui/Gallery.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Makes a right-aligned spin box limited to [minimum, maximum]. The value is set after the range,
// so a value outside the range is pulled to the nearest limit.
QSpinBox* NumberBox(QWidget* parent, int minimum, int maximum, int value) {
    auto* box = new QSpinBox(parent);
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setAlignment(Qt::AlignRight);
    // Wide enough for the largest value the field takes.
    box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString::number(maximum)) + 40);
    return box;
}

// A labelled row: label, field, the unit after it.
void AddRow(QGridLayout* grid, const QString& label, QWidget* field, const QString& unit = {}) {
    // Each call adds a new row below the rows already in the grid, so rows appear in the order
    // they are added.
    const int row = grid->rowCount();
    auto* text = new QLabel(label);
    // The buddy makes the label's '&' mnemonic move focus to the field, for example Alt+N to the
    // phone number.
    text->setBuddy(field);
    grid->addWidget(text, row, 0);
    grid->addWidget(field, row, 1);
    if (!unit.isEmpty())
        grid->addWidget(new QLabel(unit), row, 2);
}

} // namespace

CModemDlg::CModemDlg(const rd::ModemDialogValues& start, QWidget* parent) : QDialog(parent) {
    // The widgets are filled from the clamped copy, never from start directly, so every spin box
    // starts inside its range.
    const rd::ModemDialogValues values = rd::ClampedModemValues(start);
    setWindowTitle("Modem Connection");
    auto* layout = new QVBoxLayout(this);

    auto* line = new QGridLayout;
    m_number = new QLineEdit(QString::fromStdString(values.number), this);
    m_configuration = new QLineEdit(QString::fromStdString(values.modemConfig), this);
    // Wide enough for 24 digits, whatever the font.
    m_number->setMinimumWidth(m_number->fontMetrics().horizontalAdvance('0') * 24);
    AddRow(line, "Phone &number:", m_number);
    AddRow(line, "Confi&guration:", m_configuration);
    layout->addLayout(line);

    auto* schedule = new QGroupBox(this);
    auto* scheduleLayout = new QVBoxLayout(schedule);
    m_autoDownload = new QCheckBox("&Automatic download", schedule);
    m_autoDownload->setChecked(values.autoDownload);
    scheduleLayout->addWidget(m_autoDownload);
    auto* times = new QGridLayout;
    m_connectEvery =
        NumberBox(schedule, rd::kMinConnectMinutes, rd::kMaxConnectMinutes, values.intervalMinutes);
    m_beginAt = NumberBox(schedule, 0, rd::kMaxBeginMinute, values.startTimeMinute);
    AddRow(times, "&Connect every", m_connectEvery, "minutes");
    AddRow(times, "&Begin at", m_beginAt, "minutes past the hour");
    // The empty fourth column takes all spare width, so the label, field and unit stay packed to
    // the left.
    times->setColumnStretch(3, 1);
    scheduleLayout->addLayout(times);
    layout->addWidget(schedule);

    auto* dialling = new QGridLayout;
    m_redials = NumberBox(this, rd::kMinRedials, rd::kMaxRedials, values.redialCount);
    m_timeout = NumberBox(this, rd::kMinModemSeconds, rd::kMaxModemSeconds, values.timeoutSeconds);
    m_wait = NumberBox(this, rd::kMinModemSeconds, rd::kMaxModemSeconds, values.redialDelaySeconds);
    AddRow(dialling, "Max number of &redials:", m_redials);
    AddRow(dialling, "&Timeout:", m_timeout, "seconds");
    AddRow(dialling, "&Wait", m_wait, "seconds before redial");
    dialling->setColumnStretch(3, 1);
    layout->addLayout(dialling);

    auto* folders = new QGridLayout;
    m_dataFolder = new QLineEdit(QString::fromStdString(values.dataFolder), this);
    auto* dataBrowse = new QPushButton("...", this);
    auto* dataLabel = new QLabel("Download to &folder:", this);
    dataLabel->setBuddy(m_dataFolder);
    folders->addWidget(dataLabel, 0, 0, 1, 2);
    folders->addWidget(m_dataFolder, 1, 0);
    folders->addWidget(dataBrowse, 1, 1);
    // Unlike the data folder, the ASCII folder and its button depend on this box; see
    // UpdateEnabling.
    m_ascii = new QCheckBox("Generate ASC&II files in folder:", this);
    m_ascii->setChecked(values.generateAscii);
    m_asciiFolder = new QLineEdit(QString::fromStdString(values.asciiFolder), this);
    m_asciiBrowse = new QPushButton("...", this);
    folders->addWidget(m_ascii, 2, 0, 1, 2);
    folders->addWidget(m_asciiFolder, 3, 0);
    folders->addWidget(m_asciiBrowse, 3, 1);
    for (QPushButton* browse : {dataBrowse, m_asciiBrowse}) {
        browse->setToolTip("Choose a folder");
        browse->setFixedWidth(browse->fontMetrics().horizontalAdvance("...") + 24);
    }
    layout->addLayout(folders);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_autoDownload, &QCheckBox::toggled, this, &CModemDlg::UpdateEnabling);
    connect(m_ascii, &QCheckBox::toggled, this, &CModemDlg::UpdateEnabling);
    connect(dataBrowse, &QPushButton::clicked, this, [this] { BrowseFolder(m_dataFolder); });
    connect(m_asciiBrowse, &QPushButton::clicked, this, [this] { BrowseFolder(m_asciiFolder); });
    // Called once here so the starting enabled state matches the starting check boxes; after that
    // the toggled signals keep it in step.
    UpdateEnabling();
}

// Disabled fields keep their values, and Values() still returns them.
void CModemDlg::UpdateEnabling() {
    const bool automatic = m_autoDownload->isChecked();
    m_connectEvery->setEnabled(automatic);
    m_beginAt->setEnabled(automatic);
    const bool ascii = m_ascii->isChecked();
    m_asciiFolder->setEnabled(ascii);
    m_asciiBrowse->setEnabled(ascii);
}

void CModemDlg::BrowseFolder(QLineEdit* edit) {
    // The picker opens at the folder already in the field.
    QFileDialog browser(this, "Browse for Folder", edit->text());
    browser.setFileMode(QFileDialog::Directory);
    browser.setOption(QFileDialog::DontUseNativeDialog);
    browser.setLabelText(QFileDialog::FileName, "Folder:");
    browser.setLabelText(QFileDialog::FileType, "Show files:");
    browser.setNameFilters({"Data Files (*.qrv)", "All Files (*)"});
    // Cancelling, or accepting with nothing selected, leaves the field unchanged; a chosen path is
    // stored with the platform's separators.
    if (browser.exec() == QDialog::Accepted && !browser.selectedFiles().isEmpty())
        edit->setText(QDir::toNativeSeparators(browser.selectedFiles().first()));
}

rd::ModemDialogValues CModemDlg::Values() const {
    rd::ModemDialogValues values;
    // Only the text fields are trimmed; a field holding only spaces comes back as an empty string.
    values.number = m_number->text().trimmed().toStdString();
    values.modemConfig = m_configuration->text().trimmed().toStdString();
    values.autoDownload = m_autoDownload->isChecked();
    values.intervalMinutes = m_connectEvery->value();
    values.startTimeMinute = m_beginAt->value();
    values.redialCount = m_redials->value();
    values.timeoutSeconds = m_timeout->value();
    values.redialDelaySeconds = m_wait->value();
    values.dataFolder = m_dataFolder->text().trimmed().toStdString();
    values.generateAscii = m_ascii->isChecked();
    values.asciiFolder = m_asciiFolder->text().trimmed().toStdString();
    return values;
}

// A sample dialog for the gallery. The redial count and the two time-outs keep their
// ModemDialogValues defaults.
RD_GALLERY_ENTRY(CModemDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    rd::ModemDialogValues values;
    values.number = "0049 30 5551234";
    values.modemConfig = "ATM0&D2";
    values.autoDownload = true;
    values.intervalMinutes = 60;
    values.startTimeMinute = 5;
    values.dataFolder = "/srv/river/station-7/raw";
    values.generateAscii = true;
    values.asciiFolder = "/srv/river/station-7/ascii";
    return new CModemDlg(values);
});
