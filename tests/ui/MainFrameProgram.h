#pragma once

// One run of the desktop program on the simulated instrument for the main
// window's tests, in a folder of its own (settings store, running copies,
// communication log), and helpers to look into its menus.

#include "UiTestSupport.h"

#include "CSimInstrument.h"
#include "app/ui/CMainFrame.h"
#include "app/ui/DesktopProgram.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rd::uitest {

using C = CMainFrame::Command;

// One run of the program in a folder of its own (settings store, running
// copies, communication log).
class Program {
public:
    struct Setup {
        std::vector<std::string> params;
        std::string port = "sim";
        std::string settingsText; // written to the store first when not empty
        std::function<rd::CalendarTime()> clock;
        bool settingsFileMissing = false;
    };

    static Setup With(std::vector<std::string> params, std::string port = "sim",
                      std::string settingsText = {}, std::function<rd::CalendarTime()> clock = {}) {
        Setup setup;
        setup.params = std::move(params);
        setup.port = std::move(port);
        setup.settingsText = std::move(settingsText);
        setup.clock = std::move(clock);
        return setup;
    }

    explicit Program(Setup setup) {
        QDir::setCurrent(m_dir.path());
        m_settingsPath = setup.settingsFileMissing
                             ? (m_dir.path() + "/absent/folder/riverdesk.ini").toStdString()
                             : (m_dir.path() + "/riverdesk.ini").toStdString();
        if (!setup.settingsText.empty()) {
            QFile file(QString::fromStdString(m_settingsPath));
            file.open(QIODevice::WriteOnly);
            file.write(setup.settingsText.data(), static_cast<qint64>(setup.settingsText.size()));
        }
        rd::ui::ProgramOptions options;
        options.port = setup.port;
        options.settingsFile = m_settingsPath;
        options.params = setup.params;
        CMainFrame::Options frameOptions;
        frameOptions.clock = setup.clock;
        frameOptions.manualFolders = {(m_dir.path() + "/doc").toStdString()};
        m_program = std::make_unique<rd::ui::DesktopProgram>(
            options, std::filesystem::path(m_dir.path().toStdString()) / "instances", frameOptions);
        std::string error;
        m_started = m_program->Start(error);
    }

    bool Started() const { return m_started; }
    CMainFrame& Frame() { return m_program->Frame(); }
    CSimInstrument& Sim() { return *m_program->Simulator(); }
    CDeployDoc& Doc() { return m_program->Document(); }
    QString Folder() const { return m_dir.path(); }
    const std::string& SettingsPath() const { return m_settingsPath; }
    void End() { m_program.reset(); }

    // Waits for the start-up (the port opening) and any command to finish.
    bool Idle() {
        return WaitUntil([&] { return !Frame().Busy(); });
    }
    // Shortcuts go to the active window.
    bool Active() {
        Frame().activateWindow();
        return QTest::qWaitForWindowActive(&Frame());
    }
    bool Trigger(C command) {
        QAction* action = Frame().Action(command);
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
        return true;
    }
    bool StartCollecting() {
        return Idle() && Trigger(C::StartDataCollection) &&
               WaitUntil([&] { return Frame().State().collecting && !Frame().Busy(); });
    }

private:
    QTemporaryDir m_dir;
    std::string m_settingsPath;
    std::unique_ptr<rd::ui::DesktopProgram> m_program;
    bool m_started = false;
};

inline QStringList MenuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions())
        titles << action->text();
    return titles;
}

inline bool InMenus(QMenuBar* bar, QAction* wanted) {
    for (QAction* menuAction : bar->actions())
        if (menuAction->menu() && menuAction->menu()->actions().contains(wanted))
            return true;
    return false;
}

} // namespace rd::uitest
