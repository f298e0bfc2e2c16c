#pragma once

// How a simulated instrument is set up: its line rate, the speed-up of its
// wire and measurement clock for tests, the recorder's files, the seed of its
// measurement noise, and the faults it shows on request.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace rd::sim {

enum class FaultKind {
    Nak,     // answers NAK NAK instead of the reply
    Silent,  // stops answering (from the start, or from the named command on)
    DropAck, // sends the reply without its closing ACK ACK
    CrcOnce, // the recorder sends one block with a wrong CRC
    // Boot loader faults (the boot loader without CR is nak=CR, "no-crc").
    UpgradeCorrupt, // one byte of the next received image is corrupted
    DeadAfterBoot,  // BU is acknowledged, then the instrument never answers
};

struct Fault {
    FaultKind kind = FaultKind::Nak;
    // Two-letter command the fault applies to ("BV", "GA", ...); empty means
    // every command. For CrcOnce: unused.
    std::string command;
    // CrcOnce: the 1-based number of the CRC block read that is corrupted.
    // UpgradeCorrupt: the 1-based number of the image byte corrupted (0: the
    // middle one).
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
    // What the sensors see (CSimSensors.cpp).
    struct Sensors {
        double rotateDegPerSecond = 0.0;                           // turning about the Z axis
        std::array<double, 3> hardIron{};                          // counts added to the field
        std::array<double, 9> softIron{1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major
        bool zDown = false;
        double pressureM = 1.2;
        double temperatureC = 12.5;
        double pitchDeg = 1.2;
        double rollDeg = -0.8;
        bool streaming = true; // false: measures but sends no records
    } sensors;
    ModemOptions modem;
};

// Parses the sensor options of riverdesk-sim (--rotate, --hard-iron X,Y,Z,
// --soft-iron 9 numbers, --z-down, --pressure, --temperature, --pitch,
// --roll); true when `name` was one of them. A bad value sets `error`.
bool ParseSensorOption(const std::string& name, const std::string& value, Options::Sensors& sensors,
                       std::string& error);
bool IsSensorOption(const std::string& name, bool& takesValue);

// The line rates the instrument can run at (those of SetInstrumentBaudRate).
bool IsSupportedBaudRate(std::uint32_t baud);

} // namespace rd::sim
