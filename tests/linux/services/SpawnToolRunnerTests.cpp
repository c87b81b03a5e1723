/*
 * Exercises the Linux tool runner, the /proc process table and the screen-saver agent against the
 * real system: it spawns actual programs, reads real /proc files and the test's own process, and
 * drives the agent with a manual scheduler. The runner cases cover argument passing, stream
 * handling, the absolute-path rule, a time limit that must also end the tool's children, and an
 * output cap. The table cases cover start times, stat and boot-time parsing, and termination by
 * SIGTERM.
 */
#include "linux/services/ProcUserProcesses.h"
#include "linux/services/SpawnToolRunner.h"
#include "services/ScreenSaverAgent.h"

#include "fakes/FakeDefaultsSuite.h"
#include "fakes/ManualScheduler.h"
#include "fakes/WaitUntil.h"

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn so the sleeping child inherits this process's environment.
extern char** environ;

namespace murel {
namespace {

using Linux::SpawnToolRunner;

// Each case names its expectation; nullopt means the run reports no output at all because nothing
// was started.
TEST(ServicesSpawnToolRunner, ReadsStandardOutputOnly)
{
    SpawnToolRunner runner;
    struct Case {
        const char* name;
        std::string executable;
        std::vector<std::string> arguments;
        std::optional<std::string> expected;
    };
    // "$HOME", ";" and "|" come back literally, so no shell interprets the arguments; only stdout
    // counts, an exit status of 3 still yields output, and "echo" without a slash is refused
    // rather than looked up on PATH.
    const Case cases[] = {
        {"arguments reach the tool as they are", "/bin/echo", {"a b", "$HOME", ";", "|"}, "a b $HOME ; |\n"},
        {"standard error is discarded", "/bin/sh", {"-c", "echo out; echo err >&2"}, "out\n"},
        {"exit status does not matter", "/bin/sh", {"-c", "printf x; exit 3"}, "x"},
        {"a missing tool is not started", "/nonexistent/pluginkit", {}, std::nullopt},
        {"a relative path is not started", "echo", {"x"}, std::nullopt},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(runner.run(testCase.executable, testCase.arguments), testCase.expected) << testCase.name;
}

// Alive and not merely waiting to be reaped.
bool isRunning(int processID)
{
    // A missing /proc entry leaves text empty, so a process that is gone reads as not running.
    std::ifstream stat("/proc/" + std::to_string(processID) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The command name in parentheses may itself hold ')', so the state letter is taken two
    // characters past the last one: in "12 (a b) S ..." that is 'S'; 'Z' marks a zombie.
    size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ServicesSpawnToolRunner, AHangingToolIsKilledAtItsLimitWithItsChildren)
{
    SpawnToolRunner runner;
    // The shell's child sleep holds the pipe open too: the whole group must go.
    std::optional<std::string> output = runner.run("/bin/sh", {"-c", "sleep 30 & echo $!; wait; echo never"}, {Duration(0.5), 1024});
    // The run still returns what was read before the 0.5 s limit, here the PID that echo $!
    // printed for the background sleep.
    ASSERT_TRUE(output);
    ASSERT_FALSE(output->empty());
    EXPECT_EQ(output->find("never"), std::string::npos);
    // stoi reads the leading digits and stops at the newline, so "4242\n" gives 4242.
    int child = std::stoi(*output);
    // The kill and the check are not synchronised, so the test polls every 10 ms for up to 2 s
    // before its final expectation.
    testing::waitUntil([&] { return !isRunning(child); }, Duration(2), testing::sleeping(std::chrono::milliseconds(10)));
    EXPECT_FALSE(isRunning(child));
}

TEST(ServicesSpawnToolRunner, OutputIsBounded)
{
    SpawnToolRunner runner;
    // head would write 100000 bytes; the 1000 in the limits must cut the kept output to exactly
    // that size.
    std::optional<std::string> output = runner.run("/usr/bin/head", {"-c", "100000", "/dev/zero"}, {Duration(10), 1000});
    ASSERT_TRUE(output);
    EXPECT_EQ(output->size(), 1000u);
}

TEST(ServicesProcUserProcesses, StartTimeOfARealProcessAndOfNone)
{
    Linux::ProcUserProcesses table;
    // The test process's own start time, compared in seconds with time(nullptr), must lie within
    // the last day.
    std::optional<std::int64_t> own = table.startTime(getpid());
    ASSERT_TRUE(own);
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    EXPECT_LE(*own, now);
    EXPECT_GT(*own, now - 24 * 3600);
    // PID 0 and negative PIDs yield no start time.
    EXPECT_EQ(table.startTime(0), std::nullopt);
    EXPECT_EQ(table.startTime(-1), std::nullopt);
    EXPECT_EQ(table.currentUserID(), static_cast<unsigned>(getuid()));
}

TEST(ServicesProcUserProcesses, ParsesStatWithAwkwardNames)
{
    // Fields are counted from the state letter after the last ')', so "(c)" inside the name is
    // skipped and 987654 is the 22nd field; "(short) S 1" has too few fields and gives nullopt.
    EXPECT_EQ(Linux::ProcUserProcesses::startTicks("12 (a) b (c) S 1 12 12 0 -1 4194560 100 0 0 0 1 2 0 0 20 0 1 0 987654 1000 50"), 987654u);
    EXPECT_EQ(Linux::ProcUserProcesses::startTicks("12 (short) S 1"), std::nullopt);
    // bootTime takes the number on the btime line and gives nullopt when no such line exists.
    EXPECT_EQ(Linux::ProcUserProcesses::bootTime("cpu 1 2 3\nbtime 1700000000\nprocesses 5\n"), 1700000000);
    EXPECT_EQ(Linux::ProcUserProcesses::bootTime("cpu 1 2 3\n"), std::nullopt);
}

TEST(ServicesProcUserProcesses, TerminatesTheProcessItNames)
{
    pid_t child = -1;
    char sleepPath[] = "/bin/sleep";
    char seconds[] = "30";
    char* argv[] = {sleepPath, seconds, nullptr};
    // A real sleep child of this test; the test reaps it with waitpid, and the reaped status must
    // show death by SIGTERM.
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, argv, environ), 0);
    Linux::ProcUserProcesses table;
    EXPECT_TRUE(table.startTime(child));
    EXPECT_TRUE(table.terminate(child));
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

TEST(ServicesScreenSaverAgent, OnLinuxEveryAttemptFindsNoRegistryTool)
{
    testing::ManualScheduler scheduler;
    auto defaults = std::make_shared<testing::FakeDefaultsSuite>();
    // With the real runner and process table, every refresh attempt finds no registry tool, so
    // completion depends on scheduler time alone.
    ScreenSaverAgent::Machine machine {std::make_shared<SpawnToolRunner>(), std::make_shared<Linux::ProcUserProcesses>(), {}};
    AppBundle bundle;
    bundle.path = "/usr/bin/murel";
    int finished = 0;
    Task task = ScreenSaverAgent::refreshIfStale(bundle, defaults, machine, scheduler, [&] { ++finished; });
    scheduler.runUntilIdle();
    // After draining and 73 s nothing has finished; one more second finishes it exactly once, and
    // no default was written.
    scheduler.advance(Duration(73));
    EXPECT_EQ(finished, 0);
    scheduler.advance(Duration(1));
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(defaults->count(), 0u);
}

}  // namespace
}  // namespace murel
