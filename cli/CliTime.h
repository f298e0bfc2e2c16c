#pragma once

// Times on the command line and in JSON: local time as YYYY-MM-DDTHH:MM:SS.

#include "Json.h"
#include "platform/CalendarTime.h"

#include <optional>
#include <string>

namespace cli {

std::string IsoTime(const rd::CalendarTime& time);
// The time as JSON: the ISO text, or null when it is not a real date and time.
Json IsoTimeJson(const rd::CalendarTime& time);
// Exactly YYYY-MM-DDTHH:MM:SS naming a real date and time; empty otherwise.
std::optional<rd::CalendarTime> ParseIsoTime(const std::string& text);

} // namespace cli
