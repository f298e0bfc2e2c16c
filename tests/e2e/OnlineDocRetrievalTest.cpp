// The document's retrieval procedures on a simulated instrument with files on
// its recorder: the dialog run at the fast rate and the line returned to the
// configuration rate, what Done keeps, downloads and dumps from the dialog,
// and the recorder erase.

#include "CSimInstrument.h"
#include "CSimRecorder.h"
#include "app/CDeployDoc.h"
#include "app/IRetrievalDialog.h"
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

namespace fs = std::filesystem;

namespace {

// A dialog double: its Run is the test's script, and it notes the line rate
// the instrument ran at while it was open.
class ScriptedRetrievalDialog : public IRetrievalDialog {
public:
    std::function<bool(CDeployDoc&, rd::RetrievalDialogValues&)> script;
    // A copy taken before the script can change anything, so a test can check the values the
    // document seeded the dialog with.
    rd::RetrievalDialogValues valuesAtStart;
    int runs = 0;

    // Counts every run, keeps the incoming values, then hands the document and the same values
    // object to the script, so the script's edits are what the document sees afterwards.
    bool Run(CDeployDoc& doc, rd::RetrievalDialogValues& values) override {
        ++runs;
        valuesAtStart = values;
        return script ? script(doc, values) : false;
    }
};

// One file sits on the simulated recorder before the instrument starts; the configuration rate and
// the fast rate differ, so the rate the line runs at shows which one the document chose.
class DocRetrievalTest : public ::testing::Test {
protected:
    static constexpr std::uint32_t kBaud = 9600;
    static constexpr std::uint32_t kHighBaud = 115200;

    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder = fs::path(testing::TempDir()) / (std::string("rd-docret-") + info->name());
        fs::remove_all(folder);
        fs::create_directories(folder);

        rd::sim::Options options;
        options.baudRate = kBaud;
        options.speedUp = 8.0;
        sim = std::make_unique<CSimInstrument>(options);
        CPdConf config = sim->Config();
        config.SetDeploymentName("RIVER1");
        const auto data = CSimRecorder::MeasurementRecords(
            config, rd::CalendarTime{2024, 5, 3, 1, 8, 0, 0, 0}, 40, 600);
        // Kept so a test can check that the listed file is at least as large as the records put on
        // the recorder.
        fileBytes = data.size();
        // A negative result from AddFile ends the set-up before the instrument starts.
        ASSERT_GE(sim->Recorder().AddFile("RIVER1", CSimRecorder::ConfigOf(config), data), 0);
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
            settings.highBaudRate = kHighBaud;
        };
        doc = std::make_unique<CDeployDoc>(host, std::move(env));
    }
    void TearDown() override {
        doc.reset();
        sim->Stop();
        fs::remove_all(folder);
    }
    std::string Path(const std::string& name) const { return (folder / name).string(); }

    fs::path folder;
    std::size_t fileBytes = 0;
    std::unique_ptr<CSimInstrument> sim;
    rd::ScriptedUiHost host;
    std::unique_ptr<CDeployDoc> doc;
    ScriptedRetrievalDialog dialog;
};

} // namespace

// Settings set before RetrieveData seed the dialog's options; changes made inside the dialog are
// written back only because the script returns true.
TEST_F(DocRetrievalTest, DialogRunsAtTheFastRateAndDoneKeepsTheSplitOptions) {
    doc->Settings().fileSplit = false;
    doc->Settings().maxFileSizeMb = 1.38;
    doc->Settings().includeHeader = true;
    std::uint32_t rateInDialog = 0;
    rd::RecorderFileList list;
    rd::DownloadOutcome outcome;
    dialog.script = [&](CDeployDoc& d, rd::RetrievalDialogValues& values) {
        rateInDialog = sim->BaudRate();
        list = d.FillFileList();
        // Called before the save path is queued, so a null row, which returns 0, cannot use up the
        // queued file name meant for the real download.
        EXPECT_EQ(d.RetrieveFile(nullptr, values.options).result, 0); // no row selected
        // The next save-file question the document asks gets this path, so the downloaded file
        // lands in the test folder.
        host.QueueSaveFileDialog(Path("river.qrv"));
        if (!list.rows.empty())
            outcome = d.RetrieveFile(&list.rows.front(), values.options);
        values.options.splitFile = true;
        values.options.maxSizeMb = 2.5;
        values.options.includeHeader = false;
        return true; // Done
    };
    EXPECT_EQ(doc->RetrieveData(dialog), 1);

    EXPECT_EQ(dialog.runs, 1);
    EXPECT_FALSE(dialog.valuesAtStart.options.splitFile);
    EXPECT_DOUBLE_EQ(dialog.valuesAtStart.options.maxSizeMb, 1.38);
    // Never set by the test, so the check crc option comes from the document's own defaults.
    EXPECT_TRUE(dialog.valuesAtStart.options.crcCheck);
    EXPECT_FALSE(dialog.valuesAtStart.dump);
    // Read inside the script, while the dialog is open, to prove the line was switched to the fast
    // rate for the dialog's whole run.
    EXPECT_EQ(rateInDialog, kHighBaud);
    ASSERT_TRUE(list.ok);
    ASSERT_EQ(list.rows.size(), 1u);
    EXPECT_EQ(outcome.result, 1);
    // Greater or equal because the listed size is compared against the generated records only.
    EXPECT_GE(list.rows.front().sizeBytes, fileBytes);
    // The file's five configuration blocks, then its recorder bytes.
    EXPECT_EQ(fs::file_size(Path("river.qrv")),
              rd::recording::kHeaderBytes + list.rows.front().sizeBytes);

    // Done keeps the split options; the line is back at the configuration rate.
    EXPECT_TRUE(doc->Settings().fileSplit);
    EXPECT_DOUBLE_EQ(doc->Settings().maxFileSizeMb, 2.5);
    EXPECT_FALSE(doc->Settings().includeHeader);
    EXPECT_EQ(sim->BaudRate(), kBaud);
    EXPECT_FALSE(doc->Link().IsOpen());
}

