/*
 * Shows the recorder data retrieval window and lets a document procedure drive it from the command
 * thread. CQtRetrievalDialog::Run shows a CDataRetrievalDlg on the window's thread and then serves
 * its requests on the command thread. Each button packages work on CDeployDoc as a Request, the
 * requester queues it, and Run's loop executes it. Results come back through PostToGuiThread
 * behind QPointer checks, so a closed dialog ignores them. Run stops once the dialog finishes, and
 * reports the values only when Done closed it. OpenRecorderRetrieval starts all this as a user
 * command.
 */
#include "app/ui/CDataRetrievalDlg.h"

#include "app/CDeployDoc.h"
#include "app/ui/Gallery.h"
#include "app/ui/GuiThread.h"
#include "app/ui/ICommandRunner.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Unreadable or negative text gives the fallback; an empty edit with fallback 100 gives 100.
double RealOf(const QLineEdit* edit, double fallback) {
    bool ok = false;
    const double value = edit->text().trimmed().toDouble(&ok);
    return ok && value >= 0.0 ? value : fallback;
}

QLineEdit* RealEdit(double value) {
    auto* edit = new QLineEdit(QString::number(value));
    // Values are limited to 0 to 1e9 with at most three decimals, and standard notation refuses
    // exponent forms.
    auto* validator = new QDoubleValidator(0.0, 1.0e9, 3, edit);
    validator->setNotation(QDoubleValidator::StandardNotation);
    edit->setValidator(validator);
    edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000000.00")));
    return edit;
}

// A right-aligned, framed label that holds a number of up to about ten digits.
QLabel* Figure() {
    auto* label = new QLabel;
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFrameShape(QFrame::StyledPanel);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(QStringLiteral("0000000000")));
    return label;
}

} // namespace

