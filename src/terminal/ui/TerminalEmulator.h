#pragma once

// "Terminal Emulator" (Alt+T): the raw terminal on the instrument's line.

class CDeployDoc;
class ICommandRunner;
class QWidget;

// Opens the port if it is closed, runs the terminal dialog until "Done" and
// then closes the port unless a modem call is up. Returns at once; false
// when another procedure is running.
bool OpenTerminal(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
