/*
 * Parses fault options written as "name" or "name=value" into a Fault or the modem options, gives
 * their help texts, and checks baud rates against a fixed list. Each parser splits at the first
 * '=' and requires the whole value to parse. ParseModemFault's result says whether the text named
 * a modem fault, and error is set on its own when the value is bad, so callers must check both.
 */
#include "SimOptions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

namespace rd::sim {

namespace {

// Exactly two characters, both upper-case letters: "BV" passes, while "bv" and "B1" fail.
bool IsCommandName(const std::string& text) {
    return text.size() == 2 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isupper(static_cast<unsigned char>(c)) != 0;
           });
}

} // namespace

const char* FaultHelp() {
    return "nak[=CMD]       answer NAK NAK to CMD (every command without CMD)\n"
           "silent[=CMD]    answer nothing (from the first CMD on)\n"
           "drop-ack[=CMD]  leave out the closing ACK ACK of the reply to CMD\n"
           "crc-once[=N]    send the N-th recorder CRC block (default 1) with a wrong CRC, once\n"
           "no-crc          a boot loader without the CRC command (as nak=CR)\n"
           "corrupt-upgrade[=N]  corrupt byte N (default: the middle one) of the next image\n"
           "dead-after-boot acknowledge BU, then never answer again\n";
}

bool ParseFault(const std::string& text, Fault& fault, std::string& error) {
    const auto eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? text.substr(eq + 1) : std::string();

    // Without a value the first block (1) is used. The whole value must be digits, so "3x" and "0"
    // are both refused.
    if (name == "crc-once") {
        fault = Fault{FaultKind::CrcOnce, "", 1};
        if (!hasValue)
            return true;
        int block = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), block);
        if (ec != std::errc() || end != value.data() + value.size() || block < 1) {
            error = "fault crc-once needs a block number of 1 or more";
            return false;
        }
        fault.blockNumber = block;
        return true;
    }

    // Names that take no value fall through to the unknown-fault error if one is given, for
    // example "no-crc=2".
    if (name == "no-crc" && !hasValue) {
        fault = Fault{FaultKind::Nak, "CR", 1};
        return true;
    }
    if (name == "dead-after-boot" && !hasValue) {
        fault = Fault{FaultKind::DeadAfterBoot, "", 1};
        return true;
    }
    if (name == "corrupt-upgrade") {
        // A byte number of 0 stands for the default that the help text gives as the middle byte.
        fault = Fault{FaultKind::UpgradeCorrupt, "", 0};
        if (!hasValue)
            return true;
        int byteNumber = 0;
        const auto [end, ec] =
            std::from_chars(value.data(), value.data() + value.size(), byteNumber);
        if (ec != std::errc() || end != value.data() + value.size() || byteNumber < 1) {
            error = "fault corrupt-upgrade needs a byte number of 1 or more";
            return false;
        }
        fault.blockNumber = byteNumber;
        return true;
    }

    static constexpr std::array<std::pair<const char*, FaultKind>, 3> kCommandFaults = {{
        {"nak", FaultKind::Nak},
        {"silent", FaultKind::Silent},
        {"drop-ack", FaultKind::DropAck},
    }};
    for (const auto& [known, kind] : kCommandFaults) {
        if (name != known)
            continue;
        if (hasValue && !IsCommandName(value)) {
            error = "fault " + name + " needs a two-letter command such as BV";
            return false;
        }
        // Without a value the command string is empty, which the help text reads as every command.
        fault = Fault{kind, value, 1};
        return true;
    }
    error = "unknown fault '" + name + "'";
    return false;
}

const char* ModemFaultHelp() {
    return "modem-busy[=N]  the modem answers BUSY to the first N dials (every dial without N)\n"
           "modem-no-carrier[=N], modem-no-dial-tone[=N], modem-no-answer[=N]  likewise\n"
           "modem-drop=B    the call drops once after B bytes from the instrument\n";
}

bool ParseModemFault(const std::string& text, ModemOptions& modem, std::string& error) {
    const auto eq = text.find('=');
    const std::string name = text.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? text.substr(eq + 1) : std::string();
    // With no value, number stays at -1 and dials becomes -1, which the help text reads as every
    // dial.
    long long number = -1;
    if (hasValue) {
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
        if (ec != std::errc() || end != value.data() + value.size() || number < 1) {
            error = "fault " + name + " needs a number of 1 or more";
            // A bad value still returns true for a "modem-" name, so the caller sees a modem fault
            // with error set.
            return name.rfind("modem-", 0) == 0;
        }
    }
    // Capping at 1,000,000 before the cast keeps a huge count within int.
    const int dials = hasValue ? static_cast<int>(std::min<long long>(number, 1000000)) : -1;
    if (name == "modem-busy")
        modem.busyDials = dials;
    else if (name == "modem-no-carrier")
        modem.noCarrierDials = dials;
    else if (name == "modem-no-dial-tone")
        modem.noDialToneDials = dials;
    else if (name == "modem-no-answer")
        modem.noAnswerDials = dials;
    else if (name == "modem-drop") {
        if (!hasValue) {
            error = "fault modem-drop needs a byte count";
            // A missing byte count is reported through error while still returning true.
            return true;
        }
        modem.dropAfterBytes = static_cast<std::uint64_t>(number);
    } else
        return false;
    // Only a fully parsed fault sets enabled.
    modem.enabled = true;
    return true;
}

bool IsSupportedBaudRate(std::uint32_t baud) {
    static constexpr std::array<std::uint32_t, 10> kRates = {300,  600,   1200,  2400,  4800,
                                                             9600, 19200, 38400, 57600, 115200};
    // Only these ten rates, from 300 to 115200 baud, are accepted.
    return std::find(kRates.begin(), kRates.end(), baud) != kRates.end();
}

} // namespace rd::sim
