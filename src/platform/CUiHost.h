#pragma once

// CUiHost is the one door from the core to a person. Whatever the core would
// show in a message box, ask as Yes/No or OK/Cancel, report in a progress
// window with Cancel, cover with a wait cursor, collect in a dialog of values,
// or tell the main window with a notification goes through here.
//
// The desktop program implements it with real dialogs and queued signals, the
// command-line program with options, terminal prompts and progress bars, and
// the tests with rd::ScriptedUiHost (records everything, answers from a
// script).
//
// Threads: PostNotification and SendStatusText may be called from any thread
// (the stream reader, the modem session). Everything else is called from the
// thread that runs the user's command.

#include "platform/CalendarTime.h"

#include <cstdint>
#include <memory>
#include <string>

namespace rd {

// Notifications to the main window, numbered from the first user message.
inline constexpr int kWmUser = 0x400;
inline constexpr int kWmStreamError = kWmUser + 10;   // wParam 1; lParam 1 checksum, 2 overflow
inline constexpr int kWmRecordArrived = kWmUser + 11; // wParam record id
inline constexpr int kWmStatusText = kWmUser + 12;    // sent, not posted: flag + text
inline constexpr int kWmModemNews = kWmUser + 13;     // automatic download news

inline constexpr int kStreamErrorChecksum = 1;
inline constexpr int kStreamErrorOverflow = 2;

enum class UiButtons { Ok, OkCancel, YesNo };
enum class UiAnswer { Ok, Cancel, Yes, No };
enum class UiIcon { None, Information, Warning, Error, Question };

// "Deployment" dialog of a recorder deployment.
struct DeploymentDialogValues {
    CalendarTime startAt; // local time; ignored when startNow
    bool startNow = false;
    std::string name;    // at most 6 characters
    std::string comment; // at most 180 characters
    bool checkBattery = true;
    bool checkRecorderSpace = true;
};

// "Start With Recorder": name and comment only.
struct NameCommentDialogValues {
    std::string name;
    std::string comment;
};

// "Set Clock": the date and time to set, or the PC's time.
struct SetClockDialogValues {
    CalendarTime time;
    bool usePcTime = false;
};

// "SDI-12 address:" with "SDI-12 over RS-485", or "MODBUS address:".
struct Sdi12DialogValues {
    char address = '0';
    bool overRs485 = false;
};

// A dialog with one value field: title, explanatory text, field label.
struct ValueDialog {
    std::string title;
    std::string text;  // lines separated by "\r"
    std::string label; // e.g. "Water level sensor height (m):"
};

// A file dialog. filter uses the system's form:
// "Deployment Files (*.dep) | *.dep; | All Files (*.*) | *.*; ||".
struct FileDialog {
    std::string title;
    std::string filter;
    std::string defaultName;      // proposed file name or path
    std::string defaultExtension; // without the dot, may be empty
};

} // namespace rd

class CUiHost {
public:
    virtual ~CUiHost() = default;

    // ---- Messages ------------------------------------------------------
    // Shows text ("\r" separates lines) with the given buttons; returns the
    // button pressed. topmost keeps the box above every other window.
    virtual rd::UiAnswer ShowMessage(const std::string& text, rd::UiButtons buttons,
                                     rd::UiIcon icon = rd::UiIcon::None, bool topmost = false) = 0;

    // Short forms of ShowMessage.
    void Message(const std::string& text, rd::UiIcon icon = rd::UiIcon::None) {
        ShowMessage(text, rd::UiButtons::Ok, icon);
    }
    bool AskYesNo(const std::string& text, bool topmost = false) {
        return ShowMessage(text, rd::UiButtons::YesNo, rd::UiIcon::Question, topmost) ==
               rd::UiAnswer::Yes;
    }
    bool AskOkCancel(const std::string& text) {
        return ShowMessage(text, rd::UiButtons::OkCancel, rd::UiIcon::Question) == rd::UiAnswer::Ok;
    }

    // ---- Progress window with Cancel ------------------------------------
    // One non-modal progress window. Closing happens when the object is
    // destroyed or Close() is called.
    class Progress {
    public:
        virtual ~Progress() = default;
        virtual void SetTitle(const std::string& title) = 0;
        virtual void SetText(const std::string& text) = 0; // "\r" separates lines
        virtual void SetRange(int steps) = 0;
        virtual void SetPos(int pos) = 0;
        virtual void Step() = 0;
        // True once the user has pressed Cancel (stays true until reset).
        virtual bool CancelPressed() = 0;
        virtual void ResetCancel() = 0;
        virtual void Close() = 0;
    };
    virtual std::unique_ptr<Progress> OpenProgress(const std::string& title, int steps,
                                                   bool withCancel = true) = 0;

    // The system's cancel rule: after Cancel was pressed, ask "Are you sure
    // you want to Cancel?"; Yes means cancelled, No carries on.
    bool ConfirmCancel(Progress& progress) {
        if (!progress.CancelPressed())
            return false;
        progress.ResetCancel();
        return AskYesNo("Are you sure you want to Cancel?");
    }

    // ---- Wait cursor ----------------------------------------------------
    // Nested calls count; the cursor returns when every Begin has its End.
    virtual void BeginWaitCursor() = 0;
    virtual void EndWaitCursor() = 0;

    class WaitCursor {
    public:
        explicit WaitCursor(CUiHost& host) : host_(host) { host_.BeginWaitCursor(); }
        ~WaitCursor() { host_.EndWaitCursor(); }
        WaitCursor(const WaitCursor&) = delete;
        WaitCursor& operator=(const WaitCursor&) = delete;

    private:
        CUiHost& host_;
    };

    // ---- Dialogs of values ---------------------------------------------
    // Each returns true for OK/Start/Confirm with the values filled in and
    // false for Cancel (values then unchanged).
    virtual bool DeploymentDialog(rd::DeploymentDialogValues& values) = 0;
    virtual bool NameCommentDialog(const std::string& title,
                                   rd::NameCommentDialogValues& values) = 0;
    virtual bool SetClockDialog(rd::SetClockDialogValues& values) = 0;
    // Shows text in a fixed-pitch font with "Confirm" and "Cancel".
    virtual bool ConfirmDialog(const std::string& title, const std::string& text) = 0;
    virtual bool SaveFileDialog(const rd::FileDialog& dialog, std::string& path) = 0;
    virtual bool OpenFileDialog(const rd::FileDialog& dialog, std::string& path) = 0;
    virtual bool Sdi12Dialog(rd::Sdi12DialogValues& values) = 0;
    virtual bool ModbusDialog(int& address) = 0;
    // One real number, e.g. the zero point water level or a sensor depth.
    virtual bool NumberDialog(const rd::ValueDialog& dialog, double& value) = 0;

    // ---- Notifications to the main window ------------------------------
    // Posted: queued for the main window, never blocks the caller.
    virtual void PostNotification(int message, std::int64_t wParam, std::int64_t lParam) = 0;
    // Sent: the status text (kWmStatusText); returns when it has been handled.
    virtual void SendStatusText(int flag, const std::string& text) = 0;

    // ---- Status bar ------------------------------------------------------
    // Writes one pane of the main window's status bar (1 link messages,
    // 2 connection state, 3 port and rate). A host without a status bar
    // ignores it.
    virtual void SetPaneText(int pane, const std::string& text) {
        (void)pane;
        (void)text;
    }
};
