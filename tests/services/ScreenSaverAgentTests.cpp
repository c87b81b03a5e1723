/*
 * Tests ScreenSaverAgent on two fronts. First, registration turns pluginkit listing text into a
 * Registration, and registrationDate parses its dates. Second, refreshIfStale runs on a Fixture
 * built from fakes: a tool runner whose pluginkit prints registrationText and whose pgrep prints
 * pgrepText, processes with set start times, a defaults suite, and a manual scheduler that moves
 * time forward. An agent that started after the registration ends the refresh after one attempt.
 * An older agent is terminated once per registration UUID, which is stored under restartedForKey.
 * Otherwise attempts continue until they run out, or until the Task is destroyed.
 */
#include "services/ScreenSaverAgent.h"

#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeDefaultsSuite.h"
#include "fakes/FakeToolRunner.h"
#include "fakes/FakeUserProcesses.h"
#include "fakes/ManualScheduler.h"
#include "support/Logger.h"

#include <algorithm>

#include <gtest/gtest.h>

namespace murel {
namespace {

using namespace ScreenSaverAgent;
using testing::FakeToolRunner;

const std::string bundlePath = "/opt/murel/Murel.app";
// 2026-03-01 08:05:09 UTC
const double registeredAt = 1772352309;

// Builds one listing line: a "+" mark, the identifier with its version in parentheses, the UUID,
// the date and the path, separated by tabs.
std::string line(const std::string& path, const std::string& uuid = "UUID-1", const std::string& version = "1.4",
    const std::string& date = "2026-03-01 08:05:09 +0000")
{
    return "+    app.murel.Murel.saver(" + version + ")\t" + uuid + "\t" + date + "\t" + path + "\n";
}

TEST(ScreenSaverAgentRegistration, ReadFromToolText)
{
    std::string ours = bundlePath + "/Contents/PlugIns/MurelSaver.appex";
    struct Case {
        const char* name;
        std::string text;
        std::optional<Registration> expected;
    };
    // "+0100" at 09:05:09 is the same instant as 08:05:09 UTC. A path counts only when it lies
    // inside the bundle directory, so a sibling such as bundlePath + "2" is rejected.
    const Case cases[] = {
        {"one line", "\n" + line(ours) + "\n", Registration {"UUID-1", "1.4", Date::fromUnixTime(registeredAt)}},
        {"zone offset", line(ours, "U", "2.0", "2026-03-01 09:05:09 +0100"), Registration {"U", "2.0", Date::fromUnixTime(registeredAt)}},
        {"empty fields dropped", "a(1.0)\t\tU\t2026-03-01 08:05:09 +0000\t\t" + ours, Registration {"U", "1.0", Date::fromUnixTime(registeredAt)}},
        {"short lines are ignored", "a\tb\tc\n" + line(ours), Registration {"UUID-1", "1.4", Date::fromUnixTime(registeredAt)}},
        {"registered under both identifiers", line(ours) + line(ours, "UUID-2"), std::nullopt},
        {"another copy of the application", line("/home/abc/Murel.app/Contents/PlugIns/MurelSaver.appex"), std::nullopt},
        {"a path that only starts like the bundle", line(bundlePath + "2/Contents"), std::nullopt},
        {"a date in another format", line(ours, "U", "1.4", "2026-03-01T08:05:09Z"), std::nullopt},
        {"no line", "", std::nullopt},
        // The closing bracket goes as a whole character, with what combines with it.
        {"a mark on the closing bracket", "x(1.4)\xCC\x81\tU\t2026-03-01 08:05:09 +0000\t" + ours,
            Registration {"U", "1.4", Date::fromUnixTime(registeredAt)}},
        {"a last character of four bytes", "x(1.4\xF0\x9F\x98\x80\tU\t2026-03-01 08:05:09 +0000\t" + ours,
            Registration {"U", "1.4", Date::fromUnixTime(registeredAt)}},
        {"nothing after the bracket", "x(\tU\t2026-03-01 08:05:09 +0000\t" + ours, Registration {"U", "", Date::fromUnixTime(registeredAt)}},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(registration(testCase.text, bundlePath), testCase.expected) << testCase.name;
}

TEST(ScreenSaverAgentRegistration, DatesAreStrict)
{
    // At "-0130", local 08:05:09 is 09:35:09 UTC, 90 minutes or 5,400 seconds later.
    EXPECT_EQ(registrationDate("2026-03-01 08:05:09 -0130"), Date::fromUnixTime(registeredAt + 5400));
    // Rejected dates: an impossible day, month 13, a missing or letter zone, an unpadded month,
    // and hour 24.
    for (const char* bad : {"2026-02-30 08:05:09 +0000", "2026-13-01 08:05:09 +0000", "2026-03-01 08:05:09", "2026-03-01 08:05:09 Z",
             "2026-3-01 08:05:09 +0000", "2026-03-01 24:05:09 +0000"})
        EXPECT_EQ(registrationDate(bad), std::nullopt) << bad;
}

// A machine whose pluginkit prints a registration and whose pgrep finds an agent.
struct Fixture {
    Fixture()
    {
        tools = std::make_shared<FakeToolRunner>();
        processes = std::make_shared<testing::FakeUserProcesses>();
        // pluginkit prints the registration only when the last argument is the extension
        // identifier, and prints nothing for any other query.
        tools->tools["/usr/bin/pluginkit"] = [this](const std::vector<std::string>& arguments) -> std::optional<std::string> {
            return arguments.back() == extensionIdentifier() ? registrationText : std::string();
        };
        tools->tools["/usr/bin/pgrep"] = [this](const std::vector<std::string>&) -> std::optional<std::string> { return pgrepText; };
        bundle.path = bundlePath;
        bundle.info = std::make_shared<testing::FakeBundleInfo>(JSONValue::Object {{"CFBundleShortVersionString", "1.4"}});
    }

    // Runs the refresh to its end; the number of attempts made.
    size_t run()
    {
        // The Task must outlive the scheduling below, since destroying it cancels the attempts.
        // The clock moves one second at a time, up to 100 seconds, until the completion runs. The
        // result halves the pluginkit runs, taking two runs per attempt.
        bool finished = false;
        Task task = refreshIfStale(bundle, defaults, Machine {tools, processes, {}}, scheduler, [&] { finished = true; });
        scheduler.runUntilIdle();
        for (int second = 0; second < 100 && !finished; ++second)
            scheduler.advance(Duration(1));
        EXPECT_TRUE(finished);
        return tools->runsOf("/usr/bin/pluginkit") / 2;
    }

    std::shared_ptr<FakeToolRunner> tools;
    std::shared_ptr<testing::FakeUserProcesses> processes;
    std::shared_ptr<testing::FakeDefaultsSuite> defaults = std::make_shared<testing::FakeDefaultsSuite>();
    testing::ManualScheduler scheduler;
    AppBundle bundle;
    std::string registrationText = line(bundlePath + "/Contents/PlugIns/MurelSaver.appex");
    std::string pgrepText = "4242\n";
};

TEST(ScreenSaverAgent, CurrentRegistrationAndYoungerAgentEndAfterOneAttempt)
{
    Fixture fixture;
    // The agent started 60 seconds after the registration, so it has already loaded the screen
    // saver and is left alone.
    fixture.processes->startTimes[4242] = static_cast<std::int64_t>(registeredAt) + 60;
    EXPECT_EQ(fixture.run(), 1u);
    EXPECT_TRUE(fixture.processes->terminated.empty());
    EXPECT_EQ(fixture.defaults->object(restartedForKey), std::nullopt);
}

TEST(ScreenSaverAgent, AnOlderAgentIsRestartedOncePerRegistration)
{
    Fixture fixture;
    // Starting 60 seconds before the registration makes the agent stale. Clearing the log first
    // makes the single log entry below this run's own.
    fixture.processes->startTimes[4242] = static_cast<std::int64_t>(registeredAt) - 60;
    LogStore::shared().clear();

    EXPECT_EQ(fixture.run(), 1u);

    EXPECT_EQ(fixture.processes->terminated, std::vector<int> {4242});
    EXPECT_EQ(fixture.defaults->string(restartedForKey), "UUID-1");
    std::vector<LogEntry> entries = LogStore::shared().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, "App");
    EXPECT_EQ(entries[0].message, "restarting the wallpaper agent: it started before the screen saver was registered");
    EXPECT_FALSE(std::find(fixture.tools->runs.begin(), fixture.tools->runs.end(),
                     FakeToolRunner::Run {"/usr/bin/pgrep", {"-x", "-U", "1000", "WallpaperAgent"}})
        == fixture.tools->runs.end());

    // The same registration again: no second restart; the matching version ends the call.
    Fixture again;
    // Sharing the defaults carries the stored UUID over, so the same registration does not cause a
    // second termination.
    again.defaults = fixture.defaults;
    again.processes->startTimes[4242] = static_cast<std::int64_t>(registeredAt) - 60;
    EXPECT_EQ(again.run(), 1u);
    EXPECT_TRUE(again.processes->terminated.empty());
}

TEST(ScreenSaverAgent, RunsAllAttemptsWhenNothingEndsThem)
{
    struct Case {
        const char* name;
        std::function<void(Fixture&)> prepare;
        bool killed;
    };
    const Case cases[] = {
        {"stored uuid and an older version", [](Fixture& fixture) {
             fixture.defaults->set(restartedForKey, "UUID-1");
             fixture.processes->startTimes[4242] = static_cast<std::int64_t>(registeredAt) - 60;
             fixture.bundle.info = std::make_shared<testing::FakeBundleInfo>(JSONValue::Object {{"CFBundleShortVersionString", "1.5"}});
         }, false},
        {"bundle without a version", [](Fixture& fixture) {
             fixture.processes->startTimes[4242] = static_cast<std::int64_t>(registeredAt) + 60;
             fixture.bundle.info = std::make_shared<testing::FakeBundleInfo>();
         }, false},
        {"no registry tool", [](Fixture& fixture) { fixture.tools->tools.erase("/usr/bin/pluginkit"); }, false},
        {"registered twice", [](Fixture& fixture) {
             fixture.registrationText += line(bundlePath + "/Contents/PlugIns/Other.appex", "UUID-2");
         }, false},
    };
    for (const Case& testCase : cases) {
        Fixture fixture;
        testCase.prepare(fixture);
        fixture.run();
        // Without the tool each attempt runs pluginkit once, so 75 runs mean 75 attempts. With the
        // tool, 150 runs are the same 75 attempts at two runs each.
        EXPECT_EQ(fixture.tools->runsOf("/usr/bin/pluginkit"), testCase.name == std::string("no registry tool") ? 75u : 150u) << testCase.name;
        EXPECT_EQ(!fixture.processes->terminated.empty(), testCase.killed) << testCase.name;
    }
}

TEST(ScreenSaverAgent, NoAgentOrAReplacedOneIsNeverSignalled)
{
    Fixture noAgent;
    noAgent.pgrepText = "";
    noAgent.bundle.info = std::make_shared<testing::FakeBundleInfo>();
    noAgent.run();
    EXPECT_TRUE(noAgent.processes->terminated.empty());

    // pgrep names a pid whose process ended: no start time, no signal.
    Fixture gone;
    gone.bundle.info = std::make_shared<testing::FakeBundleInfo>();
    gone.run();
    EXPECT_TRUE(gone.processes->terminated.empty());

    // The agent found was older, but by the time of the signal another process holds its pid.
    Fixture replaced;
    replaced.processes->startTimes[4242] = static_cast<std::int64_t>(registeredAt) - 60;
    int reads = 0;
    // The second start-time read comes just before the signal. It then finds a start 5 seconds
    // after the registration, so the pid now belongs to a newer process and is not signalled, yet
    // the UUID is still stored.
    replaced.processes->beforeStartTime = [&](int processID) {
        if (++reads == 2)
            replaced.processes->startTimes[processID] = static_cast<std::int64_t>(registeredAt) + 5;
    };
    replaced.run();
    EXPECT_TRUE(replaced.processes->terminated.empty());
    EXPECT_EQ(replaced.defaults->string(restartedForKey), "UUID-1");
}

TEST(ScreenSaverAgent, CancellingTheTaskEndsTheAttempts)
{
    Fixture fixture;
    fixture.tools->tools.erase("/usr/bin/pluginkit");
    bool finished = false;
    {
        Task task = refreshIfStale(fixture.bundle, fixture.defaults, Machine {fixture.tools, fixture.processes, {}}, fixture.scheduler,
            [&] { finished = true; });
        fixture.scheduler.runUntilIdle();
        // The attempts make four pluginkit runs during the first 3 seconds. Once the Task is
        // destroyed at the end of this scope, 100 more seconds bring no further runs and no
        // completion.
        fixture.scheduler.advance(Duration(3));
    }
    fixture.scheduler.advance(Duration(100));
    EXPECT_EQ(fixture.tools->runsOf("/usr/bin/pluginkit"), 4u);
    EXPECT_FALSE(finished);
}

}  // namespace
}  // namespace murel
