#pragma once

// The settings' font records and Qt fonts. A record's height is the font's
// character height in pixels (negative, as logical fonts store it) and its
// weight is on the same 100..900 scale as QFont's.

#include "app/FontRecord.h"

#include <QFont>

namespace rd::ui {
// base gives what the record does not say (an unchosen record is base).
QFont ToQFont(const rd::FontRecord& record, const QFont& base);
rd::FontRecord ToFontRecord(const QFont& font);
} // namespace rd::ui
