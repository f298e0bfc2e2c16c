/*
 * Converts between the settings' font records and QFont. ToQFont starts from a base font and
 * overrides only what the record sets, while ToFontRecord fills every field of a record from a
 * QFont.
 */
#include "app/ui/FontConversion.h"

#include <cstdlib>

namespace rd::ui {

QFont ToQFont(const rd::FontRecord& record, const QFont& base) {
    QFont font = base;
    if (!record.Chosen())
        return font;
    if (!record.faceName.empty())
        font.setFamily(QString::fromStdString(record.faceName));
    if (record.height != 0)
        font.setPixelSize(std::abs(record.height));
    // A weight outside 100..1000 leaves the base weight; 1000 is clamped to 900.
    if (record.weight >= 100 && record.weight <= 1000)
        font.setWeight(static_cast<QFont::Weight>(std::min(record.weight, 900)));
    // Italic, underline and strike-out always come from a chosen record, even when they are 0.
    font.setItalic(record.italic != 0);
    font.setUnderline(record.underline != 0);
    font.setStrikeOut(record.strikeOut != 0);
    return font;
}

rd::FontRecord ToFontRecord(const QFont& font) {
    rd::FontRecord record;
    record.width = 0;
    // Point sizes are converted at 96 per inch and rounded: 12 pt gives 16 px, and 10 pt gives
    // 13.33 + 0.5, truncated to 13.
    const int pixels = font.pixelSize() > 0
                           ? font.pixelSize()
                           : static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
    record.height = -pixels;
    record.weight = static_cast<int>(font.weight());
    record.italic = font.italic() ? 1 : 0;
    record.underline = font.underline() ? 1 : 0;
    record.strikeOut = font.strikeOut() ? 1 : 0;
    // The family name is cut to kMaxFaceNameChars characters.
    record.faceName = font.family().left(rd::FontRecord::kMaxFaceNameChars).toStdString();
    return record;
}

} // namespace rd::ui
