#pragma once

// Where the PDF manual is looked for, and the newest PDF there.

#include <string>
#include <vector>

namespace rd::ui {
// The installed documentation folder (share/doc/riverdesk beside the
// program's bin folder), the system one, and the program's own folder.
std::vector<std::string> ManualFolders();
// The "*.pdf" with the latest last-write time in the first folder that has
// one; empty when there is none.
std::string FindManual(const std::vector<std::string>& folders);
} // namespace rd::ui
