// The calibration dialogs on the simulated instrument: the compass dialog
// against a turning field with a hard-iron offset (start, points in the plot,
// stop, the result, Update instrument writes), a pressure calibration the user
// cancels (command mode and the user configuration back), and the temperature
// dialog writing its word.

#include "DialogTestSupport.h"
#include "DocOnSim.h"
#include "calibration/SensorCalibration.h"
#include "calibration/ui/CCompassCalibDlg.h"
#include "calibration/ui/CPressureOffsetDlg.h"
#include "calibration/ui/CSensorCalibDlg.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cmath>

using rd::test::DocOnSim;
using rd::test::MessageBoxWatcher;
using rd::test::WaitFor;

namespace {

// Polls the visible top-level widgets, with a limit of 60000 passed to WaitFor, until one of the
// given dialog type shows; returns null if none appears, and the last one found if there are
// several.
template <typename Dialog> Dialog* WaitForDialog() {
    Dialog* found = nullptr;
    WaitFor(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<Dialog*>(w); d && d->isVisible())
                    found = d;
            return found != nullptr;
        },
        60000);
    return found;
}

// Copies the user image into a byte vector so that two snapshots can be compared with ==.
std::vector<std::uint8_t> UserImage(const CPdConf& conf) {
    const auto image = conf.UserImage();
    return {image.begin(), image.end()};
}

// A host whose progress windows report Cancel at once.
class CancellingHost : public rd::test::QtTestHost {
public:
    // Its progress windows ignore every update and report Cancel on each poll, so the first check
    // for Cancel in any operation sees it.
    std::unique_ptr<Progress> OpenProgress(const std::string&, int, bool) override {
        class Cancelling : public Progress {
        public:
            void SetTitle(const std::string&) override {}
            void SetText(const std::string&) override {}
            void SetRange(int) override {}
            void SetPos(int) override {}
            void Step() override {}
            bool CancelPressed() override { return true; }
            void ResetCancel() override {}
            void Close() override {}
        };
        return std::make_unique<Cancelling>();
    }
};

} // namespace

class CalibrationDialogTest : public QObject {
    Q_OBJECT
private slots:
    void compassFindsTheHardIronAndUpdatesTheInstrument() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        rd::sim::Options::Sensors sensors;
        sensors.rotateDegPerSecond = 6.0; // a turn in 60 records
        // X and Y hard-iron offsets of 300 and -200 with no tilt; later the written offsets must
        // undo these.
        sensors.hardIron = {300.0, -200.0, 0.0};
        sensors.pitchDeg = 0.0;
        sensors.rollDeg = 0.0;
        fixture.sim->SetSensors(sensors);
        // Answers each message box with Yes, which includes the Update instrument question.
        MessageBoxWatcher watcher(QStringLiteral("Yes"));

        QVERIFY(OpenCompassCalibration(nullptr, *fixture.doc, *fixture.runner));
        auto* dialog = WaitForDialog<CCompassCalibDlg>();
        QVERIFY(dialog);
        QVERIFY(dialog->windowTitle().startsWith("Compass Calibration - [Head: "));
        // The same button starts and stops: it reads &Stop while running and &Start again after
        // the write.
        dialog->StartButton()->click();
        QVERIFY(WaitFor([&] { return dialog->Running(); }, 60000));
        QCOMPARE(dialog->StartButton()->text(), QStringLiteral("&Stop"));
        QVERIFY(WaitFor([&] { return dialog->XYPlot().PointCount() >= 130; }, 120000));
        // The axes were set from the first point: 1.2 x the horizontal field.
        QVERIFY(dialog->XYPlot().AxisLimit() > 15.0);

        dialog->StartButton()->click();
        // On failure the message lists every box text seen so far.
        QVERIFY2(WaitFor([&] { return watcher.Saw("Update instrument?"); }, 60000),
                 qPrintable(watcher.Texts().join(" | ")));
        QVERIFY(WaitFor([&] { return !dialog->Working(); }, 60000));
        QCOMPARE(dialog->StartButton()->text(), QStringLiteral("&Start"));
        // Written: the read-outs are cleared and the offsets undo the hard iron.
        QCOMPARE(dialog->ResultTexts().first(), QString());
        // Tolerance is 1% of hypot(2150, 4100), about 4629, which is roughly 46 counts.
        const double fieldCounts = std::hypot(2150.0, 4100.0);
        const auto word = [&](int i) {
            // Reads word i of the head system block at kHeadOffset + 2 * i.
            return fixture.sim->Config().GetHeadSystemWord(CCompassCalib::kHeadOffset + 2 * i);
        };
        // Word 9 must be near -300 and word 10 near +200, the negated hard iron.
        QVERIFY2(std::abs(-word(9) - 300.0) < 0.01 * fieldCounts,
                 qPrintable(QString::number(word(9))));
        QVERIFY2(std::abs(-word(10) + 200.0) < 0.01 * fieldCounts,
                 qPrintable(QString::number(word(10))));

