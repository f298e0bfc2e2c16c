#pragma once

// The millisecond clock of the link's time-out loops: a monotonic count of
// milliseconds that wraps at 2^32 like the system tick count it stands for.

#include <cstdint>

namespace rd {

// Milliseconds of a monotonic clock, wrapping.
std::uint32_t TickCountMs();

// Puts the calling thread to sleep for the given milliseconds.
void SleepMs(std::uint32_t milliseconds);

} // namespace rd
