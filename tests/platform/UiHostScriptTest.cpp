/*
 * Checks the scripted UI host used by the tests. Unqueued prompts get the negative answer and
 * leave their outputs untouched. Queued answers and dialog results are used in order.
 * ConfirmCancel reports cancel only after the progress text matches and a queued Yes confirms it.
 * Wait cursors nest by depth, and notifications posted from another thread can be awaited with a
 * time limit. Each test builds its own host, so every queue and log starts empty.
 */
#include "platform/ScriptedUiHost.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using rd::ScriptedUiHost;
using rd::UiAnswer;
using rd::UiButtons;

// With nothing queued, only the three message calls are logged, not the two dialogs, and the
// logged answers are No and Cancel.
TEST(ScriptedUiHost, UnscriptedQuestionsGetTheCautiousAnswer) {
    ScriptedUiHost host;
    EXPECT_FALSE(host.AskYesNo("Are you sure you want to erase the recorder?"));
    EXPECT_FALSE(host.AskOkCancel("Press Cancel to abort."));
    EXPECT_EQ(host.ShowMessage("Recorder erased.", UiButtons::Ok, rd::UiIcon::None, false),
              UiAnswer::Ok);
    rd::DeploymentDialogValues deployment;
    EXPECT_FALSE(host.DeploymentDialog(deployment));
    double level = 1.5;
    EXPECT_FALSE(host.NumberDialog({"Zero point water level", "", ""}, level));
    EXPECT_EQ(level, 1.5);
    ASSERT_EQ(host.Messages().size(), 3u);
    EXPECT_EQ(host.Messages()[0].answer, UiAnswer::No);
    EXPECT_EQ(host.Messages()[1].answer, UiAnswer::Cancel);
}

// Answers and dialog results sit in separate queues: Yes and No feed the two AskYesNo calls, while
// 100.25 and an empty optional feed the two NumberDialog calls; the empty one returns false and
// keeps 100.25.
TEST(ScriptedUiHost, AnswersAndDialogsComeFromTheScriptInOrder) {
    ScriptedUiHost host;
    host.QueueAnswer(UiAnswer::Yes);
    host.QueueAnswer(UiAnswer::No);
    EXPECT_TRUE(host.AskYesNo("first"));
    EXPECT_FALSE(host.AskYesNo("second"));
    host.QueueNumberDialog(100.25);
    host.QueueNumberDialog(std::nullopt);
    double value = 0;
    EXPECT_TRUE(host.NumberDialog({"Zero point water level", "", ""}, value));
    EXPECT_EQ(value, 100.25);
    EXPECT_FALSE(host.NumberDialog({"Zero point water level", "", ""}, value));
    EXPECT_EQ(value, 100.25);
    host.QueueSaveFileDialog(std::string("/tmp/plan.dep"));
    std::string path;
    EXPECT_TRUE(host.SaveFileDialog({"Save", "", "plan.dep", "dep"}, path));
    EXPECT_EQ(path, "/tmp/plan.dep");
    // Dialogs are logged by their title after a "dialog: " prefix.
    EXPECT_TRUE(host.LogContains("dialog: Zero point water level"));
}

TEST(ScriptedUiHost, CancelIsConfirmedBeforeItCounts) {
    ScriptedUiHost host;
    host.PressCancelOnProgressText("Searching");
    auto progress = host.OpenProgress("Connecting, please wait...", 30, true);
    progress->SetText("Reading...");
    // The text lacks "Searching", so no question is asked and no answer is used.
    EXPECT_FALSE(host.ConfirmCancel(*progress));
    progress->SetText("Searching (9600 bps)");
    host.QueueAnswer(UiAnswer::No); // "Are you sure you want to Cancel?" No: carry on
    EXPECT_FALSE(host.ConfirmCancel(*progress));
    progress->SetText("Searching (4800 bps)");
    host.QueueAnswer(UiAnswer::Yes);
    EXPECT_TRUE(host.ConfirmCancel(*progress));
    // Destroying the progress object is what closes it.
    progress.reset();
    EXPECT_FALSE(host.ProgressOpen());
    EXPECT_TRUE(host.LogContains("message: Are you sure you want to Cancel?"));
}

TEST(ScriptedUiHost, WaitCursorsNest) {
    ScriptedUiHost host;
    {
        CUiHost::WaitCursor outer(host);
        CUiHost::WaitCursor inner(host);
        EXPECT_EQ(host.WaitCursorDepth(), 2);
    }
    EXPECT_EQ(host.WaitCursorDepth(), 0);
    EXPECT_EQ(host.WaitCursorBegins(), 2);
}

TEST(ScriptedUiHost, NotificationsFromAnotherThreadCanBeAwaited) {
    ScriptedUiHost host;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i)
            host.PostNotification(rd::kWmRecordArrived, 0x40, 0);
        host.SendStatusText(1, "Connected.");
    });
    // Both waits block for at most ten seconds; join comes last, so the worker is done before the
    // host leaves scope.
    EXPECT_TRUE(host.WaitForNotificationCount(rd::kWmRecordArrived, 3, std::chrono::seconds(10)));
    EXPECT_TRUE(host.WaitForNotification(
        [](const ScriptedUiHost::Notification& n) {
            return n.message == rd::kWmStatusText && n.text == "Connected." && n.wParam == 1;
        },
        std::chrono::seconds(10)));
    worker.join();
}

} // namespace
