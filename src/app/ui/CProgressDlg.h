#pragma once

// The progress window of long link work: a title, lines of text, a bar and
// Cancel. It is not modal: the window stays usable while the command thread
// works, and Cancel only raises a flag the work looks at.

#include <QDialog>

#include <atomic>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDlg : public QDialog {
    Q_OBJECT
public:
    CProgressDlg(const QString& title, int steps, bool withCancel, QWidget* parent = nullptr);

    void SetText(const QString& text); // "\r" separates lines
    void SetRange(int steps);
    void SetPos(int pos);
    void Step();
    // Shared with the command thread: set by Cancel, read and reset there.
    std::shared_ptr<std::atomic<bool>> CancelFlag() const { return m_cancel; }
    QPushButton* CancelButton() const { return m_cancelButton; }

protected:
    void reject() override; // Escape or the window's close: as Cancel

private:
    QLabel* m_text = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel = std::make_shared<std::atomic<bool>>(false);
};
