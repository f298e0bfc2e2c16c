/*
 * Checks the text forms of font records and window placements. A font record is up to thirteen
 * integers followed by a face name. Parsing clears what is missing, saturates oversized numbers
 * and cuts the face name to 31 characters, and formatting then parsing returns an equal record. A
 * window placement is twelve integers. Resolving one against the current placement and a work area
 * normalises its rectangle, moves it inside the area or clips it to the area, and falls back to
 * the current placement when the stored one is unusable. Two flags decide its show state.
 */
#include "app/FontRecord.h"
#include "app/WindowPlacement.h"

#include <gtest/gtest.h>

#include <climits>

using rd::FontRecord;
using rd::ScreenRect;
using rd::WindowPlacement;

TEST(FontRecord, Parse) {
    struct Case {
        const char* text;
        int height, width, weight;
        const char* face;
        const char* what;
    };
    // A record with no leading number leaves height 0, width -1 and weight 0, and Chosen() is
    // false. Digits run together with letters, as in "8514oem", are read as a number, so the face
    // starts after them.
    const Case cases[] = {
        {"", 0, -1, 0, "", "empty: no font chosen"},
        {"Arial", 0, -1, 0, "", "no number: no font chosen"},
        {"-13 0 0 0 700 0 0 0 0 3 2 1 49 Courier New", -13, 0, 700, "Courier New",
         "thirteen numbers and a face with a blank"},
        {"12 Arial", 12, -1, 0, "Arial", "one number: the rest stays cleared"},
        {"12 0 0 0 400 0 0 0 0 0 0 0 0 ", 12, 0, 400, "", "no face name"},
        {"12 0 0 0 400 0 0 0 0 0 0 0 0 8514oem", 12, 0, 400, "oem",
         "the face starts at the first character that is not a number's"},
        {"12 0 0 0 400 0 0 0 0 0 0 0 0 0 0 Tahoma", 12, 0, 400, "Tahoma",
         "numbers beyond thirteen are skipped"},
        {"99999999999 -99999999999", INT_MAX, INT_MIN, 0, "", "huge numbers saturate"},
    };
    for (const auto& c : cases) {
        const FontRecord f = rd::ParseFontRecord(c.text);
        EXPECT_EQ(f.height, c.height) << c.what;
        EXPECT_EQ(f.width, c.width) << c.what;
        EXPECT_EQ(f.weight, c.weight) << c.what;
        EXPECT_EQ(f.faceName, c.face) << c.what;
    }
    // The thirteenth number is pitchAndFamily, the twelfth quality and the ninth charSet.
    const FontRecord full = rd::ParseFontRecord("1 2 3 4 5 6 7 8 9 10 11 12 13 X");
    EXPECT_EQ(full.pitchAndFamily, 13);
    EXPECT_EQ(full.quality, 12);
    EXPECT_EQ(full.charSet, 9);
}

TEST(FontRecord, FaceNameCutAt31AndRoundTrip) {
    const std::string longFace(40, 'F');
    EXPECT_EQ(rd::ParseFontRecord("10 0 0 0 0 0 0 0 0 0 0 0 0 " + longFace).faceName,
              std::string(31, 'F'));

    FontRecord f;
    f.height = -16;
    f.width = 0;
    f.weight = 700;
    f.italic = 1;
    f.charSet = 238;
    f.faceName = "Courier New";
    // Weight is the fifth number, italic the sixth and charSet the ninth, and the face name
    // follows the last number after a single space.
    EXPECT_EQ(rd::FormatFontRecord(f), "-16 0 0 0 700 1 0 0 238 0 0 0 0 Courier New");
    EXPECT_EQ(rd::ParseFontRecord(rd::FormatFontRecord(f)), f);
    // A font never chosen stays unchosen through a save and a load.
    EXPECT_FALSE(rd::ParseFontRecord(rd::FormatFontRecord(FontRecord())).Chosen());
}

namespace {

// Rectangles are left, top, right, bottom, so this is a 1920 by 1040 area at the origin.
const ScreenRect kWorkArea{0, 0, 1920, 1040};

// Only the normal rectangle is set. The fallback tests compare the whole struct, so every other
// field must come back untouched.
WindowPlacement Current() {
    WindowPlacement p;
    p.normal = {583, 195, 1337, 845};
    return p;
}

} // namespace

