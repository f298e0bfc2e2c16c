// CDeployDoc: what the "Deployment Planning" sheet hands to the document
// (OK, Start, Update), "Load From Instrument", and the erase the retrieval
// dialog offers while it holds the connection.

#include "app/CDeployDoc.h"

#include <algorithm>

namespace {

constexpr const char* kConfiguredText = "The instrument was successfully configured.";
constexpr const char* kUnableToWriteText = "Unable to write configuration!";
constexpr const char* kUsingExistingText = "Using existing configuration.";
constexpr const char* kStartCollectionQuestion = "Do you want to start data collection?";
constexpr const char* kCollectingText =
    "The instrument is collecting data.\rUnable to change configuration.";

constexpr int kOnlineModeNormal = 1;

// The chart span is four measurement intervals when an interval is longer than 15 s, and one
// minute otherwise: 30 s gives 120, while 15 s or 10 s gives 60.
int ChartSpanSeconds(int measurementIntervalSeconds) {
    return measurementIntervalSeconds > 15 ? 4 * measurementIntervalSeconds : 60;
}

} // namespace

// Returns 1 only after the write has succeeded. Every earlier failure returns 0, and the connect
// failure has already been reported by ConnectForCommand.
int CDeployDoc::UpdateInstrumentConfiguration() {
    if (!ConnectForCommand(true))
        return 0; // reported while connecting
    CUiHost::WaitCursor wait(m_host);
    if (!PrepareConfiguration()) {
        DisconnectInstrument();
        return 0;
    }
    // The instrument is released before the modal error box, so the box never holds the
    // connection.
    if (!m_link->WriteConfig(true)) {
        DisconnectInstrument();
        m_host.Message(kUnableToWriteText, rd::UiIcon::Error);
        return 0;
    }
    m_host.Message(kConfiguredText, rd::UiIcon::Information);
    return 1;
}

// A refused connection keeps the current plan and says so. The link is dropped right after the
// read whatever its result, and the document is marked modified only when the read succeeded.
int CDeployDoc::LoadPlanFromInstrument() {
    if (!ConnectForCommand(true)) {
        m_host.Message(kUsingExistingText, rd::UiIcon::Information);
        return 0;
    }
    const bool read = LoadDeploymentSettings(true);
    DisconnectInstrument();
    if (read)
        m_modified = true;
    return read ? 1 : 0;
}

int CDeployDoc::FinishPlanningSheet(const CConfig& sheetPlan, std::uint16_t intervalAtStart,
                                    SheetButton button) {
    // While collecting, the sheet's plan is discarded and the current plan is left untouched.
    if (m_collecting) {
        m_host.Message(kCollectingText, rd::UiIcon::Warning);
        return 0;
    }
    // The plan is stored and marked modified before the button's action runs, so it stays accepted
    // even if Start or Update fails afterwards; 1 is returned either way.
    m_plan = sheetPlan;
    m_modified = true;
    // The chart span is reset only when the sheet changed the interval it opened with.
    if (m_plan.measurementIntervalSeconds != intervalAtStart) {
        m_settings.timeSpanSeconds = ChartSpanSeconds(m_plan.measurementIntervalSeconds);
        if (m_views)
            m_views->SetChartTimeSpan(m_settings.timeSpanSeconds);
    }
    if (m_views)
        m_views->RefreshAllViews();

    switch (button) {
    case SheetButton::Start:
        StartOnline(kOnlineModeNormal);
        break;
    case SheetButton::Update:
        UpdateInstrumentConfiguration();
        break;
    case SheetButton::Ok:
        if (m_host.AskYesNo(kStartCollectionQuestion))
            StartOnline(kOnlineModeNormal);
        break;
    }
    return 1;
}

// The erase runs on the retrieval dialog's existing connection. The connect check only tests that
// the link is still up, and the release step does nothing, so the dialog keeps the instrument.
int CDeployDoc::EraseRecorderWhileConnected() {
    if (m_collecting)
        return 0;
    return rd::EraseRecorder(
        *m_link, m_host, [this] { return m_link->IsConnected(); }, [] {});
}
