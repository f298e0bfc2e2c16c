/*
 * Turns the program's parameters into CCmdLineInfo fields and works out the wait before an
 * automatic start. ParseCommandLine sorts each parameter into a path, a switch or a file name and
 * passes it to ParseParam with the switch character stripped. ParseParam lowercases a switch and
 * tries three kinds in order: prefixes with a number after them, then exact words, then the first
 * letter. That order matters because the words begin with letters that are switches of their own.
 */
#include "app/CCmdLineInfo.h"

#include "platform/SettingsStore.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// The cast to unsigned char keeps std::tolower defined for bytes above 127, which would be
// negative in a plain char.
std::string Lower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

bool StartsWith(std::string_view text, std::string_view word) {
    return text.substr(0, word.size()) == word;
}

bool HasDigits(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Clamped to 1..kMaxTimeoutSeconds, so "tm0" gives 1 s and the largest value times 1000
// (2147483000) still fits in an int.
int SecondsArgument(std::string_view text) {
    return std::clamp(rd::ParseIntLikeAtoi(text), 1, CCmdLineInfo::kMaxTimeoutSeconds);
}

} // namespace

void CCmdLineInfo::ParseCommandLine(const std::vector<std::string>& params) {
    for (const std::string& param : params) {
        // Switches are single words; "/home/user/site.dep" is a file name
        // however it begins (the desktop hands over absolute paths).
        const bool isPath =
            !param.empty() && param[0] == '/' && param.find('/', 1) != std::string::npos;
        const bool isSwitch = !isPath && !param.empty() && (param[0] == '/' || param[0] == '-');
        ParseParam(isSwitch ? param.substr(1) : param, isSwitch);
    }
    // The advanced features are always in force, whatever the command line.
    advanced = true;
}

void CCmdLineInfo::ParseParam(const std::string& param, bool isSwitch) {
    if (!isSwitch) {
        // Only the first non-switch parameter is kept; any later file names are ignored.
        if (fileName.empty())
            fileName = param;
        return;
    }
    const std::string word = Lower(param);
    // A bare "/" or "-" leaves an empty word, which sets nothing.
    if (word.empty())
        return;

    // Words with a number after them.
    if (StartsWith(word, "tm") || StartsWith(word, "am")) {
        const std::string_view number = std::string_view(word).substr(2);
        (word[0] == 't' ? timeoutGiven : keepLineRate) = true;
        // Without a number the time-out keeps its value.
        if (HasDigits(number))
            timeoutSeconds = SecondsArgument(number);
        return;
    }
    if (StartsWith(word, "pc")) {
        flagPc = true;
        const int number = rd::ParseIntLikeAtoi(std::string_view(word).substr(2));
        pcNumber = number < 1 ? 0 : number;
        return;
    }
    // Whole words.
    struct Word {
        const char* text;
        bool CCmdLineInfo::*flag;
    };
    // Matching is exact, so a longer word falls through to its first letter: "fsx" sets
    // recordOnAutoStart (f) and "so1" sets autoStart (s).
    static const Word words[] = {
        {"prod", &CCmdLineInfo::production},     {"mag", &CCmdLineInfo::magnetometer},
        {"fs", &CCmdLineInfo::recordingOption3}, {"so", &CCmdLineInfo::sdiModbusStartOption},
        {"eb", &CCmdLineInfo::flagEb},           {"do", &CCmdLineInfo::flagDo},
    };
    for (const Word& w : words)
        if (word == w.text) {
            this->*w.flag = true;
            return;
        }

    const std::string_view rest = std::string_view(word).substr(1);
    switch (word[0]) {
    case 'x':
        expert = true;
        break;
    case 'a':
        advanced = true;
        break;
    case 'h':
        flagH = true;
        break;
    case 'c':
        companionFile = true;
        // A bare "c" asks for all three blocks. The letters p, h and u add their bits and any
        // other letter is ignored, so "cx" sets companionFile and leaves companionBlocks
        // unchanged.
        if (rest.empty()) {
            companionBlocks = rd::kCompanionAllBlocks;
            break;
        }
        for (char letter : rest) {
            if (letter == 'p')
                companionBlocks |= rd::kCompanionHardwareBlock;
            else if (letter == 'h')
                companionBlocks |= rd::kCompanionHeadBlock;
            else if (letter == 'u')
                companionBlocks |= rd::kCompanionUserBlock;
        }
        break;
    case 'd':
        startWithRecorder = true;
        break;
    case 'f':
        recordOnAutoStart = true;
        break;
    case 't':
        setClockOnAutoStart = true;
        break;
    case 's':
    case 'r':
        autoStart = true;
        // Without digits the minutes keep their value; "s15" gives 15 and "s90" is clamped to 59.
        if (HasDigits(rest))
            autoStartMinutes = std::clamp(rd::ParseIntLikeAtoi(rest), 1, 59);
        break;
    case 'b': {
        // The kilobytes are capped at 65536 before the multiply. Any result below 9, which
        // includes a negative number, gives the 8192-byte default; "b64" gives 65536 bytes.
        const int kilobytes = std::min(rd::ParseIntLikeAtoi(rest), kMaxStreamBufferKilobytes);
        streamBufferBytes = kilobytes < 9 ? kDefaultStreamBufferBytes : kilobytes * 1024;
        break;
    }
    case 'l':
        listenMode = true;
        break;
    case 'q':
        tiltExtraControl = true;
        break;
    default:
        break;
    }
}

namespace rd {

// Example with every 5 minutes at 7:30: the next multiple is (7/5+1)*5 = 10, so the delay is 600 -
// 450 - 5 = 145 s. At 9:58 the sum gives 600 - 598 - 5 = -3, and adding 60 makes it 57.
int AutoStartDelaySeconds(int minute, int second, int everyMinutes) {
    const int n = std::clamp(everyMinutes, 1, 59);
    int delay = ((minute / n + 1) * n) * 60 - (minute * 60 + second) - 5;
    if (delay < 0)
        delay += 60;
    return delay;
}

} // namespace rd
