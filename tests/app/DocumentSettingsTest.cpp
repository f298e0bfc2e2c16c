/*
 * Checks how document settings are loaded from a settings section and saved back to one. Loading
 * fills any missing key with its default and holds the frequency at 2000000 unless expert mode is
 * on. Some defaults are taken from other keys, and malformed text is read the way the numeric
 * conversions read it. Saving writes every key in string form. A fixture then writes and reads the
 * settings through a SettingsStore backed by an ini file in a temporary folder of its own for each
 * test.
 */
#include "app/DocumentSettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

namespace fs = std::filesystem;
using rd::DocumentSettings;
using rd::SettingsSection;

namespace {

// Calls Set once for each pair, in the given order, so a key listed twice gets whatever Set does
// on a second call.
SettingsSection Section(std::initializer_list<std::pair<const char*, const char*>> values) {
    SettingsSection s;
    for (const auto& [key, value] : values)
        s.Set(key, value);
    return s;
}

// The empty-section, missing-section and corrupt-file tests all compare against this list, so a
// new field with a default needs a line here before those tests cover it.
void ExpectDefaults(const DocumentSettings& s) {
    EXPECT_EQ(s.frequencyHz, 2000000);
    EXPECT_EQ(s.serialPort, "COM1");
    EXPECT_EQ(s.baudRate, 9600);
    EXPECT_EQ(s.nominalBaudRate, 9600);
    EXPECT_EQ(s.highBaudRate, 9600);
    EXPECT_EQ(s.breakMode, 1);
    EXPECT_TRUE(s.largeButtons);
    EXPECT_EQ(s.timeSpanSeconds, 600);
    EXPECT_DOUBLE_EQ(s.timeConstant, 5.0);
    EXPECT_FALSE(s.fileSplit);
    EXPECT_TRUE(s.includeHeader);
    EXPECT_DOUBLE_EQ(s.maxFileSizeMb, 1.38);
    EXPECT_EQ(s.diskFile, "");
    EXPECT_FALSE(s.autoName);
    EXPECT_EQ(s.maxLengthMinutes, 60);
    EXPECT_FALSE(s.autoStop);
    EXPECT_EQ(s.maxSamples, 10000);
    EXPECT_TRUE(s.binaryFormat);
    EXPECT_TRUE(s.asciiFormat);
    EXPECT_FALSE(s.autoDownload);
    EXPECT_EQ(s.startTimeMinute, 0);
    EXPECT_EQ(s.intervalMinutes, 30);
    EXPECT_EQ(s.redialCount, 3);
    EXPECT_EQ(s.redialDelaySeconds, 10);
    EXPECT_EQ(s.number, "");
    EXPECT_EQ(s.modemConfig, "ATM0&D2");
    EXPECT_EQ(s.modemTimeoutSeconds, 60);
    EXPECT_EQ(s.dataFolder, "");
    EXPECT_EQ(s.asciiFolder, "");
    EXPECT_EQ(s.deployment, "");
    EXPECT_EQ(s.recorderAddress, 0);
    EXPECT_FALSE(s.tabFont.Chosen());
    EXPECT_FALSE(s.graphFont.Chosen());
    EXPECT_FALSE(s.logFont.Chosen());
    // The default is the digit character '0', not a NUL byte.
    EXPECT_EQ(s.sdi12Address, '0');
    EXPECT_FALSE(s.sdi12OverRs485);
    EXPECT_EQ(s.modbusAddress, 1);
}

// The folder name joins the process id and the test name, so concurrent test processes and
// different tests never share an ini file.
class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("rd-docsettings-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removing first empties a folder left by an earlier crashed run that had the same process
        // id and test name.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path Ini() const { return m_folder / "riverdesk.ini"; }
    fs::path m_folder;
};

} // namespace

TEST(DocumentSettings, EmptySectionGivesEveryDefault) {
    ExpectDefaults(rd::LoadDocumentSettings(SettingsSection(), false));
}

// Without the expert flag, 6000000 loads as 2000000, the same as the default; 1000000 is kept
// either way, and the expert flag keeps 6000000.
TEST(DocumentSettings, FrequencyClampedUnlessExpert) {
    const auto section = Section({{"Frequency", "6000000"}});
    EXPECT_EQ(rd::LoadDocumentSettings(section, false).frequencyHz, 2000000);
    EXPECT_EQ(rd::LoadDocumentSettings(section, true).frequencyHz, 6000000);
    EXPECT_EQ(rd::LoadDocumentSettings(Section({{"Frequency", "1000000"}}), false).frequencyHz,
              1000000);
}

