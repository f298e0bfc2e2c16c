// "Data Conversion": two files converted with a row each, the salvage figures
// of a damaged file, the failure of a file that cannot be converted, the run
// options dialog's boxes and times, and Cancel inside a long file.

#include "DialogTestSupport.h"
#include "data/PdFileTestFiles.h"
#include "data/ui/CCustomConvertDlg.h"
#include "data/ui/CDataConversionDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <condition_variable>
#include <mutex>

using namespace rd::test;

namespace {

// Writes the configuration blocks followed by `records` velocity records one second apart from
// 03:00:00, with seconds rolling into minutes at 60, and returns the path. Three records, for
// example, run from 03:00:00 to 03:00:02.
std::string WriteRecorded(const TempDir& dir, const std::string& name, int records,
                          const ConfigOptions& options = {}) {
    Bytes bytes = ConfigBlocks(MakeConf(options), options);
    for (int i = 0; i < records; ++i)
        Append(bytes, VelocityRecord(Time(2026, 12, 7, 3, (i / 60) % 60, i % 60), options.beams,
                                     options.cells));
    WriteFile(dir.Path(name), bytes);
    return dir.Path(name);
}

// Answers the run options dialog when it shows: `look` sees it first, then
// OK (or Cancel) closes it.
class RunOptionsAnswer : public QObject {
public:
    // Polls every 10 ms for the active modal window. When that window is a visible
    // CCustomConvertDlg, it counts it in `shown`, lets `look` inspect or change it, then accepts
    // or rejects it. The timer is a member, so polling ends when the object leaves scope.
    explicit RunOptionsAnswer(std::function<void(CCustomConvertDlg&)> look, bool ok = true)
        : m_look(std::move(look)), m_ok(ok) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<CCustomConvertDlg*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            ++shown;
            if (m_look)
                m_look(*dialog);
            m_ok ? dialog->accept() : dialog->reject();
        });
        m_timer.start(10);
    }
    int shown = 0;

private:
    QTimer m_timer;
    std::function<void(CCustomConvertDlg&)> m_look;
    bool m_ok;
};

// Texts of every column of one top-level row; the row must exist.
QStringList Row(const QTreeWidget* list, int row) {
    QStringList texts;
    for (int column = 0; column < list->columnCount(); ++column)
        texts << list->topLevelItem(row)->text(column);
    return texts;
}

bool ConvertAndWait(CDataConversionDlg& dialog) {
    // The spy is connected before the click, so an end signalled during the click still counts;
    // returns false if WaitFor gives up.
    QSignalSpy ended(&dialog, &CDataConversionDlg::ConversionEnded);
    dialog.Button("Convert")->click();
    return WaitFor([&] { return ended.count() > 0; });
}

// A conversion of a long file (and a short one after it) whose worker holds
// at its second progress report, well inside the file with its outputs
// begun, until the dialog has been asked to cancel.
struct LongRun {
    LongRun() {
        ConfigOptions nineCells;
        nineCells.cells = 9;
        // The 60000 nine-cell records must come to at least 3 MiB, as StartAndWaitInside checks,
        // so the conversion is still inside the file when the worker holds.
        longPath = WriteRecorded(dir, "long.trn", 60000, nineCells);
        const std::string next = WriteRecorded(dir, "next.qrv", 2);
        // Runs on the worker at each progress report. On the second one it sets reached, then
        // waits in 10 ms slices, at most 6000 (about a minute), until CancelRequested is true.
        dialog.SetWorkerProgressHook([this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (++reports != 2)
                return;
            reached = true;
            // Cancel comes from the window's thread, which this does not wait on.
            for (int slice = 0; slice < 6000 && !dialog.CancelRequested(); ++slice)
                released.wait_for(lock, std::chrono::milliseconds(10));
        });
        dialog.AddFiles({QString::fromStdString(longPath), QString::fromStdString(next)});
        dialog.Button("S&elect All")->click();
    }

    // Returns false if the file is under 3 MiB, if Convert started nothing, if the second report
    // never comes, or if long.dat does not exist by then.
    bool StartAndWaitInside() {
        if (std::filesystem::file_size(longPath) < 3u * 1048576u)
            return false;
        dialog.Button("Convert")->click();
        return dialog.Converting() && WaitFor([this] {
                   std::lock_guard<std::mutex> lock(mutex);
                   return reached;
               }) &&
               Exists(dir.Path("long.dat"));
    }

