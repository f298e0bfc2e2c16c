/*
 * Builds the terminal dialog and connects its controls. Each action that reaches the port becomes
 * a Request handed to m_requester, so the dialog itself never drives the line. A timer pulls shown
 * text from the display queue under the session's display lock and applies it to the CTermREdit
 * display. Closing always runs Finish, which queues a stop; StopFinished is posted back with the
 * result and only then closes the dialog. The flags m_asking, m_closing and m_stopped order these
 * steps. A dialog built without a session only shows what it is given.
 */
#include "terminal/ui/CTermDlg.h"

#include "app/ui/Gallery.h"
#include "app/ui/GuiThread.h"
#include "platform/CUiHost.h"
#include "terminal/TerminalDisplayQueue.h"
#include "terminal/ui/CTermREdit.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// At most 25 repaints a second, however fast the line.
constexpr int kRepaintIntervalMs = 40;
// Passed to the session's Stop as its wait time.
constexpr int kStopWaitMs = 2000;
// The display's minimum size is 80 by 24 character cells of its own font.
constexpr int kDisplayColumns = 80;
constexpr int kDisplayLines = 24;

// Filter strings are handed to the host's file dialogs as they stand.
constexpr const char* kCommandFileFilter =
    "Command Files (*.pdc) | *.pdc; | All Files (*.*) | *.*; ||";
constexpr const char* kLogFileFilter = "Log Files (*.log) | *.log; | All Files (*.*) | *.*; ||";
constexpr const char* kPortLostText = "The serial port is no longer available.";

// With auto-default off, pressing Enter always triggers Send, which is the dialog's one default
// button.
QPushButton* Button(const QString& text) {
    auto* button = new QPushButton(text);
    button->setAutoDefault(false);
    return button;
}

} // namespace

CTermDlg::CTermDlg(rd::terminal::TerminalSession* session,
                   rd::terminal::TerminalDisplayQueue* queue, CUiHost& host, Requester requester,
                   QWidget* parent)
    : QDialog(parent), m_session(session), m_queue(queue), m_host(host),
      m_requester(std::move(requester)) {
    m_display = new CTermREdit;
    const QFontMetrics metrics(m_display->font());
    // The width is measured with 80 '0' characters in the display's fixed-pitch font.
    m_display->setMinimumSize(metrics.horizontalAdvance(QString(kDisplayColumns, QLatin1Char('0'))),
                              metrics.lineSpacing() * kDisplayLines);

    m_echo = new QCheckBox(tr("&Echo on"));
    m_binary = new QCheckBox(tr("B&inary mode"));
    m_hex = new QCheckBox(tr("&Hex commands"));
    m_command = new QLineEdit;
    auto* commandLabel = new QLabel(tr("C&ommand:"));
    commandLabel->setBuddy(m_command);
    m_send = new QPushButton(tr("&Send"));
    m_send->setDefault(true);
    m_commandFile = Button(tr("Command &file..."));
    m_log = Button(tr("&Log file..."));
    m_break = Button(tr("Send &Break"));
    m_clear = Button(tr("&Clear All"));
    m_done = Button(tr("&Done"));

    auto* buttons = new QVBoxLayout;
    for (QPushButton* button : {m_break, m_commandFile, m_log, m_clear})
        buttons->addWidget(button);
    buttons->addStretch(1);
    buttons->addWidget(m_done);

    auto* options = new QHBoxLayout;
    for (QCheckBox* box : {m_echo, m_binary, m_hex})
        options->addWidget(box);
    options->addStretch(1);

    auto* commandRow = new QHBoxLayout;
    commandRow->addWidget(commandLabel);
    commandRow->addWidget(m_command, 1);
    commandRow->addWidget(m_send);

    auto* layout = new QGridLayout(this);
    layout->addWidget(m_display, 0, 0);
    layout->addLayout(buttons, 0, 1);
    layout->addLayout(options, 1, 0, 1, 2);
    layout->addLayout(commandRow, 2, 0, 1, 2);
    layout->setRowStretch(0, 1);
    layout->setColumnStretch(0, 1);

    // Each typed key becomes its own request, so keys reach the session in the order they were
    // typed.
    connect(m_display, &CTermREdit::KeyTyped, this,
            [this](std::uint8_t key) { Send([key](auto& session) { session.TypeKey(key); }); });
    connect(m_send, &QPushButton::clicked, this, &CTermDlg::SendCommandLine);
    connect(m_commandFile, &QPushButton::clicked, this, &CTermDlg::PlayCommandFile);
    connect(m_log, &QPushButton::clicked, this, &CTermDlg::ToggleLog);
    connect(m_break, &QPushButton::clicked, this, &CTermDlg::SendBreak);
    connect(m_clear, &QPushButton::clicked, this, &CTermDlg::ClearAll);
    connect(m_done, &QPushButton::clicked, this, &CTermDlg::Finish);
    for (QCheckBox* box : {m_echo, m_binary, m_hex})
        connect(box, &QCheckBox::toggled, this, &CTermDlg::OptionsChanged);

    // Pushes the starting checkbox states to the session and sets the title and the log button
    // text.
    OptionsChanged();
    UpdateTitle();
    m_repaint.setInterval(kRepaintIntervalMs);
    connect(&m_repaint, &QTimer::timeout, this, &CTermDlg::Repaint);
    // Without a session the timer never runs, so nothing is ever taken from a queue.
    if (m_session)
        m_repaint.start();
    m_display->setFocus();
}

