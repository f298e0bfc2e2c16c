#pragma once

// "Recorder Data Retrieval": the recorder's files with the used, free and
// total space, the split and CRC options, download, raw dump and erase.
//
// The document's RetrieveData runs on the command thread and calls Run; Run
// shows the window on the window's thread and then serves the window's
// requests (list, retrieve, dump, erase) on the command thread until the
// window closes, so no transfer ever runs on the window's thread and the
// command thread is never blocked waiting for a window that needs it.

#include "app/IRetrievalDialog.h"

#include <QDialog>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

class CDeployDoc;
class ICommandRunner;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CDataRetrievalDlg : public QDialog {
    Q_OBJECT
public:
    using Request = std::function<void(CDeployDoc&)>;
    using Requester = std::function<void(Request)>;

    CDataRetrievalDlg(const rd::RetrievalDialogValues& values, Requester requester,
                      QWidget* parent = nullptr);

    // The choices on Done.
    rd::RetrievalDialogValues Values() const;
    bool ClosedWithDone() const { return m_done; }

    // Filled from the command thread's answer.
    void ShowList(const rd::RecorderFileList& list, std::uint64_t recorderBytes);

    QTreeWidget* FileList() const { return m_list; }
    QPushButton* RetrieveButton() const { return m_retrieve; }
    QPushButton* EraseButton() const { return m_erase; }
    QPushButton* DoneButton() const { return m_doneButton; }
    bool Working() const { return m_working; }

private:
    void RequestList();
    void Retrieve();
    void Erase();
    void Send(Request request, bool refillAfter);
    void SetWorking(bool working);
    void UpdateEnabling();
    void AllToggled(bool on);

    Requester m_requester;
    rd::RecorderFileList m_files;
    std::uint64_t m_recorderBytes = 0;
    bool m_done = false;
    bool m_working = false;
    QTreeWidget* m_list = nullptr;
    QLabel* m_usedBytes = nullptr;
    QLabel* m_usedMb = nullptr;
    QLabel* m_freeBytes = nullptr;
    QLabel* m_freeMb = nullptr;
    QLabel* m_capacityBytes = nullptr;
    QLabel* m_capacityMb = nullptr;
    QCheckBox* m_split = nullptr;
    QLabel* m_maxSizeLabel = nullptr;
    QLineEdit* m_maxSize = nullptr;
    QCheckBox* m_includeHeader = nullptr;
    QCheckBox* m_crc = nullptr;
    QCheckBox* m_dump = nullptr;
    QCheckBox* m_all = nullptr;
    QCheckBox* m_includeFat = nullptr;
    QLineEdit* m_amount = nullptr;
    QLineEdit* m_offset = nullptr;
    QPushButton* m_retrieve = nullptr;
    QPushButton* m_erase = nullptr;
    QPushButton* m_doneButton = nullptr;
};

// IRetrievalDialog for the desktop program (see above).
class CQtRetrievalDialog : public IRetrievalDialog {
public:
    explicit CQtRetrievalDialog(QWidget* parent) : m_parent(parent) {}
    bool Run(CDeployDoc& doc, rd::RetrievalDialogValues& values) override;

private:
    QWidget* m_parent;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<CDataRetrievalDlg::Request> m_requests;
    std::optional<rd::RetrievalDialogValues> m_closedValues;
    bool m_closed = false;
};

// "Recorder Data Retrieval" from the menu: the document's procedure on the
// command thread with the dialog above. False while another procedure runs.
bool OpenRecorderRetrieval(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner);