// Returning false throws away the split change made in the dialog, yet a dump done from inside it
// has already written its file.
TEST_F(DocRetrievalTest, ClosingTheDialogKeepsTheSettingsAndADumpLandsInItsFile) {
    doc->Settings().fileSplit = false;
    int dumped = 0;
    dialog.script = [&](CDeployDoc& d, rd::RetrievalDialogValues& values) {
        values.options.splitFile = true;
        host.QueueSaveFileDialog(Path("dump.qrv"));
        rd::DumpOptions dump;
        dump.amountKb = 4;
        dumped = d.DumpMemory(dump);
        return false; // the window's close box
    };
    EXPECT_EQ(doc->RetrieveData(dialog), 1);
    // DumpMemory returns 1 when it wrote the file; the size check works out as 10752 + 4096 =
    // 14848, rounded down to 14336, leaving 3584 bytes.
    EXPECT_EQ(dumped, 1);
    // From the end of the FAT area, 4 KB, down to a multiple of 1024.
    EXPECT_EQ(fs::file_size(Path("dump.qrv")), (10752u + 4096u) / 1024u * 1024u - 10752u);
    EXPECT_FALSE(doc->Settings().fileSplit);
    EXPECT_EQ(sim->BaudRate(), kBaud);
}

// No leaves the recorder alone and returns 0 after asking; Yes erases, reports it and closes the
// link, and an emptied recorder then lists no files and reports the list as not ok.
TEST_F(DocRetrievalTest, EraseAsksFirstAndEmptiesTheRecorder) {
    host.QueueAnswer(rd::UiAnswer::No);
    EXPECT_EQ(doc->EraseRecorder(), 0);
    EXPECT_EQ(host.Messages().back().text, "Are you sure you want to erase the recorder?");

    host.QueueAnswer(rd::UiAnswer::Yes);
    EXPECT_EQ(doc->EraseRecorder(), 1);
    EXPECT_EQ(host.Messages().back().text, "Recorder erased.");
    EXPECT_FALSE(doc->Link().IsOpen());

    rd::RecorderFileList list;
    // The values are ignored; only the file list read while the dialog is open matters here.
    dialog.script = [&](CDeployDoc& d, rd::RetrievalDialogValues&) {
        list = d.FillFileList();
        return true;
    };
    EXPECT_EQ(doc->RetrieveData(dialog), 1);
    EXPECT_FALSE(list.ok);
    EXPECT_TRUE(list.rows.empty());
}

// While on-line collection runs, both recorder procedures return 0 at once: the dialog never runs
// and no message is shown.
TEST_F(DocRetrievalTest, NothingTalksToTheInstrumentWhileCollecting) {
    doc->Plan().measurementIntervalSeconds = 30;
    doc->Plan().averagingIntervalSeconds = 10;
    ASSERT_EQ(doc->StartOnline(1), 1);
    const std::size_t messages = host.Messages().size();
    EXPECT_EQ(doc->RetrieveData(dialog), 0);
    EXPECT_EQ(doc->EraseRecorder(), 0);
    EXPECT_EQ(dialog.runs, 0);
    EXPECT_EQ(host.Messages().size(), messages);
    // StopOnline asks while the instrument measures; the queued Yes answers it so the test ends
    // with collection stopped.
    host.QueueAnswer(rd::UiAnswer::Yes);
    doc->StopOnline();
}
