/*
 * Keeps display pieces for a repainting window until Take hands them all over in one go.
 */
#include "terminal/TerminalDisplayQueue.h"

#include <utility>

namespace rd::terminal {

void TerminalDisplayQueue::Show(const DisplayUpdate& update, Direction direction) {
    // Only removal-free text joins a same-colour last piece: "ab" then "c" becomes one "abc"
    // piece.
    if (update.removeChars == 0 && !m_pending.empty() && m_pending.back().direction == direction) {
        m_pending.back().text += update.text;
        return;
    }
    m_pending.push_back({direction, update.removeChars, update.text});
}

std::vector<ShownText> TerminalDisplayQueue::Take() {
    return std::exchange(m_pending, {});
}

} // namespace rd::terminal
