#pragma once

// "Data Conversion": the files to convert with their time spans, the
// options (checksum control, target folder, prefix, postfix), the converted
// files and a viewer for any file a conversion produced.
//
// Converting runs on a worker thread of the dialog's own: a conversion reads
// and writes files only, never the serial line, so it neither waits behind
// instrument commands nor holds them up. While it runs the dialog leaves the
// batch to the worker (its controls are off), shows the progress, offers
// Cancel and fills the result rows from copies the worker posts as each file
// finishes.

#include "data/ConversionBatch.h"

#include <QDialog>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;

class CDataConversionDlg : public QDialog {
    Q_OBJECT
public:
    // The user's choice of input files (Add file), of a file in the target
    // folder (Browse), and the opening of an output file. By default the
    // platform's file dialogs and the desktop's viewer; tests put in their own.
    using FilesChooser = std::function<QStringList(QWidget* parent)>;
    using FolderChooser = std::function<QString(QWidget* parent, const QString& folder)>;
    using FileOpener = std::function<void(const QString& path)>;

    explicit CDataConversionDlg(std::string programName, QWidget* parent = nullptr);
    ~CDataConversionDlg() override;
    QSize sizeHint() const override;

    void SetFilesChooser(FilesChooser chooser) { m_chooseFiles = std::move(chooser); }
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }
    void SetFileOpener(FileOpener opener) { m_openFile = std::move(opener); }
    // Runs on the worker thread at each progress report of the walk.
    void SetWorkerProgressHook(std::function<void()> hook) { m_workerHook = std::move(hook); }

    // Appends files as Add file does after its dialog.
    void AddFiles(const QStringList& paths);
    // Convert for the selected rows; returns at once, the worker converts.
    void Convert();
    void CancelConversion();
    bool Converting() const { return m_worker.joinable(); }
    bool CancelRequested() const { return m_cancel.load(); }
    const rd::ConversionBatch& Batch() const { return m_batch; }

    QTreeWidget* InputList() const { return m_inputs; }
    QTreeWidget* ResultList() const { return m_results; }
    QComboBox* Viewer() const { return m_viewer; }
    QProgressBar* Progress() const { return m_progress; }
    QLabel* ProgressText() const { return m_progressText; }
    QPushButton* Button(const QString& label) const;
    QCheckBox* ChecksumControl() const { return m_checksum; }
    QCheckBox* ShowPathnames() const { return m_showPaths; }
    QLineEdit* Prefix() const { return m_prefix; }
    QLineEdit* Postfix() const { return m_postfix; }
    QLineEdit* Folder() const { return m_folder; }

signals:
    // After a conversion run has ended (finished or cancelled) and the
    // dialog has shown its messages.
    void ConversionEnded();

protected:
    void reject() override;

private:
    QPushButton* AddButton(const QString& label);
    void BuildLayout();
    void OnAddFile();
    void OnRemove();
    void OnSelectAll();
    void OnBrowse();
    void OnShowPathnames(bool show);
    void OnResultSelection();
    void OnView();
    void TakeOptions();
    void FillInputs();
    void SetResultRow(int index, const rd::ConversionResult& result);
    void FillViewer();
    void SetRunning(bool running);
    void OnFileDone(int resultIndex, std::optional<rd::ConversionResult> result, bool cancelled);
    void OnProgress(double fraction);
    void OnRunEnded();
    void JoinWorker();
    void ShowMessages(const std::vector<std::string>& texts);
    std::vector<std::size_t> SelectedInputRows() const;
    int SelectedResultRow() const;

    std::string m_programName;
    rd::ConversionBatch m_batch;
    FilesChooser m_chooseFiles;
    FolderChooser m_chooseFolder;
    FileOpener m_openFile;
    std::function<void()> m_workerHook;

    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
    std::vector<std::string> m_runMessages; // window's thread only
    int m_runFiles = 0;
    int m_runDone = 0;
    int m_runConverted = 0;
    bool m_runCancelled = false;

    QTreeWidget* m_inputs = nullptr;
    QTreeWidget* m_results = nullptr;
    QCheckBox* m_checksum = nullptr;
    QCheckBox* m_burst = nullptr;
    QCheckBox* m_showPaths = nullptr;
    QLineEdit* m_prefix = nullptr;
    QLineEdit* m_postfix = nullptr;
    QLineEdit* m_folder = nullptr;
    QComboBox* m_viewer = nullptr;
    QLabel* m_viewerLabel = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_progressText = nullptr;
    QList<QPushButton*> m_buttons;
};
