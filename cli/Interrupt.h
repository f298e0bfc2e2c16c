#pragma once

// Ctrl+C (SIGINT) and SIGTERM during a recorder transfer: instead of ending
// the program on the spot, with the instrument left at the fast rate and a
// file cut anywhere, they ask the transfer to cancel. The transfer then sends
// the break, the command returns the line to the configuration rate and
// leaves the bytes read so far under NAME.partial.

namespace cli {

class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// True after Ctrl+C / SIGTERM while a guard is in place.
bool InterruptRequested();

} // namespace cli
