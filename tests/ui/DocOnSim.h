#pragma once

// A document on a simulated instrument with a Qt test host, for the dialog
// tests that talk to an instrument.

#include "CSimInstrument.h"
#include "DialogTestSupport.h"
#include "app/CDeployDoc.h"

#include <QApplication>
#include <QDialog>

#include <memory>
#include <string>

namespace rd::test {

struct DocOnSim {
    explicit DocOnSim(int recorderFiles = 0) {
        rd::sim::Options options;
        options.baudRate = 115200;
        options.speedUp = 20.0;
        options.recorderFiles = recorderFiles;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        started = sim->Start(error);
        CDeployDoc::Environment env;
        env.saveSettingsOnExit = false;
        env.writeCommLog = false;
        const std::string port = sim->DevicePath();
        env.adjustSettings = [port](rd::DocumentSettings& settings) {
            settings.serialPort = port;
            settings.baudRate = 115200;
            settings.nominalBaudRate = 115200;
            settings.highBaudRate = 115200;
        };
        doc = std::make_unique<CDeployDoc>(host, std::move(env));
    }
    ~DocOnSim() {
        // A test that failed half-way may leave a window open that a
        // procedure on the command thread is serving: close it first.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible())
                dialog->reject();
        WaitFor([this] { return !runner->Busy(); }, 60000);
        runner.reset();
        doc.reset();
        sim->Stop();
    }

    bool started = false;
    QtTestHost host;
    std::unique_ptr<CSimInstrument> sim;
    std::unique_ptr<CDeployDoc> doc;
    std::unique_ptr<ThreadCommandRunner> runner = std::make_unique<ThreadCommandRunner>();
};

} // namespace rd::test
