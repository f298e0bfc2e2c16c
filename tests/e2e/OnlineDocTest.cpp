// On-line collection through the document against the simulated instrument:
// the start modes, listening, stopping, the record routing to the views, and
// recording with its replace question, automatic splits, low-disk stop and
// file errors.

#include "OnlineDocFixture.h"

#include "data/CPdFile.h"
#include "data/RecordFormat.h"
#include "platform/ByteOrder.h"

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>

namespace fs = std::filesystem;
using test::OnlineDoc;

namespace {

constexpr int kVelocityProfile = rd::record_id::kVelocityProfile;

// Only the time of day varies between calls, so elapsed seconds in the tests map straight onto
// hour, minute and second within one day.
rd::CalendarTime At(int hour, int minute, int second) {
    return rd::CalendarTime{2024, 5, 5, 17, hour, minute, second, 0};
}

// Returns 0 for a missing or unreadable file instead of throwing, so a size check on an absent
// file simply fails.
std::uintmax_t FileSize(const std::string& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

// Whether a recorded binary file is its header and then whole records only.
bool EndsOnAWholeRecord(const std::string& path, std::size_t* records = nullptr) {
    // Reads the whole file, skips the header and walks record by record: each must start with the
    // sync byte and give its length in 16-bit words, doubled here to bytes, so a word count of 10
    // means a 20-byte record.
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    std::size_t count = 0;
    std::size_t pos = rd::recording::kHeaderBytes;
    // An empty file counts as whole with no records; a non-empty file shorter than the header
    // fails because pos stays past its end.
    if (file.empty())
        pos = 0;
    while (pos < file.size()) {
        if (file.size() - pos < rd::kRecordHeaderBytes || file[pos] != rd::kRecordSync)
            return false;
        const std::size_t bytes = 2u * rd::LoadU16(&file[pos + rd::kRecordSizeWordsOffset]);
        // A length below the record header, zero included, would leave pos where it is, so it
        // counts as a broken file, as does a record running past the end.
        if (bytes < rd::kRecordHeaderBytes || pos + bytes > file.size())
            return false;
        pos += bytes;
        ++count;
    }
    if (records)
        *records = count;
    return pos == file.size();
}

} // namespace

// Adds a settable clock and short helpers for the recording settings and for stopping with a
// scripted answer.
class OnlineDocTest : public OnlineDoc {
protected:
    void SetClock(const rd::CalendarTime& now) { m_now = now; }
    void UseFakeClock() {
        // The document reads m_now through this lambda on each call, so every later SetClock moves
        // the document's time too.
        doc->SetOnlineClock([this] { return m_now; });
    }
    // The name has no extension: the tests expect ".qrv" added, and with automatic names the start
    // time as well, so "auto2" becomes "auto2202405171000.qrv".
    void RecordTo(const std::string& name, bool automaticName, int maxLengthMinutes = 60) {
        auto& settings = doc->Settings();
        settings.diskFile = Path(name);
        settings.autoName = automaticName;
        settings.maxLengthMinutes = maxLengthMinutes;
    }
    void StopAnswering(rd::UiAnswer answer) {
        // Queued before the call because StopOnline asks its question during the call.
        host.QueueAnswer(answer);
        doc->StopOnline();
    }

