#pragma once

// The serial ports a user can choose on this machine: the stable names under
// /dev/serial/by-id with the device each points to, then the USB and ACM
// adapters, then the built-in ports that answer (a /dev/ttyS node without a
// UART behind it does not open as a terminal).

#include <filesystem>
#include <string>
#include <vector>

namespace rd {

struct SerialPortEntry {
    std::string path;   // what the settings store keeps
    std::string target; // for a by-id link: the device it points to, else empty
};

// devRoot is "/dev" except in tests.
std::vector<SerialPortEntry> ListSerialPorts(const std::filesystem::path& devRoot = "/dev");

} // namespace rd