// A missing BaudRate2 takes BaudRate's value and a missing AsciiFolder takes DataFolder's; a key
// that is present, even with an empty value, wins over the derived default.
TEST(DocumentSettings, DefaultsTakenFromOtherKeys) {
    const auto s = rd::LoadDocumentSettings(
        Section({{"BaudRate", "19200"}, {"DataFolder", "/data/river"}}), false);
    EXPECT_EQ(s.nominalBaudRate, 19200);
    EXPECT_EQ(s.asciiFolder, "/data/river");

    const auto both = rd::LoadDocumentSettings(Section({{"BaudRate", "19200"},
                                                        {"BaudRate2", "4800"},
                                                        {"DataFolder", "/data/river"},
                                                        {"AsciiFolder", ""}}),
                                               false);
    EXPECT_EQ(both.nominalBaudRate, 4800);
    EXPECT_EQ(both.asciiFolder, "");
}

// Loading does no validation: a word gives 0, exponent notation is accepted, any nonzero integer
// is true, and the SDI-12 address is the value's first character.
TEST(DocumentSettings, ValuesAsStored) {
    const auto s = rd::LoadDocumentSettings(Section({{"BaudRate", "fast"},
                                                     {"TimeConst", "2.5e1"},
                                                     {"MaxFileSize", "abc"},
                                                     {"LargeButtons", "0"},
                                                     {"FileSplit", "7"},
                                                     {"AutoDownload", "1"},
                                                     {"SDI12Address", "a7"},
                                                     {"Number", "qoNz"},
                                                     {"TabFont", "12 0 0 0 400 0 0 0 0 0 0 0 0 "
                                                                 "Courier New"}}),
                                            false);
    EXPECT_EQ(s.baudRate, 0); // atoi of a word
    // BaudRate2 is absent, so this follows BaudRate's parsed 0.
    EXPECT_EQ(s.nominalBaudRate, 0);
    EXPECT_DOUBLE_EQ(s.timeConstant, 25.0);
    EXPECT_DOUBLE_EQ(s.maxFileSizeMb, 0.0);
    EXPECT_FALSE(s.largeButtons);
    EXPECT_TRUE(s.fileSplit);
    EXPECT_FALSE(s.autoDownload); // never read: off at every start
    EXPECT_EQ(s.sdi12Address, 'a');
    EXPECT_EQ(s.number, "qoNz");
    EXPECT_EQ(s.tabFont.faceName, "Courier New");
    EXPECT_EQ(s.tabFont.height, 12);
    EXPECT_EQ(s.tabFont.weight, 400);
    EXPECT_TRUE(s.tabFont.Chosen());
    // An empty address would be the NUL character; the default stays.
    EXPECT_EQ(rd::LoadDocumentSettings(Section({{"SDI12Address", ""}}), false).sdi12Address, '0');
}

TEST(DocumentSettings, SerialPortKeepsDevicePaths) {
    EXPECT_EQ(rd::LoadDocumentSettings(Section({{"SerialPort", "/dev/ttyUSB0"}}), false).serialPort,
              "/dev/ttyUSB0");
    EXPECT_EQ(rd::LoadDocumentSettings(Section({{"SerialPort", "/dev/pts/12"}}), false).serialPort,
              "/dev/pts/12");
    // The 1000-character value is longer than the limit, so the size shows the cut to
    // kMaxSerialPortChars characters.
    const std::string huge(1000, 'x');
    EXPECT_EQ(
        rd::LoadDocumentSettings(Section({{"SerialPort", huge.c_str()}}), false).serialPort.size(),
        DocumentSettings::kMaxSerialPortChars);
}

