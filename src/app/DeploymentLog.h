#pragma once

// The deployment log: every deployment's summary appended to one text file
// beside the deployment file (or named after the deployment), runs separated
// by blank lines.

#include <string>

namespace rd {

// The document path with its extension replaced by ".log" (appended when
// the file name has none); without a path, deployment name + ".log"; empty
// when there is neither.
std::string DeploymentLogPath(const std::string& documentPath, const std::string& deploymentName);

// Appends the summary with its "\r\n" line ends as "\n", after "\n\n\n" when
// the file already holds something. False when the file cannot be opened or
// written completely.
bool AppendDeploymentLog(const std::string& path, const std::string& summary);

} // namespace rd
