#pragma once

// The header file (.hdr) of a conversion: the walk's counters and times, the
// instrument's configuration as the user planned it, and the column layout
// of every data file written. Lines end with "\n" here; the file writer
// turns them into "\r\n".

#include "platform/CalendarTime.h"

#include <array>
#include <optional>
#include <string>

class CConfig;
class CPdConf;

namespace rd {

inline constexpr int kHeaderLabelWidth = 38;

struct AsciiHeaderInput {
    std::string inputPath;
    bool headerOnly = false; // output selection 0x01 alone: counters are "N/A"
    int measurements = 0;
    int checksumErrors = 0;
    std::optional<CalendarTime> firstTime;
    std::optional<CalendarTime> lastTime;

    const CPdConf* conf = nullptr;
    const CConfig* plan = nullptr;
    bool hardwareFound = false;
    bool headFound = false;
    bool userFound = false;
    bool vyrProdFound = false;
    bool dischargeFound = false;
    double horizontalCellSizeM = 0.0;

    bool velocityWritten = false;
    bool sensorWritten = false;
    bool stageWritten = false;
    std::array<bool, 4> rangeWritten{};
};

std::string BuildAsciiHeader(const AsciiHeaderInput& input);

// One labelled line: the label left-justified and cut to 38 characters, the
// value, "\n".
std::string HeaderLine(const std::string& label, const std::string& value);

// "2.02" for 20200, "2.02 Beta5" for 20205, "N/A" for 0.
std::string SoftwareVersionText(unsigned versionWord);

// A header time: the user's locale rendering, or "N/A" when unset.
std::string HeaderTimeText(const std::optional<CalendarTime>& time);

} // namespace rd
