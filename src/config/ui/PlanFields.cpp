/*
 * Implements the message helpers and the two checked entry fields declared in PlanFields.h. Both
 * fields connect editingFinished to Commit, which parses the text. When the text is accepted,
 * Commit stores the value and emits committed. Otherwise it shows a modal message, takes the focus
 * back and selects the text so the user can retype it.
 */
#include "config/ui/PlanFields.h"

#include <QApplication>
#include <QMessageBox>

#include <cmath>

namespace rd::ui {

namespace {
constexpr const char* kNumberMessage = "Please enter a number.";
constexpr const char* kProgramTitle = "VYR QRV Riverdesk";
} // namespace

// CRLF pairs are replaced before lone CRs; in the other order each "\r\n" would become two line
// breaks.
QString SystemText(const std::string& text) {
    QString out = QString::fromStdString(text);
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

void ShowDialogMessage(QWidget* parent, const std::string& text, bool warning) {
    QMessageBox box(warning ? QMessageBox::Warning : QMessageBox::Information,
                    QString::fromLatin1(kProgramTitle), SystemText(text), QMessageBox::Ok, parent);
    box.exec();
}

IntegerField::IntegerField(FieldRange range, QWidget* parent) : QLineEdit(parent), m_range(range) {
    const int digits = static_cast<int>(std::to_string(range.max).size()) + 1;
    // The width fits the digits of the range maximum plus two characters, plus 12 pixels: a
    // maximum of 9999 gives room for six zeros.
    setMinimumWidth(fontMetrics().horizontalAdvance(QString(digits + 1, QLatin1Char('0'))) + 12);
    connect(this, &QLineEdit::editingFinished, this, [this] { Commit(); });
}

void IntegerField::SetValue(long value) {
    m_value = value;
    setText(QString::number(value));
}

bool IntegerField::Commit() {
    // While the message box is open the field can lose focus and fire editingFinished again; this
    // guard lets that nested call pass without a second message.
    if (m_checking)
        return true;
    bool ok = false;
    const long value = text().trimmed().toLong(&ok);
    if (ok && value >= m_range.min && value <= m_range.max) {
        // The text is rewritten and committed emitted when the value changed or the text was not
        // in canonical form, so " 007" becomes "7" and is reported even if 7 was already stored.
        if (value != m_value || text() != QString::number(value)) {
            m_value = value;
            setText(QString::number(value));
            emit committed(value);
        }
        return true;
    }
    m_checking = true;
    ShowDialogMessage(window(), RangeMessage(m_range));
    setFocus();
    selectAll();
    m_checking = false;
    return false;
}

RealField::RealField(int decimals, QWidget* parent) : QLineEdit(parent), m_decimals(decimals) {
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("00000.000")) + 12);
    connect(this, &QLineEdit::editingFinished, this, [this] { Commit(); });
}

void RealField::SetValue(double value) {
    m_value = value;
    setText(QString::number(value, 'f', m_decimals));
}

bool RealField::Commit() {
    if (m_checking)
        return true;
    bool ok = false;
    const double value = text().trimmed().toDouble(&ok);
    if (ok && std::isfinite(value)) {
        // Unlike the integer field, the accepted text is left as typed; the signal fires when the
        // value, or the text compared with the stored value's formatting, differs.
        if (text() != QString::number(m_value, 'f', m_decimals) || value != m_value) {
            m_value = value;
            emit committed(value);
        }
        return true;
    }
    m_checking = true;
    ShowDialogMessage(window(), kNumberMessage);
    setFocus();
    selectAll();
    m_checking = false;
    return false;
}

} // namespace rd::ui
