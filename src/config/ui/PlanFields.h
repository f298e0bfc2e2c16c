#pragma once

// Entry fields of the planning pages and the other dialogs of this folder:
// an integer field with its range and a real field. A field checks its text
// when the user leaves it or presses Enter; a value outside the range is
// refused with the range message and the field keeps the focus, as the
// platform's dialog data validation does.

#include "config/CPlanModel.h"

#include <QLineEdit>
#include <QString>

#include <string>

class QWidget;

namespace rd::ui {

// The system's "\r" line separators as Qt line breaks.
QString SystemText(const std::string& text);
// A message box on the window's thread, parented to the dialog.
void ShowDialogMessage(QWidget* parent, const std::string& text, bool warning = true);

class IntegerField : public QLineEdit {
    Q_OBJECT
public:
    IntegerField(FieldRange range, QWidget* parent = nullptr);
    void SetValue(long value);
    long Value() const { return m_value; }
    FieldRange Range() const { return m_range; }
    // Checks and takes the text; false (message shown, focus kept) when it is
    // not an integer in range.
    bool Commit();

signals:
    void committed(long value);

private:
    FieldRange m_range;
    long m_value = 0;
    bool m_checking = false;
};

class RealField : public QLineEdit {
    Q_OBJECT
public:
    explicit RealField(int decimals, QWidget* parent = nullptr);
    void SetValue(double value);
    double Value() const { return m_value; }
    bool Commit();

signals:
    void committed(double value);

private:
    int m_decimals;
    double m_value = 0.0;
    bool m_checking = false;
};

} // namespace rd::ui
