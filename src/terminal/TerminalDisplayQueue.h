#pragma once

// A terminal display for a window that repaints on a timer: what the reader
// thread and the sending thread show is kept here, and the window takes it
// all at each repaint. It has no lock of its own: Show and Cleared are called
// with the session's display lock held, and the window takes the pending
// text under the same lock (TerminalSession::UnderDisplayLock), so no thread
// ever holds two locks.

#include "terminal/TerminalSession.h"

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

namespace rd::terminal {

// One piece of the display in one colour: remove removeChars characters from
// the end, then add text.
struct ShownText {
    Direction direction = Direction::Incoming;
    std::size_t removeChars = 0;
    std::string text;
};

class TerminalDisplayQueue : public ITerminalDisplay {
public:
    void Show(const DisplayUpdate& update, Direction direction) override;
    void Cleared() override { m_pending.clear(); }
    void PortLost() override { m_portLost = true; }

    // Everything shown since the last call, in order; pieces in the same
    // colour without removals are joined. Call under the display lock.
    std::vector<ShownText> Take();
    bool PortIsLost() const { return m_portLost.load(); }

private:
    std::vector<ShownText> m_pending;
    std::atomic<bool> m_portLost{false};
};

} // namespace rd::terminal
