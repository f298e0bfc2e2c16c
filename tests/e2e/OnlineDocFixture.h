#pragma once

// A document on a simulated instrument that measures quickly, with recording
// doubles of the on-line views and a pump that hands the record notifications
// to the document as the main window would.

#include "CSimInstrument.h"
#include "app/CDeployDoc.h"
#include "app/IOnlineViews.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test {

// Every view call as a short text: "table", "all", "pane 111", "span 600",
// "reset", "profile", "sensor", "prepare 1", "update 65", "disk files".
class RecordingViews : public IOnlineViews {
public:
    void RefreshTable() override { calls.push_back("table"); }
    void RefreshAllViews() override { calls.push_back("all"); }
    void ShowLowerPane(int pane) override { calls.push_back("pane " + std::to_string(pane)); }
    void SetChartTimeSpan(int seconds) override {
        calls.push_back("span " + std::to_string(seconds));
    }
    void ResetCharts() override { calls.push_back("reset"); }
    void AppendProfilePoint() override { calls.push_back("profile"); }
    void AppendSensorPoint() override { calls.push_back("sensor"); }
    void PrepareProbeView(int kind) override { calls.push_back("prepare " + std::to_string(kind)); }
    void UpdateProbeView(int id) override { calls.push_back("update " + std::to_string(id)); }
    bool DiskFilesDialog(rd::DiskFilesValues& values) override {
        calls.push_back("disk files");
        if (diskFiles.empty())
            return false;
        std::optional<rd::DiskFilesValues> next = diskFiles.front();
        diskFiles.erase(diskFiles.begin());
        if (!next)
            return false;
        values = *next;
        return true;
    }

    bool Saw(const std::string& call) const {
        for (const auto& c : calls)
            if (c == call)
                return true;
        return false;
    }

    std::vector<std::string> calls;
    // Scripted "Disk Files" answers; nullopt or none left: Cancel.
    std::vector<std::optional<rd::DiskFilesValues>> diskFiles;
};

class OnlineDoc : public ::testing::Test {
protected:
    static constexpr std::uint32_t kBaud = 115200;
    static constexpr double kSpeedUp = 20.0;
    static constexpr auto kWait = std::chrono::seconds(20);

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::path(testing::TempDir()) /
                 (std::string("rd-online-") + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);

        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = kSpeedUp;
        sim = std::make_unique<CSimInstrument>(options);
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;

        CDeployDoc::Environment env;
        env.saveSettingsOnExit = false;
        env.writeCommLog = false;
        env.commLogFolder = folder;
        env.autoConnect = false;
        const std::string device = sim->DevicePath();
        env.adjustSettings = [device](rd::DocumentSettings& settings) {
            settings.serialPort = device;
            settings.baudRate = kBaud;
            settings.nominalBaudRate = kBaud;
            settings.highBaudRate = kBaud;
        };
        doc = std::make_unique<CDeployDoc>(host, std::move(env));
        doc->SetOnlineViews(&views);
        // One measurement a second, twenty a second on the sped-up instrument.
        doc->Plan().measurementIntervalSeconds = 1;
        doc->Plan().averagingIntervalSeconds = 1;
        doc->Plan().Recompute();
    }

    void TearDown() override {
        doc.reset();
        if (sim)
            sim->Stop();
        std::filesystem::remove_all(folder);
    }

    // Waits for `count` more record notifications and hands each to the
    // document in order; false on time-out.
    bool Pump(std::size_t count) {
        if (!host.WaitForNotificationCount(rd::kWmRecordArrived, handled + count, kWait))
            return false;
        std::size_t seen = 0;
        for (const auto& n : host.Notifications()) {
            if (n.message != rd::kWmRecordArrived)
                continue;
            if (seen++ < handled)
                continue;
            ++handled;
            doc->OnRecordArrived(static_cast<int>(n.wParam));
            if (afterRecord)
                afterRecord(static_cast<int>(n.wParam));
        }
        return true;
    }

    // Pumps one notification at a time until `done` holds; false when the
    // records stop coming first.
    bool PumpUntil(const std::function<bool()>& done, int maxRecords = 400) {
        for (int i = 0; i < maxRecords; ++i) {
            if (done())
                return true;
            if (!Pump(1))
                return false;
        }
        return done();
    }

    std::string Path(const std::string& name) const { return (folder / name).string(); }

    std::filesystem::path folder;
    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    RecordingViews views;
    std::unique_ptr<CDeployDoc> doc;
    std::size_t handled = 0;
    std::function<void(int)> afterRecord;
};

} // namespace test
