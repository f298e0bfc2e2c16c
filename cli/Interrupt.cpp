/*
 * Records SIGINT and SIGTERM in an atomic flag while an InterruptGuard lives, and restores the
 * previous handlers when the guard ends. InterruptRequested polls that flag.
 */
#include "Interrupt.h"

#include <atomic>
#include <csignal>

namespace cli {

namespace {

std::atomic<bool> g_interrupted{false};
struct sigaction g_oldInt {};
struct sigaction g_oldTerm {};

extern "C" void OnInterruptSignal(int) {
    g_interrupted = true;
}

} // namespace

InterruptGuard::InterruptGuard() {
    // Cleared for each guard, so a signal seen during an earlier guarded transfer does not cancel
    // this one.
    g_interrupted = false;
    struct sigaction action {};
    action.sa_handler = OnInterruptSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &g_oldInt);
    sigaction(SIGTERM, &action, &g_oldTerm);
}

InterruptGuard::~InterruptGuard() {
    sigaction(SIGINT, &g_oldInt, nullptr);
    sigaction(SIGTERM, &g_oldTerm, nullptr);
}

bool InterruptRequested() {
    return g_interrupted.load();
}

} // namespace cli
