#pragma once

// A small scripted instrument on the master side of a pseudo-terminal, for
// testing the link without the simulated instrument: it parses the PC's
// commands, answers them from its knobs, and records what it received. It
// reads the line rate the PC side configured and ignores bytes sent at
// another rate, so rate detection is exercised for real.

#include "config/CPdConf.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace test {

// Byte images of the configuration blocks as an instrument holds them.
std::vector<std::uint8_t> HardwareBlock(const std::string& serial = "VNX1234",
                                        std::uint16_t recorderUnits = 16);
std::vector<std::uint8_t> HeadBlock(const std::string& headId = "SQV-2000", std::uint16_t beams = 2,
                                    std::uint16_t frequencyKHz = 2000);
std::vector<std::uint8_t> UserBlock(std::uint16_t cells = 9);
std::vector<std::uint8_t> VyrProdBlock();
std::vector<std::uint8_t> DischargeBlock();

class FakeInstrument {
public:
    FakeInstrument();
    ~FakeInstrument();
    FakeInstrument(const FakeInstrument&) = delete;
    FakeInstrument& operator=(const FakeInstrument&) = delete;

    std::string DevicePath() const { return m_devicePath; }

    // ---- Knobs (thread-safe) ---------------------------------------------
    void SetState(int state);
    int State() const;
    void SetRate(std::uint32_t baud); // the rate the instrument listens at
    void SetSilent(bool silent);
    // Answers NAK NAK instead of ACK ACK to this command ("GC", "II", ...).
    void NakCommand(const std::string& command);
    // Forgets every NAK, ignored command, replaced answer and silence.
    void ClearFaults();
    // Answers nothing to this command.
    void IgnoreCommand(const std::string& command);
    // Sends these bytes instead of the normal answer to this command.
    void ReplaceAnswer(const std::string& command, std::vector<std::uint8_t> bytes);
    void SetStateWord(std::uint16_t value); // II answers this instead of the state
    void SetId(const std::string& id);
    void SetClock(const std::array<std::uint8_t, 6>& bcd);
    void SetBattery(std::uint16_t millivolts);
    void SetExtension(bool withProductionAndDischarge);
    // Whether a soft wake is answered (a pseudo-terminal carries no hardware break).
    void SetAnswersSoftWake(bool answers);
    // Whether the wake answer contains "Confirm".
    void SetWakeText(const std::string& text);
    std::vector<std::uint8_t> Block(std::uint8_t id) const;
    void SetBlock(std::uint8_t id, std::vector<std::uint8_t> image);

    // ---- Line -----------------------------------------------------------
    void Send(std::span<const std::uint8_t> bytes);
    // Closes the master side: the PC's device reads fail from then on.
    void Disappear();
    // Closes the master side right after the replaced answer to this command.
    void DisappearAfterAnswer(const std::string& command);

    // ---- What happened ----------------------------------------------------
    std::vector<std::string> Commands() const;
    std::vector<std::uint8_t> Payload(const std::string& command) const; // last one
    unsigned BytesAtWrongRate() const;
    bool WaitForCommand(const std::string& command, std::chrono::milliseconds timeout) const;
    std::size_t CountCommand(const std::string& command) const;

private:
    void Run();
    void OnBytes(std::span<const std::uint8_t> bytes);
    bool TryParse();
    void Handle(const std::string& command, std::span<const std::uint8_t> payload);
    void Answer(const std::string& command, std::vector<std::uint8_t> body, bool ack = true);
    void Write(std::span<const std::uint8_t> bytes);
    std::uint32_t LineRate() const;

    int m_master = -1;
    int m_slaveHold = -1;
    int m_stopPipe[2] = {-1, -1};
    std::string m_devicePath;
    std::thread m_thread;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed;
    int m_state = 2;
    std::uint32_t m_rate = 9600;
    bool m_silent = false;
    bool m_answersWake = true;
    std::string m_wakeText = "\r\nConfirm: command mode\r\n";
    std::map<std::string, int> m_nak;
    std::map<std::string, int> m_ignore;
    std::map<std::string, std::vector<std::uint8_t>> m_replace;
    std::string m_disappearAfter;
    int m_stateWord = -1;
    std::string m_id = "QRV-2000 V2.02";
    std::array<std::uint8_t, 6> m_clock = {0x30, 0x15, 0x12, 0x10, 0x24, 0x06};
    std::uint16_t m_battery = 12345;
    bool m_extension = false;
    std::map<std::uint8_t, std::vector<std::uint8_t>> m_blocks;

    std::vector<std::uint8_t> m_input;
    std::vector<std::string> m_commands;
    std::map<std::string, std::vector<std::uint8_t>> m_payloads;
    unsigned m_wrongRate = 0;
};

} // namespace test
