#pragma once

// Millisecond stopwatch of the link's time-out loops. Elapsed() subtracts in
// unsigned 32-bit arithmetic, so a wrap of the tick counter between Start()
// and Elapsed() is harmless.

#include "platform/TickCount.h"

#include <cstdint>

class CTickCount {
public:
    CTickCount() : m_start(rd::TickCountMs()) {}
    virtual ~CTickCount() = default;

    std::uint32_t Start() {
        m_start = rd::TickCountMs();
        return m_start;
    }
    std::uint32_t Elapsed() const { return ElapsedSince(m_start, rd::TickCountMs()); }

    // The wrap-safe difference itself, for tests and callers with their own ticks.
    static std::uint32_t ElapsedSince(std::uint32_t startTick, std::uint32_t nowTick) {
        return nowTick - startTick;
    }

private:
    std::uint32_t m_start;
};
