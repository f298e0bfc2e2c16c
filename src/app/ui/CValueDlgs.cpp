/*
 * Dialogs for deployment, name and comment, clock, confirmation, SDI-12, MODBUS and a single
 * number. Each constructor fills a form from a values struct using the shared helpers below, and
 * an accessor reads the form back. CConfirmDlg only shows text. ToQDateTime and FromQDateTime
 * convert between CalendarTime and QDateTime for the time fields.
 */
#include "app/ui/CValueDlgs.h"

#include "app/ui/Gallery.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

namespace rd::ui {

// Builds the time from the date and time fields; the day of the week is not used. Out-of-range
// fields give an invalid QDateTime.
QDateTime ToQDateTime(const rd::CalendarTime& time) {
    return QDateTime(QDate(time.year, time.month, time.day),
                     QTime(time.hour, time.minute, time.second));
}

rd::CalendarTime FromQDateTime(const QDateTime& time) {
    rd::CalendarTime out;
    out.year = time.date().year();
    out.month = time.date().month();
    out.day = time.date().day();
    // Qt numbers Monday 1 through Sunday 7. Taking % 7 makes Sunday 0 and leaves Monday to
    // Saturday as 1 to 6.
    out.dayOfWeek = time.date().dayOfWeek() % 7;
    out.hour = time.time().hour();
    out.minute = time.time().minute();
    out.second = time.time().second();
    return out;
}

} // namespace rd::ui

namespace {

// Names hold at most six characters and comments 180.
constexpr int kMaxNameChars = 6;
constexpr int kMaxCommentChars = 180;

// An empty okText keeps the standard label. The box is returned so callers can reach its OK
// button.
QDialogButtonBox* AddButtons(QDialog* dialog, QVBoxLayout* layout, const QString& okText = {}) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    if (!okText.isEmpty())
        buttons->button(QDialogButtonBox::Ok)->setText(okText);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return buttons;
}

// A comment field that takes no more than its record holds.
QPlainTextEdit* CommentEdit(QWidget* parent, const std::string& text) {
    auto* edit = new QPlainTextEdit(QString::fromStdString(text), parent);
    edit->setTabChangesFocus(true);
    edit->setMinimumWidth(360);
    edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 4 + 12);
    // Truncating after each change covers typing and pasting. The reset text is within the limit,
    // so the second textChanged changes nothing. The initial text is set before this connection,
    // so an over-long saved comment is cut only at the first edit.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        const QString text = edit->toPlainText();
        if (text.size() > kMaxCommentChars)
            edit->setPlainText(text.left(kMaxCommentChars));
    });
    return edit;
}

QLineEdit* NameEdit(QWidget* parent, const std::string& text) {
    auto* edit = new QLineEdit(QString::fromStdString(text), parent);
    // setMaxLength also cuts longer initial text: "SITE012" shows as "SITE01".
    edit->setMaxLength(kMaxNameChars);
    return edit;
}

QDateTimeEdit* TimeEdit(QWidget* parent, const rd::CalendarTime& time) {
    auto* edit = new QDateTimeEdit(parent);
    edit->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    edit->setCalendarPopup(true);
    // An invalid saved time is replaced by the current local time, so the picker always starts on
    // a real date.
    if (rd::IsValidCalendarTime(time))
        edit->setDateTime(rd::ui::ToQDateTime(time));
    else
        edit->setDateTime(rd::ui::ToQDateTime(rd::LocalNow()));
    return edit;
}

} // namespace

CDeploymentDlg::CDeploymentDlg(const rd::DeploymentDialogValues& values, QWidget* parent)
    : QDialog(parent), m_values(values) {
    setWindowTitle("Deployment");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_startNow = new QRadioButton("Start now", this);
    m_startAt = new QRadioButton("Start at", this);
    m_startTime = TimeEdit(this, values.startAt);
    (values.startNow ? m_startNow : m_startAt)->setChecked(true);
    m_startTime->setEnabled(!values.startNow);
    // The start time is editable exactly while "Start at" is checked.
    connect(m_startAt, &QRadioButton::toggled, m_startTime, &QWidget::setEnabled);
    form->addRow(m_startNow);
    form->addRow(m_startAt, m_startTime);
    m_name = NameEdit(this, values.name);
    form->addRow("Name:", m_name);
    m_comment = CommentEdit(this, values.comment);
    form->addRow("Comments:", m_comment);
    m_checkBattery = new QCheckBox("Check battery", this);
    m_checkBattery->setChecked(values.checkBattery);
    m_checkRecorder = new QCheckBox("Check recorder space", this);
    m_checkRecorder->setChecked(values.checkRecorderSpace);
    form->addRow(m_checkBattery);
    form->addRow(m_checkRecorder);
    layout->addLayout(form);
    AddButtons(this, layout, "Start");
}

rd::DeploymentDialogValues CDeploymentDlg::Values() const {
    rd::DeploymentDialogValues values = m_values;
    values.startNow = m_startNow->isChecked();
    // The start time is returned even when "Start now" is chosen.
    values.startAt = rd::ui::FromQDateTime(m_startTime->dateTime());
    values.name = m_name->text().toStdString();
    values.comment = m_comment->toPlainText().toStdString();
    values.checkBattery = m_checkBattery->isChecked();
    values.checkRecorderSpace = m_checkRecorder->isChecked();
    return values;
}

CNameCommentDlg::CNameCommentDlg(const QString& title, const rd::NameCommentDialogValues& values,
                                 QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_name = NameEdit(this, values.name);
    form->addRow("Name:", m_name);
    m_comment = CommentEdit(this, values.comment);
    form->addRow("Comments:", m_comment);
    layout->addLayout(form);
    AddButtons(this, layout);
}