    TempDir dir;
    std::string longPath;
    std::mutex mutex;
    std::condition_variable released;
    bool reached = false;
    int reports = 0;
    // Declared last, so it is destroyed first, before the mutex, condition variable and directory
    // that its worker hook uses.
    CDataConversionDlg dialog{"VYR QRV Riverdesk"};
};

} // namespace

class DataConversionDialogTest : public QObject {
    Q_OBJECT
private slots:
    // Sets LC_ALL to C before any test, so locale-dependent text does not vary between machines.
    void initTestCase() { qputenv("LC_ALL", "C"); }

    void convertsTwoFilesAndShowsBothRows() {
        TempDir dir;
        const std::string a = WriteRecorded(dir, "a.qrv", 3);
        // The extension is upper case, yet it still counts as the same kind as a.qrv for the run
        // options.
        const std::string b = WriteRecorded(dir, "b.QRV", 2);
        CDataConversionDlg dialog("VYR QRV Riverdesk");
        QStringList viewed;
        // The chooser supplies both paths for Add file, and the opener records what the viewer
        // asks to open.
        dialog.SetFileOpener([&](const QString& path) { viewed << path; });
        dialog.SetFilesChooser([&](QWidget*) {
            return QStringList{QString::fromStdString(a), QString::fromStdString(b)};
        });
        dialog.Button("&Add file...")->click();

        QTreeWidget* inputs = dialog.InputList();
        QCOMPARE(inputs->topLevelItemCount(), 2);
        // Columns are name, first and last record time, size in bytes, and "N/A".
        QCOMPARE(Row(inputs, 0),
                 (QStringList{"a.qrv", "2026-12-07 03:00:00", "2026-12-07 03:00:02",
                              QString::number(std::filesystem::file_size(a)), "N/A"}));
        // The first file chose the folder; the last row is selected.
        QCOMPARE(dialog.Folder()->text().toStdString(), rd::FolderOf(a));
        QVERIFY(inputs->topLevelItem(1)->isSelected() && !inputs->topLevelItem(0)->isSelected());

        // Two files of one extension: the run options come without times.
        dialog.Prefix()->setText("p_");
        dialog.Postfix()->setText("_x");
        dialog.Button("S&elect All")->click();
        {
            bool pickersOff = false;
            // Alive only inside this block: it accepts the options dialog and notes whether both
            // time pickers were off.
            RunOptionsAnswer answer([&](CCustomConvertDlg& options) {
                pickersOff = !options.FromTime()->isEnabled() && !options.ToTime()->isEnabled();
            });
            QVERIFY(ConvertAndWait(dialog));
            QCOMPARE(answer.shown, 1);
            QVERIFY(pickersOff);
        }

        QTreeWidget* results = dialog.ResultList();
        QCOMPARE(results->topLevelItemCount(), 2);
        QCOMPARE(Row(results, 0),
                 (QStringList{"p_a_x", "2026-12-07 03:00:00", "2026-12-07 03:00:02", "0"}));
        QCOMPARE(Row(results, 1),
                 (QStringList{"p_b_x", "2026-12-07 03:00:00", "2026-12-07 03:00:01", "0"}));
        // Each conversion writes at least a .hdr and a .dat file under the output name.
        QVERIFY(Exists(dir.Path("p_a_x.hdr")) && Exists(dir.Path("p_b_x.dat")));
        QVERIFY(dialog.ProgressText()->text().contains("2 of 2"));

        // The last result is selected; the viewer lists its files and opens
        // the chosen one.
        QVERIFY(results->topLevelItem(1)->isSelected());
        QComboBox* viewer = dialog.Viewer();
        QVERIFY(viewer->isEnabled());
        QCOMPARE(viewer->itemText(0), QString("Header (.hdr)"));
        QCOMPARE(viewer->itemText(1), QString("Velocity (.dat)"));
        viewer->setCurrentIndex(1);
        // setCurrentIndex does not emit activated, so the signal is emitted by hand to reach the
        // opener.
        emit viewer->activated(1);
        QCOMPARE(viewed, QStringList{QString::fromStdString(dir.Path("p_b_x.dat"))});

        // Converting one of them again updates its row; with a single file
        // the run options offer its own span.
        inputs->clearSelection();
        inputs->topLevelItem(0)->setSelected(true);
        QString fromText;
        // A second answer object, alive until the end of the test.
        RunOptionsAnswer again([&](CCustomConvertDlg& options) {
            fromText = options.FromTime()->dateTime().toString("yyyy-MM-dd HH:mm:ss");
        });
        QVERIFY(ConvertAndWait(dialog));
        QCOMPARE(fromText, QString("2026-12-07 03:00:00"));
        // Still two rows: converting a again updates its row instead of adding one.
        QCOMPARE(results->topLevelItemCount(), 2);
    }

