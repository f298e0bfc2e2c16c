/*
 * Edits the recorded-data file settings. The constructor fills the controls from the given values
 * and clamps the length to its range. Browse opens a save-file chooser, and SetChosenPath turns
 * the choice into a base name by dropping its extension. UpdateMaxLength makes the length editable
 * only while automatic names are on. Values reads everything back, trimming the name. Values
 * always returns the length, even while it is read-only.
 */
#include "app/ui/CDiskFilesDlg.h"

#include "app/ui/Gallery.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>

CDiskFilesDlg::CDiskFilesDlg(const rd::DiskFilesValues& values, QWidget* parent)
    : QDialog(parent), m_name(new QLineEdit(this)),
      m_binary(new QCheckBox(tr("&Binary format"), this)),
      m_ascii(new QCheckBox(tr("A&SCII format"), this)),
      m_autoName(new QCheckBox(tr("&Automatic filename"), this)), m_maxLength(new QSpinBox(this)) {
    setWindowTitle(tr("Disk Files"));
    m_name->setText(QString::fromStdString(values.baseName));
    m_name->setMinimumWidth(320);
    m_binary->setChecked(values.binaryFormat);
    m_ascii->setChecked(values.asciiFormat);
    m_autoName->setChecked(values.automaticName);
    m_maxLength->setObjectName("maxLength");
    m_maxLength->setRange(rd::kMinMaxLengthMinutes, rd::kMaxMaxLengthMinutes);
    // Out-of-range saved lengths are clamped so the spin box opens on a valid value: anything
    // above the range shows the largest allowed minutes, and anything below shows the smallest.
    m_maxLength->setValue(
        std::clamp(values.maxLengthMinutes, rd::kMinMaxLengthMinutes, rd::kMaxMaxLengthMinutes));

    auto* browse = new QPushButton(tr("..."), this);
    // Just wide enough for four dots plus 16 pixels of margin, so the button stays narrow beside
    // the stretching name field.
    browse->setFixedWidth(browse->fontMetrics().horizontalAdvance("....") + 16);
    connect(browse, &QPushButton::clicked, this, &CDiskFilesDlg::Browse);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name, 1);
    nameRow->addWidget(browse);

    auto* nameBox = new QGroupBox(tr("Base Name and Folder"), this);
    auto* nameLayout = new QVBoxLayout(nameBox);
    nameLayout->addLayout(nameRow);

    auto* formatBox = new QGroupBox(tr("Format"), this);
    auto* formatLayout = new QVBoxLayout(formatBox);
    formatLayout->addWidget(m_binary);
    formatLayout->addWidget(m_ascii);

    auto* splitBox = new QGroupBox(tr("Files"), this);
    auto* splitLayout = new QFormLayout(splitBox);
    splitLayout->addRow(m_autoName);
    splitLayout->addRow(tr("&Max size (minutes)"), m_maxLength);
    // Kept with the settings, applied by nothing: present but hidden.
    auto* autoStop = new QCheckBox(tr("Automatic s&top"), this);
    auto* maxSamples = new QSpinBox(this);
    auto* waveSpectrum = new QCheckBox(tr("&Wave spectrum"), this);
    for (QWidget* hidden : {static_cast<QWidget*>(autoStop), static_cast<QWidget*>(maxSamples),
                            static_cast<QWidget*>(waveSpectrum)})
        hidden->hide();

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_autoName, &QCheckBox::toggled, this, &CDiskFilesDlg::UpdateMaxLength);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameBox);
    auto* row = new QHBoxLayout;
    row->addWidget(formatBox);
    row->addWidget(splitBox, 1);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Called once here so the spin box's read-only state matches the checkbox's initial value, not
    // only after a toggle.
    UpdateMaxLength();
}

// When automatic names are off, the length can't be edited and its arrows are hidden. The value is
// kept and still returned by Values.
void CDiskFilesDlg::UpdateMaxLength() {
    m_maxLength->setReadOnly(!m_autoName->isChecked());
    m_maxLength->setButtonSymbols(m_autoName->isChecked() ? QAbstractSpinBox::UpDownArrows
                                                          : QAbstractSpinBox::NoButtons);
}

// For example, "/data/run.qrv" gives "/data/run" and "/data/a.b.qrv" gives "/data/a.b". A path
// with no suffix is kept as typed.
void CDiskFilesDlg::SetChosenPath(const QString& path) {
    const QFileInfo file(path);
    const QString base =
        file.suffix().isEmpty() ? path : file.dir().filePath(file.completeBaseName());
    m_name->setText(base);
}

void CDiskFilesDlg::Browse() {
    // The chooser starts from the current name text, so it opens in the folder already chosen.
    QFileDialog dialog(this, BrowseTitle(), m_name->text());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Appended when the user types a name without an extension. SetChosenPath then strips it
    // again.
    dialog.setDefaultSuffix("qrv");
    dialog.setNameFilters(
        {tr("QRV Files (*.qrv)"), tr("Data Files (*.qrv *.trn)"), tr("All Files (*)")});
    // With automatic names the file named here is never written as such.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, m_autoName->isChecked());
    // Only the first selected file is used; a cancelled chooser leaves the name unchanged.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetChosenPath(dialog.selectedFiles().front());
}

rd::DiskFilesValues CDiskFilesDlg::Values() const {
    rd::DiskFilesValues values;
    // Surrounding spaces typed into the field are dropped from the stored base name.
    values.baseName = m_name->text().trimmed().toStdString();
    values.binaryFormat = m_binary->isChecked();
    values.asciiFormat = m_ascii->isChecked();
    values.automaticName = m_autoName->isChecked();
    values.maxLengthMinutes = m_maxLength->value();
    return values;
}

// A sample dialog with automatic names on and a 1440-minute length, so the spin box shows as
// editable.
RD_GALLERY_ENTRY(CDiskFilesDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    rd::DiskFilesValues values;
    values.baseName = "/home/hydro/data/Bridge12";
    values.automaticName = true;
    values.maxLengthMinutes = 1440;
    return new CDiskFilesDlg(values);
});
