#pragma once

// One simulated instrument on a pseudo-terminal: the instrument side of the
// command protocol (wake, state machine, identity, clock, battery,
// configuration records, rate change, start and stop of measurements), the
// on-line record stream at the measurement interval, output paced at the line
// rate, and faults on request. The recorder lives in CSimRecorder.
//
// The instrument only understands bytes sent at its own rate: the PC side's
// line settings are read from the pair, input at another rate is dropped and
// output at another rate reaches the PC as garbage, as on a real line. A
// pseudo-terminal carries no line break, so only the soft wake sequence wakes
// the instrument.
//
// One thread runs the instrument (Start .. Stop). The public operations may be
// called from any thread.

#include "SimOptions.h"

#include "CSimModem.h"
#include "CSimPty.h"
#include "config/CPdConf.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

class CSimRecorder;

// Instrument state codes, as the instrument answers II.
namespace rd::sim {
inline constexpr int kStateBootLoader = 0;
inline constexpr int kStateMeasuring = 1;
inline constexpr int kStateCommand = 2;
inline constexpr int kStateDataRetrieval = 4;
inline constexpr int kStateInterrupted = 5;

inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;

// The six bytes the PC sends after a rate change to see the instrument
// answering at the new rate (the firmware's constant; the link holds the same).
inline constexpr char kRateProbe[] = "RATEOK";
// The soft wake: a run of '@' (ignored) and then this code.
inline constexpr char kWakeCode[] = "R4X&!Z";

// What the instrument has done, for tests and the program's log.
struct Stats {
    unsigned commandsHandled = 0;
    unsigned unknownCommands = 0;
    unsigned bytesAtWrongRate = 0; // received while the line ran at another rate
    unsigned bytesGarbled = 0;     // sent while the line ran at another rate
    unsigned recordsStreamed = 0;
    unsigned recordsDropped = 0; // not sent: the wire was still busy with older ones
    unsigned bytesLost = 0;      // sent while nobody read the line
    unsigned wakes = 0;
    std::string lastCommand;
    std::vector<std::uint32_t> rateChanges; // the rates BR switched to, in order
};
} // namespace rd::sim

class CSimInstrument {
public:
    explicit CSimInstrument(rd::sim::Options options = {});
    ~CSimInstrument();
    CSimInstrument(const CSimInstrument&) = delete;
    CSimInstrument& operator=(const CSimInstrument&) = delete;

    // Creates the pseudo-terminal and starts the instrument's thread.
    bool Start(std::string& error);
    // Ends the thread and closes the pseudo-terminal. Safe to call twice.
    void Stop();
    bool IsRunning() const;

    // The device the PC opens, e.g. /dev/pts/7.
    std::string DevicePath() const;

