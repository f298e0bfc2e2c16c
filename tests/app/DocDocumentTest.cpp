// The document without an instrument: settings in and out of the store,
// the document file with its companion, the communication log, the
// command-line switches handed to the link, and a connection that cannot
// be made.

#include "app/CDeployDoc.h"
#include "app/CompanionFile.h"
#include "config/DeploymentFile.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class DocDocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep each test's folder apart; removing it first clears
        // anything left by an earlier run.
        folder = fs::temp_directory_path() /
                 ("rd-docfile-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // A document whose port is a path where no device is.
    std::unique_ptr<CDeployDoc> MakeDoc(CDeployDoc::Environment env = {}) {
        // Every document logs into the test folder. A document without a settings store has saving
        // at exit turned off.
        env.commLogFolder = folder;
        if (!env.store)
            env.saveSettingsOnExit = false;
        const std::string noDevice = (folder / "no-tty").string();
        // The caller's hook is copied out first, because env.adjustSettings is replaced by the
        // wrapper that calls it.
        auto adjust = env.adjustSettings;
        // The port is forced to a path where no device exists, and the caller's hook runs after
        // that, so a test can still change any setting, the port included.
        env.adjustSettings = [noDevice, adjust](rd::DocumentSettings& settings) {
            settings.serialPort = noDevice;
            if (adjust)
                adjust(settings);
        };
        return std::make_unique<CDeployDoc>(host, std::move(env));
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path folder;
    rd::ScriptedUiHost host;
};

} // namespace

TEST_F(DocDocumentTest, PortProblemsAtStartAreToldAndTheDocumentCarriesOn) {
    // Construction tries the port, fails, tells the user, and still finishes: the pane shows the
    // port path at 9600, and the plan frequency is 2000000.
    auto doc = MakeDoc();
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().front().text, "Unable to open port.");
    EXPECT_FALSE(doc->Link().IsOpen());
    EXPECT_EQ(host.PaneText(rd::kPaneConnection), "Disconnected");
    EXPECT_EQ(host.PaneText(rd::kPanePort), Path("no-tty") + " - 9600");
    EXPECT_DOUBLE_EQ(doc->Plan().frequencyHz, 2000000.0);

    // Connecting fails with the link's text and then the document's, and
    // leaves everything disconnected.
    EXPECT_EQ(doc->ConnectForCommand(true), 0);
    const auto messages = host.Messages();
    // There must be at least two messages: the link's own text first, then the document's.
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.back().text, "Unable to connect to instrument!");
    EXPECT_EQ(host.PaneText(rd::kPaneConnection), "Disconnected");
    EXPECT_FALSE(doc->Link().IsOpen());
}

TEST_F(DocDocumentTest, SettingsAreReadClampedAndWrittenBack) {
    const fs::path ini = folder / "riverdesk.ini";
    {
        std::ofstream out(ini);
        // Frequency 6000000 is expected to be clamped to 2000000 without the expert switch. Only
        // BaudRate is given, so the nominal rate must follow it. The Settings1 section must
        // survive the write-back untouched.
        out << "[Settings]\nFrequency=6000000\nBaudRate=19200\nBreak=0\nSDI12Address=b\n"
               "MODBUSAddress=42\n[Settings1]\nFrequency=600000\n";
    }
    rd::SettingsStore store(ini);
    {
        CDeployDoc::Environment env;
        env.store = &store;
        auto doc = MakeDoc(env);
        EXPECT_EQ(doc->Settings().frequencyHz, 2000000) << "clamped without expert";
        EXPECT_EQ(doc->Settings().nominalBaudRate, 19200) << "BaudRate2 follows BaudRate";
        EXPECT_EQ(doc->Link().BreakMode(), 0);
        EXPECT_EQ(doc->Sdi12Address(), 'b');
        EXPECT_EQ(doc->ModbusAddress(), 42);
        // These changes are made after loading, so the saved section checked below shows them and
        // not the file's original values.
        doc->Plan().frequencyHz = 1000000.0;
        doc->Link().SetBreakMode(1);
    } // written at exit
    const rd::SettingsSection saved = store.ReadSection("Settings");
    EXPECT_EQ(saved.GetString("Frequency", ""), "1000000");
    EXPECT_EQ(saved.GetString("Break", ""), "1");
    EXPECT_EQ(saved.GetString("SDI12Address", ""), "b");
    EXPECT_EQ(saved.GetInt("MODBUSAddress", 0), 42);
    EXPECT_EQ(store.ReadSection("Settings1").GetString("Frequency", ""), "600000")
        << "another copy's section is kept";

    // With the expert switch the same 6000000 is kept, so the clamp applies only without it;
    // saving at exit is off, so this document writes nothing back to the store.
    CDeployDoc::Environment expert;
    expert.store = &store;
    expert.saveSettingsOnExit = false;
    expert.cmdLine.expert = true;
    store.WriteString("Settings", "Frequency", "6000000");
    EXPECT_EQ(MakeDoc(expert)->Settings().frequencyHz, 6000000);
}

