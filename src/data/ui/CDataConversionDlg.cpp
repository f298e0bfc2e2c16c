/*
 * Converts batches of data files. The user fills the input list through m_batch and sets the
 * options, then Convert runs m_batch.Convert on a std::thread while the window stays responsive.
 * The worker reaches the window only through queued invokeMethod calls to OnProgress, OnFileDone
 * and OnRunEnded, so every widget is touched on the window's thread. Messages raised during a run
 * are gathered and shown when it ends. SetRunning locks the controls for a run. JoinWorker, called
 * from OnRunEnded and reject, joins the thread, clears the batch's sinks and unlocks them. Each
 * result row keeps its header path under an item data role, from which the viewer combo lists the
 * output files and opens them.
 */
#include "data/ui/CDataConversionDlg.h"

#include "app/ui/CQtUiHost.h"
#include "app/ui/Gallery.h"
#include "data/ui/CCustomConvertDlg.h"
#include "data/ui/DataConversion.h"

#include "app/CDeployDoc.h"
#include "platform/CalendarTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A whole run spans 1000 steps, so each of n files covers 1000 / n of them.
constexpr int kProgressSteps = 1000;
// Data role on column 0 of a result row that holds the result's header path, which FillViewer and
// OnView read.
constexpr int kHeaderPathRole = Qt::UserRole;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

QTreeWidget* MakeList(const QStringList& columns, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->header()->setStretchLastSection(true);
    return list;
}

QStringList ChooseDataFiles(QWidget* parent) {
    return QFileDialog::getOpenFileNames(parent, "Select data files", {},
                                         rd::ui::QtFileFilter(rd::kConversionFileFilter));
}

QString ChooseFolder(QWidget* parent, const QString& folder) {
    // A save dialog with a placeholder name is used to pick a folder. Only the directory of the
    // chosen path is kept, and DontConfirmOverwrite avoids a prompt about a file that is never
    // written.
    const QString start = folder.isEmpty() ? QString("NONAME") : folder + "/NONAME";
    const QString chosen = QFileDialog::getSaveFileName(
        parent, "Save in folder", start, rd::ui::QtFileFilter(rd::kConversionFileFilter), nullptr,
        QFileDialog::DontConfirmOverwrite);
    return chosen.isEmpty() ? QString() : QFileInfo(chosen).absolutePath();
}

} // namespace

CDataConversionDlg::CDataConversionDlg(std::string programName, QWidget* parent)
    : QDialog(parent), m_programName(std::move(programName)), m_chooseFiles(ChooseDataFiles),
      m_chooseFolder(ChooseFolder) {
    setWindowTitle("Data Conversion");
    m_openFile = [this](const QString& path) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
            ShowMessages({path.toStdString() + "\rNo viewer could be started for this file."});
    };
    BuildLayout();
    SetRunning(false);
    // The sink is set once for the dialog's whole life. Messages raised on the window's thread,
    // for example by AddFile, are appended at once; those from the worker are queued, so
    // m_runMessages is only touched on the window's thread.
    m_batch.SetMessageSink([this](const std::string& text) {
        // Messages of a run come from the worker; they are shown when it ends.
        if (QThread::currentThread() == thread())
            m_runMessages.push_back(text);
        else
            QMetaObject::invokeMethod(
                this, [this, text] { m_runMessages.push_back(text); }, Qt::QueuedConnection);
    });
}

CDataConversionDlg::~CDataConversionDlg() {
    // The flag is set before joining so that a running conversion stops instead of running to its
    // end.
    m_cancel = true;
    if (m_worker.joinable())
        m_worker.join();
}

QPushButton* CDataConversionDlg::AddButton(const QString& label) {
    auto* button = new QPushButton(label, this);
    // With auto-default off, Enter does not go to whichever button has focus; Convert is made the
    // default below.
    button->setAutoDefault(false);
    m_buttons.push_back(button);
    return button;
}

// Matches the exact text including the & marker, and returns null when there is no match.
QPushButton* CDataConversionDlg::Button(const QString& label) const {
    for (QPushButton* button : m_buttons)
        if (button->text() == label)
            return button;
    return nullptr;
}

