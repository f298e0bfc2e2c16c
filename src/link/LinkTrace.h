#pragma once

// Hex trace of the wire. Every byte the port writes or receives passes through
// TraceWire; it does nothing until a sink is installed, so a field problem can
// be captured (and later replayed) without touching the link code.
//
// Line form: "TX 49" / "RX 06 06" (upper-case hex, one space between bytes).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace rd {

using WireTraceSink = std::function<void(const std::string& line)>;

// Installs the sink (an empty function switches the trace off, the default).
// The sink may be called from the port's character-wait thread.
void SetWireTraceSink(WireTraceSink sink);
bool WireTraceEnabled();

// direction is "TX" or "RX".
void TraceWire(std::string_view direction, std::span<const std::uint8_t> bytes);

// "TX 41 42" for the given bytes.
std::string FormatWireTrace(std::string_view direction, std::span<const std::uint8_t> bytes);

} // namespace rd
