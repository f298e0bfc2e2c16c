/*
 * Holds one running copy's identity and its window placement. InitInstance must run first: it
 * takes the instance number, and that number chooses the settings section LoadWindowPos and
 * SaveWindowPos use. ExitInstance writes the placement before giving the number back.
 */
#include "app/CDeployApp.h"

CDeployApp::CDeployApp(std::filesystem::path instanceFolder)
    : m_instanceCounter(std::move(instanceFolder)) {}

void CDeployApp::InitInstance(const std::vector<std::string>& params) {
    m_instanceNumber = m_instanceCounter.Acquire();
    m_settingsSection = rd::SettingsSectionName(m_instanceNumber);
    // A fresh CCmdLineInfo means a repeated InitInstance keeps no flags from an earlier command
    // line.
    m_cmdLine = CCmdLineInfo();
    m_cmdLine.ParseCommandLine(params);
}

bool CDeployApp::ExitInstance(rd::SettingsStore& store) {
    // Written while this copy still holds its number and so its settings section.
    const bool saved = SaveWindowPos(store);
    m_instanceCounter.Release();
    return saved;
}

std::string CDeployApp::VersionText() const {
    return "Version " + rd::FormatFixed2(kVersion);
}

std::string CDeployApp::ToggleServiceMode() {
    m_serviceMode = !m_serviceMode;
    return m_serviceMode ? kEnterServiceModeText : kExitServiceModeText;
}

std::string CDeployApp::FrameTitle(const std::string& documentTitle) const {
    std::string title =
        documentTitle.empty() ? std::string(kProgramName) : documentTitle + " - " + kProgramName;
    if (m_serviceMode)
        title += kServiceTitleSuffix;
    return title;
}

rd::WindowPlacement CDeployApp::LoadWindowPos(const rd::SettingsStore& store,
                                              const rd::WindowPlacement& current,
                                              const rd::ScreenRect& workArea, bool minimizedNow,
                                              bool maximizedNow) {
    const std::string stored = store.GetString(m_settingsSection, "WindowPos", "");
    // Kept as the saved placement, so SaveWindowPos writes it back even if the frame never calls
    // SetSavedPlacement.
    m_savedPlacement =
        rd::ResolveWindowPlacement(stored, current, workArea, minimizedNow, maximizedNow);
    return m_savedPlacement;
}

bool CDeployApp::SaveWindowPos(rd::SettingsStore& store) const {
    return store.WriteString(m_settingsSection, "WindowPos",
                             rd::FormatWindowPlacement(m_savedPlacement));
}

int CDeployApp::AutoStartDelayMilliseconds(const rd::CalendarTime& now) const {
    // Seconds times 1000; a 145 s delay gives 145000 ms.
    return rd::AutoStartDelaySeconds(now.minute, now.second, m_cmdLine.autoStartMinutes) * 1000;
}