void CDataConversionDlg::BuildLayout() {
    m_inputs = MakeList({"Name", "Start time", "Stop time", "Size", "Comment"}, this);
    m_results = MakeList({"Name", "Start time", "Stop time", "Checksum errors"}, this);
    m_results->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* inputsLabel = new QLabel("Files to convert:", this);
    inputsLabel->setBuddy(m_inputs);
    auto* resultsLabel = new QLabel("Converted files:", this);
    resultsLabel->setBuddy(m_results);

    QPushButton* add = AddButton("&Add file...");
    QPushButton* remove = AddButton("&Remove");
    QPushButton* selectAll = AddButton("S&elect All");
    QPushButton* convert = AddButton("Convert");
    QPushButton* preview = AddButton("&Preview...");
    QPushButton* cancel = AddButton("Cancel");
    QPushButton* done = AddButton("Done");
    QPushButton* browse = AddButton("&Browse...");
    preview->setEnabled(false); // no preview exists for these files
    convert->setDefault(true);

    auto* inputButtons = new QVBoxLayout;
    for (QPushButton* b : {add, remove, selectAll})
        inputButtons->addWidget(b);
    inputButtons->addStretch(1);
    inputButtons->addWidget(convert);
    inputButtons->addWidget(preview);

    m_checksum = new QCheckBox("&Checksum control", this);
    m_checksum->setChecked(m_batch.checksumControl);
    m_burst = new QCheckBox("B&urst files", this);
    m_showPaths = new QCheckBox("&Show pathnames", this);
    m_prefix = new QLineEdit(this);
    m_postfix = new QLineEdit(this);
    m_folder = new QLineEdit(this);
    auto* checks = new QVBoxLayout;
    for (QCheckBox* box : {m_checksum, m_burst, m_showPaths})
        checks->addWidget(box);
    checks->addStretch(1);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folder, 1);
    folderRow->addWidget(browse);
    auto* naming = new QFormLayout;
    naming->addRow("Add prefi&x:", m_prefix);
    naming->addRow("Add p&ostfix:", m_postfix);
    auto* folderLabel = new QLabel("Save in &folder:", this);
    folderLabel->setBuddy(m_folder);
    naming->addRow(folderLabel, folderRow);
    auto* options = new QGroupBox("Options", this);
    auto* optionsLayout = new QHBoxLayout(options);
    optionsLayout->addLayout(checks);
    optionsLayout->addSpacing(12);
    optionsLayout->addLayout(naming, 1);

    m_progressText = new QLabel(this);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, kProgressSteps);
    m_progress->setValue(0);
    m_progress->setFormat("%p %");
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_progressText, 1);
    progressRow->addWidget(m_progress, 1);
    progressRow->addWidget(cancel);

    m_viewer = new QComboBox(this);
    m_viewer->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_viewerLabel = new QLabel("&View file:", this);
    m_viewerLabel->setBuddy(m_viewer);
    auto* resultButtons = new QVBoxLayout;
    resultButtons->addWidget(m_viewerLabel);
    resultButtons->addWidget(m_viewer);
    resultButtons->addStretch(1);
    resultButtons->addWidget(done);

    auto* grid = new QGridLayout(this);
    grid->addWidget(inputsLabel, 0, 0);
    grid->addWidget(m_inputs, 1, 0);
    grid->addLayout(inputButtons, 1, 1);
    grid->addWidget(options, 2, 0, 1, 2);
    grid->addLayout(progressRow, 3, 0, 1, 2);
    grid->addWidget(resultsLabel, 4, 0);
    grid->addWidget(m_results, 5, 0);
    grid->addLayout(resultButtons, 5, 1);
    grid->setRowStretch(1, 3);
    grid->setRowStretch(5, 2);
    grid->setColumnStretch(0, 1);

    // Enough for a folder path and the lists' leading columns at any scale.
    const int charWidth = fontMetrics().averageCharWidth();
    const int lineHeight = fontMetrics().lineSpacing();
    m_folder->setMinimumWidth(charWidth * 32);
    m_prefix->setMinimumWidth(charWidth * 16);
    m_inputs->setMinimumSize(charWidth * 64, lineHeight * 7);
    m_results->setMinimumSize(charWidth * 64, lineHeight * 5);

    connect(add, &QPushButton::clicked, this, &CDataConversionDlg::OnAddFile);
    connect(remove, &QPushButton::clicked, this, &CDataConversionDlg::OnRemove);
    connect(selectAll, &QPushButton::clicked, this, &CDataConversionDlg::OnSelectAll);
    connect(convert, &QPushButton::clicked, this, &CDataConversionDlg::Convert);
    connect(cancel, &QPushButton::clicked, this, &CDataConversionDlg::CancelConversion);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(browse, &QPushButton::clicked, this, &CDataConversionDlg::OnBrowse);
    connect(m_showPaths, &QCheckBox::toggled, this, &CDataConversionDlg::OnShowPathnames);
    // Double-clicking an input converts the current selection, exactly as the Convert button does.
    connect(m_inputs, &QTreeWidget::itemDoubleClicked, this, [this] { Convert(); });
    connect(m_results, &QTreeWidget::itemSelectionChanged, this,
            &CDataConversionDlg::OnResultSelection);
    connect(m_results, &QTreeWidget::itemDoubleClicked, this, &CDataConversionDlg::OnView);
    // Choosing a viewer entry opens it at once, as double-clicking a result row does.
    connect(m_viewer, &QComboBox::activated, this, &CDataConversionDlg::OnView);
}

