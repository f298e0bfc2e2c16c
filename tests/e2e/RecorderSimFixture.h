#pragma once

// A simulated instrument whose recorder the test fills before it starts, and
// a link connected to it over the pseudo-terminal with a scripted host.

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "link/CPdComm.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A scratch folder of its own per test, removed afterwards.
inline std::string ScratchFolder() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    const auto folder =
        std::filesystem::path(testing::TempDir()) /
        (std::string("rd-recorder-") + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

class RecorderSim : public ::testing::Test {
protected:
    static constexpr std::uint32_t kBaud = 115200;

    // Builds the instrument; the test fills Recorder() and then calls Connect().
    void SetUp() override {
        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 4.0;
        sim = std::make_unique<CSimInstrument>(options);
        folder = ScratchFolder();
    }
    void TearDown() override {
        if (link.IsOpen())
            link.Disconnect();
        sim->Stop();
        std::filesystem::remove_all(folder);
    }

    CSimRecorder& Recorder() { return sim->Recorder(); }
    CSimRecorder::FileConfig FileConfig(const std::string& name) {
        CPdConf config = sim->Config();
        config.SetDeploymentName(name);
        config.SetComment("Test file " + name);
        return CSimRecorder::ConfigOf(config);
    }
    // A file of n measurements starting 2024-05-01 08:00.
    int AddMeasurements(const std::string& name, int measurements) {
        const CPdConf config = sim->Config();
        const Bytes data = CSimRecorder::MeasurementRecords(
            config, rd::CalendarTime{2024, 5, 0, 1, 8, 0, 0, 0}, measurements, 600);
        return Recorder().AddFile(name, FileConfig(name), data);
    }
    // Plain counting bytes, so any shift or loss shows.
    int AddPattern(const std::string& name, std::size_t bytes, std::uint8_t seed = 1) {
        Bytes data(bytes);
        for (std::size_t i = 0; i < bytes; ++i)
            data[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
        return Recorder().AddFile(name, FileConfig(name), data);
    }

    void Connect() {
        std::string error;
        ASSERT_TRUE(sim->Start(error)) << error;
        link.SetOwner(&host);
        link.SetShowMessages(0);
        ASSERT_TRUE(link.Open(sim->DevicePath()));
        ASSERT_TRUE(link.SetBaudRate(kBaud));
        link.SetNominalBaudRate(kBaud);
        ASSERT_TRUE(link.Connect()) << link.LastMessage();
        ASSERT_EQ(link.State(), CPdComm::kStateCommand);
    }

    std::string Path(const std::string& name) const { return folder + "/" + name; }

    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    CPdComm link;
    std::string folder;
};

} // namespace test