rd::NameCommentDialogValues CNameCommentDlg::Values() const {
    // Filled in declaration order: name, then comment.
    return {m_name->text().toStdString(), m_comment->toPlainText().toStdString()};
}

CSetClockDlg::CSetClockDlg(const rd::SetClockDialogValues& values, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle("Set Clock");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_time = TimeEdit(this, values.time);
    form->addRow("Date and time:", m_time);
    m_usePcTime = new QCheckBox("Use PC time", this);
    m_usePcTime->setChecked(values.usePcTime);
    m_time->setEnabled(!values.usePcTime);
    // A disabled time is still returned; usePcTime decides which one applies.
    connect(m_usePcTime, &QCheckBox::toggled, m_time, [this](bool on) { m_time->setEnabled(!on); });
    form->addRow(m_usePcTime);
    layout->addLayout(form);
    AddButtons(this, layout);
}

rd::SetClockDialogValues CSetClockDlg::Values() const {
    return {rd::ui::FromQDateTime(m_time->dateTime()), m_usePcTime->isChecked()};
}

CConfirmDlg::CConfirmDlg(const QString& title, const QString& text, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* view = new QPlainTextEdit(text, this);
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics metrics(view->font());
    // Sized for 64 fixed-width characters plus 30 pixels, and 20 lines high, with no wrapping.
    view->setMinimumSize(metrics.horizontalAdvance(QString(64, 'x')) + 30,
                         metrics.lineSpacing() * 20);
    layout->addWidget(view);
    auto* buttons = AddButtons(this, layout, "Confirm");
    // Makes Enter confirm.
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
}

CSdi12Dlg::CSdi12Dlg(const rd::Sdi12DialogValues& values, QWidget* parent) : QDialog(parent) {
    setWindowTitle("SDI-12");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    // The saved address character becomes the initial text. The validator below then allows one
    // digit or letter.
    m_address = new QLineEdit(QString(QChar(values.address)), this);
    m_address->setMaxLength(1);
    // SDI-12 addresses are one printable character.
    m_address->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9A-Za-z]"), m_address));
    form->addRow("SDI-12 address:", m_address);
    m_overRs485 = new QCheckBox("SDI-12 over RS-485", this);
    m_overRs485->setChecked(values.overRs485);
    form->addRow(m_overRs485);
    layout->addLayout(form);
    auto* buttons = AddButtons(this, layout);
    auto* ok = buttons->button(QDialogButtonBox::Ok);
    // OK follows the field only after its text changes; an empty field disables it.
    connect(m_address, &QLineEdit::textChanged, ok,
            [ok](const QString& text) { ok->setEnabled(!text.isEmpty()); });
}

rd::Sdi12DialogValues CSdi12Dlg::Values() const {
    const QString text = m_address->text();
    // An empty field falls back to '0'; otherwise the first character is returned as Latin-1.
    return {text.isEmpty() ? '0' : static_cast<char>(text.at(0).toLatin1()),
            m_overRs485->isChecked()};
}

CModbusDlg::CModbusDlg(int address, QWidget* parent) : QDialog(parent) {
    setWindowTitle("MODBUS");
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    m_address = new QSpinBox(this);
    // The spin box clamps values outside 1–247, so a saved 0 shows as 1.
    m_address->setRange(1, 247);
    m_address->setValue(address);
    form->addRow("MODBUS address:", m_address);
    layout->addLayout(form);
    AddButtons(this, layout);
}

int CModbusDlg::Address() const {
    return m_address->value();
}

CNumberDlg::CNumberDlg(const rd::ValueDialog& dialog, double value, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString::fromStdString(dialog.title));
    auto* layout = new QVBoxLayout(this);
    if (!dialog.text.empty()) {
        QString text = QString::fromStdString(dialog.text);
        // "\r" marks line breaks in the text, as in the host's messages.
        text.replace('\r', '\n');
        layout->addWidget(new QLabel(text, this));
    }
    auto* form = new QFormLayout;
    m_value = new QDoubleSpinBox(this);
    // The spin box clamps to ±100000 and rounds to three decimals, so 1.23456 shows as 1.235.
    m_value->setRange(-100000.0, 100000.0);
    m_value->setDecimals(3);
    m_value->setValue(value);
    form->addRow(QString::fromStdString(dialog.label), m_value);
    layout->addLayout(form);
    AddButtons(this, layout);
}

double CNumberDlg::Value() const {
    return m_value->value();
}

// Gallery samples for each dialog follow.
RD_GALLERY_ENTRY(CDeploymentDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    rd::DeploymentDialogValues values;
    values.name = "SITE01";
    values.comment = "Left bank, gauge 3";
    return new CDeploymentDlg(values);
});
RD_GALLERY_ENTRY(CNameCommentDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    return new CNameCommentDlg("Start With Recorder", {"SITE01", "Bridge section"});
});
RD_GALLERY_ENTRY(CSetClockDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    return new CSetClockDlg({rd::LocalNow(), false});
});
RD_GALLERY_ENTRY(CConfirmDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    return new CConfirmDlg("Deployment Summary",
                           "Deployment name          SITE01\nMeasurement interval     600 s\n"
                           "Battery                  12.3 V\n");
});
RD_GALLERY_ENTRY(CSdi12Dlg, [](rd::ui::GalleryContext&) -> QWidget* {
    return new CSdi12Dlg({'0', false});
});
RD_GALLERY_ENTRY(CModbusDlg, [](rd::ui::GalleryContext&) -> QWidget* { return new CModbusDlg(1); });
RD_GALLERY_ENTRY(CNumberDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    return new CNumberDlg({"Zero Point", "Measure the water level at the staff gauge.",
                           "Water level sensor height (m):"},
                          0.0);
});