// Eleven numbers are refused. With twelve, the seventh to tenth are the normal rectangle, the
// fifth is maximizedX and the eleventh is upperPaneHeight.
TEST(WindowPlacement, ParseAndFormat) {
    EXPECT_FALSE(rd::ParseWindowPlacement(""));
    EXPECT_FALSE(rd::ParseWindowPlacement("1 0 -1 -1 -1 -1 10 20 800 600 319"));
    const auto p = rd::ParseWindowPlacement("1 0 -1 -1 -8 -8 10 20 800 600 250 10");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->normal, (ScreenRect{10, 20, 800, 600}));
    EXPECT_EQ(p->maximizedX, -8);
    EXPECT_EQ(p->upperPaneHeight, 250);
    EXPECT_EQ(rd::FormatWindowPlacement(*p), "1 0 -1 -1 -8 -8 10 20 800 600 250 10");
}

// A rectangle that fits is moved by its overflow and keeps its size: a right edge of 2020 is 100
// over 1920, so 1220..2020 becomes 1120..1920. Only a rectangle larger than the area is clipped.
TEST(WindowPlacement, StoredRectangleFittedToTheWorkArea) {
    struct Case {
        const char* stored;
        ScreenRect expected;
        const char* what;
    };
    const Case cases[] = {
        {"1 0 0 0 0 0 100 100 900 700 319 10", {100, 100, 900, 700}, "inside: kept"},
        {"1 0 0 0 0 0 900 700 100 100 319 10", {100, 100, 900, 700}, "reversed edges swapped"},
        {"1 0 0 0 0 0 1220 100 2020 700 319 10",
         {1120, 100, 1920, 700},
         "100 px over the right edge: moved 100 px left"},
        {"1 0 0 0 0 0 -50 -30 750 570 319 10", {0, 0, 800, 600}, "over left and top: moved in"},
        {"1 0 0 0 0 0 100 540 900 1140 319 10", {100, 440, 900, 1040}, "over the bottom: moved up"},
        {"1 0 0 0 0 0 -100 -100 2100 1200 319 10",
         {0, 0, 1920, 1040},
         "larger than the screen: clipped"},
    };
    for (const auto& c : cases) {
        const WindowPlacement p =
            rd::ResolveWindowPlacement(c.stored, Current(), kWorkArea, false, false);
        EXPECT_EQ(p.normal, c.expected) << c.what;
    }
}

// A rectangle is unusable when it shares no area with the work area, and merely touching the edge
// counts as none (left 1920 equals the area's right). A zero-width rectangle is also unusable.
TEST(WindowPlacement, UnusableStoredPlacementKeepsTheCurrentOne) {
    const char* cases[] = {
        "",
        "1 0 0 0 0 0 100 100 900 700 319",       // eleven numbers
        "1 0 0 0 0 0 3000 100 3800 700 319 10",  // entirely right of the screen
        "1 0 0 0 0 0 -900 -700 -100 -50 319 10", // entirely above and left
        "1 0 0 0 0 0 1920 0 2500 600 319 10",    // only touching the edge
        "1 0 0 0 0 0 500 500 500 900 319 10",    // no width
        "window pos",
    };
    for (const char* stored : cases)
        EXPECT_EQ(rd::ResolveWindowPlacement(stored, Current(), kWorkArea, false, false), Current())
            << stored;
}

// A stored state of 2 restores to normal unless the fourth argument is true. The fifth argument
// gives maximized. The last two numbers set the pane heights whatever the state.
TEST(WindowPlacement, ShowStateRules) {
    const char* minimized = "2 0 0 0 0 0 100 100 900 700 200 10";
    EXPECT_EQ(rd::ResolveWindowPlacement(minimized, Current(), kWorkArea, false, false).showState,
              rd::kShowRestore);
    EXPECT_EQ(rd::ResolveWindowPlacement(minimized, Current(), kWorkArea, true, false).showState,
              rd::kShowMinimized);
    EXPECT_EQ(rd::ResolveWindowPlacement("1 0 0 0 0 0 100 100 900 700 200 10", Current(), kWorkArea,
                                         false, true)
                  .showState,
              rd::kShowMaximized);
    const WindowPlacement p =
        rd::ResolveWindowPlacement(minimized, Current(), kWorkArea, false, false);
    EXPECT_EQ(p.upperPaneHeight, 200);
    EXPECT_EQ(p.upperPaneMinHeight, 10);
}

// Widths and shifts computed from INT_MIN and INT_MAX would overflow int; the result must still be
// the work area.
TEST(WindowPlacement, ExtremeNumbersNeverOverflow) {
    const std::string stored = "1 0 0 0 0 0 " + std::to_string(INT_MIN) + " " +
                               std::to_string(INT_MIN) + " " + std::to_string(INT_MAX) + " " +
                               std::to_string(INT_MAX) + " 319 10";
    const WindowPlacement p =
        rd::ResolveWindowPlacement(stored, Current(), kWorkArea, false, false);
    EXPECT_EQ(p.normal, kWorkArea);
}
