#pragma once

// A document on a fast simulated instrument with the real on-line views. The
// document's procedures run on a command thread of their own, as in the
// program; the window's thread keeps processing events while it waits, so
// the views' timer runs and dialogs can open.

#include "CSimInstrument.h"
#include "app/CDeployDoc.h"
#include "app/ui/COnlineViews.h"
#include "platform/ScriptedUiHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHBoxLayout>
#include <QSplitter>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

namespace test {

class OnlineViewsSession {
public:
    static constexpr std::uint32_t kBaud = 115200;
    static constexpr auto kWait = std::chrono::seconds(20);

    OnlineViewsSession() {
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 20.0;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        if (!sim->Start(error))
            throw std::runtime_error(error);
        CDeployDoc::Environment env;
        env.saveSettingsOnExit = false;
        env.writeCommLog = false;
        env.autoConnect = false;
        const std::string device = sim->DevicePath();
        env.adjustSettings = [device](rd::DocumentSettings& settings) {
            settings.serialPort = device;
            settings.baudRate = kBaud;
            settings.nominalBaudRate = kBaud;
            settings.highBaudRate = kBaud;
        };
        doc = std::make_unique<CDeployDoc>(host, std::move(env));
        doc->Plan().measurementIntervalSeconds = 1;
        doc->Plan().averagingIntervalSeconds = 1;
        doc->Plan().Recompute();

        window = std::make_unique<QSplitter>(Qt::Vertical);
        views = new COnlineViews(*doc, window.get());
        window->addWidget(views->UpperPane());
        window->addWidget(views->LowerPane());
        window->resize(1100, 800);
        window->show();
        doc->SetOnlineViews(views);
    }

    ~OnlineViewsSession() {
        OnCommandThread([this] {
            if (doc->Collecting()) {
                host.SetDefaultAnswer(rd::UiAnswer::Yes);
                doc->StopOnline();
            }
        });
        doc->SetOnlineViews(nullptr);
        window.reset();
        doc.reset();
        sim->Stop();
    }

    // Runs work on a command thread; the window's thread processes events
    // until it has finished.
    void OnCommandThread(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread command([&] {
            work();
            done = true;
        });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        command.join();
    }

    // Command thread: hands the next record notifications to the document
    // until `enough` holds; false when the records stop coming first.
    bool PumpUntil(const std::function<bool()>& enough, int maxRecords = 600) {
        for (int i = 0; i < maxRecords && !enough(); ++i) {
            if (!host.WaitForNotificationCount(rd::kWmRecordArrived, handled + 1, kWait))
                return false;
            const auto all = host.Notifications();
            std::size_t seen = 0;
            for (const auto& n : all) {
                if (n.message != rd::kWmRecordArrived || seen++ < handled)
                    continue;
                ++handled;
                ++recordsById[static_cast<int>(n.wParam)];
                doc->OnRecordArrived(static_cast<int>(n.wParam));
            }
        }
        return enough();
    }

    int Records(int id) const {
        const auto found = recordsById.find(id);
        return found == recordsById.end() ? 0 : found->second;
    }

    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    std::unique_ptr<CDeployDoc> doc;
    std::unique_ptr<QSplitter> window;
    COnlineViews* views = nullptr;
    std::size_t handled = 0;
    std::map<int, int> recordsById;
};

} // namespace test
