#pragma once

// Small pieces the calibration dialogs share: read-out fields, the live
// sensor read-outs, instruction and warning texts.

#include "link/CPdComm.h"

#include <QString>

class QGridLayout;
class QGroupBox;
class QLabel;
class QWidget;

namespace rd::ui {

// A system text with its "\r" line breaks.
QString SystemText(const char* text);
// A sunken field that shows a value.
QLabel* ReadOut(QWidget* parent);
// label | field as the next row of the grid.
void AddRow(QGridLayout* grid, const QString& label, QWidget* field);
QLabel* Instruction(const QString& text, QWidget* parent);
// The recorder-erase warning: it stays in view while the dialog is open.
QLabel* Warning(const QString& text, QWidget* parent);
// "Sensors": heading, pitch, roll ("%.1lf") and Mx, My, Mz (counts / 100,
// "%.2lf"); fields receives the six read-outs.
QGroupBox* LiveReadOuts(QWidget* parent, QLabel* (&fields)[6]);
void ShowLive(QLabel* const (&fields)[6], const CPdComm::CalibrationReading& reading);

} // namespace rd::ui