QSize CDataConversionDlg::sizeHint() const {
    // Room for the columns of both lists in the dialog's own font.
    const QFontMetrics metrics = fontMetrics();
    return QSize(metrics.averageCharWidth() * 120, metrics.lineSpacing() * 36);
}

// ---- Input list ------------------------------------------------------------

void CDataConversionDlg::TakeOptions() {
    // Copies the option widgets into m_batch. AddFiles and Convert call it first, so the batch
    // always works with the current values.
    m_batch.checksumControl = m_checksum->isChecked();
    m_batch.burstFiles = m_burst->isChecked();
    m_batch.prefix = m_prefix->text().toStdString();
    m_batch.postfix = m_postfix->text().toStdString();
    m_batch.folder = m_folder->text().toStdString();
}

void CDataConversionDlg::OnAddFile() {
    const QStringList chosen = m_chooseFiles(this);
    if (!chosen.isEmpty())
        AddFiles(chosen);
}

void CDataConversionDlg::AddFiles(const QStringList& paths) {
    if (Converting())
        return;
    TakeOptions();
    m_runMessages.clear();
    // Once AddFile returns a negative value, the remaining paths are not tried.
    for (const QString& path : paths)
        if (m_batch.AddFile(path.toStdString()) < 0)
            break; // the list is full
    // The batch's folder is written back after adding, so adding files can fill in the folder
    // field.
    m_folder->setText(Q(m_batch.folder));
    FillInputs();
    m_inputs->clearSelection();
    // The last row is selected so that a following Convert acts on a single file.
    if (m_inputs->topLevelItemCount() > 0) {
        QTreeWidgetItem* last = m_inputs->topLevelItem(m_inputs->topLevelItemCount() - 1);
        last->setSelected(true);
        m_inputs->setCurrentItem(last);
    }
    m_inputs->setFocus();
    std::vector<std::string> messages;
    // The swap empties m_runMessages before the modal box opens, so each message is shown only
    // once.
    messages.swap(m_runMessages);
    ShowMessages(messages);
}

void CDataConversionDlg::FillInputs() {
    m_inputs->clear();
    for (const rd::ConversionInput& row : m_batch.Inputs()) {
        auto* item = new QTreeWidgetItem(m_inputs);
        // ListedName gives a plain name or the full path, depending on the pathname setting. The
        // tooltip always holds the full path.
        item->setText(0, Q(m_batch.ListedName(row.path)));
        item->setText(1, Q(row.startText));
        item->setText(2, Q(row.stopText));
        item->setText(3, Q(row.sizeText));
        item->setText(4, Q(row.comment));
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        item->setToolTip(0, Q(row.path));
    }
    // Only the first four columns are fitted; the last column, Comment, stretches.
    for (int column = 0; column < 4; ++column)
        m_inputs->resizeColumnToContents(column);
}

std::vector<std::size_t> CDataConversionDlg::SelectedInputRows() const {
    std::vector<std::size_t> rows;
    // The row numbers are in list order. FillInputs builds one item per entry of m_batch.Inputs()
    // in the same order, so each row number indexes the batch directly.
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i)
        if (m_inputs->topLevelItem(i)->isSelected())
            rows.push_back(static_cast<std::size_t>(i));
    return rows;
}

void CDataConversionDlg::OnRemove() {
    if (Converting())
        return;
    m_batch.Remove(SelectedInputRows());
    FillInputs();
}

void CDataConversionDlg::OnSelectAll() {
    m_inputs->selectAll();
    m_inputs->setFocus();
}

void CDataConversionDlg::OnBrowse() {
    const QString folder = m_chooseFolder(this, m_folder->text());
    if (!folder.isEmpty())
        m_folder->setText(folder);
}

