#include "terminal/ui/CTermREdit.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>

namespace {

// The display is kept to this many lines; the log file keeps everything.
constexpr int kMaxDisplayLines = 20000;

QFont TerminalFont() {
    QFont font(QStringLiteral("Courier"), 10);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// The byte a key stands for, or -1 for keys without a character (arrows,
// function keys) and characters beyond one byte.
int KeyByte(const QKeyEvent* event) {
    const QString text = event->text();
    if (text.size() != 1)
        return -1;
    const char16_t unit = text.at(0).unicode();
    return unit <= 0xFF ? static_cast<int>(unit) : -1;
}

} // namespace

CTermREdit::CTermREdit(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(TerminalFont());
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setUndoRedoEnabled(false);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(kMaxDisplayLines);
    setTabChangesFocus(false);
}

QColor CTermREdit::Colour(rd::terminal::Direction direction) {
    return direction == rd::terminal::Direction::Incoming ? QColor(Qt::red) : QColor(Qt::blue);
}

void CTermREdit::Apply(const std::vector<rd::terminal::ShownText>& shown) {
    if (shown.empty())
        return;
    QScrollBar* bar = verticalScrollBar();
    const bool atEnd = bar->value() >= bar->maximum();
    for (const rd::terminal::ShownText& piece : shown)
        ApplyOne(piece);
    if (atEnd)
        bar->setValue(bar->maximum());
}

void CTermREdit::ApplyOne(const rd::terminal::ShownText& shown) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    if (shown.removeChars != 0) {
        // A line break counts as one character here as on the line.
        const int remove = std::min(static_cast<int>(shown.removeChars), cursor.position());
        cursor.movePosition(QTextCursor::Left, QTextCursor::KeepAnchor, remove);
        cursor.removeSelectedText();
    }
    if (shown.text.empty())
        return;
    QString text = QString::fromUtf8(shown.text.data(), static_cast<qsizetype>(shown.text.size()));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QTextCharFormat format;
    format.setForeground(Colour(shown.direction));
    cursor.insertText(text, format);
}

bool CTermREdit::event(QEvent* event) {
    // Characters are the terminal's, not editing shortcuts (Ctrl+C is 0x03
    // for the instrument); Alt+letter still reaches the dialog's buttons.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(key->modifiers() & Qt::AltModifier) && KeyByte(key) >= 0) {
            event->accept();
            return true;
        }
    }
    return QPlainTextEdit::event(event);
}

void CTermREdit::keyPressEvent(QKeyEvent* event) {
    const int byte = KeyByte(event);
    if (byte < 0 || (event->modifiers() & Qt::AltModifier)) {
        // Scrolling and selecting keys keep their meaning.
        QPlainTextEdit::keyPressEvent(event);
        return;
    }
    emit KeyTyped(static_cast<std::uint8_t>(byte));
    event->accept();
}
