/*
 * Tests the communication log: a function that composes one log line, and a CommLog object that
 * appends lines to "Comm.Log" in a given folder, stamping them with a clock it is given. The
 * fixture gives each test its own temporary folder and reads the log back as raw bytes, so "\r\n"
 * endings are checked exactly. A log that cannot be opened is expected to reach the scripted UI
 * host as a single message, while normal logging leaves the host silent.
 */
#include "app/CommLog.h"

#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class CommLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique, so parallel runs and leftovers
        // from other tests cannot collide; removing it first clears anything left behind by an
        // earlier run that crashed.
        m_folder = fs::temp_directory_path() /
                   ("rd-commlog-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    std::string ReadLog() const {
        // Binary mode keeps "\r\n" exactly as written, because text mode could translate line ends
        // on some platforms.
        std::ifstream in(m_folder / "Comm.Log", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A fixed clock lets the expected lines be written out literally; CommLog takes it as its
    // stamp source.
    static std::string Stamp() { return "24.05.2024 10:07:30"; }

    fs::path m_folder;
    rd::ScriptedUiHost m_host;
};

} // namespace

TEST(CommLogLine, Composition) {
    struct Case {
        const char* text;
        bool stamped;
        const char* line;
    };
    // When the text is stamped, each inner "\r" becomes a space unless the text starts with "\r",
    // in which case all of them are kept; unstamped text passes through unchanged, with no prefix
    // and no line end.
    const Case cases[] = {
        {"Connected", true, "T - Connected\r\n"},
        {"Unable to open port.\rCheck cable", true, "T - Unable to open port. Check cable\r\n"},
        {"\rReply\rtext", true, "T - \rReply\rtext\r\n"}, // a leading "\r" keeps them all
        {"raw\rbytes", false, "raw\rbytes"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rd::ComposeLogLine(c.text, c.stamped, "T"), c.line) << c.text;
}

TEST_F(CommLogTest, AppendsLinesAndStaysOpen) {
    rd::CommLog log(m_host, m_folder, Stamp);
    EXPECT_FALSE(log.LogText("", true)); // nothing, not even the file
    EXPECT_FALSE(fs::exists(m_folder / "Comm.Log"));

    // The first non-empty text opens the file, and the returned value is the exact line that was
    // written.
    EXPECT_EQ(log.LogText("Connected", true), "24.05.2024 10:07:30 - Connected\r\n");
    EXPECT_TRUE(log.IsOpen());
    // Unstamped text gets no line end, so it lands straight after the previous "\r\n".
    EXPECT_EQ(log.LogText("ID\r", false), "ID\r");
    EXPECT_EQ(ReadLog(), "24.05.2024 10:07:30 - Connected\r\nID\r");
    EXPECT_FALSE(log.LastWriteFailed());
    log.Close();
    EXPECT_FALSE(log.IsOpen());
    EXPECT_TRUE(m_host.Messages().empty());
}

TEST_F(CommLogTest, ANewRunStartsOnAFreshLine) {
    std::ofstream(m_folder / "Comm.Log", std::ios::binary) << "old line\r\n";
    rd::CommLog log(m_host, m_folder, Stamp);
    log.LogText("first", true);
    log.LogText("second", true);
    // Because the log already had content, a single "\n" comes before this run's first line; the
    // second line gets no extra separator.
    EXPECT_EQ(ReadLog(), "old line\r\n\n24.05.2024 10:07:30 - first\r\n"
                         "24.05.2024 10:07:30 - second\r\n");
}

TEST_F(CommLogTest, UnopenableLogIsReported) {
    // The folder does not exist, so opening fails; the message gives the file name first and then
    // the reason, separated by "\r".
    rd::CommLog log(m_host, m_folder / "missing-folder", Stamp);
    EXPECT_FALSE(log.LogText("Connected", true));
    ASSERT_EQ(m_host.Messages().size(), 1u);
    EXPECT_EQ(m_host.Messages()[0].text, "Comm.Log\rUnable to open file.");
    EXPECT_FALSE(log.IsOpen());
}

TEST_F(CommLogTest, DefaultsToTheCurrentFolderAndTheLocalClock) {
    rd::CommLog log(m_host);
    EXPECT_EQ(log.Path(), fs::path("Comm.Log"));
    // With no clock argument the local time is used, so the test checks only the suffix and that
    // some stamp comes before it.
    rd::CommLog stamped(m_host, m_folder);
    const auto line = stamped.LogText("x", true);
    ASSERT_TRUE(line);
    EXPECT_GT(line->size(), std::string(" - x\r\n").size());
    EXPECT_EQ(line->substr(line->size() - 6), " - x\r\n");
}
