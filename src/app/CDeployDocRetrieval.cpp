// CDeployDoc: recorder retrieval. The document connects, runs the transfers
// at the fast line rate and always returns the line to the configuration rate
// before it lets go of the instrument.

#include "app/CDeployDoc.h"
#include "app/IRetrievalDialog.h"

#include <algorithm>

namespace {

constexpr const char* kUnableToSetBaudRateText = "Unable to set baud rate!";

// A negative rate setting becomes 0 instead of wrapping to a huge unsigned rate.
std::uint32_t Rate(int setting) {
    return static_cast<std::uint32_t>(std::max(0, setting));
}

} // namespace

int CDeployDoc::RetrieveData(IRetrievalDialog& dialog) {
    if (m_collecting)
        return 0;
    if (!ConnectForCommand(false))
        return 0;
    {
        CUiHost::WaitCursor wait(m_host);
        // If the switch to the high rate fails, both link rates are set back to the configuration
        // values before disconnecting, so the next connection starts at the normal rate.
        if (!ChangeLineRate(Rate(m_settings.highBaudRate), true)) {
            m_link->SetBaudRate(Rate(m_settings.baudRate));
            m_link->SetNominalBaudRate(Rate(m_settings.nominalBaudRate));
            DisconnectInstrument();
            m_host.Message(kUnableToSetBaudRateText, rd::UiIcon::Error);
            return 0;
        }
    }

    rd::RetrievalDialogValues values;
    values.options.splitFile = m_settings.fileSplit;
    values.options.maxSizeMb = m_settings.maxFileSizeMb;
    values.options.includeHeader = m_settings.includeHeader;
    // The dialog's options are copied back into the settings only when Run returns true; a cancel
    // keeps the stored ones.
    if (dialog.Run(*this, values)) {
        m_settings.fileSplit = values.options.splitFile;
        m_settings.maxFileSizeMb = values.options.maxSizeMb;
        m_settings.includeHeader = values.options.includeHeader;
    }

    // The line rate is restored before disconnecting on every path past the switch, whether the
    // dialog was accepted or not.
    RestoreLineRate();
    DisconnectInstrument();
    return 1;
}

rd::RecorderFileList CDeployDoc::FillFileList() {
    CUiHost::WaitCursor wait(m_host);
    return rd::FillFileList(*m_link, m_host);
}

rd::DownloadOutcome CDeployDoc::RetrieveFile(const rd::RecorderFileRow* row,
                                             const rd::RetrievalOptions& options) {
    // With no file row selected, an empty default outcome is returned and nothing is transferred.
    if (row == nullptr)
        return {};
    return rd::RetrieveFile(*m_link, m_host, *row, options);
}

int CDeployDoc::DumpMemory(const rd::DumpOptions& options) {
    return rd::DumpMemory(*m_link, m_host, options);
}

int CDeployDoc::EraseRecorder() {
    if (m_collecting)
        return 0;
    // Unlike the erase inside the retrieval dialog, this one connects through ConnectForCommand
    // and disconnects afterwards. The views are refreshed only when the erase reports success.
    const int erased = rd::EraseRecorder(
        *m_link, m_host, [this] { return ConnectForCommand(true) != 0; },
        [this] { DisconnectInstrument(); });
    if (erased && m_views)
        m_views->RefreshAllViews();
    return erased;
}
