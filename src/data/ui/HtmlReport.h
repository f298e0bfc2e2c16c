#pragma once

// riverdesk --report FILE --html OUT: the quality checks of a recorded file
// as one self-contained HTML page with charts drawn by the chart library on
// the offscreen platform, so it runs on a server without a display.

#include <string>

namespace rd::ui {

// Whether the command line asks for a report (its first argument is --report).
bool IsReportRequest(int argc, char** argv);

// Runs the report program on its own application object (offscreen unless a
// platform is set); returns the exit status: 0 written, 1 failed, 2 bad usage.
int RunReportProgram(int argc, char** argv);

// Reads the file, runs the checks, draws the charts and writes the page under
// a temporary name renamed to htmlPath when complete. Needs a QApplication.
// False with the system's text in error when the file cannot be read or the
// page cannot be written.
bool WriteHtmlReport(const std::string& inputPath, const std::string& htmlPath, std::string& error);

} // namespace rd::ui
