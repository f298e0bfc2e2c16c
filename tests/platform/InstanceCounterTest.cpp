/*
 * Checks that InstanceCounter hands each running copy the lowest number not held in its folder.
 * Copies are tested within one process, in a forked child, and after a child killed without
 * clean-up, whose number must come free. A folder that cannot be used still yields 0 but is
 * reported as not held. Each test gets its own folder, removed before and after, so leftover
 * entries cannot shift the numbers.
 */
#include "platform/InstanceCounter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using rd::InstanceCounter;

namespace {

class InstanceCounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and the test name make the folder unique to this run and test.
        m_folder = fs::temp_directory_path() /
                   ("rd-instances-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }
    fs::path m_folder;
};

// A second running copy: a child process that takes a number, reports it
// through a pipe and then waits until it is killed.
struct OtherCopy {
    pid_t pid = -1;
    int number = -1;
};

// Returns pid -1 if the pipe cannot be made, and number -1 if the child reports nothing. Callers
// assert on both.
OtherCopy StartOtherCopy(const fs::path& folder) {
    int fds[2];
    if (::pipe(fds) != 0)
        return {};
    const pid_t pid = ::fork();
    // In the child, _exit ends the process without running the parent's destructors or atexit
    // handlers. pause keeps the number held until the parent kills it.
    if (pid == 0) {
        ::close(fds[0]);
        InstanceCounter counter(folder);
        const int number = counter.Acquire();
        if (::write(fds[1], &number, sizeof number) != sizeof number)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(fds[1]);
    OtherCopy copy;
    copy.pid = pid;
    if (::read(fds[0], &copy.number, sizeof copy.number) != sizeof copy.number)
        copy.number = -1;
    ::close(fds[0]);
    return copy;
}

// Ends the child as a crash would: no clean-up runs in it.
void Crash(const OtherCopy& copy) {
    ::kill(copy.pid, SIGKILL);
    // waitpid reaps the child so it is fully gone before the next Acquire.
    int status = 0;
    ::waitpid(copy.pid, &status, 0);
}

} // namespace

// Calling Acquire twice on one counter keeps 0. When 0 is released while 1 is still held, the next
// copy takes 0 and the one after it takes 2.
TEST_F(InstanceCounterTest, CopiesInOneProcessGetTheLowestFreeNumber) {
    InstanceCounter first(m_folder);
    InstanceCounter second(m_folder);
    EXPECT_EQ(first.Acquire(), 0);
    EXPECT_EQ(first.Acquire(), 0); // asking again keeps the number
    EXPECT_EQ(second.Acquire(), 1);
    EXPECT_TRUE(first.Held());
    EXPECT_TRUE(second.Held());

    // Copy 0 ends while copy 1 still runs: the next copy takes 0, not 2.
    first.Release();
    InstanceCounter third(m_folder);
    EXPECT_EQ(third.Acquire(), 0);
    InstanceCounter fourth(m_folder);
    EXPECT_EQ(fourth.Acquire(), 2);
}

// Leaving the scope destroys both counters, which frees 0 and 1.
TEST_F(InstanceCounterTest, AfterBothCopiesEndTheNextGetsZero) {
    {
        InstanceCounter first(m_folder);
        InstanceCounter second(m_folder);
        ASSERT_EQ(first.Acquire(), 0);
        ASSERT_EQ(second.Acquire(), 1);
    }
    InstanceCounter next(m_folder);
    EXPECT_EQ(next.Acquire(), 0);
}

// The child holds 0, so this process gets 1. After SIGKILL the child never releases, yet 0 must be
// free again.
TEST_F(InstanceCounterTest, SecondProcessGetsOneAndACrashedCopyFreesItsNumber) {
    const OtherCopy other = StartOtherCopy(m_folder);
    ASSERT_GT(other.pid, 0);
    ASSERT_EQ(other.number, 0);
    {
        InstanceCounter mine(m_folder);
        EXPECT_EQ(mine.Acquire(), 1);
    }
    Crash(other);
    InstanceCounter after(m_folder);
    EXPECT_EQ(after.Acquire(), 0);
}

// The path runs through a plain file, so no folder can exist there. Acquire still returns 0, and
// Held is false.
TEST_F(InstanceCounterTest, UnusableFolderStillGivesNumberZero) {
    fs::create_directories(m_folder);
    std::ofstream(m_folder / "plain-file") << "x";
    InstanceCounter counter(m_folder / "plain-file" / "slots");
    EXPECT_EQ(counter.Acquire(), 0);
    EXPECT_FALSE(counter.Held());

    // A folder that others may write into is not trusted with the numbers.
    fs::create_directories(m_folder / "open");
    fs::permissions(m_folder / "open", fs::perms::all);
    InstanceCounter open(m_folder / "open");
    EXPECT_EQ(open.Acquire(), 0);
    EXPECT_FALSE(open.Held());
}

// XDG_RUNTIME_DIR is used only when it is set and absolute; otherwise the folder falls back to a
// per-uid name under /tmp.
TEST(InstanceCounterFolder, DefaultFolderIsPerUser) {
    const fs::path folder = InstanceCounter::DefaultFolder();
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/')
        EXPECT_EQ(folder, fs::path(runtime) / "riverdesk");
    else
        EXPECT_EQ(folder, fs::path("/tmp/riverdesk-" + std::to_string(::getuid())));
}
