#pragma once

// The terminal's display: incoming text in red, outgoing in blue, in a
// fixed-pitch font. Keys typed into it are not edited into the text but
// handed on one character (one byte) at a time, to go to the port.

#include "terminal/TerminalDisplayQueue.h"

#include <QPlainTextEdit>

#include <cstdint>
#include <vector>

class CTermREdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CTermREdit(QWidget* parent = nullptr);

    // Applies what the terminal showed since the last repaint and keeps the
    // newest line in view when it was in view.
    void Apply(const std::vector<rd::terminal::ShownText>& shown);
    static QColor Colour(rd::terminal::Direction direction);

signals:
    void KeyTyped(std::uint8_t key);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ApplyOne(const rd::terminal::ShownText& shown);
};
