/*
 * Tests CDeployApp: its names and version, per-copy settings sections, service-mode titles, saving
 * and restoring the window position, and the auto-start delay. Each test gets a fresh temporary
 * folder holding the slots directory and the settings file, and the folder is removed afterwards.
 */
#include "app/CDeployApp.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DeployAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds the process id and the test name, so concurrent runs and different
        // tests never share slots.
        m_folder = fs::temp_directory_path() /
                   ("rd-app-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Removes leftovers from an earlier run that did not tear down.
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path Slots() const { return m_folder / "slots"; }
    fs::path m_folder;
};

} // namespace

// The advanced flag is expected to be set even with no switches.
TEST_F(DeployAppTest, NamesAndVersion) {
    CDeployApp app(Slots());
    app.InitInstance({});
    EXPECT_EQ(app.ProgramName(), "VYR QRV Riverdesk");
    EXPECT_EQ(app.VersionText(), "Version 2.02");
    EXPECT_EQ(app.VersionWord(), 20200);
    EXPECT_TRUE(app.CmdLine().advanced);
}

// Two copies running at once take instance numbers 0 and 1 and the sections "Settings" and
// "Settings1". After both exit, a new copy gets number 0 again.
TEST_F(DeployAppTest, RunningCopiesUseTheirOwnSections) {
    rd::SettingsStore store(m_folder / "riverdesk.ini");
    {
        CDeployApp first(Slots());
        CDeployApp second(Slots());
        first.InitInstance({});
        second.InitInstance({"/x"});
        EXPECT_EQ(first.InstanceNumber(), 0);
        EXPECT_EQ(first.SettingsSection(), "Settings");
        EXPECT_EQ(second.InstanceNumber(), 1);
        EXPECT_EQ(second.SettingsSection(), "Settings1");
        EXPECT_TRUE(second.CmdLine().expert);
        EXPECT_TRUE(first.ExitInstance(store));
        EXPECT_TRUE(second.ExitInstance(store));
    }
    CDeployApp next(Slots());
    next.InitInstance({});
    EXPECT_EQ(next.SettingsSection(), "Settings");
}

// Each toggle returns its message, and service mode appends " - [Service]" to the frame title.
TEST_F(DeployAppTest, ServiceMode) {
    CDeployApp app(Slots());
    app.InitInstance({});
    EXPECT_FALSE(app.ServiceMode());
    EXPECT_EQ(app.FrameTitle("site.dep"), "site.dep - VYR QRV Riverdesk");
    EXPECT_EQ(app.ToggleServiceMode(), "Enter Service mode.\n");
    EXPECT_TRUE(app.ServiceMode());
    EXPECT_EQ(app.FrameTitle("site.dep"), "site.dep - VYR QRV Riverdesk - [Service]");
    EXPECT_EQ(app.ToggleServiceMode(), "Exit Service mode.\n");
    EXPECT_EQ(app.FrameTitle("Untitled"), "Untitled - VYR QRV Riverdesk");
}

// The rectangle is stored unchanged (right edge 2020) and clamped only on load. Against a
// 1920-wide work area it moves left by 100 to 1120..1920 and keeps its width of 800.
TEST_F(DeployAppTest, WindowPositionSavedAndRestoredInTheCopysSection) {
    rd::SettingsStore store(m_folder / "riverdesk.ini");
    const rd::ScreenRect workArea{0, 0, 1920, 1040};
    rd::WindowPlacement current;
    current.normal = {583, 195, 1337, 845};
    {
        CDeployApp app(Slots());
        app.InitInstance({});
        EXPECT_EQ(app.LoadWindowPos(store, current, workArea, false, false), current);
        rd::WindowPlacement closing = current;
        closing.normal = {1220, 100, 2020, 700};
        closing.upperPaneHeight = 250;
        app.SetSavedPlacement(closing);
        ASSERT_TRUE(app.ExitInstance(store));
    }
    EXPECT_EQ(store.GetString("Settings", "WindowPos", ""), "1 0 0 0 0 0 1220 100 2020 700 250 10");
    CDeployApp again(Slots());
    again.InitInstance({});
    const rd::WindowPlacement restored =
        again.LoadWindowPos(store, current, workArea, false, false);
    EXPECT_EQ(restored.normal, (rd::ScreenRect{1120, 100, 1920, 700}));
    EXPECT_EQ(restored.upperPaneHeight, 250);
}

// With "/s15" at minute 7, second 30, the next start is 14:55: 7 min 25 s away. At 14:57 that
// moment has passed, so it is 58 s to 15:55.
TEST_F(DeployAppTest, AutoStartTimer) {
    CDeployApp app(Slots());
    app.InitInstance({"/s15"});
    rd::CalendarTime now{2024, 5, 5, 24, 10, 7, 30, 0};
    EXPECT_EQ(app.AutoStartDelayMilliseconds(now), (7 * 60 + 25) * 1000);
    now.minute = 14;
    now.second = 57;
    EXPECT_EQ(app.AutoStartDelayMilliseconds(now), 58 * 1000);
}
