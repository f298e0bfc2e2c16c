/*
 * Builds the NAME.partial path and promotes a finished partial file to NAME with a single rename.
 */
#include "platform/PartialFile.h"

#include <cstdio>

namespace rd {

std::string PartialPath(const std::string& path) {
    return path + kPartialSuffix;
}

bool CommitPartial(const std::string& path) {
    return std::rename(PartialPath(path).c_str(), path.c_str()) == 0;
}

} // namespace rd
