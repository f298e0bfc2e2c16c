#pragma once

// The built-in simulated instrument of `--port sim`: started at the
// configuration rate, as an instrument set up by this program would run.

#include <cstdint>
#include <memory>
#include <string>

class CSimInstrument;

namespace rd::sim {

// Null with a reason when the rate is not one the instrument runs at or the
// pseudo-terminal cannot be made. unsupportedRate tells which. recorderFiles
// deployments are on its recorder already.
std::unique_ptr<CSimInstrument> StartBuiltInInstrument(std::uint32_t baudRate, std::string& error,
                                                       bool& unsupportedRate,
                                                       int recorderFiles = 0);

} // namespace rd::sim