void CTermDlg::Send(Request request) {
    // Requests are dropped once closing has begun. Finish queues its stop before it sets m_closing
    // so that the stop itself still passes this check.
    if (m_session && !m_closing)
        m_requester(std::move(request));
}

void CTermDlg::OptionsChanged() {
    if (m_session)
        m_session->SetOptions({m_echo->isChecked(), m_binary->isChecked(), m_hex->isChecked()});
}

void CTermDlg::SendCommandLine() {
    // The line's characters are the bytes sent.
    const std::string line = m_command->text().toLatin1().toStdString();
    Send([line](auto& session) { session.SendCommandLine(line); });
}

void CTermDlg::PlayCommandFile() {
    // m_asking blocks a second file dialog, the log toggle and Finish while a file dialog is open.
    // The dialog is also disabled meanwhile.
    if (!m_session || m_asking)
        return;
    QPointer<CTermDlg> self(this);
    m_asking = true;
    setEnabled(false);
    std::string path;
    const bool chosen =
        m_host.OpenFileDialog({"Open command file", kCommandFileFilter, "", "pdc"}, path);
    // The dialog may have been deleted while the file dialog was open; if so, return without
    // touching any member.
    if (!self)
        return;
    m_asking = false;
    setEnabled(true);
    if (!chosen)
        return;
    // Only the host pointer is captured, not this, because the request runs on the command thread
    // and may outlive the dialog.
    CUiHost* host = &m_host;
    Send([path, host](auto& session) {
        std::string error;
        // A failure with an empty error text shows no message.
        if (!session.SendCommandFile(path, error) && !error.empty())
            host->Message(error, rd::UiIcon::Error);
    });
}

void CTermDlg::ToggleLog() {
    if (!m_session || m_asking)
        return;
    // Logging is started and stopped on the session directly, not through the requester.
    if (m_session->Logging()) {
        m_session->StopLog();
        UpdateTitle();
        return;
    }
    QPointer<CTermDlg> self(this);
    m_asking = true;
    setEnabled(false);
    std::string path;
    const bool chosen = m_host.SaveFileDialog({"Log file", kLogFileFilter, "", "log"}, path);
    if (!self)
        return;
    m_asking = false;
    setEnabled(true);
    std::string error;
    // The title is refreshed even when nothing was chosen.
    if (chosen && !m_session->StartLog(path, error))
        m_host.Message(error, rd::UiIcon::Error);
    UpdateTitle();
}

void CTermDlg::SendBreak() {
    Send([](auto& session) { session.SendBreak(); });
}

void CTermDlg::ClearAll() {
    if (m_session)
        m_session->ClearDisplay();
    m_display->clear();
}

