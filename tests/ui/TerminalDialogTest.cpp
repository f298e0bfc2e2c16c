// "Terminal Emulator" on the simulated instrument: the break wakes it, typed
// keys and command lines (text upper case, hexadecimal as bytes) go out, its
// replies show in red and what was sent in blue, ACK and NAK as their signs,
// the binary display in lines of 16 bytes, the log file, command files, and
// closing, which ends the reader and closes the port.

#include "DialogTestSupport.h"
#include "DocOnSim.h"
#include "terminal/ui/CTermDlg.h"
#include "terminal/ui/CTermREdit.h"
#include "terminal/ui/TerminalEmulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>

#include "terminal/TerminalText.h"

#include <fstream>
#include <iterator>

using rd::test::DocOnSim;
using rd::test::MessageBoxWatcher;
using rd::test::WaitFor;

namespace {

const QString kAckAck = QString::fromUtf8("\u00B6\u00B6");

CTermDlg* OpenDialog(DocOnSim& fixture) {
    if (!OpenTerminal(nullptr, *fixture.doc, *fixture.runner))
        return nullptr;
    CTermDlg* dialog = nullptr;
    WaitFor([&] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* found = qobject_cast<CTermDlg*>(widget); found && found->isVisible())
                dialog = found;
        return dialog != nullptr;
    });
    return dialog;
}

QPushButton* ButtonOf(CTermDlg* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QCheckBox* BoxOf(CTermDlg* dialog, const QString& text) {
    for (QCheckBox* box : dialog->findChildren<QCheckBox*>())
        if (box->text() == text)
            return box;
    return nullptr;
}

QString Shown(CTermDlg* dialog) {
    return dialog->Display()->toPlainText();
}

bool WaitForShown(CTermDlg* dialog, const QString& part) {
    return WaitFor([&] { return Shown(dialog).contains(part); });
}

// The colour of the display's text from the last place that contains part.
QColor ColourOf(CTermDlg* dialog, const QString& part) {
    QColor colour;
    for (QTextBlock block = dialog->Display()->document()->begin(); block.isValid();
         block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().text().contains(part))
                colour = it.fragment().charFormat().foreground().color();
    return colour;
}

void SendLine(CTermDlg* dialog, const QString& line) {
    dialog->CommandLine()->setText(line);
    QTest::keyClick(dialog->CommandLine(), Qt::Key_Return);
}

std::string FileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool Closed(DocOnSim& fixture) {
    return WaitFor([&] { return !fixture.runner->Busy(); }, 60000);
}

} // namespace

