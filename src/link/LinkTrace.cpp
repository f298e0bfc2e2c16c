/*
 * Routes traced wire bytes to one installable sink as hex lines. An atomic flag mirrors whether a
 * sink is set, so the untraced path costs one relaxed load, while a mutex guards the sink itself.
 */
#include "link/LinkTrace.h"

#include <atomic>
#include <memory>
#include <mutex>

namespace rd {

namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}
WireTraceSink& Sink() {
    static WireTraceSink sink;
    return sink;
}
std::atomic<bool> g_traceOn{false};

} // namespace

void SetWireTraceSink(WireTraceSink sink) {
    std::lock_guard<std::mutex> guard(SinkLock());
    g_traceOn = static_cast<bool>(sink);
    Sink() = std::move(sink);
}

bool WireTraceEnabled() {
    return g_traceOn.load(std::memory_order_relaxed);
}

std::string FormatWireTrace(std::string_view direction, std::span<const std::uint8_t> bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string line(direction);
    line.reserve(direction.size() + bytes.size() * 3);
    for (std::uint8_t b : bytes) {
        line += ' ';
        line += kHex[b >> 4];
        line += kHex[b & 0x0F];
    }
    return line;
}

void TraceWire(std::string_view direction, std::span<const std::uint8_t> bytes) {
    if (!WireTraceEnabled() || bytes.empty())
        return;
    const std::string line = FormatWireTrace(direction, bytes);
    // The sink runs under the lock so SetWireTraceSink cannot replace it mid-call, and the flag
    // may be stale, hence the second check. A sink must not call SetWireTraceSink, as the mutex is
    // not recursive.
    std::lock_guard<std::mutex> guard(SinkLock());
    if (Sink())
        Sink()(line);
}

} // namespace rd