void CTermDlg::Finish() {
    if (m_closing || m_asking)
        return;
    // With no session there is nothing to stop, so m_stopped lets done() close at once.
    if (!m_session) {
        m_stopped = true;
        QDialog::done(Accepted);
        return;
    }
    // The stop runs on the command thread and its result is posted back. The QPointer keeps a
    // dialog deleted in the meantime from being called.
    Send([self = QPointer<CTermDlg>(this)](auto& session) {
        const bool stopped = session.Stop(kStopWaitMs);
        rd::ui::PostToGuiThread([self, stopped] {
            if (self)
                self->StopFinished(stopped);
        });
    });
    m_closing = true;
    SetControlsEnabled(false);
}

void CTermDlg::StopFinished(bool stopped) {
    // The reader did not end, so controls come back and "Done" can be pressed again.
    if (!stopped) {
        // The reader did not end: the terminal stays open.
        m_closing = false;
        SetControlsEnabled(true);
        return;
    }
    // Takes whatever the session showed before it stopped, while m_session is still set.
    Repaint();
    m_stopped = true;
    UpdateTitle();
    QDialog::done(Accepted);
}

void CTermDlg::done(int result) {
    // Escape or the close box arrive here. Until the reader has stopped they only start Finish,
    // and a second press while closing does nothing.
    if (!m_stopped) {
        Finish();
        return;
    }
    // After this, Repaint returns at once because the pointers are null.
    m_repaint.stop();
    // The session ends with the serving procedure; nothing here touches it
    // any more.
    m_session = nullptr;
    m_queue = nullptr;
    QDialog::done(result);
}

void CTermDlg::Repaint() {
    if (!m_session || !m_queue)
        return;
    std::vector<rd::terminal::ShownText> shown;
    // Only the take happens under the session's lock; the widget is updated outside it.
    m_session->UnderDisplayLock([&] { shown = m_queue->Take(); });
    m_display->Apply(shown);
    // The port-lost box is shown once. It is opened without blocking and deletes itself, so the
    // repaint timer keeps running.
    if (m_queue->PortIsLost() && !m_portLostShown) {
        m_portLostShown = true;
        auto* box = new QMessageBox(QMessageBox::Critical, windowTitle(), tr(kPortLostText),
                                    QMessageBox::Ok, this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
}

void CTermDlg::UpdateTitle() {
    const bool logging = m_session && m_session->Logging();
    setWindowTitle(m_session ? QString::fromStdString(m_session->Title()) : tr("Terminal"));
    m_log->setText(logging ? tr("Stop logging") : tr("&Log file..."));
}

void CTermDlg::SetControlsEnabled(bool enabled) {
    for (QWidget* widget :
         std::initializer_list<QWidget*>{m_display, m_echo, m_binary, m_hex, m_command, m_send,
                                         m_commandFile, m_log, m_break, m_clear, m_done})
        widget->setEnabled(enabled);
}

// Builds a dialog with no session for the gallery and fills it with a sample exchange. The samples
// run in order through one text-mode DisplayFormatter, so carriage-return state carries from piece
// to piece and "\x06" shows as the ACK glyph. The empty requester is never called because Send
// needs a session.
RD_GALLERY_ENTRY(CTermDlg, [](rd::ui::GalleryContext& context) -> QWidget* {
    // What a wake and an identity query look like, without a line.
    auto* dialog = new CTermDlg(nullptr, nullptr, context.Host(), {});
    rd::terminal::DisplayFormatter formatter;
    const auto shown = [&](std::string_view bytes, rd::terminal::Direction direction) {
        const auto update = formatter.Append(
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), false);
        return rd::terminal::ShownText{direction, update.removeChars, update.text};
    };
    using rd::terminal::Direction;
    dialog->Display()->Apply({
        shown("\r\nConfirm: command mode\r\n\x06\x06", Direction::Incoming),
        shown("ID", Direction::Outgoing),
        shown("QRV 1 MHz VNX1234 Firmware 3.12 (simulated)\r\n\x06\x06", Direction::Incoming),
    });
    // Pre-fills the command line as a sample of user input.
    dialog->CommandLine()->setText("id");
    return dialog;
});
