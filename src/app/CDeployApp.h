#pragma once

// The application object without its windows: which running copy this is and
// so which settings section it uses, the program's name and version, the
// command line, service mode and the saved main-window placement.

#include "app/CCmdLineInfo.h"
#include "app/WindowPlacement.h"
#include "platform/CalendarTime.h"
#include "platform/InstanceCounter.h"
#include "platform/SettingsStore.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CDeployApp {
public:
    static constexpr const char* kProgramName = "VYR QRV Riverdesk";
    static constexpr double kVersion = 2.02;
    // Written into document files and configurations and compared on reading.
    static constexpr std::uint16_t kVersionWord = 20200;
    static constexpr const char* kServiceTitleSuffix = " - [Service]";
    static constexpr const char* kEnterServiceModeText = "Enter Service mode.\n";
    static constexpr const char* kExitServiceModeText = "Exit Service mode.\n";

    explicit CDeployApp(
        std::filesystem::path instanceFolder = rd::InstanceCounter::DefaultFolder());

    // Start-up: takes this copy's instance number and settings section, then
    // parses the command line (params without the program name).
    void InitInstance(const std::vector<std::string>& params);
    // Exit: writes the window placement, then gives the instance number back.
    bool ExitInstance(rd::SettingsStore& store);

    int InstanceNumber() const { return m_instanceNumber; }
    const std::string& SettingsSection() const { return m_settingsSection; }
    std::string ProgramName() const { return kProgramName; }
    std::string VersionText() const; // "Version 2.02"
    std::uint16_t VersionWord() const { return kVersionWord; }

    const CCmdLineInfo& CmdLine() const { return m_cmdLine; }

    bool ServiceMode() const { return m_serviceMode; }
    // Flips service mode; returns the text composed for the change.
    std::string ToggleServiceMode();
    // The frame title: document title and program name, with the service
    // suffix while service mode is on.
    std::string FrameTitle(const std::string& documentTitle) const;

    // "WindowPos": the placement to apply at start (see
    // rd::ResolveWindowPlacement); it is also kept as the saved placement.
    rd::WindowPlacement LoadWindowPos(const rd::SettingsStore& store,
                                      const rd::WindowPlacement& current,
                                      const rd::ScreenRect& workArea, bool minimizedNow,
                                      bool maximizedNow);
    // The frame hands over its placement and pane heights when it closes.
    void SetSavedPlacement(const rd::WindowPlacement& placement) { m_savedPlacement = placement; }
    const rd::WindowPlacement& SavedPlacement() const { return m_savedPlacement; }
    bool SaveWindowPos(rd::SettingsStore& store) const;

    // Milliseconds until the automatic start (s, r) from the given local time.
    int AutoStartDelayMilliseconds(const rd::CalendarTime& now) const;

private:
    rd::InstanceCounter m_instanceCounter;
    int m_instanceNumber = 0;
    std::string m_settingsSection = "Settings";
    CCmdLineInfo m_cmdLine;
    bool m_serviceMode = false;
    rd::WindowPlacement m_savedPlacement;
};