void CDataConversionDlg::OnShowPathnames(bool show) {
    if (Converting())
        return;
    m_batch.ShowPathnames(show);
    // Rows are renamed in place. Row i must correspond to entry i of Inputs() and of Results().
    for (int i = 0; i < m_inputs->topLevelItemCount(); ++i)
        m_inputs->topLevelItem(i)->setText(
            0, Q(m_batch.ListedName(m_batch.Inputs()[static_cast<std::size_t>(i)].path)));
    for (int i = 0; i < m_results->topLevelItemCount(); ++i)
        m_results->topLevelItem(i)->setText(0,
                                            Q(m_batch.Results()[static_cast<std::size_t>(i)].name));
    m_inputs->resizeColumnToContents(0);
    m_results->resizeColumnToContents(0);
}

// ---- Converting --------------------------------------------------------------

void CDataConversionDlg::Convert() {
    if (Converting())
        return;
    // Nothing happens during a run or when no input is selected.
    const std::vector<std::size_t> rows = SelectedInputRows();
    if (rows.empty())
        return;
    TakeOptions();
    // Without the options dialog, every output is written and the time window stays unset.
    unsigned selection = rd::kOutputAll;
    PdTime from;
    PdTime to;
    // The options dialog opens only when the batch asks for it. Cancelling it, or choosing no
    // output at all, ends the run before it starts.
    if (m_batch.WantsRunOptions(rows)) {
        CCustomConvertDlg options(m_batch.RunOptionsFor(rows, rd::LocalNow()), this);
        if (options.exec() != QDialog::Accepted)
            return;
        const rd::RunOptions chosen = options.Values();
        selection = rd::OutputSelectionOf(chosen);
        if (selection == 0)
            return;
        // The chosen time window applies only when one file is converted; with more files, from
        // and to stay unset.
        if (rows.size() == 1) {
            from = chosen.from;
            to = chosen.to;
        }
    }

    // The run state is reset before SetRunning. OnProgress(0.0) then shows "Converting file 1 of
    // n" at once.
    m_cancel = false;
    m_runMessages.clear();
    m_runFiles = static_cast<int>(rows.size());
    m_runDone = 0;
    m_runConverted = 0;
    m_runCancelled = false;
    SetRunning(true);
    OnProgress(0.0);

    // These run on the worker: they only post to the window's thread.
    m_batch.SetProgressSink(
        [this](const std::string&, std::uint64_t position, std::uint64_t length) {
            // This lambda runs on the worker thread, and m_workerHook runs there before each
            // progress post.
            if (m_workerHook)
                m_workerHook();
            // A position of 512 in a length of 2048 gives 0.25. A zero length counts as finished.
            const double fraction = length > 0 ? static_cast<double>(position) / length : 1.0;
            QMetaObject::invokeMethod(
                this, [this, fraction] { OnProgress(fraction); }, Qt::QueuedConnection);
        });
    m_batch.SetFileDoneSink(
        [this](const rd::ConversionOutcome& outcome, const rd::ConversionResult* result) {
            // The result pointer becomes an index into Results(), and the result is copied while
            // still on the worker. The queued call carries these values, not the pointer.
            const int index = result ? static_cast<int>(result - m_batch.Results().data()) : -1;
            std::optional<rd::ConversionResult> copy;
            if (result)
                copy = *result;
            const bool cancelled = outcome.cancelled;
            QMetaObject::invokeMethod(
                this, [this, index, copy, cancelled] { OnFileDone(index, copy, cancelled); },
                Qt::QueuedConnection);
        });
    // Reads the atomic flag that the window's thread sets through Cancel, reject or the
    // destructor.
    m_batch.SetCancelCheck([this] { return m_cancel.load(); });
    // The rows, outputs and times are captured by value. OnRunEnded is queued after Convert
    // returns, so it arrives after every file-done post the worker queued.
    m_worker = std::thread([this, rows, selection, from, to] {
        m_batch.Convert(rows, selection, from, to);
        QMetaObject::invokeMethod(
            this, [this] { OnRunEnded(); }, Qt::QueuedConnection);
    });
}

void CDataConversionDlg::CancelConversion() {
    if (!Converting())
        return;
    // Only the flag is set here. The worker notices it through the cancel check, and the run still
    // ends through OnRunEnded.
    m_cancel = true;
    m_progressText->setText("Cancelling...");
}

