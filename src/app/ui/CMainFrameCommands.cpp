// The menu commands of the main window that are more than one document call.

#include "app/ui/CMainFrame.h"

#include "app/CDeployApp.h"
#include "app/CDeployDoc.h"
#include "app/ui/CAboutDlg.h"
#include "app/ui/COnlineViews.h"
#include "app/ui/CQtUiHost.h"
#include "app/ui/CSerialPortDlg.h"
#include "app/ui/FontConversion.h"
#include "app/ui/ManualFinder.h"
#include "data/ui/CRecordedDataWnd.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QUrl>

#include <future>
#include <optional>

#include "app/ui/GuiThread.h"
#include "link/SerialPortList.h"

namespace {

// A message of a command that runs on the window's thread: shown without
// waiting for it.
void ShowNotice(QWidget* parent, const QString& title, const std::string& text,
                QMessageBox::Icon icon) {
    auto* box = new QMessageBox(icon, title, rd::ui::MessageText(text), QMessageBox::Ok, parent);
    // The box deletes itself once closed, so no pointer to it is kept; open() returns at once
    // instead of running a nested event loop.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

} // namespace

void CMainFrame::RunDocCommand(std::function<void()> work) {
    // The command enabling keeps a second command from starting; a shortcut
    // pressed meanwhile is simply not taken.
    Run(std::move(work));
}

void CMainFrame::OnFileNew() {
    // Both calls run later on the command thread; clearing the path name makes the next plain Save
    // ask for a file name, since OnFileSave prompts whenever the path is empty.
    RunDocCommand([this] {
        m_doc.OnNewDocument();
        m_doc.SetPathName({});
    });
}

void CMainFrame::OnFileOpen() {
    // The starting folder comes from the snapshot under the state mutex, not from the document,
    // which belongs to the command thread.
    const QString path = QFileDialog::getOpenFileName(
        this, "Open", QString::fromStdString(State().pathName), "Deployment Files (*.dep)");
    if (!path.isEmpty())
        OpenDocumentFile(path);
}

void CMainFrame::OpenDocumentFile(const QString& path) {
    // The path is converted here and captured by value, so the queued work owns its own copy when
    // it runs on the command thread.
    const std::string file = path.toStdString();
    RunDocCommand([this, file] { m_doc.OnOpenDocument(file); });
}

void CMainFrame::OnOpenRecordedData() {
    const QString path = QFileDialog::getOpenFileName(this, "Open Recorded Data", QString(),
                                                      "Data Files (*.qrv *.trn);;All Files (*)");
    if (!path.isEmpty())
        OpenRecordedFile(path);
}

CRecordedDataWnd* CMainFrame::OpenRecordedFile(const QString& path) {
    // A window of its own, closed with the main window; it needs no
    // instrument, so it opens whatever the document is doing.
    auto* window = new CRecordedDataWnd(this);
    // The parent is kept so the window closes with the main window, but the Qt::Window flag makes
    // it a separate top-level window instead of a child widget.
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    window->OpenFile(path);
    return window;
}

// askName is true for Save As; a plain Save with no path yet behaves the same way.
void CMainFrame::OnFileSave(bool askName) {
    QString path = QString::fromStdString(State().pathName);
    if (askName || path.isEmpty()) {
        path = QFileDialog::getSaveFileName(this, "Save As", path, "Deployment Files (*.dep)");
        if (path.isEmpty())
            return;
        // Only a name without a suffix is extended: "trip" becomes "trip.dep", while "trip.txt" is
        // kept as typed.
        if (QFileInfo(path).suffix().isEmpty())
            path += ".dep";
    }
    const std::string file = path.toStdString();
    RunDocCommand([this, file] { m_doc.OnSaveDocument(file); });
}

void CMainFrame::OnSerialPort() {
    RunDocCommand([this] {
        // The whole dialog round runs inside the document's command on the command thread; start
        // is copied so the factory owns its initial values, and accepting writes the dialog's
        // values back through the reference the document passed in.
        m_doc.SerialPortCommand([this](rd::SerialPortValues& values) {
            const rd::SerialPortValues start = values;
            return m_host.RunDialog(
                [start](QWidget* parent) {
                    return new CSerialPortDlg(start, rd::ListSerialPorts(), parent);
                },
                [&values](QDialog* dialog) {
                    values = static_cast<CSerialPortDlg*>(dialog)->Values();
                });
        });
    });
}

void CMainFrame::OnViewLargeButtons() {
    // The action's check state is taken as the new setting, and the toolbar is rebuilt so its
    // buttons take the new size.
    m_doc.Settings().largeButtons = Action(Command::ViewLargeButtons)->isChecked();
    BuildToolbar();
}

void CMainFrame::OnViewMaximize() {
    const bool on = Action(Command::ViewMaximize)->isChecked();
    // The height is read before the window state changes. Restoring gives the upper pane its
    // stored height and the lower pane the rest, at least 1: 600 total, 5 handle, 200 upper leaves
    // 395.
    const int total = m_splitter->height();
    if (on) {
        showMaximized();
        m_splitter->setSizes({screen()->size().height(), 1});
    } else {
        showNormal();
        m_splitter->setSizes({m_upperPaneHeight,
                              std::max(1, total - m_splitter->handleWidth() - m_upperPaneHeight)});
    }
}

void CMainFrame::OnViewFormat() {
    // record refers into the document's settings, so an accepted font is stored there directly;
    // until a font has been chosen, the dialog starts from the upper pane's current font.
    rd::FontRecord& record = m_doc.Settings().tabFont;
    bool ok = false;
    const QFont chosen = QFontDialog::getFont(
        &ok, record.Chosen() ? rd::ui::ToQFont(record, font()) : m_views->UpperPane()->font(), this,
        "Font", QFontDialog::DontUseNativeDialog);
    if (!ok)
        return;
    record = rd::ui::ToFontRecord(chosen);
    m_views->UpperPane()->setFont(chosen);
    m_views->UpperPane()->update();
}

void CMainFrame::OnViewLog() {
    // The desktop's viewer for text files; nothing is reported when there is
    // none, as with the editor the log was always opened in.
    const std::string path = m_doc.DeploymentLogPath();
    if (!path.empty() && path != ".log")
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void CMainFrame::OnManual() {
    // Folders given in the options replace the installed ones, so the search and the "Looked in"
    // list use the same set.
    const auto folders =
        m_options.manualFolders.empty() ? rd::ui::ManualFolders() : m_options.manualFolders;
    const std::string pdf = rd::ui::FindManual(folders);
    if (pdf.empty()) {
        std::string text = "File not found!\rContact VYR for an updated PDF manual.\r";
        for (const auto& folder : folders)
            text += "\rLooked in " + folder;
        ShowNotice(this, m_host.ProgramName(), text, QMessageBox::Warning);
        return;
    }
    // openUrl fails when no viewer can be started for the file; the found path is then shown in
    // the message.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(pdf))))
        ShowNotice(this, m_host.ProgramName(), pdf + "\rUnable to open file.",
                   QMessageBox::Critical);
}

void CMainFrame::OnAbout() {
    auto* dialog = new CAboutDlg(QString::fromStdString(m_app.ProgramName()),
                                 QString::fromStdString(m_app.VersionText()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void CMainFrame::OnToggleServiceMode() {
    const std::string text = m_app.ToggleServiceMode();
    // The menu contents depend on service mode, so menus and toolbar are rebuilt before
    // UpdateCommandUi enables the new actions.
    BuildMenus();
    BuildToolbar();
    m_views->SetServiceMode(m_app.ServiceMode());
    UpdateTitle();
    UpdateCommandUi();
    QString shown = QString::fromStdString(text).trimmed();
    m_panes[0]->setText(shown);
}