class TerminalDialogTest : public QObject {
    Q_OBJECT
private slots:
    void breakWakesAndLinesGoOutInTextAndHex() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        // A measuring instrument only listens after the break.
        fixture.sim->SetState(rd::sim::kStateMeasuring);
        CTermDlg* dialog = OpenDialog(fixture);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QString("Terminal"));

        ButtonOf(dialog, "Send &Break")->click();
        QVERIFY(fixture.sim->WaitForState(rd::sim::kStateInterrupted, std::chrono::seconds(30)));
        QVERIFY(WaitForShown(dialog, "Confirm: measurement interrupted"));
        QCOMPARE(ColourOf(dialog, "Confirm: measurement interrupted"), QColor(Qt::red));
        // ACK ACK after the reply shows as two pilcrows.
        QVERIFY(WaitForShown(dialog, "command mode, RM data retrieval mode.\n" + kAckAck));

        // A lower-case text line goes out upper case; with echo it shows in blue.
        BoxOf(dialog, "&Echo on")->setChecked(true);
        SendLine(dialog, "mc");
        QVERIFY(fixture.sim->WaitForState(rd::sim::kStateCommand, std::chrono::seconds(30)));
        QVERIFY(WaitForShown(dialog, kAckAck + "MC"));
        QCOMPARE(ColourOf(dialog, "MC"), QColor(Qt::blue));
        SendLine(dialog, "id");
        QVERIFY(WaitForShown(dialog, "(simulated)\n" + kAckAck));
        QCOMPARE(fixture.sim->GetStats().lastCommand, std::string("ID"));
        QCOMPARE(ColourOf(dialog, "(simulated)"), QColor(Qt::red));

        // Keys typed into the display go out as they are: "II" asks the
        // state, whose word 2 0 shows as two dots.
        BoxOf(dialog, "&Echo on")->setChecked(false);
        dialog->ClearAll();
        dialog->Display()->setFocus();
        QTest::keyClicks(dialog->Display(), "II");
        QVERIFY(WaitForShown(dialog, ".." + kAckAck));
        QCOMPARE(fixture.sim->GetStats().lastCommand, std::string("II"));

        // Hexadecimal lines: the digits in pairs, everything else dropped.
        BoxOf(dialog, "&Hex commands")->setChecked(true);
        dialog->ClearAll();
        SendLine(dialog, "4 9 4 9");
        QVERIFY(WaitForShown(dialog, ".." + kAckAck));
        // A last single digit is a byte of its own: the echo in the binary
        // display shows what went out.
        BoxOf(dialog, "&Echo on")->setChecked(true);
        BoxOf(dialog, "B&inary mode")->setChecked(true);
        dialog->ClearAll();
        SendLine(dialog, "a5 0g 11");
        QVERIFY(WaitForShown(dialog, " a5 01 01 "));
        QCOMPARE(Shown(dialog), QString(" a5 01 01").leftJustified(51) + "...");
        QCOMPARE(ColourOf(dialog, " a5 01 01"), QColor(Qt::blue));

        // Done ends the reader and closes the port again.
        ButtonOf(dialog, "&Done")->click();
        QVERIFY(Closed(fixture));
        QVERIFY(!fixture.doc->Link().EventWaitRunning());
        QVERIFY(!fixture.doc->Link().IsOpen());
    }

    void binaryDisplayAndLogFile() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        QTemporaryDir folder;
        CTermDlg* dialog = OpenDialog(fixture);
        QVERIFY(dialog);

        // A log file that cannot be created says so and nothing is logged.
        fixture.host.PresetSaveFile(folder.filePath("absent/term.log").toStdString());
        ButtonOf(dialog, "&Log file...")->click();
        QVERIFY(WaitFor([&] { return watcher.Saw("Failed to open file!"); }));
        QCOMPARE(dialog->windowTitle(), QString("Terminal"));

        const std::string logPath = folder.filePath("term.log").toStdString();
        fixture.host.PresetSaveFile(logPath);
        ButtonOf(dialog, "&Log file...")->click();
        QCOMPARE(dialog->windowTitle(), QString("Terminal - term.log"));
        QVERIFY(ButtonOf(dialog, "Stop logging"));

        BoxOf(dialog, "B&inary mode")->setChecked(true);
        SendLine(dialog, "ID");
        // The identity line of the simulated instrument ends in ACK ACK.
        QVERIFY(WaitForShown(dialog, " 06 06"));
        ButtonOf(dialog, "Stop logging")->click();
        QCOMPARE(dialog->windowTitle(), QString("Terminal"));
        QVERIFY(ButtonOf(dialog, "&Log file..."));

        // The log holds the received bytes as they came, and the display
        // is their dump: full lines of 16 bytes, the characters from
        // column 51, the rest on a last line.
        std::string logged;
        QVERIFY(WaitFor([&] {
            logged = FileText(logPath);
            return logged.find("(simulated)\r\n\x06\x06") != std::string::npos;
        }));
        rd::terminal::DisplayFormatter formatter;
        const auto dump = formatter.Append(
            std::span(reinterpret_cast<const std::uint8_t*>(logged.data()), logged.size()), true);
        QString expected = QString::fromStdString(dump.text);
        expected.replace("\r\n", "\n");
        QCOMPARE(Shown(dialog), expected);
        const QStringList lines = Shown(dialog).split('\n');
        QVERIFY(lines.size() >= 3);
        QVERIFY(lines[0].startsWith(" 51 52 56 20")); // "QRV "
        QCOMPARE(lines[0].mid(51), QString::fromStdString(logged.substr(0, 16)));
        for (int i = 0; i + 1 < lines.size(); ++i)
            QCOMPARE(lines[i].size(), 51 + 16);
        const int rest = static_cast<int>(logged.size() % 16);
        QCOMPARE(lines.back().size(), rest == 0 ? 0 : 51 + rest);

        // The window's close box goes through Done as well.
        dialog->close();
        QVERIFY(Closed(fixture));
        QVERIFY(!fixture.doc->Link().IsOpen());
    }

    void commandFilesAndClearAll() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        MessageBoxWatcher watcher;
        QTemporaryDir folder;
        const std::string commands = folder.filePath("ask.pdc").toStdString();
        std::ofstream(commands, std::ios::binary) << "id\r\nbv\r\n";
        CTermDlg* dialog = OpenDialog(fixture);
        QVERIFY(dialog);

        // Text mode: the first line only, as a command line.
        fixture.host.PresetOpenFile(commands);
        ButtonOf(dialog, "Command &file...")->click();
        QVERIFY(WaitForShown(dialog, "(simulated)\n" + kAckAck));
        QCOMPARE(fixture.sim->GetStats().lastCommand, std::string("ID"));

        dialog->ClearAll();
        QCOMPARE(Shown(dialog), QString());

        // Binary mode: the whole file unchanged (lower case is no command).
        BoxOf(dialog, "B&inary mode")->setChecked(true);
        BoxOf(dialog, "&Echo on")->setChecked(true);
        dialog->PlayCommandFile();
        QVERIFY(WaitForShown(dialog, " 69 64 0d 0a 62 76 0d 0a"));

        const std::string missing = folder.filePath("none.pdc").toStdString();
        fixture.host.PresetOpenFile(missing);
        dialog->PlayCommandFile();
        QVERIFY(WaitFor(
            [&] { return watcher.Saw(QString::fromStdString(missing + "File not found.")); }));

        ButtonOf(dialog, "&Done")->click();
        QVERIFY(Closed(fixture));
    }
};

QTEST_MAIN(TerminalDialogTest)
#include "TerminalDialogTest.moc"