CDataRetrievalDlg::CDataRetrievalDlg(const rd::RetrievalDialogValues& values, Requester requester,
                                     QWidget* parent)
    : QDialog(parent), m_requester(std::move(requester)) {
    setWindowTitle(tr("Recorder Data Retrieval"));
    auto* layout = new QVBoxLayout(this);

    m_list = new QTreeWidget;
    m_list->setRootIsDecorated(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({tr("Name"), tr("Size (bytes)"), tr("Date & Time"), tr("Comment")});
    const QFontMetrics metrics = m_list->fontMetrics();
    // Each column is at least a fixed pixel width, or wider if the sample text needs it.
    m_list->header()->resizeSection(0, std::max(100, metrics.horizontalAdvance("WWWWWWWWW")));
    m_list->header()->resizeSection(1, std::max(80, metrics.horizontalAdvance("Size (bytes)__")));
    m_list->header()->resizeSection(
        2, std::max(120, metrics.horizontalAdvance("2000-00-00 00:00:00__")));
    m_list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    m_list->setMinimumHeight(metrics.height() * 10);
    m_list->setMinimumWidth(metrics.horizontalAdvance(QString(70, QLatin1Char('x'))));
    layout->addWidget(m_list, 1);

    auto* space = new QGroupBox;
    auto* spaceGrid = new QGridLayout(space);
    const QString names[3] = {tr("Used space:"), tr("Free space:"), tr("Capacity:")};
    // Pointers to the members let one loop create the six labels, in the row order used, free,
    // capacity.
    QLabel** bytes[3] = {&m_usedBytes, &m_freeBytes, &m_capacityBytes};
    QLabel** megabytes[3] = {&m_usedMb, &m_freeMb, &m_capacityMb};
    for (int i = 0; i < 3; ++i) {
        *bytes[i] = Figure();
        *megabytes[i] = Figure();
        spaceGrid->addWidget(new QLabel(names[i]), i, 0);
        spaceGrid->addWidget(*bytes[i], i, 1);
        spaceGrid->addWidget(new QLabel(tr("Bytes")), i, 2);
        spaceGrid->addWidget(*megabytes[i], i, 3);
        spaceGrid->addWidget(new QLabel(tr("MB")), i, 4);
    }

    auto* options = new QGroupBox;
    auto* optionsForm = new QFormLayout(options);
    m_split = new QCheckBox(tr("&Split file"));
    m_split->setChecked(values.options.splitFile);
    m_maxSize = RealEdit(values.options.maxSizeMb);
    m_maxSizeLabel = new QLabel(tr("Max si&ze (MB):"));
    // The buddy makes the label's mnemonic move focus to the edit.
    m_maxSizeLabel->setBuddy(m_maxSize);
    m_includeHeader = new QCheckBox(tr("Include &header"));
    m_includeHeader->setChecked(values.options.includeHeader);
    m_crc = new QCheckBox(tr("&CRC check"));
    m_crc->setChecked(values.options.crcCheck);
    optionsForm->addRow(m_split);
    optionsForm->addRow(m_maxSizeLabel, m_maxSize);
    optionsForm->addRow(m_includeHeader);
    optionsForm->addRow(m_crc);

    auto* dump = new QGroupBox;
    auto* dumpForm = new QFormLayout(dump);
    m_dump = new QCheckBox(tr("&Dump"));
    m_dump->setChecked(values.dump);
    m_all = new QCheckBox(tr("&All"));
    m_includeFat = new QCheckBox(tr("Include &FAT"));
    m_amount = RealEdit(values.dumpOptions.amountKb);
    m_offset = RealEdit(values.dumpOptions.offsetKb);
    dumpForm->addRow(m_dump);
    dumpForm->addRow(m_all);
    dumpForm->addRow(m_includeFat);
    dumpForm->addRow(tr("A&mount (kB):"), m_amount);
    dumpForm->addRow(tr("&Offset (kB):"), m_offset);

    auto* row = new QHBoxLayout;
    row->addWidget(space);
    row->addWidget(options);
    row->addWidget(dump);
    layout->addLayout(row);

    auto* buttons = new QDialogButtonBox;
    m_retrieve = buttons->addButton(tr("&Retrieve"), QDialogButtonBox::ActionRole);
    m_erase = buttons->addButton(tr("&Erase Recorder..."), QDialogButtonBox::ActionRole);
    m_doneButton = buttons->addButton(tr("Done"), QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);

    connect(m_retrieve, &QPushButton::clicked, this, &CDataRetrievalDlg::Retrieve);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &CDataRetrievalDlg::Retrieve);
    connect(m_erase, &QPushButton::clicked, this, &CDataRetrievalDlg::Erase);
    // Only the Done button sets m_done; closing the window any other way leaves it false.
    connect(m_doneButton, &QPushButton::clicked, this, [this] {
        m_done = true;
        accept();
    });
    connect(m_split, &QCheckBox::toggled, this, &CDataRetrievalDlg::UpdateEnabling);
    connect(m_dump, &QCheckBox::toggled, this, &CDataRetrievalDlg::UpdateEnabling);
    // Including the FAT forces the offset to 0, and UpdateEnabling makes the offset read-only
    // while the box is checked.
    connect(m_includeFat, &QCheckBox::toggled, this, [this](bool on) {
        if (on)
            m_offset->setText(QStringLiteral("0"));
        UpdateEnabling();
    });
    connect(m_all, &QCheckBox::toggled, this, &CDataRetrievalDlg::AllToggled);
    UpdateEnabling();
    // The list is asked for at once. Send disables the buttons until the reply arrives.
    RequestList();
}

// Unreadable edits fall back to a 1 MB maximum size, a 100 kB amount and a 0 kB offset.
rd::RetrievalDialogValues CDataRetrievalDlg::Values() const {
    rd::RetrievalDialogValues values;
    values.options.splitFile = m_split->isChecked();
    values.options.maxSizeMb = RealOf(m_maxSize, 1.0);
    values.options.includeHeader = m_includeHeader->isChecked();
    values.options.crcCheck = m_crc->isChecked();
    values.dump = m_dump->isChecked();
    values.dumpOptions.all = m_all->isChecked();
    values.dumpOptions.includeFat = m_includeFat->isChecked();
    values.dumpOptions.amountKb = RealOf(m_amount, 100.0);
    values.dumpOptions.offsetKb = RealOf(m_offset, 0.0);
    return values;
}