// Comparing whole maps fails on any missing or extra key. Doubles are written with two decimals
// (1.375 becomes "1.38"), booleans as "0" or "1", and an unchosen font as the formatted default
// FontRecord. The instrument-code keys are always written, with their default text when unchanged.
TEST(DocumentSettings, EveryKeyInItsStoredForm) {
    DocumentSettings s;
    s.frequencyHz = 1000000;
    s.serialPort = "/dev/ttyS0";
    s.timeConstant = 2.0;
    s.maxFileSizeMb = 1.375;
    s.autoDownload = true;
    s.largeButtons = false;
    s.sdi12Address = 'b';
    s.deployment = "SITE01";
    s.recorderAddress = 123456;
    const std::map<std::string, std::string> expected = {
        {"Frequency", "1000000"},
        {"SerialPort", "/dev/ttyS0"},
        {"BaudRate", "9600"},
        {"BaudRate2", "9600"},
        {"HighBaudRate", "9600"},
        {"Break", "1"},
        {"LargeButtons", "0"},
        {"TimeSpan", "600"},
        {"TimeConst", "2.00"},
        {"FileSplit", "0"},
        {"IncludeHeader", "1"},
        {"MaxFileSize", "1.38"},
        {"DiskFile", ""},
        {"AutoName", "0"},
        {"MaxLength", "60"},
        {"AutoStop", "0"},
        {"MaxSamples", "10000"},
        {"BinaryFormat", "1"},
        {"AsciiFormat", "1"},
        {"AutoDownload", "1"},
        {"StartTime", "0"},
        {"Interval", "30"},
        {"Redial", "3"},
        {"RedialDelay", "10"},
        {"Number", ""},
        {"Config", "ATM0&D2"},
        {"Timeout", "60"},
        {"DataFolder", ""},
        {"AsciiFolder", ""},
        {"Deployment", "SITE01"},
        {"Address", "123456"},
        {"TabFont", "0 -1 0 0 0 0 0 0 0 0 0 0 0 "},
        {"GraphFont", "0 -1 0 0 0 0 0 0 0 0 0 0 0 "},
        {"LogFont", "0 -1 0 0 0 0 0 0 0 0 0 0 0 "},
        {"SDI12Address", "b"},
        {"SDI12overRS485", "0"},
        {"MODBUSAddress", "1"},
        {"FormatCode", "4552415A"},
        {"BootLowerCode", "4C445221"},
        {"BootUpperCode", "474F5550"},
        {"RateProbeCode", "524154454F4B"},
    };
    const SettingsSection saved = rd::SaveDocumentSettings(s);
    // Copying into a std::map makes the comparison independent of the order of the entries.
    std::map<std::string, std::string> actual(saved.Entries().begin(), saved.Entries().end());
    EXPECT_EQ(actual, expected);
}

TEST_F(SettingsFileTest, SaveAndLoadThroughTheStore) {
    rd::SettingsStore store(Ini());
    DocumentSettings s;
    s.serialPort = "/dev/ttyUSB1";
    s.baudRate = 19200;
    s.nominalBaudRate = 19200;
    s.highBaudRate = 115200;
    s.number = "0123 456";
    // The trailing space in the folder and the inner space in the number check that the store
    // keeps blanks inside values and at their ends.
    s.dataFolder = "/srv/river data ";
    s.asciiFolder = "/srv/ascii";
    s.tabFont.width = 0;
    s.tabFont.height = -13;
    s.tabFont.faceName = "Courier New";
    s.modbusAddress = 17;
    // LastError is printed only if the save returns false.
    ASSERT_TRUE(rd::SaveDocumentSettings(store, "Settings1", s)) << store.LastError();

    const DocumentSettings back = rd::LoadDocumentSettings(store, "Settings1", false);
    EXPECT_EQ(back.serialPort, s.serialPort);
    EXPECT_EQ(back.highBaudRate, 115200);
    EXPECT_EQ(back.number, s.number);
    EXPECT_EQ(back.dataFolder, s.dataFolder);
    EXPECT_EQ(back.asciiFolder, "/srv/ascii");
    EXPECT_EQ(back.tabFont, s.tabFont);
    EXPECT_EQ(back.modbusAddress, 17);
    // Nothing was written under "Settings", so loading that section gives every default. A saved
    // section does not leak into another name.
    ExpectDefaults(rd::LoadDocumentSettings(store, "Settings", false));

    // SaveModemResult rewrites only Deployment and Address, so SerialPort keeps the value saved
    // above.
    ASSERT_TRUE(rd::SaveModemResult(store, "Settings1", "SITE02", 4096));
    const auto modem = store.ReadSection("Settings1");
    EXPECT_EQ(modem.GetString("Deployment", ""), "SITE02");
    EXPECT_EQ(modem.GetInt("Address", 0), 4096);
    EXPECT_EQ(modem.GetString("SerialPort", ""), "/dev/ttyUSB1");
}

// Without an explicit length of 30, the embedded NUL bytes would end the literal early. The file
// mixes binary bytes with a broken section header, and loading it still gives every default.
TEST_F(SettingsFileTest, CorruptFileGivesDefaults) {
    std::ofstream(Ini(), std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR[Settings\n=\n\xff\xfe", 30);
    ExpectDefaults(rd::LoadDocumentSettings(rd::SettingsStore(Ini()), "Settings", false));
}
