#pragma once

// The program's command line. A parameter that begins with "/" or "-" is a
// switch; the first character of the switch decides unless the switch names
// one of the words (tm, am, pc with a number after them; prod, mag, fs, so,
// eb, do exactly), compared without regard to case. Numbers follow the switch
// directly ("/s15", "/tm20", "/b64"). Unknown switches are ignored. Any other
// parameter names the document file to open (the first one counts).

#include <string>
#include <vector>

// Blocks of the companion ".pcf" file (switch c).
namespace rd {
inline constexpr int kCompanionHardwareBlock = 1; // letter p
inline constexpr int kCompanionHeadBlock = 2;     // letter h
inline constexpr int kCompanionUserBlock = 4;     // letter u
inline constexpr int kCompanionAllBlocks = 7;
} // namespace rd

class CCmdLineInfo {
public:
    static constexpr int kDefaultAutoStartMinutes = 1;
    static constexpr int kDefaultTimeoutSeconds = 30;
    static constexpr int kDefaultStreamBufferBytes = 8192;
    // Largest values the switches can ask for: a bigger buffer would only
    // fail to allocate, a longer time-out would not fit in milliseconds.
    static constexpr int kMaxStreamBufferKilobytes = 65536;
    static constexpr int kMaxTimeoutSeconds = 2147483;

    // Parses every parameter (without the program name), then sets the
    // advanced flag, which is always in force.
    void ParseCommandLine(const std::vector<std::string>& params);
    // One parameter; isSwitch tells whether it began with a switch character,
    // which is already removed from param.
    void ParseParam(const std::string& param, bool isSwitch);

    bool expert = false;                               // x
    bool advanced = false;                             // a (always set after parsing)
    bool flagH = false;                                // h: stored only
    bool companionFile = false;                        // c
    int companionBlocks = 0;                           // c: rd::kCompanion* bits
    bool startWithRecorder = false;                    // d
    bool recordOnAutoStart = false;                    // f
    bool setClockOnAutoStart = false;                  // t
    bool autoStart = false;                            // s or r
    int autoStartMinutes = kDefaultAutoStartMinutes;   // 1..59
    bool timeoutGiven = false;                         // tm
    bool keepLineRate = false;                         // am: line-rate changes are suppressed
    int timeoutSeconds = kDefaultTimeoutSeconds;       // tm and am
    int streamBufferBytes = kDefaultStreamBufferBytes; // b
    bool production = false;                           // prod
    bool magnetometer = false;                         // mag
    bool recordingOption3 = false;                     // fs
    bool sdiModbusStartOption = false;                 // so
    bool flagEb = false;                               // eb: stored only
    bool flagDo = false;                               // do: stored only
    bool flagPc = false;                               // pc: stored only
    int pcNumber = 0;                                  // pc N (below 1 gives 0)
    bool listenMode = false;                           // l
    bool tiltExtraControl = false;                     // q
    std::string fileName;                              // document file to open

    // The link's acknowledge wait and the port's read time-out constant when
    // tm was given.
    int TimeoutMilliseconds() const { return timeoutSeconds * 1000; }
};

namespace rd {

// Seconds from minute:second of the hour until 5 s before the next multiple of
// everyMinutes past the hour (integer division); a negative result gets 60
// added. everyMinutes is taken as 1..59.
int AutoStartDelaySeconds(int minute, int second, int everyMinutes);

} // namespace rd