void CDataRetrievalDlg::ShowList(const rd::RecorderFileList& list, std::uint64_t recorderBytes) {
    // The list is kept so that Retrieve can map the selected row index back to its file row. Rows
    // are added in list order, so the indexes match.
    m_files = list;
    m_recorderBytes = recorderBytes;
    SetWorking(false);
    m_list->clear();
    for (const rd::RecorderFileRow& file : list.rows) {
        auto* item = new QTreeWidgetItem(QStringList{
            QString::fromStdString(file.name), QString::number(file.sizeBytes),
            QString::fromStdString(file.timeText), QString::fromStdString(file.comment)});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        m_list->addTopLevelItem(item);
    }
    const rd::RecorderSpace& space = list.space;
    const bool known = space.Known();
    // Used and free are formatted with known set from the space, while capacity is always
    // formatted as known.
    m_usedBytes->setText(QString::fromStdString(rd::SpaceBytesText(space.UsedBytes(), known)));
    m_usedMb->setText(QString::fromStdString(rd::SpaceMegabytesText(space.UsedBytes(), known)));
    m_freeBytes->setText(QString::fromStdString(rd::SpaceBytesText(space.freeBytes, known)));
    m_freeMb->setText(QString::fromStdString(rd::SpaceMegabytesText(space.freeBytes, known)));
    m_capacityBytes->setText(QString::fromStdString(rd::SpaceBytesText(space.capacityBytes, true)));
    m_capacityMb->setText(
        QString::fromStdString(rd::SpaceMegabytesText(space.capacityBytes, true)));
}

void CDataRetrievalDlg::RequestList() {
    QPointer<CDataRetrievalDlg> self(this);
    Send(
        [self](CDeployDoc& doc) {
            // This part runs on the thread serving the request. The list and size are copied by
            // value into the lambda posted to the window's thread.
            const rd::RecorderFileList list = doc.FillFileList();
            const std::uint64_t bytes = doc.Link().Conf().GetRecorderSizeBytes();
            rd::ui::PostToGuiThread([self, list, bytes] {
                if (self)
                    self->ShowList(list, bytes);
            });
        },
        false);
}

void CDataRetrievalDlg::Retrieve() {
    const rd::RetrievalDialogValues values = Values();
    // Dump takes precedence over any selected file, and the list is disabled while Dump is
    // checked.
    if (values.dump) {
        Send([values](CDeployDoc& doc) { doc.DumpMemory(values.dumpOptions); }, false);
        return;
    }
    const int index = m_list->indexOfTopLevelItem(m_list->currentItem());
    // With no current item, the index is -1 and nothing is sent.
    if (index < 0 || index >= static_cast<int>(m_files.rows.size()))
        return; // nothing selected: nothing happens
    // The row is copied, so the request owns it and &row stays valid for the whole call.
    const rd::RecorderFileRow row = m_files.rows[static_cast<std::size_t>(index)];
    Send([row, values](CDeployDoc& doc) { doc.RetrieveFile(&row, values.options); }, false);
}

void CDataRetrievalDlg::Erase() {
    // Erasing changes the recorder's files, so the list is fetched again afterwards.
    Send([](CDeployDoc& doc) { doc.EraseRecorderWhileConnected(); }, true);
}

// Disables the buttons, then hands the request to the requester wrapped with a follow-up. After
// the document work, that follow-up posts to the window's thread to re-enable the buttons and, if
// asked, fetch the list again.
void CDataRetrievalDlg::Send(Request request, bool refillAfter) {
    SetWorking(true);
    QPointer<CDataRetrievalDlg> self(this);
    m_requester([self, request = std::move(request), refillAfter](CDeployDoc& doc) {
        request(doc);
        rd::ui::PostToGuiThread([self, refillAfter] {
            if (!self)
                return;
            self->SetWorking(false);
            if (refillAfter)
                self->RequestList();
        });
    });
}

void CDataRetrievalDlg::SetWorking(bool working) {
    m_working = working;
    UpdateEnabling();
}

// The split options follow Split, and the dump fields need Dump without All. The list is off while
// Dump is checked, and all three buttons are off while a request is pending.
void CDataRetrievalDlg::UpdateEnabling() {
    const bool split = m_split->isChecked();
    const bool dump = m_dump->isChecked();
    const bool all = m_all->isChecked();
    m_maxSize->setEnabled(split);
    m_maxSizeLabel->setEnabled(split);
    m_includeHeader->setEnabled(split);
    m_all->setEnabled(dump);
    m_includeFat->setEnabled(dump && !all);
    m_amount->setEnabled(dump && !all);
    m_offset->setEnabled(dump && !all);
    m_offset->setReadOnly(m_includeFat->isChecked());
    m_list->setEnabled(!dump);
    m_retrieve->setEnabled(!m_working);
    m_erase->setEnabled(!m_working);
    m_doneButton->setEnabled(!m_working);
}

