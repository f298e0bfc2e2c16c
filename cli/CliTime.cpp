/*
 * Formats and parses local times in exactly "YYYY-MM-DDTHH:MM:SS". Parsing checks the shape
 * character by character, builds the fields, then requires a valid calendar time and fills in the
 * day of the week. IsoTimeJson gives null for a time that fails the same validity check.
 */
#include "CliTime.h"

#include <cctype>
#include <cstdio>

namespace cli {

std::string IsoTime(const rd::CalendarTime& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", time.year, time.month,
                  time.day, time.hour, time.minute, time.second);
    return text;
}

Json IsoTimeJson(const rd::CalendarTime& time) {
    if (!rd::IsValidCalendarTime(time))
        return Json();
    return Json(IsoTime(time));
}

std::optional<rd::CalendarTime> ParseIsoTime(const std::string& text) {
    // Positions of the separators in YYYY-MM-DDTHH:MM:SS; all else digits.
    static constexpr char kPattern[] = "dddd-dd-ddTdd:dd:dd";
    // The length must be exactly 19.
    if (text.size() != sizeof kPattern - 1)
        return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (kPattern[i] == 'd' ? !digit : text[i] != kPattern[i])
            return std::nullopt;
    }
    // This is only reached after every 'd' position was checked as a digit.
    auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i)
            value = value * 10 + (text[i] - '0');
        return value;
    };
    rd::CalendarTime time;
    time.year = number(0, 4);
    time.month = number(5, 2);
    time.day = number(8, 2);
    time.hour = number(11, 2);
    time.minute = number(14, 2);
    time.second = number(17, 2);
    // The shape check allows any digits, such as 99 for a month. Whether the fields name a real
    // time is left to IsValidCalendarTime.
    if (!rd::IsValidCalendarTime(time))
        return std::nullopt;
    time.dayOfWeek = rd::DayOfWeek(time.year, time.month, time.day);
    return time;
}

} // namespace cli
