/*
 * Turns CalendarTime into text for the user's time locale or a fixed ISO form, and reads the ISO
 * form back. Locale output converts to std::tm and calls strftime_l with a locale object made for
 * that one call. It falls back to the spaced ISO text when the locale is plain C, cannot be
 * created, or gives no text. Parsing checks the fixed layout, then the digits, then the calendar,
 * and fills in the day of week last.
 */
#include "platform/LocaleTime.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale.h>

namespace rd {
namespace {

std::string EnvValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

std::tm ToTm(const CalendarTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    // Some locales' %x names the weekday, so tm_wday is filled; only a real date gets its computed
    // weekday, anything else gets 0.
    tm.tm_wday = IsValidCalendarTime(t) ? DayOfWeek(t.year, t.month, t.day) : 0;
    tm.tm_isdst = -1;
    return tm;
}

// Reads exactly `digits` decimal digits at text[pos].
bool ReadDigits(const std::string& text, std::size_t pos, int digits, int& value) {
    if (pos + static_cast<std::size_t>(digits) > text.size())
        return false;
    value = 0;
    for (int i = 0; i < digits; ++i) {
        const char c = text[pos + static_cast<std::size_t>(i)];
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

} // namespace

std::string UserTimeLocaleName() {
    // The first non-empty variable wins, so an empty LC_ALL falls through to LC_TIME and then
    // LANG.
    for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
        const std::string value = EnvValue(name);
        if (!value.empty())
            return value;
    }
    return "C";
}

bool IsPlainCLocale(const std::string& localeName) {
    // rfind at position 0 is a prefix test, so "C.UTF-8" counts as plain C.
    return localeName.empty() || localeName == "C" || localeName == "POSIX" ||
           localeName.rfind("C.", 0) == 0;
}

std::string FormatIsoSpaced(const CalendarTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

std::string FormatIsoT(const CalendarTime& t) {
    std::string text = FormatIsoSpaced(t);
    // Position 10 is the separator only for a four-digit year; with a five-digit year it holds a
    // digit, and the text stays spaced.
    if (text.size() > 10 && text[10] == ' ')
        text[10] = 'T';
    return text;
}

std::string FormatDateTimeForLocale(const CalendarTime& t, const std::string& localeName) {
    if (IsPlainCLocale(localeName))
        return FormatIsoSpaced(t);
    locale_t locale = newlocale(LC_TIME_MASK, localeName.c_str(), static_cast<locale_t>(0));
    if (locale == static_cast<locale_t>(0))
        return FormatIsoSpaced(t);
    const std::tm tm = ToTm(t);
    char text[128];
    // strftime_l returns 0 when the text does not fit in 128 bytes or is empty, which selects the
    // ISO fallback below.
    const std::size_t length = strftime_l(text, sizeof text, "%x %X", &tm, locale);
    freelocale(locale);
    return length > 0 ? std::string(text, length) : FormatIsoSpaced(t);
}

std::string FormatLocaleDateTime(const CalendarTime& t) {
    return FormatDateTimeForLocale(t, UserTimeLocaleName());
}

std::string FormatLocaleDateTimeOrInvalid(const CalendarTime& t) {
    return IsValidCalendarTime(t) ? FormatLocaleDateTime(t) : std::string("Invalid DateTime");
}

std::optional<CalendarTime> ParseIsoDateTime(const std::string& text) {
    // YYYY-MM-DDTHH:MM:SS: 19 characters with the separators at fixed places.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' ||
        (text[10] != 'T' && text[10] != ' ') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    CalendarTime t;
    // Each field must be all digits, so a sign or a space inside a field, such as " 7" for the
    // month, is refused.
    if (!ReadDigits(text, 0, 4, t.year) || !ReadDigits(text, 5, 2, t.month) ||
        !ReadDigits(text, 8, 2, t.day) || !ReadDigits(text, 11, 2, t.hour) ||
        !ReadDigits(text, 14, 2, t.minute) || !ReadDigits(text, 17, 2, t.second))
        return std::nullopt;
    // The digits can still give month 13 or day 31 in a 30-day month; those are refused here.
    if (!IsValidCalendarTime(t))
        return std::nullopt;
    t.dayOfWeek = DayOfWeek(t.year, t.month, t.day);
    return t;
}

} // namespace rd