    // ---- Observation ------------------------------------------------------
    int State() const;
    std::uint32_t BaudRate() const;
    rd::sim::Stats GetStats() const;
    CPdConf Config() const;
    double ClockOffsetSeconds() const;
    // The instrument's clock now (PC local time + offset).
    rd::CalendarTime InstrumentTime() const;
    // Waits until the state is `state`; false after the time-out.
    bool WaitForState(int state, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` measurement records have been sent.
    bool WaitForRecords(unsigned count, std::chrono::milliseconds timeout) const;

    // ---- Control ----------------------------------------------------------
    // Puts the instrument in a state as if it had got there itself; entering
    // state 1 starts the on-line stream.
    void SetState(int state);
    void SetClockOffsetSeconds(double seconds);
    void SetBatteryMillivolts(std::uint16_t millivolts);
    // Replaces the instrument's configuration records (another head, no
    // compass, ...); SimDeployment.cpp.
    void SetConfig(const CPdConf& config);
    void AddFault(const rd::sim::Fault& fault);
    void ClearFaults();
    // What the sensors see from now on (CSimSensors.cpp).
    void SetSensors(const rd::sim::Options::Sensors& sensors);

    // The recorder, to set up before Start (not guarded while running).
    CSimRecorder& Recorder();

    // ---- Boot loader (CSimBootLoader.cpp) --------------------------------
    // The firmware image the instrument holds (with its CRC trailer).
    std::vector<std::uint8_t> FirmwareImage() const;
    void SetFirmwareImage(std::vector<std::uint8_t> image);
    // Images received by UG so far.
    unsigned FirmwareUploads() const;
    // The modem in front of the instrument (--modem); zeros without one.
    CSimModem::Stats ModemStats() const;

private:
    using Clock = std::chrono::steady_clock;
    struct CommandEntry;
    struct OutItem {
        std::vector<std::uint8_t> bytes;
        std::size_t sent = 0;
        bool isRecord = false;
        bool fromModem = false;          // the modem's own reply, not the instrument's
        Clock::time_point notBefore{};   // the first byte goes out no earlier
        std::function<void()> afterSent; // runs when the last byte is on the wire
    };

    // ---- CSimInstrument.cpp: thread, line and pacing ------------------------
    void Run();
    void Wake();
    void AddFaultLocked(const rd::sim::Fault& fault);
    Clock::time_point NextDeadline(Clock::time_point now) const;
    void ReadInput();
    void PumpOutput(Clock::time_point now);
    void Queue(std::vector<std::uint8_t> bytes, std::function<void()> afterSent = {},
               bool isRecord = false, Clock::time_point notBefore = {});
    std::size_t QueuedBytes() const;
    void QueueModemReplies(std::vector<CSimModem::Reply>& replies);
    void DropCall();
    double WireBytesPerSecond() const;
    std::chrono::nanoseconds ScaledSeconds(double seconds) const;

    // ---- CSimProtocol.cpp: commands ----------------------------------------
    void OnInputByte(std::uint8_t byte, Clock::time_point now);
    void DropPartialCommand();
    const CommandEntry* FindCommand(std::span<const std::uint8_t> prefix, bool& isPrefix) const;
    void Execute(const CommandEntry& entry, std::span<const std::uint8_t> payload);
    // Reply with the closing ACK ACK, NAK NAK, or nothing, as the faults say.
    void Reply(std::vector<std::uint8_t> body, std::function<void()> afterSent = {},
               Clock::time_point notBefore = {});
    void ReplyAck(std::function<void()> afterSent = {}) { Reply({}, std::move(afterSent)); }
    void ReplyNak();
    void ReplyWord(std::uint16_t value);
    bool FaultApplies(rd::sim::FaultKind kind, const std::string& command) const;

    void OnGetState(std::span<const std::uint8_t>);
    void OnNulWake(std::span<const std::uint8_t>);
    void OnSoftWake(std::span<const std::uint8_t>);
    void OnGetId(std::span<const std::uint8_t>);
    void OnReadClock(std::span<const std::uint8_t>);
    void OnSetClock(std::span<const std::uint8_t> payload);
    void OnBattery(std::span<const std::uint8_t>);
    void OnMeasTimeLeft(std::span<const std::uint8_t>);
    void OnTimeToMeas(std::span<const std::uint8_t>);
    void OnReadUserConfig(std::span<const std::uint8_t>);
    void OnReadHeadConfig(std::span<const std::uint8_t>);
    void OnReadHardwareConfig(std::span<const std::uint8_t>);
    void OnReadDischargeConfig(std::span<const std::uint8_t>);
    void OnReadAllConfig(std::span<const std::uint8_t>);
    void OnWriteUserConfig(std::span<const std::uint8_t> payload);
    void OnWriteHeadConfig(std::span<const std::uint8_t> payload);
    void OnWriteDischargeConfig(std::span<const std::uint8_t> payload);
    void OnSetBaudRate(std::span<const std::uint8_t> payload);
    void OnRateProbe(std::span<const std::uint8_t>);
    void OnContinue(std::span<const std::uint8_t>);
    void OnModeCommand(std::span<const std::uint8_t>);
    void OnRetrievalMode(std::span<const std::uint8_t>);
    void OnStart(std::span<const std::uint8_t> payload);
    void OnRecorderCommand(std::span<const std::uint8_t> payload);

    // ---- CSimState.cpp: state, clock, battery, configuration ---------------
    void BuildDefaultConfig();
    void EnterState(int state);
    void StartMeasuring(bool streamOnline, Clock::time_point now);
    // The clock as it reads at its next seconds tick, and when that is.
    std::vector<std::uint8_t> ClockBytesAtNextTick(Clock::time_point& tick) const;
    double InstrumentDayCountLocked() const;
    std::uint16_t BatteryMillivoltsLocked();
    std::uint32_t MeasurementIntervalSeconds() const;
    std::uint32_t AveragingIntervalSeconds() const;
    int SecondsToNextMeasurementEnd(Clock::time_point now) const;

    // ---- SimDeployment.cpp: a recorder deployment's start time --------------
    // The first measurement of a recorder deployment is taken at the start
    // time of its configuration when that lies ahead of the clock.
    void ScheduleDeploymentStart(Clock::time_point now);

    // ---- CSimStream.cpp: measurement records --------------------------------
    void EmitMeasurement(Clock::time_point now);
    std::vector<std::uint8_t> MakeSensorRecord();
    // CSimSensors.cpp: the sensor record of the compass and on-line starts,
    // from the sensor options and the head's calibration words.
    std::vector<std::uint8_t> MakeModelSensorRecord(Clock::time_point now);
    void SetSensorCalibrationDefaults();
    std::vector<std::uint8_t> MakeVelocityProfileRecord(const rd::CalendarTime& time);
    std::vector<std::uint8_t> MakeStageRecord();
    std::vector<std::uint8_t> MakeDiagnosticsRecord(const rd::CalendarTime& time);
    std::vector<std::uint8_t> MakeRawBlockRecord();
    std::vector<std::uint8_t> MakeDischargeRecord(const rd::CalendarTime& time);
    double Noise(double amplitude);
    double WaterLevelM(double dayCount) const;

    rd::sim::Options m_options;
    CSimPty m_pty;
    std::thread m_thread;
    int m_wakePipe[2] = {-1, -1};

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_stopRequested = false;
    bool m_running = false;

    // Instrument (guarded by m_mutex).
    int m_state = rd::sim::kStateCommand;
    std::uint32_t m_baudRate = 9600;
    CPdConf m_config;
    double m_clockOffsetSeconds = 0.0;
    std::uint16_t m_batteryMillivolts = 12300;
    std::vector<rd::sim::Fault> m_faults;
    bool m_silenced = false;
    rd::sim::Stats m_stats;
    std::mt19937 m_random;
    std::unique_ptr<CSimRecorder> m_recorder;

    // Measuring.
    bool m_streamOnline = false;
    bool m_resumeStreamOnline = false; // the stream's state when a measurement was broken into
    // The start command of the running measurement ("ST", "AA", ...): a check
    // streams what it examines with every measurement.
    std::string m_startCommand;
    Clock::time_point m_measurementStart{};
    Clock::time_point m_nextMeasurement{};
    Clock::time_point m_nextDiagnostics{};
    double m_totalVolumeM3 = 0.0;

    // Command assembly.
    std::vector<std::uint8_t> m_command;
    const CommandEntry* m_pendingEntry = nullptr;
    Clock::time_point m_commandDeadline{};
    int m_nulCount = 0;
    std::string m_currentCommand;
    const CommandEntry* m_currentEntry = nullptr;

    // The modem in front of the instrument, when there is one.
    std::unique_ptr<CSimModem> m_modem;

    // Line output.
    std::deque<OutItem> m_output;
    Clock::time_point m_wireFreeAt{};
    // ---- CSimBootLoader.cpp: BL, BU, CR, UG, FW ----------------------------
    void OnBootLower(std::span<const std::uint8_t> payload);
    void OnBootUpper(std::span<const std::uint8_t> payload);
    void OnBootCrc(std::span<const std::uint8_t>);
    void OnUpgrade(std::span<const std::uint8_t>);
    void OnReadFirmware(std::span<const std::uint8_t>);
    // The wake after BL: the boot loader takes over (true: it answered).
    bool WakeIntoBootLoader();
    // While an image arrives the receiver reads at the line's pace.
    bool ImageInputPaused(Clock::time_point now) const;
    Clock::time_point ImageDeadline() const;
    void ReadImageInput(Clock::time_point now);
    void EndImageIfQuiet(Clock::time_point now);
    struct BootLoader {
        bool armed = false; // BL accepted, the break is awaited
        bool receiving = false;
        std::vector<std::uint8_t> image;
        std::vector<std::uint8_t> incoming;
        Clock::time_point lastInputAt{};
        Clock::time_point inputFreeAt{};
        std::uint32_t returnBaud = 9600;
        unsigned uploads = 0;
    };
    BootLoader m_boot;
};
