/*
 * Derives a silence limit from the measurement interval and tracks a record count against it:
 * Start clears all state, then each Update restarts the silence clock when the count moves and
 * reports a loss at most once.
 */
#include "app/OnlineLineWatch.h"

#include <algorithm>
#include <cmath>

namespace rd {

std::uint32_t OnlineSilenceLimitMs(double intervalSeconds) {
    // Intervals that are not finite or are under 1 s count as 1 s; 60 s gives 3 x 60000 + 10000 =
    // 190000 ms.
    const double interval = std::isfinite(intervalSeconds) ? std::max(intervalSeconds, 1.0) : 1.0;
    const double limitMs = kSilentIntervals * interval * 1000.0 + kSilenceMarginMs;
    return static_cast<std::uint32_t>(std::min(limitMs, 4.0e9));
}

std::string LineLostText(std::uint32_t silentMs) {
    return "No record has come from the instrument for " + std::to_string(silentMs / 1000) +
           " seconds.\rThe instrument may be switched off or the cable pulled.";
}

void OnlineLineWatch::Start(std::uint32_t nowMs, std::uint32_t limitMs) {
    *this = {};
    m_running = true;
    m_limitMs = limitMs;
    m_lastChangeMs = nowMs;
}

bool OnlineLineWatch::Update(std::uint64_t recordsReceived, bool readerRunning,
                             std::uint32_t nowMs) {
    if (!m_running || m_lost)
        return false;
    // The first count is taken as a change, so silence is timed from this call.
    if (!m_seenCount || recordsReceived != m_lastCount) {
        m_seenCount = true;
        m_lastCount = recordsReceived;
        m_lastChangeMs = nowMs;
    }
    // Unsigned difference: a wrap of the millisecond counter is harmless.
    const std::uint32_t silent = nowMs - m_lastChangeMs;
    if (readerRunning && silent < m_limitMs)
        return false;
    m_lost = true;
    m_silentMs = silent;
    return true;
}

} // namespace rd