    void damagedFileShowsItsSalvageFigures() {
        TempDir dir;
        const DamagedFile damaged = DamagedRecordFile();
        WriteFile(dir.Path("damaged.qrv"), damaged.bytes);
        const std::string clean = WriteRecorded(dir, "clean.trn", 2);
        CDataConversionDlg dialog("VYR QRV Riverdesk");
        dialog.AddFiles(
            {QString::fromStdString(dir.Path("damaged.qrv")), QString::fromStdString(clean)});
        dialog.Button("S&elect All")->click();
        // Different extensions: no run options, every output.
        QVERIFY(ConvertAndWait(dialog));
        QTreeWidget* results = dialog.ResultList();
        QCOMPARE(results->topLevelItemCount(), 2);
        // Column 3's tooltip carries the figures from DamagedRecordFile, and only the damaged row
        // gets an icon.
        const QString tip = results->topLevelItem(0)->toolTip(3);
        QVERIFY2(tip.contains(QString("Damaged data: %1 bytes skipped").arg(damaged.damagedBytes)),
                 qPrintable(tip));
        QVERIFY(tip.contains(QString("(at byte %1)").arg(damaged.damagedAt)));
        QVERIFY(!results->topLevelItem(0)->icon(0).isNull());
        QVERIFY(!results->topLevelItem(1)->toolTip(0).contains("Damaged"));
        QVERIFY(results->topLevelItem(1)->icon(0).isNull());
    }

    void fileThatCannotBeConvertedShowsItsFailure() {
        TempDir dir;
        const std::string good = WriteRecorded(dir, "good.qrv", 2);
        const std::string gone = WriteRecorded(dir, "gone.trn", 2);
        Bytes noise(4096);
        // A fixed-seed linear congruential generator gives the same 4096 bytes on every run,
        // taking bits 16 to 23 of each state.
        std::uint32_t seed = 99;
        for (auto& byte : noise) {
            seed = seed * 1103515245u + 12345u;
            byte = static_cast<std::uint8_t>(seed >> 16);
        }
        WriteFile(dir.Path("noise.dat"), noise);

        MessageBoxWatcher watcher;
        CDataConversionDlg dialog("VYR QRV Riverdesk");
        dialog.AddFiles({QString::fromStdString(good), QString::fromStdString(gone),
                         QString::fromStdString(dir.Path("noise.dat"))});
        // Adding already tells that the noise is no data file.
        QVERIFY(WaitFor([&] { return watcher.Saw("noise.dat\n\nInvalid file type."); }));
        // Drops the message from adding, so the later checks see only messages from the
        // conversion.
        watcher.Clear();
        // Deleted after it was added, so the conversion finds it missing.
        std::filesystem::remove(gone);

        dialog.Button("S&elect All")->click();
        QVERIFY(ConvertAndWait(dialog));
        QVERIFY(WaitFor([&] { return !watcher.Texts().isEmpty(); }));
        const QString shown = watcher.Texts().join("|");
        QVERIFY2(shown.contains(QString::fromStdString(gone) + "\nFile not found."),
                 qPrintable(shown));
        QVERIFY2(shown.contains("noise.dat\n\nInvalid file type."), qPrintable(shown));
        // Only the good file has a row, and the others wrote nothing.
        QCOMPARE(dialog.ResultList()->topLevelItemCount(), 1);
        // The row is named by the stem alone, because no prefix or postfix was set.
        QCOMPARE(dialog.ResultList()->topLevelItem(0)->text(0), QString("good"));
        QVERIFY(!Exists(dir.Path("noise.hdr")) && !Exists(dir.Path("gone.hdr")));
    }

