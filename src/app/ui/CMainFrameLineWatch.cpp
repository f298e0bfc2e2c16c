// The watch on the line while collecting on-line. The check runs on the
// command thread behind the record notifications; it is queued, not run as a
// user command, so the menus do not flicker every second. When the
// instrument has gone silent the document says so (status pane and message)
// and the collection ends without the long rate search.

#include "app/ui/CMainFrame.h"

#include "app/CDeployDoc.h"

#include <memory>

void CMainFrame::OnLineWatchTick() {
    if (!State().collecting || m_lineCheckQueued.exchange(true))
        return;
    auto lost = std::make_shared<bool>(false);
    m_thread.Queue(
        [this, lost] {
            *lost = m_doc.CheckOnlineLine();
            if (*lost)
                m_doc.StopLostOnline();
        },
        [this, lost] {
            m_lineCheckQueued = false;
            if (!*lost)
                return;
            UpdateTitle();
            UpdateCommandUi();
            emit StateChanged();
        });
}
