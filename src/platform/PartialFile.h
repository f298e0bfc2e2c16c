#pragma once

// A transfer writes its bytes under NAME.partial and renames the file to NAME
// only when it is complete: an interrupted or failed download never looks
// like a finished one and never replaces a good older NAME.

#include <string>

namespace rd {

inline constexpr const char* kPartialSuffix = ".partial";

std::string PartialPath(const std::string& path);
// Renames PartialPath(path) over path. False (errno set) when that fails.
bool CommitPartial(const std::string& path);

} // namespace rd
