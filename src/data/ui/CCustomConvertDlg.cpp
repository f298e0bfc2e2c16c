/*
 * Builds the run-options dialog from a copy of rd::RunOptions and reads the user's choices back
 * out. Every checkbox is made by AddBox and kept in m_boxes. Values() finds each box again by its
 * exact label text, so a label changed in the constructor must be changed in Values() as well. The
 * time pickers convert between rd::CalendarTime and QDateTime. A picker is disabled when its time
 * is unset or invalid, and Values() turns a disabled picker back into an unset time.
 */
#include "data/ui/CCustomConvertDlg.h"

#include "app/ui/Gallery.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

namespace {

// An unambiguous rendering, the same whatever the machine's locale.
const char* const kPickerFormat = "yyyy-MM-dd HH:mm:ss";

// Fields out of range give an invalid QDateTime, which MakePicker checks before using it.
QDateTime ToQt(const rd::CalendarTime& t) {
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
}

PdTime FromQt(const QDateTime& t) {
    rd::CalendarTime time;
    time.year = t.date().year();
    time.month = t.date().month();
    // Qt numbers the days Monday 1 to Sunday 7. The % 7 turns Sunday into 0 and leaves Monday to
    // Saturday as 1 to 6. Fields not set here keep their defaults.
    time.dayOfWeek = t.date().dayOfWeek() % 7;
    time.day = t.date().day();
    time.hour = t.time().hour();
    time.minute = t.time().minute();
    time.second = t.time().second();
    return time;
}

QDateTimeEdit* MakePicker(const PdTime& time, QWidget* parent) {
    auto* picker = new QDateTimeEdit(parent);
    picker->setDisplayFormat(kPickerFormat);
    picker->setCalendarPopup(true);
    // An unset time, or one Qt cannot represent, disables the picker instead of showing a made-up
    // date.
    if (time && ToQt(*time).isValid())
        picker->setDateTime(ToQt(*time));
    else
        picker->setEnabled(false);
    return picker;
}

} // namespace

CCustomConvertDlg::CCustomConvertDlg(const rd::RunOptions& options, QWidget* parent)
    : QDialog(parent), m_options(options) {
    setWindowTitle("Convert");
    // The options are adjusted before any widget reads them, so the boxes and pickers show the
    // adjusted values.
    rd::ForceRunOptionsOnOpen(m_options);

    auto* times = new QFormLayout;
    m_from = MakePicker(m_options.from, this);
    m_to = MakePicker(m_options.to, this);
    times->addRow("&From time:", m_from);
    times->addRow("&To time:", m_to);

    auto* outputs = new QGroupBox("Output", this);
    auto* outputGrid = new QGridLayout(outputs);
    // The third AddBox argument decides whether a box can be changed. A disabled box keeps its
    // initial value, and Values() still reads that value.
    const rd::RunOptions& o = m_options;
    outputGrid->addWidget(AddBox("&Header", o.header, true), 0, 0);
    outputGrid->addWidget(AddBox("&Velocity", o.velocity, true), 1, 0);
    outputGrid->addWidget(AddBox("&Amplitude", o.amplitude, false), 2, 0);
    outputGrid->addWidget(AddBox("S&ensors", o.sensors, true), 3, 0);
    outputGrid->addWidget(AddBox("&Diagnostics", o.diagnostics, false), 0, 1);
    outputGrid->addWidget(AddBox("&Range", o.range, true), 1, 1);
    outputGrid->addWidget(AddBox("&Wave", o.wave, false), 2, 1);
    outputGrid->addWidget(AddBox("&IHMT", o.ihmt, false), 3, 1);

    auto* extras = new QGroupBox("Options", this);
    auto* extraLayout = new QVBoxLayout(extras);
    extraLayout->addWidget(AddBox("I&nclude velocity time", o.includeVelocityTime, false));
    extraLayout->addWidget(AddBox("&Profile interpolation", o.profileInterpolation, false));
    extraLayout->addWidget(AddBox("Wave &spectrum", o.waveSpectrum, false));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(outputs);
    boxes->addWidget(extras);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(times);
    layout->addLayout(boxes);
    layout->addWidget(buttons);
    // The dialog takes the size of its layout and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QCheckBox* CCustomConvertDlg::AddBox(const QString& label, bool checked, bool enabled) {
    auto* box = new QCheckBox(label, this);
    box->setChecked(checked);
    box->setEnabled(enabled);
    m_boxes.push_back(box);
    return box;
}

// The comparison includes the & mnemonic marker, so "&Header" matches and "Header" does not.
QCheckBox* CCustomConvertDlg::Box(const QString& label) const {
    for (QCheckBox* box : m_boxes)
        if (box->text() == label)
            return box;
    return nullptr;
}

rd::RunOptions CCustomConvertDlg::Values() const {
    rd::RunOptions values = m_options;
    // A disabled picker yields an unset time whatever date it holds.
    values.from = m_from->isEnabled() ? FromQt(m_from->dateTime()) : PdTime();
    values.to = m_to->isEnabled() ? FromQt(m_to->dateTime()) : PdTime();
    // Box returns null for a label it does not know, so each label here must match an AddBox label
    // exactly.
    const auto ticked = [this](const char* label) { return Box(label)->isChecked(); };
    values.header = ticked("&Header");
    values.velocity = ticked("&Velocity");
    values.amplitude = ticked("&Amplitude");
    values.sensors = ticked("S&ensors");
    values.diagnostics = ticked("&Diagnostics");
    values.range = ticked("&Range");
    values.wave = ticked("&Wave");
    values.ihmt = ticked("&IHMT");
    values.includeVelocityTime = ticked("I&nclude velocity time");
    values.profileInterpolation = ticked("&Profile interpolation");
    values.waveSpectrum = ticked("Wave &spectrum");
    return values;
}

RD_GALLERY_ENTRY(CCustomConvertDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    // A gallery sample with both picker times set.
    rd::RunOptions options = rd::NewRunOptions({2026, 5, 0, 3, 12, 0, 0, 0});
    rd::PrepareRunOptions(options);
    options.to = rd::CalendarTime{2026, 6, 0, 14, 9, 30, 0, 0};
    return new CCustomConvertDlg(options);
});
