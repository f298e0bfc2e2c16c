#pragma once

// The texts of a deployment start: the summary the user confirms and the log
// keeps, the recorder free-space question, the start message and the check
// of a deployment name. Pure functions of their inputs, so every line can be
// compared without an instrument.

#include "platform/CalendarTime.h"

#include <cstdint>
#include <optional>
#include <string>

class CConfig;
class CPdConf;

namespace rd {

inline constexpr std::size_t kSummaryRulerChars = 60;
inline constexpr std::size_t kDeploymentNameChars = 6;
inline constexpr std::size_t kDeploymentCommentChars = 180;
inline constexpr std::uint64_t kBytesPerMegabyte = 1048576;

// The footer line under the program's name and version.
inline constexpr const char* kSummaryNoticeLine =
    "VYR QRV current meters - keep this log with the deployment's data.";

struct DeploymentSummaryInput {
    std::string currentTimeText; // the instrument's clock during a deployment
    std::string startTimeText;
    double batteryVolts = 0.0;  // 0 until measured
    std::int64_t freeBytes = 0; // recorder free space
    std::string programName;
    std::string versionText; // "Version 2.02"
};

// The summary with "\r\n" line ends: plan settings, budget, instrument
// identity and the program's footer between 60-character rulers.
std::string DeploymentSummaryText(const CConfig& plan, const CPdConf& conf,
                                  const DeploymentSummaryInput& input);

// The refusal text for a deployment name, or "" when it can be used.
std::string DeploymentNameProblem(const std::string& name);

// The question asked when the recorder cannot hold the whole deployment
// (file wrapping off and fewer free bytes than needed); nothing when no
// question is due. requiredBytes is the memory need in whole bytes.
std::optional<std::string> RecorderSpaceQuestion(bool fileWrapping, double durationDays,
                                                 std::int64_t freeBytes,
                                                 std::int64_t requiredBytes);

// "Successful deployment!\r\r" and the start line: in so many days, hours and
// minutes when the start lies ahead of the current time, else immediately.
std::string RecorderStartText(double startDayCount, double currentDayCount);

// "Deployment failed!" with the recorder's likely reason.
std::string DeploymentFailedText(std::int64_t freeBytes, int fileCount);

} // namespace rd