TEST_F(DocDocumentTest, DamagedSettingsFileGivesDefaultsWithoutACrash) {
    const fs::path ini = folder / "riverdesk.ini";
    {
        std::ofstream out(ini, std::ios::binary);
        // The file holds stray bytes, an unclosed section header, a negative rate, non-numeric
        // values, a 300-character line, an empty address and Break=77; loading must give frequency
        // 0 and SDI-12 address '0'.
        out << "\x01\xff[Settings\n[Settings]\nBaudRate=-5\nBaudRate2=x\nFrequency=abc\n"
            << std::string(300, '=') << "\nSDI12Address=\nBreak=77\n";
    }
    rd::SettingsStore store(ini);
    CDeployDoc::Environment env;
    env.store = &store;
    env.saveSettingsOnExit = false;
    auto doc = MakeDoc(env);
    EXPECT_EQ(doc->Settings().frequencyHz, 0);
    EXPECT_EQ(doc->Sdi12Address(), '0');
    EXPECT_FALSE(doc->Link().IsOpen());
    // The rate is never handed to the line as a huge unsigned number.
    EXPECT_EQ(doc->ChangeLineRate(9600, true), 0);
}

TEST_F(DocDocumentTest, DocumentFileRoundTripInvalidFileAndOtherVersion) {
    auto doc = MakeDoc();
    doc->Plan().deploymentName = "RIV01";
    doc->Plan().measurementIntervalSeconds = 900;
    // Saving sets the document's path name to the file just written.
    ASSERT_TRUE(doc->OnSaveDocument(Path("site.dep")));
    EXPECT_EQ(doc->PathName(), Path("site.dep"));

    // A new document resets the plan and clears the path; opening the saved file then restores
    // both of the fields that were set.
    doc->OnNewDocument();
    EXPECT_EQ(doc->Plan().deploymentName, "");
    EXPECT_TRUE(doc->PathName().empty());
    ASSERT_TRUE(doc->OnOpenDocument(Path("site.dep")));
    EXPECT_EQ(doc->Plan().deploymentName, "RIV01");
    EXPECT_EQ(doc->Plan().measurementIntervalSeconds, 900);

    // The word at offset 4 is not 122: the default plan, with its message.
    std::vector<std::uint8_t> bytes = doc->SerializeStore();
    ASSERT_EQ(bytes.size(), rd::kDeploymentFileBytes);
    // The format word is changed from 122 to 121, so loading rejects the file, shows one message
    // and falls back to a default CConfig.
    bytes[rd::dep_offset::kFormatWord] = 121;
    const std::size_t before = host.Messages().size();
    EXPECT_FALSE(doc->SerializeLoad(bytes));
    ASSERT_EQ(host.Messages().size(), before + 1);
    EXPECT_EQ(host.Messages().back().text, "Invalid configuration file!\rUsing default settings");
    EXPECT_EQ(doc->Plan().deploymentName, "");
    EXPECT_EQ(doc->Plan().measurementIntervalSeconds, CConfig().measurementIntervalSeconds);

    // Another program version loads with a warning.
    CConfig plan;
    plan.NewPlan(2000000.0, 2, -1);
    plan.deploymentName = "OLD";
    // A file built with version 20100 is otherwise valid; it is expected to load, with the
    // other-version warning as the last message.
    const auto old = rd::BuildDeploymentFile(plan, 20100);
    EXPECT_TRUE(doc->SerializeLoad(old));
    EXPECT_EQ(host.Messages().back().text, rd::kOtherVersionDeploymentFileText);
    EXPECT_EQ(doc->Plan().deploymentName, "OLD");

    // A file that is not there: the default plan and the reason.
    EXPECT_FALSE(doc->OnOpenDocument(Path("none.dep")));
    EXPECT_EQ(doc->Plan().deploymentName, "");
}

