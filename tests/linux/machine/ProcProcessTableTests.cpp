/*
 * Checks a reader of /proc-style files: it folds the host's aggregate cpu line into four tick
 * counters, reads a process's parent, times and name from per-pid files, and lists pids. The
 * parsing tests give it text, or a temporary folder laid out like /proc. The later tests fork real
 * busy children and find them in the live table by name and ancestry. They then check which pids
 * CPULoadReader counts as this program's own, including after a pid is reused.
 */
#include "linux/machine/ProcProcessTable.h"

#include "fakes/TemporaryFolder.h"
#include "fakes/WaitUntil.h"
#include "machine/CPULoadReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace murel::Linux {
namespace {

TEST(ProcProcessTable, FoldsTheCpuLineIntoFourCounters)
{
    struct Case {
        const char* name;
        const char* stat;
        std::optional<ProcessTable::HostTicks> expected;
    };
    // The expectations fold the standard field order like this. In the first case: user 10, system
    // plus irq plus softirq 30+6+7=43, idle plus iowait 400+5=405, and nice 2. Steal and the guest
    // fields count nowhere, and the per-processor line is ignored. Only a line starting "cpu "
    // with at least four numbers gives counters.
    const Case cases[] = {
        {"every field", "cpu  10 2 30 400 5 6 7 8 9 1\ncpu0 1 1 1 1\n", ProcessTable::HostTicks {10, 43, 405, 2}},
        {"old kernel, four fields", "cpu  10 2 30 400\n", ProcessTable::HostTicks {10, 30, 400, 2}},
        {"too few fields", "cpu  10 2 30\n", std::nullopt},
        {"one processor's line", "cpu0 10 2 30 400\n", std::nullopt},
        {"not numbers", "cpu  a b c d\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(ProcProcessTable::parseHostTicks(test.stat), test.expected) << test.name;
}

// Tests that must not see the machine's load name a file of tick counters that never move; the
// processes are still this machine's.
TEST(ProcProcessTable, TheEnvironmentMayNameTheFileOfTheTickCounters)
{
    testing::TemporaryFolder folder;
    folder.write("stat", "cpu  10 2 30 400\n");
    setenv("MUREL_HOST_STAT", (folder.path() / "stat").c_str(), 1);
    // The path is taken when the table is built, so named still reads the file after the variable
    // is unset. A path to no file gives no counters, not the live ones.
    auto named = ProcProcessTable::fromEnvironment();
    setenv("MUREL_HOST_STAT", (folder.path() / "missing").c_str(), 1);
    auto missing = ProcProcessTable::fromEnvironment();
    unsetenv("MUREL_HOST_STAT");
    EXPECT_EQ(named->hostTicks(), (ProcessTable::HostTicks {10, 30, 400, 2}));
    EXPECT_EQ(missing->hostTicks(), std::nullopt);
    // Only the tick file is replaced; process times still come from the live /proc.
    EXPECT_TRUE(named->processTime(named->ownProcessID()));
    EXPECT_NE(ProcProcessTable::fromEnvironment()->hostTicks(), named->hostTicks());
}

// A process picks its own name, so the fields are found after the last parenthesis: a name
// that imitates fields must not shift them.
TEST(ProcProcessTable, ReadsFieldsAfterTheNameWhateverTheNameHolds)
{
    testing::TemporaryFolder proc;
    // In stat's field order this gives state S and parent 77, then utime 250 and stime 50 as
    // fields 14 and 15, and start time 123456 as field 22. The expectation sums the two times, 300
    // ticks.
    const char* rest = " S 77 1 1 0 -1 4194304 100 0 0 0 250 50 0 0 20 0 1 0 123456 1000 10";
    struct Case {
        int32_t pid;
        std::string name;
    };
    // Case 12 hides a fake ") S ..." with times of 999999 inside the name, and case 13 is a lone
    // ")". Both still give 77 and 300 ticks only if parsing starts after the last ')'.
    const Case cases[] = {{10, "plain"}, {11, "two words"}, {12, "x) S 1 1 1 0 -1 0 0 0 0 0 999999 999999"}, {13, ")"}};
    for (const auto& test : cases) {
        proc.write(std::to_string(test.pid) + "/stat", std::to_string(test.pid) + " (" + test.name + ")" + rest + "\n");
        proc.write(std::to_string(test.pid) + "/comm", test.name + "\n");
    }
    proc.write("self/stat", "1 (init) S 0\n");
    // A stat cut off inside the name has no fields to read, yet pid 14 is still listed; the
    // non-numeric self folder is not.
    proc.write("14/stat", "14 (cut");
    ProcProcessTable table(proc.path().string());
    // Nanoseconds per clock tick. At 100 ticks a second this is 10,000,000, so 300 ticks are
    // 3,000,000,000 ns.
    uint64_t tick = 1'000'000'000 / uint64_t(sysconf(_SC_CLK_TCK));
    for (const auto& test : cases) {
        EXPECT_EQ(table.parentProcessID(test.pid), 77) << test.name;
        EXPECT_EQ(table.processTime(test.pid), (ProcessTable::ProcessTime {300 * tick, 123456})) << test.name;
        EXPECT_EQ(table.processName(test.pid), test.name);
    }
    EXPECT_EQ(table.processTime(14), std::nullopt);
    EXPECT_EQ(table.processTime(15), std::nullopt);  // gone between listing and reading
    auto pids = table.processIDs();
    ASSERT_TRUE(pids);
    std::sort(pids->begin(), pids->end());
    EXPECT_EQ(*pids, (std::vector<int32_t> {10, 11, 12, 13, 14}));
}

// A child that spins until killed, under the given name (the kernel keeps 15 bytes of it).
class SpinningChild {
public:
    explicit SpinningChild(const char* name, bool throughLauncher = false)
    {
        // With throughLauncher, the child renames itself "launcher" and forks the spinner, then
        // waits in pause() until killed, so the spinner is a grandchild. The child never returns:
        // spinAs does not return and the launcher ends in _exit. A failed fork leaves -1, which
        // the destructor skips.
        pid_ = fork();
        if (pid_ == 0) {
            if (throughLauncher) {
                prctl(PR_SET_NAME, "launcher");
                if (fork() == 0)
                    spinAs(name);
                pause();
                _exit(0);
            }
            spinAs(name);
        }
    }
    // kill(-pid_) reaches the group a direct spinner made with setpgid. kill(pid_) reaches a
    // launcher, whose spinner dies by the parent-death signal. waitpid reaps the child, which
    // frees its pid for the reuse test.
    ~SpinningChild()
    {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    [[noreturn]] static void spinAs(const char* name)
    {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        prctl(PR_SET_NAME, name);
        // volatile keeps the loop from being optimized away, so the spinner really uses processor
        // time.
        volatile uint64_t counter = 0;
        while (true)
            counter = counter + 1;
    }
    pid_t pid_ = -1;
};

// The pid of a process named name that descends from this one and has used processor time.
std::optional<int32_t> findSpinner(ProcProcessTable& table, const char* name)
{
    for (int32_t pid : table.processIDs().value_or(std::vector<int32_t> {})) {
        auto time = table.processTime(pid);
        // Used time shows the spinner has run, not just been forked. Names match cut to 15 bytes,
        // as the kernel stores them.
        if (table.processName(pid) == name && time && time->nanoseconds > 0) {
            // Walks parents up to, but not including, pid 1, so a spinner is found through its
            // launcher.
            for (auto parent = table.parentProcessID(pid); parent && *parent > 1; parent = table.parentProcessID(*parent))
                if (*parent == getpid())
                    return pid;
        }
    }
    return std::nullopt;
}

std::optional<int32_t> waitForSpinner(ProcProcessTable& table, const char* name)
{
    std::optional<int32_t> pid;
    // Polls every 20 ms up to Duration(5). The lambda stores the found pid so it can be returned.
    testing::waitUntil([&] { return (pid = findSpinner(table, name)).has_value(); }, Duration(5), testing::sleeping(std::chrono::milliseconds(20)));
    return pid;
}

TEST(ProcProcessTable, WebHelpersWeStartedCountAsOursAndOtherWorkDoesNot)
{
    auto table = std::make_shared<ProcProcessTable>();
    SpinningChild other("stress");
    SpinningChild helper("WebKitWebProcess");
    SpinningChild launched("WebKitGPUProcess", true);
    auto otherPID = waitForSpinner(*table, "stress");
    auto helperPID = waitForSpinner(*table, "WebKitWebProces");
    auto launchedPID = waitForSpinner(*table, "WebKitGPUProces");
    ASSERT_TRUE(otherPID && helperPID && launchedPID);

    CPULoadReader reader(table);
    auto first = reader.read();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto second = reader.read();
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(second->ownNanoseconds.contains(getpid()));
    EXPECT_TRUE(second->ownNanoseconds.contains(*helperPID));
    EXPECT_TRUE(second->ownNanoseconds.contains(*launchedPID));
    // The "stress" child is also ours by ancestry, yet is not counted.
    EXPECT_FALSE(second->ownNanoseconds.contains(*otherPID));
    EXPECT_GT(second->ownNanoseconds.at(*helperPID), first->ownNanoseconds.at(*helperPID));
    EXPECT_GT(uint32_t(second->totalTicks - first->totalTicks), 0u);
}

// Hands out a chosen pid next, by writing the last pid given; only root may.
bool nextPIDWillBe(pid_t pid)
{
    // Writing n-1 here makes the next fork in this pid namespace get n, unless another process
    // forks first. Without permission, the write leaves the stream not good.
    std::ofstream lastPID("/proc/sys/kernel/ns_last_pid");
    lastPID << pid - 1;
    lastPID.flush();
    return lastPID.good();
}

TEST(ProcProcessTable, AReusedPidIsNotCountedAsOurs)
{
    auto table = std::make_shared<ProcProcessTable>();
    CPULoadReader reader(table);
    auto helper = std::make_unique<SpinningChild>("WebKitWebProcess");
    auto helperPID = waitForSpinner(*table, "WebKitWebProces");
    ASSERT_TRUE(helperPID);
    ASSERT_TRUE(reader.read()->ownNanoseconds.contains(*helperPID));

    // Another of our children takes the helper's pid under a name that is no helper's.
    helper.reset();
    std::unique_ptr<SpinningChild> successor;
    // Up to 20 tries, each setting the next pid and forking. A successor with the wrong pid is
    // destroyed when replaced.
    for (int attempt = 0; attempt < 20 && !(successor && successor->pid() == *helperPID); ++attempt) {
        if (!nextPIDWillBe(*helperPID))
            GTEST_SKIP() << "cannot choose the next pid (needs root)";
        successor = std::make_unique<SpinningChild>("stress");
    }
    if (successor->pid() != *helperPID)
        GTEST_SKIP() << "another process took the pid first";
    ASSERT_TRUE(waitForSpinner(*table, "stress"));
    // The same pid, now under a name no helper has, must leave the reader's own set.
    EXPECT_FALSE(reader.read()->ownNanoseconds.contains(*helperPID));
}

}  // namespace
}  // namespace murel::Linux