    rd::CalendarTime m_now = At(10, 0, 0);
};

// Each start mode in turn, on one document: the mode word and last command the instrument
// received, which lower pane shows, which view gets each record, and a clean return to command
// mode.
TEST_F(OnlineDocTest, EachStartWritesItsModeWordAndStartCommandAndStopReturnsToCommandMode) {
    struct Case {
        const char* name;
        std::function<int(CDeployDoc&)> start;
        std::uint16_t modeWord;
        const char* command;
        int probeKind; // 0: charts
    };
    const Case cases[] = {
        {"collection", [](CDeployDoc& d) { return d.StartOnline(1); }, 1, "ST", 0},
        {"with recorder", [](CDeployDoc& d) { return d.StartOnline(2); }, 2, "SR", 0},
        {"range check", [](CDeployDoc& d) { return d.StartProbeCheck(1); }, 7, "AA", 1},
        {"level check", [](CDeployDoc& d) { return d.StartProbeCheck(2); }, 8, "CS", 2},
        {"test", [](CDeployDoc& d) { return d.StartProbeCheck(3); }, 5, "DD", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so Saw only finds calls made by this start.
        views.calls.clear();
        ASSERT_EQ(c.start(*doc), 1);
        EXPECT_TRUE(doc->Collecting());
        EXPECT_EQ(doc->ProbeCheck(), c.probeKind != 0);
        EXPECT_EQ(sim->Config().GetDeploymentModeWord(), c.modeWord);
        EXPECT_EQ(sim->GetStats().lastCommand, c.command);
        EXPECT_EQ(sim->State(), CPdComm::kStateMeasuring);
        if (c.probeKind != 0) {
            EXPECT_EQ(doc->LowerPane(), rd::kLowerPaneProbeView);
            EXPECT_TRUE(views.Saw("prepare " + std::to_string(c.probeKind)));
        } else {
            EXPECT_EQ(doc->LowerPane(), rd::kLowerPaneCharts);
            EXPECT_TRUE(views.Saw("reset"));
        }
        if (c.probeKind == rd::kProbeRangeCheck) {
            EXPECT_EQ(sim->Config().GetDiagnosticsAveragingSeconds(), 1);
        }

        // What each kind shows: profiles on the charts, the stage record
        // (0x42) or the diagnostics record (0x41) in the probe view.
        const char* expected = c.probeKind == rd::kProbeLevelCheck   ? "update 66"
                               : c.probeKind == rd::kProbeRangeCheck ? "update 65"
                               : c.probeKind == rd::kProbeTest       ? "update 3"
                                                                     : "profile";
        // Pumps at most 400 records while waiting for the view call this mode should produce.
        ASSERT_TRUE(PumpUntil([&] { return views.Saw(expected); })) << expected;
        EXPECT_TRUE(views.Saw("table"));
        if (c.probeKind == rd::kProbeLevelCheck) {
            EXPECT_FALSE(doc->StageRecordCopy().empty());
        } else if (c.probeKind == rd::kProbeRangeCheck) {
            EXPECT_FALSE(doc->DiagnosticsRecordCopy().empty());
        } else if (c.probeKind == rd::kProbeTest) {
            EXPECT_EQ(doc->RawBlockRecordCopy().size(), 6148u);
        } else if (c.probeKind == 0) {
            EXPECT_TRUE(views.Saw("sensor"));
        }

        // A probe check stops without a question; collection asks first.
        if (c.probeKind == 0)
            StopAnswering(rd::UiAnswer::Yes);
        else
            doc->StopOnline();
        EXPECT_FALSE(doc->Collecting());
        EXPECT_FALSE(doc->ProbeCheck());
        EXPECT_EQ(doc->LowerPane(), rd::kLowerPaneCharts);
        // Waits up to kWait for the simulated instrument to reach command mode.
        EXPECT_TRUE(sim->WaitForState(CPdComm::kStateCommand, kWait));
        EXPECT_FALSE(doc->Link().IsOpen());
    }
}

// No keeps collection running after the question; Yes then stops it and the instrument returns to
// command mode.
TEST_F(OnlineDocTest, StopAsksWhileMeasuringAndNoKeepsCollecting) {
    ASSERT_EQ(doc->StartOnline(1), 1);
    ASSERT_TRUE(Pump(2));
    StopAnswering(rd::UiAnswer::No);
    const auto messages = host.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text,
              "The instrument is collecting data.\rAre you sure you want to stop?");
    EXPECT_TRUE(messages.back().topmost);
    EXPECT_TRUE(doc->Collecting());

    StopAnswering(rd::UiAnswer::Yes);
    EXPECT_FALSE(doc->Collecting());
    EXPECT_TRUE(sim->WaitForState(CPdComm::kStateCommand, kWait));
}

TEST_F(OnlineDocTest, ClosingTheDocumentWhileCollectingAsksThenStopsTheInstrument) {
    // Yes: the instrument is stopped before the port closes.
    ASSERT_EQ(doc->StartOnline(1), 1);
    ASSERT_TRUE(Pump(2));
    host.QueueAnswer(rd::UiAnswer::Yes);
    // Destroying the document while it collects asks whether to stop; the queued Yes makes it stop
    // the instrument.
    doc.reset();
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().back().text, "Do you want to stop data collection?");
    EXPECT_TRUE(sim->WaitForState(CPdComm::kStateCommand, kWait));
}

