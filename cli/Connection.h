#pragma once

// The instrument connection of one command: resolves --port (a device path,
// a bare device name, COMn, or "sim" for the built-in simulated instrument),
// opens and configures the line at the configuration rate, and connects as
// the desktop program does (rate search unless --no-search). The destructor
// disconnects and ends the simulated instrument.

#include "Cli.h"
#include "ConsoleHost.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class CPdComm;
class CSimInstrument;

namespace cli {

// The port the --port text names. isSim is set for "sim" (device empty).
struct PortChoice {
    std::string device; // a path under /dev, or as given
    bool isSim = false;
};
// "COM3" -> /dev/ttyS2, "ttyUSB0" -> /dev/ttyUSB0, a path stays, "sim".
// Empty when the text names no port (empty, "COM0", ...).
std::optional<PortChoice> ResolvePort(const std::string& text);

// Settings defaults when the store holds nothing.
inline constexpr std::uint32_t kDefaultBaudRate = 9600;
inline constexpr std::uint32_t kDefaultHighBaudRate = 9600;

// The line a command uses: --port, --baud and --high-baud, or where they are
// absent the settings store's "SerialPort", "BaudRate" and "HighBaudRate"
// (--settings FILE, else the per-user store, section "Settings"). The
// store's "BaudRate2" (character-time waits; --baud overrides it as the
// document does) and "Break" have no option of their own.
struct LineSettings {
    std::string port;
    std::uint32_t baudRate = kDefaultBaudRate;
    std::uint32_t highBaudRate = kDefaultHighBaudRate;
    std::uint32_t nominalBaudRate = kDefaultBaudRate;
    int breakMode = 1;
};
LineSettings ResolveLineSettings(const CliContext& ctx);
// The settings store the options name.
std::string SettingsStorePath(const CliContext& ctx);

class Connection {
public:
    explicit Connection(CliContext& ctx);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the port and connects; then brings the instrument into command
    // mode (asking first when it is collecting data). Returns kExitOk, or the
    // exit status after printing the failure.
    int Open();

    CPdComm& Link() { return *m_link; }
    ConsoleHost& Host() { return m_host; }
    const std::string& DevicePath() const { return m_devicePath; }
    std::uint32_t BaudRate() const { return m_baudRate; }
    // The recorder download / upgrade rate: --high-baud, else "HighBaudRate".
    std::uint32_t HighBaudRate() const { return m_highBaudRate; }
    // The failure text of the link's last transaction.
    int FailWithLinkMessage(const std::string& fallback);

private:
    CliContext& m_ctx;
    ConsoleHost m_host;
    std::unique_ptr<CSimInstrument> m_sim;
    std::unique_ptr<CPdComm> m_link;
    std::string m_devicePath;
    std::uint32_t m_baudRate = kDefaultBaudRate;
    std::uint32_t m_highBaudRate = kDefaultHighBaudRate;
};

} // namespace cli
