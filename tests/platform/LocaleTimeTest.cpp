/*
 * Checks how a CalendarTime is rendered for a named locale and for the user's locale. The locale
 * is taken from LC_ALL, then LC_TIME, then LANG, then C. The file also covers the text shown for
 * invalid times and strict ISO parsing with the round trip back to text. ScopedEnv sets or clears
 * a variable for one scope, so each test arranges its own environment.
 */
#include "platform/LocaleTime.h"
#include "platform/ScopedEnv.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale.h>

using rd::CalendarTime;

namespace {

// The fields are 2026-12-07 03:04:05 with day of week 1. Single-digit parts show whether output is
// zero-padded.
const CalendarTime kTime{2026, 12, 1, 7, 3, 4, 5, 0};

using test::ScopedEnv;

TEST(LocaleTime, PlainLocalesRenderIsoWithASpace) {
    // The empty name is treated like C and gives the same ISO form with a space.
    for (const char* name : {"C", "POSIX", "C.UTF-8", ""})
        EXPECT_EQ(rd::FormatDateTimeForLocale(kTime, name), "2026-12-07 03:04:05") << name;
    // A locale that is not installed falls back to the same unambiguous form.
    EXPECT_EQ(rd::FormatDateTimeForLocale(kTime, "xx_NOWHERE.UTF-8"), "2026-12-07 03:04:05");
}

// LC_ALL is cleared first so LC_TIME decides. Then LC_ALL=C overrides everything inside the block.
// With LC_TIME cleared LANG is used, and with LANG also cleared the result is C.
TEST(LocaleTime, UserLocaleFollowsTheEnvironmentOrder) {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv time("LC_TIME", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_EQ(rd::UserTimeLocaleName(), "de_DE.UTF-8");
    {
        ScopedEnv override("LC_ALL", "C");
        EXPECT_EQ(rd::UserTimeLocaleName(), "C");
        EXPECT_EQ(rd::FormatLocaleDateTime(kTime), "2026-12-07 03:04:05");
    }
    ScopedEnv noTime("LC_TIME", nullptr);
    EXPECT_EQ(rd::UserTimeLocaleName(), "fr_FR.UTF-8");
    ScopedEnv noLang("LANG", nullptr);
    EXPECT_EQ(rd::UserTimeLocaleName(), "C");
}

TEST(LocaleTime, InstalledLocaleUsesItsOwnDateAndTimeFormat) {
    const char* name = "en_US.UTF-8";
    // tools/setup.sh (run by test.sh) generates this locale on a fresh machine.
    locale_t probe = newlocale(LC_TIME_MASK, name, static_cast<locale_t>(0));
    // Checking the locale first turns a missing install into a clear message instead of a format
    // mismatch.
    ASSERT_NE(probe, static_cast<locale_t>(0))
        << name << " is not installed: source tools/setup.sh and run rd_install_locale";
    freelocale(probe);
    EXPECT_EQ(rd::FormatDateTimeForLocale(kTime, name), "12/07/2026 03:04:05 AM");
}

TEST(LocaleTime, InvalidTimeRendersAsInvalidDateTime) {
    ScopedEnv all("LC_ALL", "C");
    // February 30 fails validation and prints the fixed text instead of a date.
    EXPECT_EQ(rd::FormatLocaleDateTimeOrInvalid(CalendarTime{2026, 2, 0, 30, 0, 0, 0, 0}),
              "Invalid DateTime");
    EXPECT_EQ(rd::FormatLocaleDateTimeOrInvalid(kTime), "2026-12-07 03:04:05");
}

TEST(LocaleTime, IsoParsingAcceptsOnlyRealTimes) {
    struct Case {
        const char* text;
        bool ok;
    };
    // Either T or a space may separate date and time. A date alone, a Z suffix, hour 24, February
    // 30, a non-digit and empty text all fail.
    const Case cases[] = {
        {"2026-12-07T03:04:05", true},  {"2026-12-07 03:04:05", true},
        {"2026-02-30T00:00:00", false}, {"2026-12-07T24:00:00", false},
        {"2026-12-07", false},          {"2026-12-07T03:04:05Z", false},
        {"20x6-12-07T03:04:05", false}, {"", false},
    };
    for (const auto& c : cases) {
        const auto parsed = rd::ParseIsoDateTime(c.text);
        EXPECT_EQ(parsed.has_value(), c.ok) << c.text;
    }
    const auto parsed = rd::ParseIsoDateTime("2026-12-07T03:04:05");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(rd::FormatIsoT(*parsed), "2026-12-07T03:04:05");
    // Parsing also fills in the day of week.
    EXPECT_EQ(parsed->dayOfWeek, 1); // a Monday
}

} // namespace