// Checking All fills the options from the recorder size last given to ShowList. Unchecking
// restores offset 0, amount 100 and no FAT. The amount is shown without decimals.
void CDataRetrievalDlg::AllToggled(bool on) {
    rd::DumpOptions options;
    if (on) {
        rd::SelectWholeRecorder(options, m_recorderBytes);
    } else {
        options.offsetKb = 0.0;
        options.amountKb = 100.0;
        options.includeFat = false;
    }
    m_offset->setText(QString::number(options.offsetKb));
    m_amount->setText(QString::number(options.amountKb, 'f', 0));
    m_includeFat->setChecked(options.includeFat);
    UpdateEnabling();
}

bool CQtRetrievalDialog::Run(CDeployDoc& doc, rd::RetrievalDialogValues& values) {
    {
        // Queue and close state are reset at the start of each run.
        std::lock_guard lock(m_mutex);
        m_requests.clear();
        m_closed = false;
        m_closedValues.reset();
    }
    // The requester is called on the window's thread and touches only the queue, under the mutex.
    const auto requester = [this](CDataRetrievalDlg::Request request) {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(std::move(request));
        m_wake.notify_all();
    };
    rd::ui::RunOnGuiThread([&] {
        auto* dialog = new CDataRetrievalDlg(values, requester, m_parent);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // finished fires on any close. The values are kept only for Done, and m_closed wakes the
        // serving loop.
        QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog] {
            std::lock_guard lock(m_mutex);
            if (dialog->ClosedWithDone())
                m_closedValues = dialog->Values();
            m_closed = true;
            m_wake.notify_all();
        });
        // The dialog is window modal when it has a parent, and application modal otherwise.
        dialog->setWindowModality(m_parent ? Qt::WindowModal : Qt::ApplicationModal);
        dialog->show();
    });

    // Serve the window's requests here, on the command thread, until it closes.
    for (;;) {
        CDataRetrievalDlg::Request request;
        {
            std::unique_lock lock(m_mutex);
            // The loop exits only when the dialog is closed and the queue is empty, so requests
            // sent before closing still run.
            m_wake.wait(lock, [this] { return m_closed || !m_requests.empty(); });
            if (m_requests.empty())
                break;
            request = std::move(m_requests.front());
            m_requests.pop_front();
        }
        // The request runs outside the lock, so the dialog can queue more meanwhile.
        request(doc);
    }
    std::lock_guard lock(m_mutex);
    // When the dialog was closed without Done, values are left untouched and the result is false.
    if (!m_closedValues)
        return false;
    values = *m_closedValues;
    return true;
}

// Returns false when the runner refuses because another user command is pending. The QPointer
// turns null if the parent is destroyed before the job runs.
bool OpenRecorderRetrieval(QWidget* parent, CDeployDoc& doc, ICommandRunner& runner) {
    QPointer<QWidget> owner(parent);
    return runner.Run([&doc, owner] {
        CQtRetrievalDialog dialog(owner);
        doc.RetrieveData(dialog);
    });
}

RD_GALLERY_ENTRY(CDataRetrievalDlg, [](rd::ui::GalleryContext&) -> QWidget* {
    rd::RetrievalDialogValues values;
    // The requester discards every request. The ShowList call below clears the working state set
    // by the constructor's list request, which is never answered.
    auto* dialog = new CDataRetrievalDlg(values, [](CDataRetrievalDlg::Request) {});
    rd::RecorderFileList list;
    list.ok = true;
    list.space.capacityBytes = 4 * 1048576 - 10752;
    list.space.freeBytes = 3 * 1048576;
    const char* names[] = {"WEIR03", "WEIR02", "WEIR01"};
    for (int i = 0; i < 3; ++i) {
        rd::RecorderFileRow row;
        // Entry indexes run 2, 1, 0 while names and dates run from newest to oldest.
        row.entryIndex = 2 - i;
        row.name = names[i];
        row.sizeBytes = static_cast<std::uint32_t>(120000 + 5000 * i);
        row.timeText = "2024-05-0" + std::to_string(3 - i) + " 12:00:00";
        row.comment = "Bridge gauge, left bank";
        list.rows.push_back(row);
    }
    dialog->ShowList(list, 4 * 1048576);
    return dialog;
});