TEST_F(OnlineDocTest, ClosingTheDocumentWhileCollectingLeavesTheInstrumentMeasuringOnNo) {
    ASSERT_EQ(doc->StartOnline(1), 1);
    ASSERT_TRUE(Pump(2));
    // On No the document closes without stopping, so the instrument goes on measuring.
    host.QueueAnswer(rd::UiAnswer::No);
    doc.reset();
    ASSERT_FALSE(host.Messages().empty());
    EXPECT_EQ(host.Messages().back().text, "Do you want to stop data collection?");
    EXPECT_EQ(sim->State(), CPdComm::kStateMeasuring);
}

TEST_F(OnlineDocTest, StopOnAnInstrumentThatHasStoppedDisconnectsWithoutAQuestion) {
    ASSERT_EQ(doc->StartOnline(1), 1);
    ASSERT_TRUE(Pump(2));
    // Puts the instrument in command mode behind the document's back, so StopOnline finds it not
    // measuring and asks nothing.
    sim->SetState(CPdComm::kStateCommand); // it stopped by itself
    const std::size_t messagesBefore = host.Messages().size();
    doc->StopOnline();
    EXPECT_EQ(host.Messages().size(), messagesBefore);
    EXPECT_FALSE(doc->Collecting());
    EXPECT_FALSE(doc->Link().IsOpen());
    // Records that still come are ignored once collection has ended.
    views.calls.clear();
    // A late notification after collection ended reaches no view.
    doc->OnRecordArrived(kVelocityProfile);
    EXPECT_TRUE(views.calls.empty());
}

// Listening attaches to an instrument already measuring: no command is counted by the simulator,
// records still reach the views, and stopping leaves the instrument measuring.
TEST_F(OnlineDocTest, ListeningAttachesWithoutCommandsAndLeavesTheInstrumentMeasuring) {
    sim->SetState(CPdComm::kStateMeasuring);
    const unsigned commandsBefore = sim->GetStats().commandsHandled;
    ASSERT_EQ(doc->StartListening(), 1);
    EXPECT_TRUE(doc->ListenMode());
    ASSERT_TRUE(Pump(4));
    EXPECT_TRUE(views.Saw("profile"));
    doc->StopOnline();
    EXPECT_FALSE(doc->Collecting());
    EXPECT_FALSE(doc->Link().IsOpen());
    EXPECT_EQ(sim->GetStats().commandsHandled, commandsBefore);
    EXPECT_EQ(sim->State(), CPdComm::kStateMeasuring);
}

