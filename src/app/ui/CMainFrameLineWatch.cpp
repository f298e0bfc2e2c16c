// The watch on the line while collecting on-line. The check runs on the
// command thread behind the record notifications; it is queued, not run as a
// user command, so the menus do not flicker every second. When the
// instrument has gone silent the document says so (status pane and message)
// and the collection ends without the long rate search.

#include "app/ui/CMainFrame.h"

#include "app/CDeployDoc.h"

void CMainFrame::OnLineWatchTick() {
    if (!State().collecting || m_lineCheckQueued.exchange(true))
        return;
    m_thread.Queue(
        [this] {
            if (m_doc.CheckOnlineLine())
                m_doc.StopLostOnline();
        },
        [this] {
            m_lineCheckQueued = false;
            UpdateTitle();
            UpdateCommandUi();
            emit StateChanged();
        });
}
