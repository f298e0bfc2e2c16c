#pragma once

// The main window's saved placement ("WindowPos"): show state, flags, the
// minimised and maximised positions, the normal rectangle and the upper
// pane's height and minimum, stored as twelve numbers
// "%d %d %d %d %d %d %d %d %d %d %d %d".

#include <optional>
#include <string>
#include <string_view>

namespace rd {

struct ScreenRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ScreenRect&) const = default;
};

// Show states as the window system numbers them.
inline constexpr int kShowNormal = 1;
inline constexpr int kShowMinimized = 2;
inline constexpr int kShowMaximized = 3;
inline constexpr int kShowMinimize = 6;
inline constexpr int kShowMinNoActive = 7;
inline constexpr int kShowRestore = 9;

// The upper pane of a new main window.
inline constexpr int kUpperPaneHeight = 319;
inline constexpr int kUpperPaneMinHeight = 10;

struct WindowPlacement {
    int showState = kShowNormal;
    int flags = 0;
    int minimizedX = 0;
    int minimizedY = 0;
    int maximizedX = 0;
    int maximizedY = 0;
    ScreenRect normal;
    int upperPaneHeight = kUpperPaneHeight;
    int upperPaneMinHeight = kUpperPaneMinHeight;
    bool operator==(const WindowPlacement&) const = default;
};

// Nothing when fewer than twelve numbers can be read.
std::optional<WindowPlacement> ParseWindowPlacement(std::string_view text);
std::string FormatWindowPlacement(const WindowPlacement& placement);

// The placement to apply at start, given the stored text, the window's
// current placement, the screen's work area and whether the window is
// minimised or maximised now. The stored placement is used when it parses and
// its normal rectangle (reversed edges swapped) meets the work area; a
// rectangle that lies partly outside is shifted back by its overshoot on each
// side and then clipped at the left and top. A stored minimised state becomes
// restore unless the window is minimised now; a window maximised now stays
// maximised. Otherwise the current placement is returned as it is.
WindowPlacement ResolveWindowPlacement(std::string_view stored, const WindowPlacement& current,
                                       const ScreenRect& workArea, bool minimizedNow,
                                       bool maximizedNow);

} // namespace rd