// Every velocity profile the views showed while recording must come back out of the converted
// recording within 0.0005.
TEST_F(OnlineDocTest, RecordedFileConvertsToTheValuesTheLiveDecodersShowed) {
    RecordTo("live", false);
    ASSERT_EQ(doc->StartOnline(1), 1);
    ASSERT_EQ(doc->StartRecording(), 1);
    EXPECT_TRUE(doc->Recording());

    struct Shown {
        rd::CalendarTime time;
        std::vector<double> values; // per cell: velocities of each beam, then amplitudes
    };
    std::vector<Shown> shown;
    // Records decoded before the recording began are behind us after these.
    ASSERT_TRUE(Pump(4));
    // Runs right after the document handles each notification, so OnlineCurrentData holds that
    // record's decoded values; only profiles seen while recording are kept.
    afterRecord = [&](int id) {
        if (id != kVelocityProfile || !doc->Recording())
            return;
        const CurrentValues& current = doc->OnlineCurrentData();
        Shown s{current.recordTime, {}};
        for (int cell = 0; cell < current.cells; ++cell) {
            for (int beam = 0; beam < 2; ++beam)
                s.values.push_back(current.cell[cell].velocityMps[beam]);
            for (int beam = 0; beam < 2; ++beam)
                s.values.push_back(current.cell[cell].amplitude[beam]);
        }
        shown.push_back(s);
    };
    // One at a time, as a main window keeps up with the stream: the copies
    // are the latest decoded values when the notification is handled.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(Pump(1));
    StopAnswering(rd::UiAnswer::Yes);
    EXPECT_FALSE(doc->Recording());
    ASSERT_TRUE(EndsOnAWholeRecord(Path("live.qrv")));

    CPdFile file;
    ASSERT_TRUE(file.Open(Path("live.qrv"), CPdFile::OpenMode::Read, true, false));
    PdTime from, to;
    // Convert writes "live.dat" beside the recording and returns 1 on success; ChecksumErrors must
    // stay 0 for the file the document wrote.
    ASSERT_EQ(file.Convert(Path("live.qrv"), from, to, rd::kOutputVelocity, true), 1)
        << file.FileError();
    EXPECT_EQ(file.ChecksumErrors(), 0);
    struct Line {
        rd::CalendarTime time;
        std::vector<double> profile;
    };
    std::vector<Line> lines;
    std::ifstream dat(Path("live.dat"));
    // The profile starts after the first 13 fields; fields 0, 1, 3, 4 and 5 give month, day, hour,
    // minute and second.
    constexpr std::size_t kFieldsBeforeProfile = 13;
    for (std::string text; std::getline(dat, text);) {
        std::istringstream fields(text);
        std::vector<double> numbers;
        for (std::string field; fields >> field;)
            numbers.push_back(std::atof(field.c_str()));
        ASSERT_GT(numbers.size(), kFieldsBeforeProfile);
        Line line;
        line.time.month = static_cast<int>(numbers[0]);
        line.time.day = static_cast<int>(numbers[1]);
        line.time.hour = static_cast<int>(numbers[3]);
        line.time.minute = static_cast<int>(numbers[4]);
        line.time.second = static_cast<int>(numbers[5]);
        line.profile.assign(numbers.begin() + kFieldsBeforeProfile, numbers.end());
        lines.push_back(line);
    }
    EXPECT_FALSE(lines.empty());

    // Every profile the views were shown while recording is in the file.
    ASSERT_GE(shown.size(), 5u);
    for (const Shown& s : shown) {
        bool found = false;
        for (const Line& line : lines) {
            // Lines are matched by time of day and profile length; any one matching line within
            // the tolerance is enough.
            if (line.profile.size() != s.values.size() || line.time.second != s.time.second ||
                line.time.minute != s.time.minute || line.time.hour != s.time.hour)
                continue;
            bool same = true;
            for (std::size_t i = 0; i < s.values.size() && same; ++i)
                same = std::abs(line.profile[i] - s.values[i]) < 0.0005;
            found = found || same;
        }
        EXPECT_TRUE(found) << s.time.hour << ":" << s.time.minute << ":" << s.time.second;
    }
}

