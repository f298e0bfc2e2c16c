#pragma once

// The menu commands "&Deployment Planning" and "Load From &Instrument". The
// sheet opens window-modal and returns at once; when it closes with OK,
// "Start" or "Update" the document takes the plan and carries out the button
// on the command thread.

#include "config/ui/CTarnPsh.h"

class CDeployDoc;
class ICommandRunner;
class QWidget;

// Opens the sheet on the document's plan; nullptr while a procedure runs.
CTarnPsh* OpenDeploymentPlanning(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                                 CTarnPsh::Options options = {});
// Reads the instrument's configuration into the plan on the command thread
// ("Using existing configuration." when it cannot), then opens the sheet.
// False when the runner is busy.
bool OpenLoadFromInstrument(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner,
                            CTarnPsh::Options options = {});
