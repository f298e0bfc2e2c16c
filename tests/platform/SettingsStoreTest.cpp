/*
 * Checks an INI-style settings store. Reading tolerates damaged lines and falls back to defaults
 * when no file can be read. Writing a section keeps every other line and section, and a key or
 * value that could break the format is refused or flattened. Replacement leaves no stray files,
 * and two stores writing different sections at once lose neither. The file also covers
 * atoi/atof-like number parsing, two-decimal formatting, section naming and the default path.
 */
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace fs = std::filesystem;
using rd::SettingsSection;
using rd::SettingsStore;

namespace {

class SettingsStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name make the folder unique, and it is recreated empty for every test.
        m_folder = fs::temp_directory_path() /
                   ("rd-settings-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path Ini() const { return m_folder / "riverdesk.ini"; }
    void WriteFile(const std::string& text) const {
        // Binary mode keeps the bytes exact, so comparisons see \r and \n as written.
        std::ofstream(Ini(), std::ios::binary) << text;
    }
    std::string ReadFile() const {
        std::ifstream in(Ini(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_folder;
};

} // namespace

TEST_F(SettingsStoreTest, MissingOrUnreadableFileReadsAsDefaults) {
    // A missing folder reads as an empty section, and each getter returns its default.
    SettingsStore missing(m_folder / "none" / "riverdesk.ini");
    EXPECT_TRUE(missing.ReadSection("Settings").Empty());
    EXPECT_EQ(missing.GetString("Settings", "SerialPort", "COM1"), "COM1");
    EXPECT_EQ(missing.GetInt("Settings", "LargeButtons", 1), 1);

    // A folder where the file should be cannot be read as a file.
    fs::create_directories(Ini());
    SettingsStore folder(Ini());
    EXPECT_EQ(folder.GetString("Settings", "Frequency", "2000000"), "2000000");
}

TEST_F(SettingsStoreTest, CorruptLinesAreSkipped) {
    const std::string text = "garbage before any section\n"
                             "[Settings]\n"
                             "no equals sign here\n"
                             "=value without key\n"
                             "[unclosed section\n"
                             "\x01\xff\xfe binary=\x80\n"
                             "; comment=not a value\n"
                             "  BaudRate = 19200  \r\n"
                             "Number=\n"
                             "BaudRate=4800\n" // the first of a key counts
                             "[Settings1]\n"
                             "BaudRate=38400\n"
                             "[settings]\n" // only the first section of a name counts
                             "Frequency=1000000\n";
    // Keys match without regard to case, and blanks and a trailing \r around key and value are
    // trimmed, so the indented line gives 19200. The first BaudRate wins over 4800. The unclosed
    // header does not end the section, since the binary line after it is still found. Lines
    // starting with ; are skipped. The later [settings] is ignored, so Frequency is absent.
    const SettingsSection s = rd::ParseIniSection(text, "Settings");
    EXPECT_EQ(s.GetString("baudrate", ""), "19200");
    // A key with an empty value is present and returns "", not the fallback.
    EXPECT_EQ(s.GetString("Number", "fallback"), "");
    EXPECT_EQ(s.GetString("\x01\xff\xfe binary", ""), "\x80");
    EXPECT_FALSE(s.Find("Frequency"));
    EXPECT_FALSE(s.Find("; comment"));
    EXPECT_EQ(rd::ParseIniSection(text, "SETTINGS1").GetInt("BaudRate", 0), 38400);
    EXPECT_TRUE(rd::ParseIniSection("[Settings", "Settings").Empty());
    // With NUL bytes in front, the header does not count and the section is empty.
    EXPECT_TRUE(rd::ParseIniSection(std::string("\0\0\0[Settings]\0", 13), "Settings").Empty());
}

TEST_F(SettingsStoreTest, ValuesReadBackExactly) {
    const std::string values[] = {"",
                                  "COM1",
                                  " leading blank",
                                  "trailing blank ",
                                  "\"quoted\"",
                                  "a=b=c",
                                  "; not a comment",
                                  "[Settings2]",
                                  "\"",
                                  "ATM0&D2",
                                  "12 0 0 0 400 0 0 0 0 0 0 0 0 Courier New"};
    // Every value must come back byte for byte. This includes leading and trailing blanks, which
    // trimming would lose, and values that look like comments, headers or assignments.
    SettingsStore store(Ini());
    SettingsSection section;
    for (std::size_t i = 0; i < std::size(values); ++i)
        section.Set("Key" + std::to_string(i), values[i]);
    ASSERT_TRUE(store.WriteSection("Settings", section)) << store.LastError();
    const SettingsSection back = store.ReadSection("Settings");
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(back.GetString("Key" + std::to_string(i), "absent"), values[i]) << i;
}

TEST_F(SettingsStoreTest, LineBreaksInAValueCannotInjectKeys) {
    SettingsStore store(Ini());
    // Each line break becomes a blank: \n gives one space and \r\n two, so no new key or section
    // appears.
    ASSERT_TRUE(store.WriteString("Settings", "Number", "123\nBaudRate=1\r\n[Settings1]"));
    EXPECT_EQ(store.GetString("Settings", "Number", ""), "123 BaudRate=1  [Settings1]");
    EXPECT_FALSE(store.ReadSection("Settings").Find("BaudRate"));
    EXPECT_TRUE(store.ReadSection("Settings1").Empty());
}

TEST_F(SettingsStoreTest, WritingKeepsEverythingElse) {
    WriteFile("; riverdesk settings\n"
              "[Settings]\n"
              "BaudRate=9600\n"
              "this line is damaged\n"
              "Unknown=kept\n"
              "\n"
              "[Settings1]\n"
              "BaudRate=38400\n");
    SettingsStore store(Ini());
    SettingsSection values;
    values.Set("baudrate", "19200"); // same key, other case
    values.Set("SerialPort", "/dev/ttyUSB0");
    // BaudRate is replaced in place and takes the new key's case. SerialPort is added at the end
    // of the section, before the blank line. The comment, the damaged line, Unknown and
    // [Settings1] stay as they were.
    ASSERT_TRUE(store.WriteSection("Settings", values)) << store.LastError();
    EXPECT_EQ(ReadFile(), "; riverdesk settings\n"
                          "[Settings]\n"
                          "baudrate=19200\n"
                          "this line is damaged\n"
                          "Unknown=kept\n"
                          "SerialPort=/dev/ttyUSB0\n"
                          "\n"
                          "[Settings1]\n"
                          "BaudRate=38400\n");

    // Writing to a section that does not exist yet creates it without disturbing the others.
    ASSERT_TRUE(store.WriteInt("Settings2", "LargeButtons", 0));
    EXPECT_EQ(store.GetInt("Settings2", "LargeButtons", 1), 0);
    EXPECT_EQ(store.GetInt("Settings1", "BaudRate", 0), 38400);
    EXPECT_EQ(store.GetString("Settings", "Unknown", ""), "kept");
}

TEST_F(SettingsStoreTest, CreatesFolderAndLeavesNoTemporaryFiles) {
    // Both missing parent folders are created. After two writes only the INI file may be left in
    // the folder.
    SettingsStore store(m_folder / "a" / "b" / "riverdesk.ini");
    ASSERT_TRUE(store.WriteString("Settings", "Config", "ATM0&D2")) << store.LastError();
    ASSERT_TRUE(store.WriteString("Settings", "Config", "ATZ"));
    EXPECT_EQ(store.GetString("Settings", "Config", ""), "ATZ");
    int files = 0;
    for (const auto& entry : fs::directory_iterator(m_folder / "a" / "b")) {
        EXPECT_EQ(entry.path().filename(), "riverdesk.ini");
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(SettingsStoreTest, FailedWriteIsReportedAndOldFileStays) {
    // The folder of the file is a plain file: nothing can be created there.
    WriteFile("[Settings]\nBaudRate=9600\n");
    // The parent path is a plain file. The write fails with an error text, and the real file keeps
    // its old contents.
    SettingsStore blocked(Ini() / "riverdesk.ini");
    EXPECT_FALSE(blocked.WriteString("Settings", "BaudRate", "19200"));
    EXPECT_FALSE(blocked.LastError().empty());
    EXPECT_EQ(ReadFile(), "[Settings]\nBaudRate=9600\n");

    SettingsStore store(Ini());
    // A key containing = and a section containing ] are refused before the file is touched.
    EXPECT_FALSE(store.WriteString("Settings", "Bad=Key", "1"));
    EXPECT_FALSE(store.WriteString("Bad]Section", "Key", "1"));
    EXPECT_EQ(ReadFile(), "[Settings]\nBaudRate=9600\n");

    // A folder in the file's place is never replaced.
    fs::create_directories(m_folder / "folder.ini");
    SettingsStore folder(m_folder / "folder.ini");
    EXPECT_FALSE(folder.WriteString("Settings", "BaudRate", "19200"));
    EXPECT_TRUE(fs::is_directory(m_folder / "folder.ini"));
}

TEST_F(SettingsStoreTest, TwoCopiesSavingTheirSectionsAtOnceKeepBoth) {
    constexpr int kKeys = 40;
    // Each thread uses its own store on the same file and writes one key at a time. All 80 values
    // surviving shows that no write dropped the other thread's section.
    auto writer = [this](const std::string& section) {
        SettingsStore store(Ini());
        for (int i = 0; i < kKeys; ++i)
            EXPECT_TRUE(store.WriteInt(section, "Key" + std::to_string(i), i));
    };
    std::thread first(writer, "Settings");
    std::thread second(writer, "Settings1");
    first.join();
    second.join();
    SettingsStore store(Ini());
    for (const char* section : {"Settings", "Settings1"})
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(store.GetInt(section, "Key" + std::to_string(i), -1), i) << section << i;
}

TEST(SettingsNumbers, AtoiAndAtofMeaning) {
    struct IntCase {
        const char* text;
        int value;
    };
    // Leading blanks and a sign are accepted and parsing stops at the first non-digit. Text
    // without digits gives 0, and overflow clamps to INT_MAX or INT_MIN.
    const IntCase ints[] = {{"19200", 19200},
                            {"  -7x", -7},
                            {"+5", 5},
                            {"abc", 0},
                            {"", 0},
                            {"12 34", 12},
                            {"99999999999", INT_MAX},
                            {"-99999999999", INT_MIN}};
    for (const auto& c : ints)
        EXPECT_EQ(rd::ParseIntLikeAtoi(c.text), c.value) << c.text;

    struct DoubleCase {
        const char* text;
        double value;
    };
    // inf, nan and the out-of-range 1e999 all give 0.0, not an infinity or NaN.
    const DoubleCase doubles[] = {{"1.38", 1.38}, {" 2.5e1x", 25.0}, {"-0.5", -0.5},
                                  {"+.5", 0.5},   {"abc", 0.0},      {"inf", 0.0},
                                  {"nan", 0.0},   {"1e999", 0.0}};
    for (const auto& c : doubles)
        EXPECT_DOUBLE_EQ(rd::ParseDoubleLikeAtof(c.text), c.value) << c.text;

    EXPECT_EQ(rd::FormatFixed2(5.0), "5.00");
    EXPECT_EQ(rd::FormatFixed2(1.38), "1.38");
    EXPECT_EQ(rd::FormatFixed2(2.02), "2.02");
    // Values are rounded to two decimals, so -12.345678 becomes -12.35.
    EXPECT_EQ(rd::FormatFixed2(-12.345678), "-12.35");
    EXPECT_EQ(rd::FormatInt(-42), "-42");
}

TEST(SettingsPaths, SectionNamesAndDefaultPath) {
    // Index 0 and below give the plain name; higher indexes add the number.
    EXPECT_EQ(rd::SettingsSectionName(-1), "Settings");
    EXPECT_EQ(rd::SettingsSectionName(0), "Settings");
    EXPECT_EQ(rd::SettingsSectionName(1), "Settings1");
    EXPECT_EQ(rd::SettingsSectionName(12), "Settings12");

    // Both variables are saved, so each is put back only if it was set before. XDG_CONFIG_HOME
    // therefore stays unset when it started unset.
    const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
    const std::string savedConfig = oldConfig ? oldConfig : "";
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";

    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    // XDG_CONFIG_HOME takes priority. Once it is unset, the path falls back to HOME/.config.
    EXPECT_EQ(rd::DefaultSettingsPath(), fs::path("/cfg/riverdesk/riverdesk.ini"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", "/home/river", 1);
    EXPECT_EQ(rd::DefaultSettingsPath(), fs::path("/home/river/.config/riverdesk/riverdesk.ini"));

    if (oldConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
}