TEST_F(DocDocumentTest, CompanionFileHoldsOnlyTheChosenBlocks) {
    CDeployDoc::Environment env;
    // "/cp" selects only the hardware block, so the companion is exactly kCompanionHardwareBytes
    // long.
    env.cmdLine.ParseCommandLine({"/cp"});
    auto doc = MakeDoc(env);
    doc->Link().Conf().SetSerialNumber("VNX-0815");
    // The companion path is cut at the first dot of "a.b.dep", which gives "a.pcf".
    ASSERT_TRUE(doc->OnSaveDocument(Path("a.b.dep")));
    const std::string pcf = ReadFile(Path("a.pcf"));
    ASSERT_EQ(pcf.size(), rd::kCompanionHardwareBytes);
    // The serial number is expected at offset 4 of the hardware block.
    EXPECT_EQ(pcf.substr(4, 8), "VNX-0815");

    CDeployDoc::Environment all;
    // "/c" selects all three blocks, so the file is the sum of the three block sizes.
    all.cmdLine.ParseCommandLine({"/c"});
    auto allDoc = MakeDoc(all);
    ASSERT_TRUE(allDoc->OnSaveDocument(Path("full.dep")));
    const std::string full = ReadFile(Path("full.pcf"));
    ASSERT_EQ(full.size(),
              rd::kCompanionHardwareBytes + rd::kCompanionHeadBytes + rd::kCompanionUserBytes);
    // The user block is the plan as the instrument would take it.
    EXPECT_EQ(
        static_cast<std::uint8_t>(full[rd::kCompanionHardwareBytes + rd::kCompanionHeadBytes]),
        0xA5);

    // Without the switch no companion is written.
    auto plain = MakeDoc();
    ASSERT_TRUE(plain->OnSaveDocument(Path("plain.dep")));
    EXPECT_FALSE(fs::exists(Path("plain.pcf")));
}

TEST_F(DocDocumentTest, StatusTextsOfTheLinkGoToCommLogAndPaneOne) {
    auto doc = MakeDoc();
    // The link reports status through an owner host that the document supplies.
    CUiHost* owner = doc->Link().Owner();
    ASSERT_NE(owner, nullptr);
    // With the communication log on, status text goes into the log file exactly as given, and to
    // the messages pane with its line end dropped; the empty text adds nothing to the log.
    owner->SendStatusText(0, "Modem: OK\r\n");
    owner->SendStatusText(0, "");
    EXPECT_EQ(ReadFile(Path("Comm.Log")), "Modem: OK\r\n");
    EXPECT_EQ(host.PaneText(rd::kPaneMessages), "Modem: OK");

    // Without the log file the texts go to the program's own host.
    CDeployDoc::Environment env;
    env.writeCommLog = false;
    auto quiet = MakeDoc(env);
    // With writeCommLog false, the status text is passed on to the scripted host as one
    // kWmStatusText notification.
    quiet->Link().Owner()->SendStatusText(1, "Dialling");
    EXPECT_EQ(host.CountNotifications(rd::kWmStatusText), 1u);
}

TEST_F(DocDocumentTest, SwitchesReachTheLinkAtEveryReset) {
    CDeployDoc::Environment env;
    // "/tm20" is expected to give a wait of 20 × 1000 = 20000 ms; "/prod" turns on the automatic
    // rate search; "/am" is checked below through ChangeLineRate.
    env.cmdLine.ParseCommandLine({"/tm20", "/prod", "/am"});
    auto doc = MakeDoc(env);
    EXPECT_EQ(doc->Link().AcknowledgeWaitMs(), 20000u);
    EXPECT_EQ(doc->Link().AutoConnectEnabled(), 1) << "production mode searches the rate";
    doc->Link().SetAcknowledgeWaitMs(5);
    // OnNewDocument applies the switches again, undoing the 5 ms set by hand just before.
    doc->OnNewDocument();
    EXPECT_EQ(doc->Link().AcknowledgeWaitMs(), 20000u);
    // am: a rate change succeeds without touching anything.
    EXPECT_EQ(doc->ChangeLineRate(115200, true), 1);
    // The pane still shows 9600 after the change to 115200, because the line was not touched.
    EXPECT_EQ(host.PaneText(rd::kPanePort), Path("no-tty") + " - 9600");

    auto plain = MakeDoc();
    EXPECT_EQ(plain->Link().AutoConnectEnabled(), 0);
    // ShowLineRate changes only the rate shown in the port pane.
    plain->ShowLineRate(38400);
    EXPECT_EQ(host.PaneText(rd::kPanePort), Path("no-tty") + " - 38400");
}
