#pragma once

// Notices a silent line while collecting on-line: the instrument killed,
// switched off or the cable pulled. It counts the records the link has
// received; when the count has not moved for the silence limit the line
// counts as lost. The limit is a few measurement intervals, so that an
// instrument that is merely between two measurements never trips it.

#include <cstdint>
#include <string>

namespace rd {

// Measurement intervals without a record before the line counts as lost,
// plus a margin for the instrument's own start-up and averaging.
inline constexpr int kSilentIntervals = 3;
inline constexpr std::uint32_t kSilenceMarginMs = 10000;

// The silence limit for a plan measuring every intervalSeconds.
std::uint32_t OnlineSilenceLimitMs(double intervalSeconds);

// "No record has come from the instrument for N seconds." + the likely causes.
std::string LineLostText(std::uint32_t silentMs);
inline constexpr const char* kLineLostPaneText = "No records from the instrument";

class OnlineLineWatch {
public:
    void Start(std::uint32_t nowMs, std::uint32_t limitMs);
    void Stop() { m_running = false; }
    // Feeds the link's record count and whether its reader still runs.
    // True exactly once: on the call that finds the line lost (silent for
    // the limit, or the reader ended).
    bool Update(std::uint64_t recordsReceived, bool readerRunning, std::uint32_t nowMs);

    bool Running() const { return m_running; }
    bool Lost() const { return m_lost; }
    std::uint32_t LimitMs() const { return m_limitMs; }
    // Time since the last record at the moment the loss was found.
    std::uint32_t SilentMs() const { return m_silentMs; }

private:
    bool m_running = false;
    bool m_lost = false;
    bool m_seenCount = false;
    std::uint64_t m_lastCount = 0;
    std::uint32_t m_lastChangeMs = 0;
    std::uint32_t m_limitMs = 0;
    std::uint32_t m_silentMs = 0;
};

} // namespace rd