void CDataConversionDlg::OnProgress(double fraction) {
    if (!Converting() || m_runFiles <= 0)
        return;
    // With 4 files, 1 done and a fraction of 0.5, the result is (1 + 0.5) / 4 = 0.375, which the
    // bar shows as 375 of 1000 steps.
    const double overall = (m_runDone + std::clamp(fraction, 0.0, 1.0)) / m_runFiles;
    m_progress->setValue(static_cast<int>(overall * kProgressSteps));
    // After a cancel request, the "Cancelling..." text stays in place.
    if (!m_cancel)
        m_progressText->setText(
            QString("Converting file %1 of %2...").arg(m_runDone + 1).arg(m_runFiles));
}

void CDataConversionDlg::OnFileDone(int resultIndex, std::optional<rd::ConversionResult> result,
                                    bool cancelled) {
    // Every file counts as done, but only a file that yielded a result counts as converted and
    // fills a row.
    ++m_runDone;
    m_runCancelled = m_runCancelled || cancelled;
    if (result && resultIndex >= 0) {
        ++m_runConverted;
        SetResultRow(resultIndex, *result);
    }
    OnProgress(0.0);
}

void CDataConversionDlg::SetResultRow(int index, const rd::ConversionResult& result) {
    // An index at or beyond the current row count appends a new row; a smaller index overwrites
    // that row in place.
    QTreeWidgetItem* item = index < m_results->topLevelItemCount() ? m_results->topLevelItem(index)
                                                                   : new QTreeWidgetItem(m_results);
    item->setText(0, Q(result.name));
    item->setText(1, Q(result.startText));
    item->setText(2, Q(result.stopText));
    item->setText(3, Q(result.checksumErrorsText));
    item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    item->setData(0, kHeaderPathRole, Q(result.headerPath));
    // What the walk had to skip in a damaged file, on the row itself.
    const QString salvage = Q(rd::SalvageText(result.salvage));
    item->setIcon(0, salvage.isEmpty() ? QIcon()
                                       : style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // Each of the four columns gets a tooltip with the header path, followed on a new line by the
    // salvage text if there is any.
    for (int column = 0; column < 4; ++column)
        item->setToolTip(column, salvage.isEmpty() ? Q(result.headerPath)
                                                   : Q(result.headerPath) + "\n" + salvage);
    for (int column = 0; column < 3; ++column)
        m_results->resizeColumnToContents(column);
}

void CDataConversionDlg::OnRunEnded() {
    if (!m_worker.joinable())
        return; // already ended when the dialog was closed
    JoinWorker();
    // After a cancel, the bar stays where it stopped; otherwise it is filled.
    m_progress->setValue(m_runCancelled ? m_progress->value() : kProgressSteps);
    m_progressText->setText(
        m_runCancelled ? QString("Conversion cancelled.")
                       : QString("%1 of %2 files converted.").arg(m_runConverted).arg(m_runFiles));
    // Selecting the last result fires itemSelectionChanged. The direct OnResultSelection call
    // below also covers an empty list or an unchanged selection, so the viewer is refilled now
    // that the run has ended.
    if (m_results->topLevelItemCount() > 0) {
        m_results->clearSelection();
        QTreeWidgetItem* last = m_results->topLevelItem(m_results->topLevelItemCount() - 1);
        last->setSelected(true);
        m_results->setCurrentItem(last);
        m_results->setFocus();
    }
    OnResultSelection();
    std::vector<std::string> messages;
    messages.swap(m_runMessages);
    ShowMessages(messages);
    // ConversionEnded is emitted only after the message box has been closed.
    emit ConversionEnded();
}

void CDataConversionDlg::SetRunning(bool running) {
    for (QPushButton* button : m_buttons)
        button->setEnabled(!running);
    // After the loop, Preview is forced off again and Cancel is on only while a run is going.
    Button("&Preview...")->setEnabled(false);
    Button("Cancel")->setEnabled(running);
    for (QWidget* w : std::initializer_list<QWidget*>{m_inputs, m_checksum, m_burst, m_showPaths,
                                                      m_prefix, m_postfix, m_folder})
        w->setEnabled(!running);
    m_progress->setEnabled(running);
    m_progress->setTextVisible(running);
    // The viewer is only switched off here; after the run, FillViewer turns it back on according
    // to the selection.
    if (running)
        m_viewer->setEnabled(false);
}

void CDataConversionDlg::JoinWorker() {
    // The join must come first. The sinks capture this and are cleared only once the worker can no
    // longer call them.
    m_worker.join();
    m_batch.SetProgressSink(nullptr);
    m_batch.SetFileDoneSink(nullptr);
    m_batch.SetCancelCheck(nullptr);
    SetRunning(false);
}

void CDataConversionDlg::reject() {
    // Escape and the window's close button both come here, so closing during a run first stops and
    // joins the worker.
    if (Converting()) {
        // The worker never waits on this window, so it ends within a buffer.
        m_cancel = true;
        JoinWorker();
    }
    QDialog::reject();
}

void CDataConversionDlg::ShowMessages(const std::vector<std::string>& texts) {
    if (texts.empty())
        return;
    std::string text;
    // Messages are separated by an empty line, using the same "\r" line convention as the error
    // texts.
    for (const std::string& one : texts)
        text += (text.empty() ? "" : "\r\r") + one;
    QMessageBox box(QMessageBox::Warning, Q(m_programName), rd::ui::MessageText(text),
                    QMessageBox::Ok, this);
    box.exec();
}

// ---- Viewer ---------------------------------------------------------------------

int CDataConversionDlg::SelectedResultRow() const {
    // The result list allows a single selection, so the first selected row is the only one.
    for (int i = 0; i < m_results->topLevelItemCount(); ++i)
        if (m_results->topLevelItem(i)->isSelected())
            return i;
    return -1;
}

void CDataConversionDlg::OnResultSelection() {
    FillViewer();
}

void CDataConversionDlg::FillViewer() {
    m_viewer->clear();
    const int row = SelectedResultRow();
    // During a run the viewer stays disabled whatever is selected.
    const bool enabled = row >= 0 && !Converting();
    m_viewer->setEnabled(enabled);
    m_viewerLabel->setEnabled(enabled);
    if (!enabled)
        return;
    const std::string header =
        m_results->topLevelItem(row)->data(0, kHeaderPathRole).toString().toStdString();
    // ViewerEntries lists the files of this header path, and the first entry is preselected.
    for (const std::string& entry : rd::ViewerEntries(header))
        m_viewer->addItem(Q(entry));
    if (m_viewer->count() > 0)
        m_viewer->setCurrentIndex(0);
}

void CDataConversionDlg::OnView() {
    const int row = SelectedResultRow();
    if (row < 0 || m_viewer->currentIndex() < 0)
        return;
    const std::string header =
        m_results->topLevelItem(row)->data(0, kHeaderPathRole).toString().toStdString();
    // The file path is built from the header path and the text of the chosen entry.
    m_openFile(Q(rd::ViewerFilePath(header, m_viewer->currentText().toStdString())));
}

// ---- Entry point and gallery ---------------------------------------------------

void OpenDataConversion(QWidget* parent, CDeployDoc& doc) {
    // The dialog runs modally and is destroyed when it closes, which joins any worker still
    // running.
    CDataConversionDlg dialog(doc.Env().programName, parent);
    dialog.exec();
}

RD_GALLERY_ENTRY(CDataConversionDlg, [](rd::ui::GalleryContext& context) -> QWidget* {
    // Gallery sample. Its rows go straight into the lists without passing through m_batch.
    auto* dialog = new CDataConversionDlg(context.Document().Env().programName);
    // Rows as a batch of two files leaves them, one of them damaged.
    const QStringList inputs[] = {
        {"WEIR01.qrv", "2026-05-03 12:00:00", "2026-06-14 09:30:00", "1843200",
         "Bridge gauge, left bank"},
        {"WEIR02.qrv", "2026-06-14 10:00:00", "2027-06-14 10:00:00 (not found)", "40960",
         "Bridge gauge, left bank"},
    };
    for (const QStringList& row : inputs)
        new QTreeWidgetItem(dialog->InputList(), row);
    const QStringList results[] = {
        {"WEIR01", "2026-05-03 12:00:00", "2026-06-14 09:30:00", "0"},
        {"WEIR02", "2026-06-14 10:00:00", "2026-06-20 17:45:00", "2"},
    };
    for (const QStringList& row : results)
        new QTreeWidgetItem(dialog->ResultList(), row);
    dialog->ResultList()->topLevelItem(1)->setIcon(
        0, dialog->style()->standardIcon(QStyle::SP_MessageBoxWarning));
    dialog->Folder()->setText("/home/hydro/data/");
    dialog->Prefix()->setText("p_");
    for (QTreeWidget* list : {dialog->InputList(), dialog->ResultList()})
        for (int column = 0; column + 1 < list->columnCount(); ++column)
            list->resizeColumnToContents(column);
    dialog->Viewer()->addItems({"Header (.hdr)", "Velocity (.dat)", "Sensor (.sen)"});
    return dialog;
});
