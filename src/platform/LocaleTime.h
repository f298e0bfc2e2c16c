#pragma once

// The user's date-and-time rendering for files and lists, and the ISO form
// used on the command line and in JSON. Rendering follows LC_TIME ("%x %X");
// the C and POSIX locales, which have no sensible date format of their own,
// render as "YYYY-MM-DD HH:MM:SS" so that files written there stay unambiguous.

#include "platform/CalendarTime.h"

#include <optional>
#include <string>

namespace rd {

// The LC_TIME locale name the environment selects (LC_ALL, then LC_TIME, then
// LANG; "C" when none is set).
std::string UserTimeLocaleName();

// Whether the named locale is the C or POSIX locale (including "C.UTF-8").
bool IsPlainCLocale(const std::string& localeName);

// "YYYY-MM-DD HH:MM:SS".
std::string FormatIsoSpaced(const CalendarTime& t);
// "YYYY-MM-DDTHH:MM:SS".
std::string FormatIsoT(const CalendarTime& t);

// The time in the given locale's "%x %X" rendering; the plain C locale, or a
// locale that is not installed, gives FormatIsoSpaced.
std::string FormatDateTimeForLocale(const CalendarTime& t, const std::string& localeName);

// The time in the user's locale (UserTimeLocaleName()).
std::string FormatLocaleDateTime(const CalendarTime& t);

// Like FormatLocaleDateTime, with "Invalid DateTime" for a time that is not a
// real calendar date.
std::string FormatLocaleDateTimeOrInvalid(const CalendarTime& t);

// Parses "YYYY-MM-DDTHH:MM:SS" (a space instead of the "T" is accepted);
// empty when the text is not exactly that or not a real date and time.
std::optional<CalendarTime> ParseIsoDateTime(const std::string& text);

} // namespace rd