        // Closing the dialog must release the link and put the simulator back in command mode.
        dialog->reject();
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }, 60000));
        QVERIFY(!fixture.doc->Link().IsConnected());
        QCOMPARE(fixture.sim->State(), rd::sim::kStateCommand);
    }

    void cancelledPressureCalibrationRestoresTheInstrument() {
        rd::sim::Options options;
        // It has its own simulator at 115200 bps and 20 times speed; adjustSettings points the
        // document at its port, with every baud rate at 115200.
        options.baudRate = 115200;
        options.speedUp = 20.0;
        options.sensors.streaming = false; // the user cancels before any reading
        CSimInstrument sim(options);
        std::string error;
        QVERIFY2(sim.Start(error), error.c_str());
        CancellingHost host;
        CDeployDoc::Environment env;
        env.saveSettingsOnExit = false;
        env.writeCommLog = false;
        const std::string port = sim.DevicePath();
        env.adjustSettings = [port](rd::DocumentSettings& settings) {
            settings.serialPort = port;
            settings.baudRate = settings.nominalBaudRate = settings.highBaudRate = 115200;
        };
        CDeployDoc doc(host, std::move(env));
        rd::test::ThreadCommandRunner runner;
        // Snapshots taken before the run, compared after the cancel.
        const auto userBefore = UserImage(sim.Config());
        const auto pressureWord =
            sim.Config().GetHeadSystemWord(rd::calib::head_word::kPressureOffset);
        MessageBoxWatcher watcher(QStringLiteral("Yes"));

        // A zero-delay shot runs from the event loop that OpenPressureOffset enters; there it
        // waits for the dialog, enters a depth of 0.5 and accepts.
        QTimer::singleShot(0, [] {
            auto* dialog = WaitForDialog<CPressureOffsetDlg>();
            dialog->DepthField()->setText("0.5");
            dialog->accept();
        });
        QVERIFY(OpenPressureOffset(nullptr, doc, runner));
        // The question appears because the host's progress reported Cancel; the watcher's Yes
        // confirms the cancel.
        QVERIFY(WaitFor([&] { return watcher.Saw("Are you sure you want to Cancel?"); }, 60000));
        QVERIFY(WaitFor([&] { return !runner.Busy(); }, 60000));
        QCOMPARE(sim.State(), rd::sim::kStateCommand);
        // Neither the user image nor the pressure word may differ from before.
        QVERIFY(UserImage(sim.Config()) == userBefore);
        QCOMPARE(sim.Config().GetHeadSystemWord(rd::calib::head_word::kPressureOffset),
                 pressureWord);
        QVERIFY(!doc.Link().IsConnected());
        sim.Stop();
    }

    void temperatureDialogWritesItsWord() {
        DocOnSim fixture;
        QVERIFY(fixture.started);
        const auto userBefore = UserImage(fixture.sim->Config());
        MessageBoxWatcher watcher(QStringLiteral("Yes"));

        QVERIFY(OpenTemperatureCalibration(nullptr, *fixture.doc, *fixture.runner));
        auto* dialog = WaitForDialog<CTemperatureCalibDlg>();
        QVERIFY(dialog);
        dialog->KnownTemperature()->setText("13.5"); // the simulated sensor reads 12.5
        dialog->StartButton()->click();
        QVERIFY(WaitFor([&] { return dialog->Running(); }, 60000));
        QVERIFY(WaitFor([&] { return dialog->PointCount() >= 3; }, 60000));
        // The plot title shows the simulated reading of 12.50.
        QVERIFY(dialog->PlotTitle().startsWith("Temperature  12.50"));
        dialog->StartButton()->click();
        QVERIFY(WaitFor([&] { return watcher.Saw("Update instrument?"); }, 60000));
        // Yes has already answered the update question; the success box that follows is answered
        // with OK.
        watcher.SetButton(QStringLiteral("OK"));
        QVERIFY(WaitFor([&] { return watcher.Saw("Temperature calibration succeeded!"); }, 60000));
        QVERIFY(WaitFor([&] { return !dialog->Working(); }, 60000));
        // One degree at the simulated scale 32768.
        QCOMPARE(fixture.sim->Config().GetHeadSystemWord(rd::calib::head_word::kTemperatureOffset),
                 200);
        dialog->reject();
        QVERIFY(WaitFor([&] { return !fixture.runner->Busy(); }, 60000));
        // Only the head word changes; the user image stays as it was.
        QVERIFY(UserImage(fixture.sim->Config()) == userBefore);
        QCOMPARE(fixture.sim->State(), rd::sim::kStateCommand);
    }
};

QTEST_MAIN(CalibrationDialogTest)
#include "CalibrationDialogTest.moc"
