#pragma once

// Every user setting the document keeps in its section of the settings store,
// with the default each key has when it is absent and the form it is stored
// in. "WindowPos" is the application's (CDeployApp), not the document's.

#include "app/FontRecord.h"
#include "link/InstrumentCodes.h"
#include "platform/SettingsStore.h"

#include <string>
#include <string_view>
#include <vector>

namespace rd {

struct DocumentSettings {
    static constexpr int kMaxFrequencyHz = 2000000; // unless expert
    // A serial port here is a device path ("/dev/ttyUSB0", "/dev/pts/12"),
    // which the old nine-character limit for "COMn" names would cut into
    // another device's name.
    static constexpr std::size_t kMaxSerialPortChars = 255;

    int frequencyHz = 2000000;           // "Frequency"
    std::string serialPort = "COM1";     // "SerialPort"
    int baudRate = 9600;                 // "BaudRate": command work
    int nominalBaudRate = 9600;          // "BaudRate2": character-time waits
    int highBaudRate = 9600;             // "HighBaudRate": download and upgrade
    int breakMode = 1;                   // "Break"
    bool largeButtons = true;            // "LargeButtons"
    int timeSpanSeconds = 600;           // "TimeSpan": on-line charts
    double timeConstant = 5.0;           // "TimeConst": kept only
    bool fileSplit = false;              // "FileSplit"
    bool includeHeader = true;           // "IncludeHeader"
    double maxFileSizeMb = 1.38;         // "MaxFileSize"
    std::string diskFile;                // "DiskFile": without ".qrv"
    bool autoName = false;               // "AutoName"
    int maxLengthMinutes = 60;           // "MaxLength"
    bool autoStop = false;               // "AutoStop": kept only
    int maxSamples = 10000;              // "MaxSamples": kept only
    bool binaryFormat = true;            // "BinaryFormat"
    bool asciiFormat = true;             // "AsciiFormat"
    bool autoDownload = false;           // "AutoDownload": written, never read
    int startTimeMinute = 0;             // "StartTime": first modem download
    int intervalMinutes = 30;            // "Interval": between modem downloads
    int redialCount = 3;                 // "Redial"
    int redialDelaySeconds = 10;         // "RedialDelay"
    std::string number;                  // "Number": "qoNz" means no dialling
    std::string modemConfig = "ATM0&D2"; // "Config": modem initialisation
    int modemTimeoutSeconds = 60;        // "Timeout"
    std::string dataFolder;              // "DataFolder"
    std::string asciiFolder;             // "AsciiFolder"
    std::string deployment;              // "Deployment": last modem download
    int recorderAddress = 0;             // "Address": last modem download
    FontRecord tabFont;                  // "TabFont"
    FontRecord graphFont;                // "GraphFont"
    FontRecord logFont;                  // "LogFont": kept only
    char sdi12Address = '0';             // "SDI12Address"
    bool sdi12OverRs485 = false;         // "SDI12overRS485"
    int modbusAddress = 1;               // "MODBUSAddress"
    // The instrument's fixed codes as hexadecimal text ("FormatCode",
    // "BootLowerCode", "BootUpperCode": 8 digits; "RateProbeCode": 12),
    // kept as written so that a mistyped value is shown, never replaced.
    std::string formatCode = FormatHexCode(InstrumentCodes::kDefaultFormat);
    std::string bootLowerCode = FormatHexCode(InstrumentCodes::kDefaultBootLower);
    std::string bootUpperCode = FormatHexCode(InstrumentCodes::kDefaultBootUpper);
    std::string rateProbeCode = FormatHexCode(InstrumentCodes::kDefaultRateProbe);
};

// The codes of the settings; a malformed one is left empty (its commands are
// refused) and its message added to problems.
InstrumentCodes ParseInstrumentCodes(const DocumentSettings& settings,
                                     std::vector<std::string>& problems);

// Reads every key from the section's values; absent keys get their defaults.
// Text numbers read with atoi/atof meaning (anything non-numeric is 0).
DocumentSettings LoadDocumentSettings(const SettingsSection& values, bool expert);
// Every key in its stored form.
SettingsSection SaveDocumentSettings(const DocumentSettings& settings);

// The store forms of one section.
DocumentSettings LoadDocumentSettings(const SettingsStore& store, std::string_view section,
                                      bool expert);
bool SaveDocumentSettings(SettingsStore& store, std::string_view section,
                          const DocumentSettings& settings);
// After a modem download: "Deployment" and "Address" only.
bool SaveModemResult(SettingsStore& store, std::string_view section, const std::string& deployment,
                     int recorderAddress);

} // namespace rd
