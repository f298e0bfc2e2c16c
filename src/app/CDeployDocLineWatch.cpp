// The watch on the line while collecting on-line: an instrument that stops
// sending (killed, switched off, cable pulled, frozen) is noticed within the
// silence limit and reported, and the collection then ends without the
// minute-long rate search a normal stop would run.

#include "app/CDeployDoc.h"
#include "platform/TickCount.h"

std::uint32_t CDeployDoc::OnlineSilenceLimitMs() const {
    return m_silenceLimitMs != 0 ? m_silenceLimitMs
                                 : rd::OnlineSilenceLimitMs(m_plan.measurementIntervalSeconds);
}

bool CDeployDoc::CheckOnlineLine() {
    // Listening only, the instrument is not ours to watch: it may be set to
    // send seldom, and nothing would be stopped anyway.
    if (!m_collecting || m_listenMode) {
        m_lineWatch = {};
        return false;
    }
    const std::uint32_t now = rd::TickCountMs();
    if (!m_lineWatch.Running() && !m_lineWatch.Lost())
        m_lineWatch.Start(now, OnlineSilenceLimitMs());
    const rd::LinkHealth health = m_link->Health();
    if (!m_lineWatch.Update(health.recordsReceived, m_link->StreamRunning(), now))
        return false;
    m_host.SetPaneText(rd::kPaneMessages, rd::kLineLostPaneText);
    m_host.Message(rd::LineLostText(m_lineWatch.SilentMs()), rd::UiIcon::Error);
    return true;
}

void CDeployDoc::StopLostOnline() {
    CPdComm& link = *m_link;
    const int autoConnect = link.AutoConnectEnabled();
    link.SetAutoConnectEnabled(0);
    StopOnline();
    link.SetAutoConnectEnabled(autoConnect);
}
