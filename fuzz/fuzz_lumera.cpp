// Feeds outside bytes to the Lumera 2 calibration file import. The zero point
// question is answered, so that the entries of any input are read too.

#include "config/LumeraImport.h"
#include "platform/ScriptedUiHost.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    rd::ScriptedUiHost host;
    host.QueueNumberDialog(1.5);
    rd::KaEntries table;
    table.count = 4;
    const rd::LumeraImportResult result = rd::ImportLumeraCalibration(in, host, table);
    if (table.count < 0 || table.count > rd::kKaTableSize)
        __builtin_trap();
    return static_cast<int>(result.message.size() & 0);
}
