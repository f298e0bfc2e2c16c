/*
 * Builds the port list in a fixed order: by-id links with their resolved devices, then ttyUSB and
 * ttyACM nodes, then the ttyS nodes for which CSerialPort::PortExists is true.
 */
#include "link/SerialPortList.h"

#include "link/CSerialPort.h"

#include <algorithm>
#include <system_error>

namespace rd {

namespace {

namespace fs = std::filesystem;

// Names in a folder that begin with prefix, in natural order (ttyS2 before
// ttyS10).
std::vector<fs::path> Matching(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> found;
    std::error_code error;
    // The error_code overloads make a missing or unreadable folder end the scan with an empty or
    // partial list instead of throwing.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) == 0)
            found.push_back(it->path());
    }
    std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
        const std::string x = a.filename().string(), y = b.filename().string();
        // Shorter names sort first, then text order, so ttyS2 (5 characters) comes before ttyS10
        // (6).
        return x.size() != y.size() ? x.size() < y.size() : x < y;
    });
    return found;
}

} // namespace

std::vector<SerialPortEntry> ListSerialPorts(const fs::path& devRoot) {
    std::vector<SerialPortEntry> ports;
    std::error_code error;
    for (const auto& link : Matching(devRoot / "serial" / "by-id", "")) {
        // A link that cannot be resolved still gets an entry, with an empty target.
        const fs::path target = fs::canonical(link, error);
        ports.push_back({link.string(), error ? std::string() : target.string()});
    }
    for (const char* prefix : {"ttyUSB", "ttyACM"})
        for (const auto& device : Matching(devRoot, prefix))
            ports.push_back({device.string(), {}});
    for (const auto& device : Matching(devRoot, "ttyS"))
        if (CSerialPort::PortExists(device.string()))
            ports.push_back({device.string(), {}});
    return ports;
}

} // namespace rd
