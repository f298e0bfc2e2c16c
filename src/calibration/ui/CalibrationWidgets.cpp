/*
 * Builders for the calibration dialogs' common widgets: sunken read-out labels, label-field grid
 * rows, wrapped instruction labels, bold red warning labels, and the six-field Sensors group that
 * ShowLive fills from a calibration reading. LiveReadOuts and ShowLive share the order heading,
 * pitch, roll, Mx, My, Mz.
 */
#include "calibration/ui/CalibrationWidgets.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>

#include <cstdio>

namespace rd::ui {

QString SystemText(const char* text) {
    return QString::fromLatin1(text).replace('\r', '\n');
}

QLabel* ReadOut(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for a sample value with sign and three decimals.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(" -0000.000 "));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

void AddRow(QGridLayout* grid, const QString& label, QWidget* field) {
    const int row = grid->rowCount();
    // rowCount gives the next row, so rows stack in call order; the label gets the field's parent
    // widget.
    grid->addWidget(new QLabel(label, field->parentWidget()), row, 0);
    grid->addWidget(field, row, 1);
}

QLabel* Instruction(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}

QLabel* Warning(const QString& text, QWidget* parent) {
    auto* label = Instruction(text, parent);
    label->setStyleSheet("color: #b00000; font-weight: bold;");
    // Wrapped text reports one line to the layout's minimum: keep room for two.
    QFont bold = label->font();
    bold.setBold(true);
    // Measured with a bold copy of the font, because the style sheet makes the text bold.
    label->setMinimumHeight(2 * QFontMetrics(bold).lineSpacing());
    return label;
}

QGroupBox* LiveReadOuts(QWidget* parent, QLabel* (&fields)[6]) {
    auto* box = new QGroupBox("Sensors", parent);
    auto* grid = new QGridLayout(box);
    const char* names[6] = {"Heading:", "Pitch:", "Roll:", "Mx:", "My:", "Mz:"};
    for (int i = 0; i < 6; ++i) {
        fields[i] = ReadOut(box);
        AddRow(grid, names[i], fields[i]);
    }
    return box;
}

void ShowLive(QLabel* const (&fields)[6], const CPdComm::CalibrationReading& reading) {
    const double values[6] = {reading.headingDeg,
                              reading.pitchDeg,
                              reading.rollDeg,
                              reading.magnetometer[0] / 100.0,
                              reading.magnetometer[1] / 100.0,
                              reading.magnetometer[2] / 100.0};
    for (int i = 0; i < 6; ++i) {
        char text[32];
        // The first three fields get one decimal, the magnetometer fields two: a count of 12345
        // shows as 123.45.
        std::snprintf(text, sizeof text, i < 3 ? "%.1lf" : "%.2lf", values[i]);
        fields[i]->setText(text);
    }
}

} // namespace rd::ui
