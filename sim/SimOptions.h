#pragma once

// How a simulated instrument is set up: its line rate, the speed-up of its
// wire and measurement clock for tests, the recorder's files, the seed of its
// measurement noise, and the faults it shows on request.

#include <cstdint>
#include <string>
#include <vector>

namespace rd::sim {

enum class FaultKind {
    Nak,     // answers NAK NAK instead of the reply
    Silent,  // stops answering (from the start, or from the named command on)
    DropAck, // sends the reply without its closing ACK ACK
    CrcOnce, // the recorder sends one block with a wrong CRC
};

struct Fault {
    FaultKind kind = FaultKind::Nak;
    // Two-letter command the fault applies to ("BV", "GA", ...); empty means
    // every command. For CrcOnce: unused.
    std::string command;
    // CrcOnce: the 1-based number of the CRC block read that is corrupted.
    int blockNumber = 1;
};

// Parses "nak", "nak=BV", "silent", "silent=RC", "drop-ack=GA", "crc-once",
// "crc-once=3". False with a reason on anything else.
bool ParseFault(const std::string& text, Fault& fault, std::string& error);

// The names ParseFault knows, for help texts.
const char* FaultHelp();

// A Hayes modem in front of the instrument (--modem): the PC's bytes reach
// the instrument only while a call is up, and the instrument's only then.
struct ModemOptions {
    bool enabled = false;
    double connectDelaySeconds = 2.0; // ATD to CONNECT, divided by the speed-up
    std::uint32_t guardMs = 500;      // silence before "+++" (real time)
    // Dials answered with a fault before the calls go through (-1: every one).
    int busyDials = 0;
    int noCarrierDials = 0;
    int noDialToneDials = 0;
    int noAnswerDials = 0;
    // The call drops once after this many bytes from the instrument (0: never).
    std::uint64_t dropAfterBytes = 0;
};

// Parses the modem's faults: "modem-busy[=N]", "modem-no-carrier[=N]",
// "modem-no-dial-tone[=N]", "modem-no-answer[=N]" (the first N dials, every
// dial without N) and "modem-drop=BYTES". False when the name is not a modem
// fault; error is set when it is one with a bad value.
bool ParseModemFault(const std::string& text, ModemOptions& modem, std::string& error);
const char* ModemFaultHelp();

struct Options {
    std::uint32_t baudRate = 9600;
    // Wire time and measurement intervals are divided by this (1 = real time).
    double speedUp = 1.0;
    int recorderFiles = 0;
    std::uint32_t seed = 1;
    std::vector<Fault> faults;
    std::string linkPath; // also make this symbolic link to the device
    // Instrument state after power-up (2 command mode, 1 measuring, ...).
    int initialState = 2;
    ModemOptions modem;
};

// The line rates the instrument can run at (those of SetInstrumentBaudRate).
bool IsSupportedBaudRate(std::uint32_t baud);

} // namespace rd::sim
