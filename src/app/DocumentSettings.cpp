/*
 * Maps DocumentSettings to and from a flat key/value SettingsSection. Each field has its own key
 * and default, and most numbers are stored as text. Loading reads every key, trims or clamps a few
 * values and fills in defaults, some of them taken from other fields already loaded. Saving writes
 * every field back under the same keys. ParseInstrumentCodes turns the four stored code strings
 * into parsed codes and collects a message for each one that fails. The store overloads read or
 * write a whole named section, and SaveModemResult writes only the two modem-related keys.
 */
#include "app/DocumentSettings.h"

namespace rd {
namespace {

// A setting kept as text and read back as a number.
int TextInt(const SettingsSection& values, std::string_view key, std::string_view fallback) {
    // The fallback is text too, so a missing key goes through the same conversion as a stored
    // value.
    return ParseIntLikeAtoi(values.GetString(key, fallback));
}
double TextDouble(const SettingsSection& values, std::string_view key, std::string_view fallback) {
    return ParseDoubleLikeAtof(values.GetString(key, fallback));
}
bool Flag(const SettingsSection& values, std::string_view key, int fallback) {
    // Any stored non-zero integer counts as true.
    return values.GetInt(key, fallback) != 0;
}

} // namespace

DocumentSettings LoadDocumentSettings(const SettingsSection& values, bool expert) {
    DocumentSettings s;
    s.frequencyHz = TextInt(values, "Frequency", "2000000");
    // Without expert mode the frequency is capped at kMaxFrequencyHz; an expert keeps the stored
    // value.
    if (!expert && s.frequencyHz > DocumentSettings::kMaxFrequencyHz)
        s.frequencyHz = DocumentSettings::kMaxFrequencyHz;
    // The port name is cut to kMaxSerialPortChars.
    s.serialPort =
        values.GetString("SerialPort", "COM1").substr(0, DocumentSettings::kMaxSerialPortChars);
    s.baudRate = TextInt(values, "BaudRate", "9600");
    // The fallback is the baud rate just read, so a section without "BaudRate2" gets a nominal
    // rate equal to "BaudRate".
    s.nominalBaudRate = TextInt(values, "BaudRate2", FormatInt(s.baudRate));
    s.highBaudRate = TextInt(values, "HighBaudRate", "9600");
    s.breakMode = TextInt(values, "Break", "1");
    s.largeButtons = Flag(values, "LargeButtons", 1);
    s.timeSpanSeconds = TextInt(values, "TimeSpan", "600");
    s.timeConstant = TextDouble(values, "TimeConst", "5.00");
    s.fileSplit = Flag(values, "FileSplit", 0);
    s.includeHeader = Flag(values, "IncludeHeader", 1);
    s.maxFileSizeMb = TextDouble(values, "MaxFileSize", "1.38");
    s.diskFile = values.GetString("DiskFile", "");
    s.autoName = Flag(values, "AutoName", 0);
    s.maxLengthMinutes = TextInt(values, "MaxLength", "60");
    s.autoStop = Flag(values, "AutoStop", 0);
    s.maxSamples = TextInt(values, "MaxSamples", "10000");
    s.binaryFormat = Flag(values, "BinaryFormat", 1);
    s.asciiFormat = Flag(values, "AsciiFormat", 1);
    // "AutoDownload" is not read: automatic download is off at every start.
    s.startTimeMinute = TextInt(values, "StartTime", "0");
    s.intervalMinutes = TextInt(values, "Interval", "30");
    s.redialCount = TextInt(values, "Redial", "3");
    s.redialDelaySeconds = TextInt(values, "RedialDelay", "10");
    s.number = values.GetString("Number", "");
    s.modemConfig = values.GetString("Config", "ATM0&D2");
    s.modemTimeoutSeconds = TextInt(values, "Timeout", "60");
    s.dataFolder = values.GetString("DataFolder", "");
    // The ASCII folder defaults to the data folder just loaded.
    s.asciiFolder = values.GetString("AsciiFolder", s.dataFolder);
    s.deployment = values.GetString("Deployment", "");
    s.recorderAddress = values.GetInt("Address", 0);
    s.tabFont = ParseFontRecord(values.GetString("TabFont", ""));
    s.graphFont = ParseFontRecord(values.GetString("GraphFont", ""));
    s.logFont = ParseFontRecord(values.GetString("LogFont", ""));
    // An empty address would be the NUL character on the bus; keep the default.
    const std::string sdi12 = values.GetString("SDI12Address", "0");
    s.sdi12Address = sdi12.empty() ? '0' : sdi12[0];
    s.sdi12OverRs485 = Flag(values, "SDI12overRS485", 0);
    s.modbusAddress = values.GetInt("MODBUSAddress", 1);
    // Each code falls back to the value DocumentSettings starts with.
    s.formatCode = values.GetString(InstrumentCodes::kFormatKey, s.formatCode);
    s.bootLowerCode = values.GetString(InstrumentCodes::kBootLowerKey, s.bootLowerCode);
    s.bootUpperCode = values.GetString(InstrumentCodes::kBootUpperKey, s.bootUpperCode);
    s.rateProbeCode = values.GetString(InstrumentCodes::kRateProbeKey, s.rateProbeCode);
    return s;
}

SettingsSection SaveDocumentSettings(const DocumentSettings& s) {
    SettingsSection v;
    v.Set("Frequency", FormatInt(s.frequencyHz));
    v.Set("SerialPort", s.serialPort);
    v.Set("BaudRate", FormatInt(s.baudRate));
    v.Set("BaudRate2", FormatInt(s.nominalBaudRate));
    v.Set("HighBaudRate", FormatInt(s.highBaudRate));
    v.Set("Break", FormatInt(s.breakMode));
    v.SetInt("LargeButtons", s.largeButtons);
    v.Set("TimeSpan", FormatInt(s.timeSpanSeconds));
    // TimeConst and MaxFileSize are saved with two decimals, so a value with more decimals comes
    // back rounded.
    v.Set("TimeConst", FormatFixed2(s.timeConstant));
    v.SetInt("FileSplit", s.fileSplit);
    v.SetInt("IncludeHeader", s.includeHeader);
    v.Set("MaxFileSize", FormatFixed2(s.maxFileSizeMb));
    v.Set("DiskFile", s.diskFile);
    v.SetInt("AutoName", s.autoName);
    v.Set("MaxLength", FormatInt(s.maxLengthMinutes));
    v.SetInt("AutoStop", s.autoStop);
    v.Set("MaxSamples", FormatInt(s.maxSamples));
    v.SetInt("BinaryFormat", s.binaryFormat);
    v.SetInt("AsciiFormat", s.asciiFormat);
    // This key is written every time, but the next load ignores it.
    v.SetInt("AutoDownload", s.autoDownload);
    v.Set("StartTime", FormatInt(s.startTimeMinute));
    v.Set("Interval", FormatInt(s.intervalMinutes));
    v.Set("Redial", FormatInt(s.redialCount));
    v.Set("RedialDelay", FormatInt(s.redialDelaySeconds));
    v.Set("Number", s.number);
    v.Set("Config", s.modemConfig);
    v.Set("Timeout", FormatInt(s.modemTimeoutSeconds));
    v.Set("DataFolder", s.dataFolder);
    v.Set("AsciiFolder", s.asciiFolder);
    v.Set("Deployment", s.deployment);
    v.SetInt("Address", s.recorderAddress);
    v.Set("TabFont", FormatFontRecord(s.tabFont));
    v.Set("GraphFont", FormatFontRecord(s.graphFont));
    v.Set("LogFont", FormatFontRecord(s.logFont));
    // The SDI-12 address is stored as one character.
    v.Set("SDI12Address", std::string(1, s.sdi12Address));
    v.SetInt("SDI12overRS485", s.sdi12OverRs485);
    v.SetInt("MODBUSAddress", s.modbusAddress);
    v.Set(InstrumentCodes::kFormatKey, s.formatCode);
    v.Set(InstrumentCodes::kBootLowerKey, s.bootLowerCode);
    v.Set(InstrumentCodes::kBootUpperKey, s.bootUpperCode);
    v.Set(InstrumentCodes::kRateProbeKey, s.rateProbeCode);
    return v;
}

InstrumentCodes ParseInstrumentCodes(const DocumentSettings& settings,
                                     std::vector<std::string>& problems) {
    InstrumentCodes codes;
    // An unparsable code leaves its field empty and adds a message. All four codes are checked, so
    // every bad one is reported at once.
    auto code4 = [&](const std::string& text, const char* key) {
        auto code = ParseHexCode<4>(text);
        if (!code)
            problems.push_back(MalformedCodeMessage(key, text, 8));
        return code;
    };
    codes.format = code4(settings.formatCode, InstrumentCodes::kFormatKey);
    codes.bootLower = code4(settings.bootLowerCode, InstrumentCodes::kBootLowerKey);
    codes.bootUpper = code4(settings.bootUpperCode, InstrumentCodes::kBootUpperKey);
    // The rate probe code is parsed with 6 instead of 4, and its message gets 12 instead of 8.
    codes.rateProbe = ParseHexCode<6>(settings.rateProbeCode);
    if (!codes.rateProbe)
        problems.push_back(
            MalformedCodeMessage(InstrumentCodes::kRateProbeKey, settings.rateProbeCode, 12));
    return codes;
}

// Reads the named section from the store and hands it to the section overload.
DocumentSettings LoadDocumentSettings(const SettingsStore& store, std::string_view section,
                                      bool expert) {
    return LoadDocumentSettings(store.ReadSection(section), expert);
}

bool SaveDocumentSettings(SettingsStore& store, std::string_view section,
                          const DocumentSettings& settings) {
    return store.WriteSection(section, SaveDocumentSettings(settings));
}

// Only "Deployment" and "Address" are put in this section before it is written.
bool SaveModemResult(SettingsStore& store, std::string_view section, const std::string& deployment,
                     int recorderAddress) {
    SettingsSection values;
    values.Set("Deployment", deployment);
    values.SetInt("Address", recorderAddress);
    return store.WriteSection(section, values);
}

} // namespace rd