    void runOptionsDialogStates() {
        rd::RunOptions options = rd::NewRunOptions(Time(2026, 12, 7, 12, 0, 0));
        rd::PrepareRunOptions(options);
        options.from = Time(2026, 12, 7, 3, 0, 0);
        options.to.reset();
        options.diagnostics = options.waveSpectrum = true; // forced off on opening
        CCustomConvertDlg dialog(options);

        struct Box {
            const char* label;
            bool ticked;
            bool enabled;
        };
        // The expected ticked and enabled state of each box for these options; a label with no box
        // fails the check.
        const Box boxes[] = {
            {"&Header", true, true},
            {"&Velocity", true, true},
            {"&Amplitude", true, false},
            {"S&ensors", true, true},
            {"&Diagnostics", false, false},
            {"&Range", true, true},
            {"&Wave", false, false},
            {"&IHMT", false, false},
            {"I&nclude velocity time", false, false},
            {"&Profile interpolation", false, false},
            {"Wave &spectrum", false, false},
        };
        for (const Box& box : boxes) {
            QCheckBox* check = dialog.Box(box.label);
            QVERIFY2(check, box.label);
            QVERIFY2(check->isChecked() == box.ticked, box.label);
            QVERIFY2(check->isEnabled() == box.enabled, box.label);
        }
        // An unset time leaves its picker off and comes back unset.
        QVERIFY(dialog.FromTime()->isEnabled());
        QVERIFY(!dialog.ToTime()->isEnabled());
        dialog.Box("&Range")->setChecked(false);
        dialog.FromTime()->setDateTime(QDateTime(QDate(2026, 12, 7), QTime(3, 0, 1)));
        const rd::RunOptions values = dialog.Values();
        QCOMPARE(rd::OutputSelectionOf(values), 0x0Fu);
        // from must equal the picked time with its weekday filled in; to, unset on entry, stays
        // unset.
        rd::CalendarTime expected = Time(2026, 12, 7, 3, 0, 1);
        expected.dayOfWeek = 1; // a Monday
        QVERIFY(values.from == expected);
        QVERIFY(!values.to.has_value());
    }

    // Two ways to convert nothing: the options dialog cancelled, or accepted with the Header,
    // Velocity, Amplitude, Sensors and Range boxes unticked.
    void runOptionsCancelledOrEmptyConvertNothing() {
        TempDir dir;
        CDataConversionDlg dialog("VYR QRV Riverdesk");
        dialog.AddFiles({QString::fromStdString(WriteRecorded(dir, "a.qrv", 2))});
        {
            RunOptionsAnswer cancel(nullptr, false);
            dialog.Button("Convert")->click();
            // shown is already 1 when click returns, so the options dialog opened and closed
            // inside the click.
            QCOMPARE(cancel.shown, 1);
        }
        {
            RunOptionsAnswer nothing([](CCustomConvertDlg& options) {
                for (const char* label :
                     {"&Header", "&Velocity", "&Amplitude", "S&ensors", "&Range"})
                    options.Box(label)->setChecked(false);
            });
            dialog.Button("Convert")->click();
            QCOMPARE(nothing.shown, 1);
        }
        QVERIFY(!dialog.Converting());
        QCOMPARE(dialog.ResultList()->topLevelItemCount(), 0);
        QVERIFY(!Exists(dir.Path("a.hdr")));
    }

    void cancelStopsALongConversion() {
        LongRun run;
        QSignalSpy ended(&run.dialog, &CDataConversionDlg::ConversionEnded);
        QVERIFY(run.StartAndWaitInside());
        QPushButton* cancel = run.dialog.Button("Cancel");
        // While converting, Cancel is on and Convert is off; after the end they swap back.
        QVERIFY(cancel->isEnabled());
        QVERIFY(!run.dialog.Button("Convert")->isEnabled());
        cancel->click();
        QVERIFY(WaitFor([&] { return ended.count() > 0; }));

        QCOMPARE(run.dialog.ProgressText()->text(), QString("Conversion cancelled."));
        // A cancelled run adds no result rows.
        QCOMPARE(run.dialog.ResultList()->topLevelItemCount(), 0);
        // Nothing half-written is left, and the next file was not started.
        for (const char* name : {"long.hdr", "long.dat", "next.hdr"})
            QVERIFY2(!Exists(run.dir.Path(name)), name);
        QVERIFY(run.dialog.Button("Convert")->isEnabled());
        QVERIFY(!cancel->isEnabled());
    }

    void closingWhileConvertingCancelsFirst() {
        LongRun run;
        run.dialog.show();
        QVERIFY(run.StartAndWaitInside());
        // Escape comes while the worker is held; by the time keyClick returns, the conversion has
        // stopped, the window is closed and the partial long.dat has been removed.
        QTest::keyClick(&run.dialog, Qt::Key_Escape);
        QVERIFY(!run.dialog.Converting());
        QVERIFY(!run.dialog.isVisible());
        QVERIFY(!Exists(run.dir.Path("long.dat")));
    }
};

QTEST_MAIN(DataConversionDialogTest)
#include "DataConversionDialogTest.moc"