// An automatic name splits once the elapsed time passes the maximum length less one interval: 2
// minutes less 1 s keeps up to 119 s, 3600 s less 600 s keeps up to 3000 s.
TEST_F(OnlineDocTest, AutomaticNamesSplitWhenTheLengthLessOneIntervalHasPassed) {
    struct Case {
        int maxLengthMinutes;
        std::uint16_t intervalSeconds;
        int lastSecondKept; // elapsed seconds that still keep the file
    };
    // "MaxLength" 60 with a 600 s interval: a new file every 50 minutes.
    const Case cases[] = {{2, 1, 119}, {60, 600, 3000}};
    ASSERT_EQ(doc->StartOnline(1), 1);
    UseFakeClock();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxLengthMinutes);
        doc->Plan().measurementIntervalSeconds = c.intervalSeconds;
        RecordTo("auto" + std::to_string(c.maxLengthMinutes), true, c.maxLengthMinutes);
        SetClock(At(10, 0, 0));
        ASSERT_EQ(doc->StartRecording(), 1);
        const std::string first = doc->Link().RecordingFileName();
        EXPECT_EQ(first, Path("auto" + std::to_string(c.maxLengthMinutes) + "202405171000.qrv"));

        const int kept = c.lastSecondKept;
        // 3000 s becomes 10:50:00 and 119 s becomes 10:01:59; the next record at these times keeps
        // the first file.
        SetClock(At(10 + kept / 3600, kept / 60 % 60, kept % 60));
        doc->OnRecordArrived(kVelocityProfile);
        EXPECT_EQ(doc->Link().RecordingFileName(), first);

        const int split = kept + 1;
        SetClock(At(10 + split / 3600, split / 60 % 60, split % 60));
        doc->OnRecordArrived(kVelocityProfile);
        EXPECT_NE(doc->Link().RecordingFileName(), first);
        // The split restarts recording on its own under a new name, with the start time set to the
        // split moment as day count times 86400, rounded.
        EXPECT_TRUE(doc->AutoRestart());
        EXPECT_TRUE(doc->Recording());
        EXPECT_EQ(doc->RecordingStartSeconds(),
                  std::llround(rd::ToDayCount(At(10 + split / 3600, split / 60 % 60, split % 60)) *
                               86400.0));
        // Only recording stops between cases; collection and the fake clock carry on.
        doc->StopRecording();
    }
    // Both files of a split hold whole records.
    EXPECT_TRUE(EndsOnAWholeRecord(Path("auto2202405171000.qrv")));
    EXPECT_TRUE(EndsOnAWholeRecord(Path("auto2202405171002.qrv")));
}

// Free space is looked at only after 300 s of recording, and recording stops only when it is
// strictly below 5 MiB (5242880 bytes); collection goes on in every case.
TEST_F(OnlineDocTest, LowDiskStopsRecordingOnlyAfterTheFirstFiveMinutes) {
    struct Case {
        int elapsedSeconds;
        std::int64_t freeBytes;
        bool recording;
    };
    const Case cases[] = {
        {300, 1 << 20, true},      // too early to look
        {301, 6 << 20, true},      // enough room
        {301, 5242880, true},      // exactly 5 MiB is not below
        {301, 5242880 - 1, false}, // below 5 MiB: stop
    };
    ASSERT_EQ(doc->StartOnline(1), 1);
    UseFakeClock();
    std::int64_t freeBytes = 0;
    std::string askedFor;
    // Replaces the disk query: returns the case's free bytes and keeps the path asked about, which
    // is the base name without an extension.
    doc->SetFreeSpaceFunction([&](const std::string& path) {
        askedFor = path;
        return freeBytes;
    });
    RecordTo("disk", true, 100000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsedSeconds);
        SetClock(At(10, 0, 0));
        ASSERT_EQ(doc->StartRecording(), 1);
        freeBytes = c.freeBytes;
        // 301 elapsed seconds becomes 10:05:01.
        SetClock(At(10, c.elapsedSeconds / 60, c.elapsedSeconds % 60));
        doc->OnRecordArrived(kVelocityProfile);
        EXPECT_EQ(doc->Recording(), c.recording);
        EXPECT_EQ(doc->Link().FileRecordingOn(), c.recording);
        // A low-disk stop is not an automatic restart.
        EXPECT_FALSE(doc->AutoRestart());
        EXPECT_TRUE(doc->Collecting());
        doc->StopRecording();
    }
    EXPECT_EQ(askedFor, Path("disk"));
}

