/*
 * Builds and starts the built-in simulated instrument at a given baud rate. A rate missing from
 * IsSupportedBaudRate's list is refused before anything is constructed, and a failing Start
 * returns null with its error.
 */
#include "SimLaunch.h"

#include "CSimInstrument.h"

namespace rd::sim {

std::unique_ptr<CSimInstrument> StartBuiltInInstrument(std::uint32_t baudRate, std::string& error,
                                                       bool& unsupportedRate, int recorderFiles) {
    unsupportedRate = !IsSupportedBaudRate(baudRate);
    if (unsupportedRate) {
        error = "the simulated instrument does not run at " + std::to_string(baudRate) + " baud";
        return nullptr;
    }
    Options options;
    options.baudRate = baudRate;
    options.recorderFiles = recorderFiles;
    auto instrument = std::make_unique<CSimInstrument>(options);
    if (!instrument->Start(error))
        return nullptr;
    return instrument;
}

} // namespace rd::sim
