/*
 * Converts the main window's saved placement between its twelve-number text form and the struct,
 * and decides at start which placement to apply. ParseWindowPlacement reads the fields in the same
 * order that FormatWindowPlacement writes them. ResolveWindowPlacement parses the stored text,
 * orders and fits its normal rectangle onto the work area with FitAxis, and adjusts the show state
 * to the window's present state. If the text does not parse, or its rectangle misses the work
 * area, it returns the current placement unchanged.
 */
#include "app/WindowPlacement.h"

#include "app/FontRecord.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace rd {

std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text) {
    int n[12];
    // Text with fewer than twelve readable numbers gives nothing. The positions in n follow the
    // order that FormatWindowPlacement writes.
    if (ScanInts(text, n, 12) < 12)
        return std::nullopt;
    WindowPlacement p;
    p.showState = n[0];
    p.flags = n[1];
    p.minimizedX = n[2];
    p.minimizedY = n[3];
    p.maximizedX = n[4];
    p.maximizedY = n[5];
    p.normal = {n[6], n[7], n[8], n[9]};
    p.upperPaneHeight = n[10];
    p.upperPaneMinHeight = n[11];
    return p;
}

std::string FormatWindowPlacement(const WindowPlacement& p) {
    const int fields[12] = {p.showState,     p.flags,           p.minimizedX,
                            p.minimizedY,    p.maximizedX,      p.maximizedY,
                            p.normal.left,   p.normal.top,      p.normal.right,
                            p.normal.bottom, p.upperPaneHeight, p.upperPaneMinHeight};
    std::string text;
    for (int value : fields) {
        // A space goes before every value except the first, so the text has no leading or trailing
        // blank.
        if (!text.empty())
            text += ' ';
        text += std::to_string(value);
    }
    return text;
}

namespace {

// Moves one axis of a rectangle back onto [low, high]: first by the overshoot
// before low, then by the overshoot past high, then clips the near edge. Done
// in 64 bits because stored numbers can be anything; the results lie within
// the work area or the stored values, so they fit back into int.
void FitAxis(std::int64_t& nearEdge, std::int64_t& farEdge, std::int64_t low, std::int64_t high) {
    // A rectangle that starts before low is shifted right whole. For example, with low 0, high
    // 100, near -20 and far 50, the shift is 20 and the result is 0..70.
    if (nearEdge < low) {
        const std::int64_t shift = low - nearEdge;
        nearEdge += shift;
        farEdge += shift;
    }
    if (farEdge > high) {
        const std::int64_t shift = farEdge - high;
        nearEdge -= shift;
        farEdge -= shift;
    }
    // The clip only matters when the rectangle is wider than the range. For example, -20..150 on
    // 0..100 is shifted to 0..170, then to -70..100, and is clipped to 0..100.
    nearEdge = std::max(nearEdge, low);
}

} // namespace

WindowPlacement ResolveWindowPlacement(std::string_view stored, const WindowPlacement& current,
                                       const ScreenRect& workArea, bool minimizedNow,
                                       bool maximizedNow) {
    std::optional<WindowPlacement> parsed = ParseWindowPlacement(stored);
    if (!parsed)
        return current;
    WindowPlacement placement = *parsed;
    ScreenRect& r = placement.normal;
    // Edges are put in order first, so the overlap test and FitAxis see left <= right and top <=
    // bottom.
    if (r.left > r.right)
        std::swap(r.left, r.right);
    if (r.top > r.bottom)
        std::swap(r.top, r.bottom);

    // The overlap must have positive width and height. A rectangle whose right edge equals the
    // work area's left edge gives max == min, so it does not count and the current placement is
    // kept.
    const bool meets = std::max(r.left, workArea.left) < std::min(r.right, workArea.right) &&
                       std::max(r.top, workArea.top) < std::min(r.bottom, workArea.bottom);
    if (!meets)
        return current;

    std::int64_t left = r.left, right = r.right, top = r.top, bottom = r.bottom;
    FitAxis(left, right, workArea.left, workArea.right);
    FitAxis(top, bottom, workArea.top, workArea.bottom);
    r = {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right),
         static_cast<int>(bottom)};

    // Any of the three minimised states counts as stored minimised.
    const bool storedMinimized = placement.showState == kShowMinimized ||
                                 placement.showState == kShowMinimize ||
                                 placement.showState == kShowMinNoActive;
    if (storedMinimized && !minimizedNow)
        placement.showState = kShowRestore;
    // This check runs last, so it overrides the restore state set just above.
    if (maximizedNow)
        placement.showState = kShowMaximized;
    return placement;
}

} // namespace rd