TEST_F(OnlineDocTest, FileErrorTurnsRecordingOffAndCollectionGoesOn) {
    RecordTo("full", false);
    ASSERT_EQ(doc->StartOnline(1), 1);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns a write past the file size limit into a failed write instead of
    // ending the process.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 908 + 200;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    ASSERT_EQ(doc->StartRecording(), 1);
    // Pumps up to 100 records until a failed write makes the document turn recording off; the
    // limit and signal handler are then restored.
    for (int i = 0; i < 100 && doc->Recording(); ++i)
        ASSERT_TRUE(Pump(1));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(doc->Recording());
    EXPECT_FALSE(doc->Link().FileRecordingOn());
    EXPECT_TRUE(doc->Collecting());
    // What reached the file stops on a whole record and within the size limit.
    EXPECT_TRUE(EndsOnAWholeRecord(Path("full.qrv")));
    EXPECT_LE(FileSize(Path("full.qrv")), 908u + 200u);
    views.calls.clear();
    // Collection outlives the failure: profiles still reach the views.
    ASSERT_TRUE(Pump(4));
    EXPECT_TRUE(views.Saw("profile"));
    StopAnswering(rd::UiAnswer::Yes);
}

// A replace question comes first; No opens "Disk Files", and with no scripted answer that is a
// Cancel, so StartRecording returns 0 and the 22-byte file stays as it was.
TEST_F(OnlineDocTest, ExistingFileIsReplacedOnlyWhenTheUserSaysSo) {
    RecordTo("old", false);
    std::ofstream(Path("old.qrv")) << "a season of river data";
    ASSERT_EQ(doc->StartOnline(1), 1);

    // No, then Cancel in "Disk Files": nothing is recorded, nothing touched.
    host.QueueAnswer(rd::UiAnswer::No);
    EXPECT_EQ(doc->StartRecording(), 0);
    EXPECT_FALSE(doc->Recording());
    EXPECT_TRUE(views.Saw("disk files"));
    EXPECT_EQ(FileSize(Path("old.qrv")), 22u);
    EXPECT_EQ(host.Messages().back().text,
              Path("old.qrv") + " already exists.\rDo you want to replace it?");

    // No, then a new name in "Disk Files" (its ".qrv" dropped): recorded there.
    host.QueueAnswer(rd::UiAnswer::No);
    rd::DiskFilesValues values;
    values.baseName = Path("new.qrv");
    // The scripted answer names "new.qrv"; the document keeps "new" as the base name and records
    // to "new.qrv", leaving the old file untouched.
    views.diskFiles.push_back(values);
    EXPECT_EQ(doc->StartRecording(), 1);
    EXPECT_EQ(doc->Settings().diskFile, Path("new"));
    EXPECT_EQ(doc->Link().RecordingFileName(), Path("new.qrv"));
    doc->StopRecording();
    EXPECT_EQ(FileSize(Path("old.qrv")), 22u);

    // An ASCII-only recording asks about the ".tra" it would empty.
    RecordTo("old", false);
    // With the binary format off the question is about the ".tra" file: No keeps its 5 bytes, Yes
    // starts recording.
    doc->Settings().binaryFormat = false;
    std::ofstream(Path("old.tra")) << "kept\n";
    host.QueueAnswer(rd::UiAnswer::No);
    EXPECT_EQ(doc->StartRecording(), 0);
    EXPECT_EQ(FileSize(Path("old.tra")), 5u);

    host.QueueAnswer(rd::UiAnswer::Yes);
    EXPECT_EQ(doc->StartRecording(), 1);
    EXPECT_TRUE(doc->Recording());
    StopAnswering(rd::UiAnswer::Yes);
    EXPECT_FALSE(doc->Recording());
}
