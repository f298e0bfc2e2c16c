// "Recorder Data Retrieval" on a simulated instrument with files: the list
// and space figures, a download to the chosen file, erase after the
// question, and Done keeping the split options.

#include "DialogTestSupport.h"
#include "DocOnSim.h"
#include "app/ui/CDataRetrievalDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

using rd::test::DocOnSim;
using rd::test::MessageBoxWatcher;
using rd::test::WaitFor;

class RetrievalDialogTest : public QObject {
    Q_OBJECT
private slots:
    void downloadsAFileAndErasesAfterTheQuestion() {
        DocOnSim fixture(2);
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        QTemporaryDir folder;
        const std::string target = folder.filePath("site.qrv").toStdString();
        fixture.host.PresetSaveFile(target);

        QVERIFY(OpenRecorderRetrieval(nullptr, *fixture.doc, *fixture.runner));
        CDataRetrievalDlg* dialog = nullptr;
        QVERIFY(WaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<CDataRetrievalDlg*>(w); d && d->isVisible())
                    dialog = d;
            return dialog && !dialog->Working();
        }));
        QTreeWidget* list = dialog->FileList();
        QCOMPARE(list->topLevelItemCount(), 2);
        // The highest entry first, sizes in bytes.
        const QString size = list->topLevelItem(1)->text(1);
        QVERIFY(size.toLongLong() > 0);

        list->setCurrentItem(list->topLevelItem(1));
        dialog->RetrieveButton()->click();
        QVERIFY(dialog->Working());
        QVERIFY(WaitFor([&] { return watcher.Saw("Data saved in file:"); }, 60000));
        QVERIFY(WaitFor([&] { return !dialog->Working(); }));
        // The file holds the recorder file after its configuration header.
        QVERIFY(static_cast<long long>(std::filesystem::file_size(target)) > size.toLongLong());

        // Erase asks first: No keeps the files.
        watcher.SetButton(QStringLiteral("No"));
        dialog->EraseButton()->click();
        QVERIFY(
            WaitFor([&] { return watcher.Saw("Are you sure you want to erase the recorder?"); }));
        QVERIFY(WaitFor([&] { return !dialog->Working(); }));
        QCOMPARE(list->topLevelItemCount(), 2);

        watcher.Clear();
        watcher.SetButton(QStringLiteral("Yes"));
        dialog->EraseButton()->click();
        QVERIFY(WaitFor([&] { return watcher.Saw("Recorder erased."); }, 60000));
        watcher.SetButton(QStringLiteral("OK"));
        QVERIFY(WaitFor([&] { return watcher.Saw("No files on recorder!"); }, 60000));
        QVERIFY(WaitFor([&] { return !dialog->Working(); }));
        QCOMPARE(list->topLevelItemCount(), 0);

        // Done keeps the split option and returns the line.
        dialog->findChild<QCheckBox*>()->setChecked(true); // "&Split file"
        dialog->DoneButton()->click();
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }, 60000));
        QVERIFY(fixture.doc->Settings().fileSplit);
        QVERIFY(!fixture.doc->Link().IsConnected());
    }
};

QTEST_MAIN(RetrievalDialogTest)
#include "RetrievalDialogTest.moc"
