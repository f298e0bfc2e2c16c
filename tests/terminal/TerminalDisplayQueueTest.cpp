#include "terminal/TerminalDisplayQueue.h"

#include <gtest/gtest.h>

namespace {

using rd::terminal::Direction;
using rd::terminal::DisplayUpdate;
using rd::terminal::TerminalDisplayQueue;

// Pieces in one colour are joined for the repaint, but never across a
// removal (a backspace or a rewritten dump line) or a change of colour, and
// "Clear All" drops what was not yet painted.
TEST(TerminalDisplayQueue, JoinsOnlyWhatCanBePaintedAsOne) {
    TerminalDisplayQueue queue;
    queue.Show({0, "ab"}, Direction::Incoming);
    queue.Show({0, "c"}, Direction::Incoming);
    queue.Show({1, "x"}, Direction::Incoming);
    queue.Show({0, "ID"}, Direction::Outgoing);
    const auto shown = queue.Take();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].text, "abc");
    EXPECT_EQ(shown[1].removeChars, 1u);
    EXPECT_EQ(shown[1].text, "x");
    EXPECT_EQ(shown[2].direction, Direction::Outgoing);
    EXPECT_TRUE(queue.Take().empty());

    queue.Show({0, "lost"}, Direction::Incoming);
    queue.Cleared();
    queue.Show({0, "new"}, Direction::Incoming);
    const auto afterClear = queue.Take();
    ASSERT_EQ(afterClear.size(), 1u);
    EXPECT_EQ(afterClear[0].text, "new");
}

} // namespace
