/*
 * Tests for WallpaperController, run against fakes for the desktop windows, the web pages, the
 * pointer, the desktop pictures, system events and a manually advanced clock. The fixture builds a
 * controller whose display list, display-change signal and covered shares come from test fields,
 * so each test can change them and notify. Tests apply settings, post messages from a page, raise
 * system events or advance the clock. They then check which commands each page received, what
 * state each window is in and which log lines were written. received keeps a read position for
 * each page, so every check sees only the commands that arrived since the previous check.
 */
#include "wallpaper/WallpaperController.h"

#include "fakes/FakeDefaultsSuite.h"
#include "fakes/FakeDesktopPictures.h"
#include "fakes/FakeDesktopWindow.h"
#include "fakes/FakePointer.h"
#include "fakes/FakeSystemEventSource.h"
#include "fakes/FakeWebView.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "support/Base64.h"
#include "StageCommandName.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace murel {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Types = std::vector<std::string>;
using Reasons = std::map<std::uint32_t, PauseReason>;

// Two displays side by side, each 1000 by 500 at a rate of 60: the pointer tests place x 500 on
// the left display and x 1500 on the right one.
const DisplayInfo left {1, {0, 0, 1000, 500}, 60};
const DisplayInfo right {2, {1000, 0, 1000, 500}, 60};
// Bytes that the lock-picture tests send as a picture the controller accepts; the other bytes sent
// later in those tests leave the stored picture unchanged.
const Bytes png {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0};

class WallpaperControllerTest : public ::testing::Test {
protected:
    // Clearing the shared log first means logged() sees only this test's lines. Background work of
    // the lock screen runs inline, so its files are written before the call that started it
    // returns.
    WallpaperControllerTest()
    {
        LogStore::shared().clear();
        installDesktopWindowFactory(windows);
        installPointer(pointer);
        lockScreen = std::make_shared<LockScreenWallpaper>(folder.path() / "LockScreen", defaults, desktop, *scheduler);
        lockScreen->runInBackground = [](std::function<void()> work) { work(); };
    }
    // The controller goes first, while the fake window factory and pointer it used are still
    // installed.
    ~WallpaperControllerTest() override
    {
        controller.reset();
        installDesktopWindowFactory(nullptr);
        installPointer(nullptr);
    }

    // Replaces any earlier controller, which lets loops start each case fresh. The interactive
    // predicate reads the interactive field. The play factory records every selection and
    // transition in plays before building the command. The display list, the display-change
    // subscription and the coverage reading are all served from fields that tests change.
    WallpaperController& make(bool withLockScreen = true, std::optional<LookGuard> lookGuard = std::nullopt)
    {
        controller = std::make_unique<WallpaperController>(
            folder.path() / "stage", monitor, [this](const std::string&) { return interactive; },
            [this](const std::string& selection, std::optional<std::int64_t> transition) {
                plays.push_back({selection, transition});
                return StageCommand::play(selection, std::nullopt, transition);
            },
            withLockScreen ? lockScreen : nullptr, lookGuard, *scheduler);
        controller->currentDisplays = [this] { return screens; };
        controller->observeDisplays = [this](std::function<void()> handler) { return screensChanged.subscribe(std::move(handler)); };
        controller->readCoverage = [this] { return coverage; };
        return *controller;
    }
    // Applies enabled settings and lets every stage's page report ready.
    WallpaperController& running(WallpaperSettings settings = enabled())
    {
        // Only builds a controller when none exists, so a test can call make() with its own
        // arguments first.
        if (!controller)
            make();
        controller->apply(settings);
        ready();
        return *controller;
    }
    static WallpaperSettings enabled()
    {
        WallpaperSettings settings;
        settings.isEnabled = true;
        // Coverage is switched off here so that no display pauses as covered unless a test opts
        // in.
        settings.pauseWhenCovered = false;
        return settings;
    }
    void ready()
    {
        // The first drain builds the stages, so their pages exist before each one reports ready.
        scheduler->runUntilIdle();
        for (auto& [id, entry] : controller->displays()) {
            auto& page = view(id);
            // Each page reports ready once, keyed by its address, so a later call only tells the
            // pages of newly built stages.
            if (!readyViews.contains(&page)) {
                readyViews.insert(&page);
                page.postMessage(json {{"type", "ready"}});
            }
        }
        // Drains what the ready messages set off, such as the quality, play and resume commands.
        scheduler->runUntilIdle();
    }

    // The casts hold because the fixture installed the fake window factory and the fake web
    // engine.
    testing::FakeDesktopWindow& window(std::uint32_t id) { return static_cast<testing::FakeDesktopWindow&>(controller->displays().at(id)->window()); }
    testing::FakeWebView& view(std::uint32_t id) { return *static_cast<testing::FakeWebView*>(window(id).content->handle); }
    // What the display's page received since the last call.
    Types received(std::uint32_t id)
    {
        // For example, a page that got quality, play and resume returns those three names on the
        // first call and an empty list on the next. Tests call it with the result unused to skip
        // what came before.
        auto& page = view(id);
        auto commands = page.receivedCommands();
        Types types;
        for (size_t index = seen[&page]; index < commands.size(); ++index)
            types.push_back(testing::stageCommandName(commands[index]));
        seen[&page] = commands.size();
        return types;
    }
    json lastCommand(std::uint32_t id) { return view(id).receivedCommands().back(); }
    // The display's page hands over a lock picture.
    void send(std::uint32_t id, const Bytes& data)
    {
        // Wraps the raw bytes as a base64 data URL in a lockPicture message, then drains the
        // scheduler so the controller and the lock screen finish handling it.
        std::string text(reinterpret_cast<const char*>(data.data()), data.size());
        view(id).postMessage(json {{"type", "lockPicture"}, {"data", "data:image/png;base64," + Base64::encode(text)}});
        scheduler->runUntilIdle();
    }
    std::vector<std::string> wallpaperLog() const
    {
        std::vector<std::string> lines;
        for (const LogEntry& entry : LogStore::shared().entries())
            if (entry.category == "Wallpaper")
                lines.push_back(entry.message);
        return lines;
    }
    // Matches a whole line exactly: some expected lines, such as "display 1 running ", end in a
    // space.
    bool logged(const std::string& line) const
    {
        auto lines = wallpaperLog();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    void raise(SystemEvent event)
    {
        // Drains the scheduler after the event, so the controller's reaction is complete when
        // raise returns.
        source->raise(event);
        scheduler->runUntilIdle();
    }
    // The display's stage gives up on its page (or on its rules), as its controller tells its owner.
    void crash(std::uint32_t id, StageController::Failure failure = StageController::Failure::crashedRepeatedly)
    {
        // Calls the handler the stage's controller would call. A failed ASSERT_TRUE ends only this
        // helper, not the test.
        auto handler = controller->displays().at(id)->stage().onFailure;
        ASSERT_TRUE(handler);
        handler(failure, "gone");
    }

    // Declared before everything that takes the scheduler, so it is built before them and
    // destroyed after them.
    testing::ScopedManualScheduler scheduler;
    testing::ScopedFakeWebEngine engine;
    testing::TemporaryFolder folder;
    std::shared_ptr<testing::FakeDesktopWindowFactory> windows = std::make_shared<testing::FakeDesktopWindowFactory>();
    std::shared_ptr<testing::FakePointer> pointer = std::make_shared<testing::FakePointer>();
    std::shared_ptr<testing::FakeDefaultsSuite> defaults = std::make_shared<testing::FakeDefaultsSuite>();
    std::shared_ptr<testing::FakeDesktopPictures> desktop = std::make_shared<testing::FakeDesktopPictures>();
    std::shared_ptr<LockScreenWallpaper> lockScreen;
    std::shared_ptr<testing::FakeSystemEventSource> source = std::make_shared<testing::FakeSystemEventSource>();
    PowerReading power;
    bool screenLocked = false;
    // Declared after source, power, screenLocked and scheduler, which it needs to be built first.
    // Its lambdas read power and screenLocked on every call, so tests change those fields and then
    // raise the matching event.
    SystemMonitor monitor {{source}, [this] { return power; }, [] { return false; }, [this] { return screenLocked; },
        [] { return std::optional<CPULoadSample>(); }, [] { return 0.0; }, *scheduler};
    std::vector<DisplayInfo> screens {left, right};
    ChangeSignal screensChanged;
    std::map<std::uint32_t, double> coverage;
    bool interactive = false;
    std::vector<std::pair<std::string, std::optional<std::int64_t>>> plays;
    // Both sets are keyed by page address; they keep the ready and read-position state across
    // rebuilds.
    std::set<testing::FakeWebView*> readyViews;
    std::map<testing::FakeWebView*, size_t> seen;
    std::unique_ptr<WallpaperController> controller;
};

// A first start sends quality, play and resume, and the play's transition is 0 ms, so the first
// picture appears without a crossfade.
TEST_F(WallpaperControllerTest, StartBuildsOneWindowAndStagePerDisplay)
{
    running();
    EXPECT_TRUE(controller->isRunning());
    ASSERT_EQ(controller->displays().size(), 2u);
    EXPECT_EQ(window(2).frame(), right.frame);
    EXPECT_TRUE(window(2).onScreen);
    EXPECT_EQ(received(1), (Types {"quality", "play", "resume"}));
    EXPECT_EQ(view(1).receivedCommands()[1].at("transition").at("durationMs"), 0);
    EXPECT_TRUE(logged("display 1 running "));
    EXPECT_TRUE(controller->pauseReasons().empty());
}

// The window starts fully transparent. The fade to 1 over 1.2 s starts 0.15 s after the first
// palette: nothing has started at 0.149 s, one animation exists at 0.151 s. Display 2 never sends
// a palette, yet it has faded in by 5 s through the fallback.
TEST_F(WallpaperControllerTest, RevealFadesInAfterThePaletteOrTheFallback)
{
    running();
    EXPECT_EQ(window(1).alpha(), 0);
    view(1).postMessage(json {{"type", "palette"}, {"colors", {"#102030"}}});
    scheduler->advance(Duration(0.149));
    EXPECT_TRUE(window(1).animations.empty());
    scheduler->advance(Duration(0.002));
    ASSERT_EQ(window(1).animations.size(), 1u);
    EXPECT_EQ(window(1).animations[0].target, 1);
    EXPECT_EQ(window(1).animations[0].duration, Duration(1.2));
    // A second palette does nothing, and the fallback finds the display revealed.
    view(1).postMessage(json {{"type", "palette"}, {"colors", {"#102030"}}});
    scheduler->advance(Duration(5));
    EXPECT_EQ(window(1).animations.size(), 1u);
    // Without a palette the fade starts 3.15 s after the build.
    ASSERT_EQ(window(2).animations.size(), 1u);

    // With fadeDuration set to 0, the rebuilt window shows at full alpha at once and a palette
    // starts no animation.
    controller->stop();
    controller->fadeDuration = 0;
    controller->apply(enabled());
    ready();
    EXPECT_EQ(window(1).alpha(), 1);
    view(1).postMessage(json {{"type", "palette"}, {"colors", {"#102030"}}});
    scheduler->advance(Duration(5));
    EXPECT_TRUE(window(1).animations.empty());
}

TEST_F(WallpaperControllerTest, AppliesEachSettingsChangeWithTheRightCommands)
{
    struct Case {
        const char* name;
        std::function<void(WallpaperSettings&)> change;
        Types commands;
    };
    // Each case lists the only commands both pages should get for that one change. A speed change
    // alone sends speed, a tier or frame cap sends quality, and identical settings send nothing.
    const Case cases[] = {
        {"speed only", [](auto& s) { s.speed = 1.5; }, {"speed"}},
        {"speed with tier", [](auto& s) { s.speed = 1.5, s.tier = QualityTier::max; }, {"quality"}},
        {"frame cap", [](auto& s) { s.maxFps = 30; }, {"quality"}},
        {"selection", [](auto& s) { s.shaderID = "other"; }, {"play"}},
        {"manual pause", [](auto& s) { s.isManuallyPaused = true; }, {"pause"}},
        {"nothing", [](auto&) {}, {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // A new controller for every case, so counts and read positions from the case before it do
        // not carry over.
        make();
        running();
        received(1);
        received(2);
        WallpaperSettings settings = enabled();
        testCase.change(settings);
        controller->apply(settings);
        scheduler->runUntilIdle();
        EXPECT_EQ(received(1), testCase.commands);
        EXPECT_EQ(received(2), testCase.commands);
        // A changed selection plays with no transition, unlike the first build.
        if (testCase.commands == Types {"play"}) {
            EXPECT_EQ(lastCommand(1).at("shaderId"), "other");
            EXPECT_FALSE(lastCommand(1).contains("transition"));
        }
    }
}

TEST_F(WallpaperControllerTest, DisablingFadesOutAndStopRemovesAtOnce)
{
    running();
    // Past the 3.15 s fallback, so the fade-in animation already exists.
    scheduler->advance(Duration(4));
    auto* first = windows->made[0];
    WallpaperSettings off = enabled();
    off.isEnabled = false;
    // Disabling empties the display list at once, while the window itself still fades out.
    controller->apply(off);
    EXPECT_FALSE(controller->isRunning());
    EXPECT_TRUE(controller->displays().empty());
    scheduler->runUntilIdle();
    // The fade-out runs to its end, then the stage goes and the window is ordered out.
    ASSERT_EQ(first->animations.size(), 2u);
    EXPECT_EQ(first->animations[1].target, 0);
    EXPECT_TRUE(first->onScreen);
    // Fake animations only end when told: the first call ends the fade-in, the second the
    // fade-out.
    first->finishAnimation();
    first->finishAnimation();
    EXPECT_FALSE(first->onScreen);
    EXPECT_FALSE(first->content);
    // The faded window is released on the next turn, not inside its own animation's end.
    EXPECT_TRUE(windows->isAlive(first));
    scheduler->runUntilIdle();
    EXPECT_FALSE(windows->isAlive(first));

    controller->apply(enabled());
    ready();
    // The first run made windows 0 and 1, so index 2 is the first window of the second run.
    auto* second = windows->made[2];
    controller->stop();
    // Stopping fades nothing: the window is gone at once.
    EXPECT_FALSE(windows->isAlive(second));
    EXPECT_FALSE(controller->isRunning());
}

TEST_F(WallpaperControllerTest, PausesEachDisplayForTheFirstReason)
{
    running();
    received(1);
    received(2);

    // Hiding display 1 pauses it with the reason hidden.
    window(1).setVisible(false);
    EXPECT_EQ(received(1), (Types {"pause"}));
    EXPECT_EQ(controller->pauseReasons(), (Reasons {{1, PauseReason::hidden}}));
    EXPECT_TRUE(logged("display 1 paused hidden"));
    // A paused display whose reason changes hears nothing new.
    raise(SystemEvent::screensaverDidStart);
    EXPECT_EQ(received(1), Types {});
    EXPECT_EQ(received(2), (Types {"pause"}));
    EXPECT_EQ(controller->pauseReasons(), (Reasons {{1, PauseReason::hidden}, {2, PauseReason::screensaver}}));
    // Both resume only once every reason is gone: the screensaver stops first, then display 1 is
    // shown again.
    raise(SystemEvent::screensaverDidStop);
    window(1).setVisible(true);
    EXPECT_EQ(received(1), (Types {"resume"}));
    EXPECT_EQ(received(2), (Types {"resume"}));
    EXPECT_TRUE(controller->pauseReasons().empty());
}

TEST_F(WallpaperControllerTest, HoldPausesEveryDisplayAndReleaseResumesOnlyThoseThatRan)
{
    running();
    window(2).setVisible(false);
    received(1);
    received(2);
    // Hold reaches every page, including the hidden display 2, yet pauseReasons still lists only
    // hidden: holding is not reported as a reason.
    controller->holdRendering();
    EXPECT_EQ(received(1), (Types {"hold"}));
    EXPECT_EQ(received(2), (Types {"hold"}));
    EXPECT_TRUE(logged("display 1 paused held"));
    EXPECT_EQ(controller->pauseReasons(), (Reasons {{2, PauseReason::hidden}}));
    // Only display 1, which ran before the hold, resumes; display 2 stays paused because it is
    // hidden.
    controller->releaseRendering();
    EXPECT_EQ(received(1), (Types {"resume"}));
    EXPECT_EQ(received(2), Types {});
}

TEST_F(WallpaperControllerTest, SessionLockFreezesOrPausesByTheLockPictureSetting)
{
    for (bool lockPicture : {true, false}) {
        SCOPED_TRACE(lockPicture ? "lock picture on" : "lock picture off");
        make();
        WallpaperSettings settings = enabled();
        settings.showOnLockScreen = lockPicture;
        running(settings);
        received(1);
        // The monitor reads screenLocked when the event arrives, so the field is set before
        // raising it.
        screenLocked = true;
        raise(SystemEvent::screenIsLocked);
        // With the lock picture on, the page gets a freeze command (a pause carrying lock); with
        // it off, a plain pause.
        EXPECT_EQ(received(1), (Types {lockPicture ? "freeze" : "pause"}));
        EXPECT_EQ(controller->pauseReasons().at(1), PauseReason::locked);
        // Load sampling stops while the session is locked and starts again after unlock.
        EXPECT_FALSE(monitor.samplesLoad());
        // No lock pictures are asked for while locked.
        scheduler->advance(Duration(5));
        EXPECT_EQ(received(1), Types {});
        screenLocked = false;
        raise(SystemEvent::screenIsUnlocked);
        EXPECT_EQ(received(1), (Types {lockPicture ? "wake" : "resume"}));
        EXPECT_TRUE(monitor.samplesLoad());
    }
}

TEST_F(WallpaperControllerTest, LoadIsSampledOnlyWhileItCanDecideSomething)
{
    running();
    EXPECT_TRUE(monitor.samplesLoad());
    window(1).setVisible(false);
    window(2).setVisible(false);
    // Sampling continues while both displays are merely hidden, and stops when the screens sleep,
    // on a manual pause and after stop.
    EXPECT_TRUE(monitor.samplesLoad());
    raise(SystemEvent::screensDidSleep);
    EXPECT_FALSE(monitor.samplesLoad());
    raise(SystemEvent::screensDidWake);
    WallpaperSettings paused = enabled();
    paused.isManuallyPaused = true;
    controller->apply(paused);
    EXPECT_FALSE(monitor.samplesLoad());
    controller->apply(enabled());
    controller->stop();
    EXPECT_FALSE(monitor.samplesLoad());
}

TEST_F(WallpaperControllerTest, CrashesRebuildWithABackOffPerDisplay)
{
    running();
    // Takes the text after the last space of each crash log line, which is the delay, such as
    // "30s".
    auto delays = [this] {
        std::vector<std::string> result;
        for (const std::string& line : wallpaperLog())
            if (line.starts_with("display 1 stage keeps crashing"))
                result.push_back(line.substr(line.rfind(' ') + 1));
        return result;
    };
    for (int rebuild = 0; rebuild < 7; ++rebuild) {
        crash(1);
        // The second crash comes while the rebuild is still pending; the delays checked below show
        // it adds no log line.
        crash(1);  // while the rebuild is pending: nothing more
        size_t made = windows->made.size();
        // The delay doubles from 30 s and stops growing after six doublings: rebuild 0 waits 30 s
        // and rebuilds 6 and up wait 1920 s. One millisecond before the delay no window has been
        // made; one millisecond after it, one has.
        scheduler->advance(Duration(30 * (1 << std::min(rebuild, 6))) - Duration(0.001));
        EXPECT_EQ(windows->made.size(), made);
        scheduler->advance(Duration(0.002));
        EXPECT_EQ(windows->made.size(), made + 1);
        ready();
    }
    crash(1);
    // Eight crashes logged eight delays, the last two both capped at 1920 s.
    EXPECT_EQ(delays(), (std::vector<std::string> {"30s", "60s", "120s", "240s", "480s", "960s", "1920s", "1920s"}));
    EXPECT_EQ(controller->crashRebuilds().at(1), 8);

    WallpaperSettings other = enabled();
    other.shaderID = "other";
    // A new selection clears every display's crash count, so the back-off starts over.
    controller->apply(other);
    EXPECT_TRUE(controller->crashRebuilds().empty());
}

TEST_F(WallpaperControllerTest, ACrashRebuildBaseIsKeptWithinACountWhereItIsSet)
{
    running();
    const double keep = 30;
    struct Case {
        const char* name;
        double base;
        double expected;
    };
    const Case cases[] = {
        {"ordinary", 10, 10},
        {"zero", 0, 0},
        {"infinity", std::numeric_limits<double>::infinity(), WallpaperController::maximumCrashRebuildDelay.count()},
        {"beyond a 64-bit count", 1e300, WallpaperController::maximumCrashRebuildDelay.count()},
        {"not a number", std::nan(""), keep},
        {"negative", -1, keep},
    };
    // Each case first sets 30 s, so the cases that are rejected can be checked as keeping that
    // value. Infinity and 1e300 are clamped to the maximum; NaN and negatives are ignored.
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        controller->setCrashRebuildDelay(Duration(keep));
        controller->setCrashRebuildDelay(Duration(testCase.base));
        EXPECT_EQ(controller->crashRebuildDelay().count(), testCase.expected);
    }

    // Worked case: an infinite base is clamped to the maximum, which the log shows as 86400 s, and
    // the rebuild happens exactly when that time has passed.
    controller->setCrashRebuildDelay(Duration(std::numeric_limits<double>::infinity()));
    crash(1);
    EXPECT_TRUE(logged("display 1 stage keeps crashing, rebuilding in 86400s"));
    size_t made = windows->made.size();
    scheduler->advance(WallpaperController::maximumCrashRebuildDelay);
    EXPECT_EQ(windows->made.size(), made + 1);
}

TEST_F(WallpaperControllerTest, BlockedRulesHideTheWindowAtOnceAndRebuild)
{
    running();
    // Past the fallback fade-in; finishing it puts the window at full alpha.
    scheduler->advance(Duration(5));
    window(1).finishAnimation();
    EXPECT_EQ(window(1).alpha(), 1);
    // Offline rules hide the window at once, with no fade-out, and the stage is still rebuilt
    // after 30 s.
    crash(1, StageController::Failure::offlineRules);
    EXPECT_EQ(window(1).alpha(), 0);
    scheduler->advance(Duration(30));
    EXPECT_EQ(window(1).alpha(), 0);
    // The rebuilt display uses the newest window, and the first window ever made has been
    // released.
    EXPECT_EQ(&window(1), windows->made.back());
    EXPECT_FALSE(windows->isAlive(windows->made[0]));
}

TEST_F(WallpaperControllerTest, BlockedRulesWhileTheFadeInWaitsKeepTheWindowHidden)
{
    running();
    scheduler->advance(Duration(0.5));
    view(1).postMessage(json {{"type", "palette"}, {"colors", {"#102030"}}});
    // 0.05 s after the palette, short of the 0.15 s delay, so the fade-in is still waiting when
    // the rules fail.
    scheduler->advance(Duration(0.05));
    crash(1, StageController::Failure::offlineRules);
    // The failure cancels the waiting fade: no animation runs and the window stays transparent.
    scheduler->advance(Duration(5));
    EXPECT_TRUE(window(1).animations.empty());
    EXPECT_EQ(window(1).alpha(), 0);

    // The rebuilt stage fades in again.
    scheduler->advance(Duration(25));
    auto* rebuilt = &window(1);
    EXPECT_EQ(rebuilt, windows->made.back());
    // About 30 s after the failure the stage is rebuilt, and 3.2 s later its fallback fade-in
    // (3.15 s) has started.
    scheduler->advance(Duration(3.2));
    ASSERT_EQ(rebuilt->animations.size(), 1u);
    EXPECT_EQ(rebuilt->animations[0].target, 1);
}

TEST_F(WallpaperControllerTest, OtherStageErrorsAreLoggedAndLostChecksTheQuarantine)
{
    // A guard with look-1 already quarantined; only a selection of that look should react to a
    // lost error.
    LookGuard guard(folder.path() / "LookGuard", 1, "boot", [](std::int32_t) { return true; });
    guard.quarantine("look-1");
    int told = 0;
    struct Case {
        const char* selection;
        int plays;
        int told;
    };
    // Per selection: how many commands both pages get together after the lost error, and how often
    // the owner hears of a quarantine.
    for (Case testCase : {Case {"sculpt-forms", 0, 0}, Case {"item:look-1", 2, 1}, Case {"item:look-2", 0, 0}}) {
        SCOPED_TRACE(testCase.selection);
        make(true, guard);
        controller->onLookQuarantined = [&] { ++told; };
        WallpaperSettings settings = enabled();
        settings.shaderID = testCase.selection;
        running(settings);
        received(1);
        received(2);
        // The count is reset after startup, so only the reaction to the error below is counted.
        told = 0;
        // The log line checked next shows the error message as "<private>", not its text.
        view(1).postMessage(json {{"type", "error"}, {"code", "lost"}, {"message", "secret"}, {"play", 1}});
        EXPECT_TRUE(logged("display 1 stage error lost: <private>"));
        EXPECT_EQ(received(1).size() + received(2).size(), size_t(testCase.plays));
        EXPECT_EQ(told, testCase.told);
    }
}

TEST_F(WallpaperControllerTest, FollowsDisplayChanges)
{
    running();
    auto* leftWindow = &window(1);
    auto* rightWindow = &window(2);

    // Removing display 2 keeps display 1's window and releases display 2's window.
    screens = {left};
    screensChanged.notify();
    EXPECT_EQ(controller->displays().size(), 1u);
    EXPECT_EQ(&window(1), leftWindow);
    EXPECT_TRUE(logged("displays: +0 -1 ~0"));

    EXPECT_FALSE(windows->isAlive(rightWindow));
    screens = {left, right};
    // Adding a display back replaces every window: display 1's old window is released, and four
    // windows have been made in all.
    screensChanged.notify();
    EXPECT_FALSE(windows->isAlive(leftWindow));
    EXPECT_EQ(windows->made.size(), 4u);
    EXPECT_TRUE(logged("displays: +1 -0 ~0"));
    ready();

    // A new resolution: the same window takes the new frame and the stage a new quality.
    DisplayInfo wider = right;
    wider.frame.width = 1600;
    rightWindow = &window(2);
    received(2);
    screens = {left, wider};
    screensChanged.notify();
    EXPECT_EQ(&window(2), rightWindow);
    EXPECT_EQ(window(2).frame(), wider.frame);
    EXPECT_EQ(received(2), (Types {"quality"}));
    EXPECT_TRUE(logged("displays: +0 -0 ~1"));

    // Unchanged lists do nothing at all.
    LogStore::shared().clear();
    screensChanged.notify();
    EXPECT_TRUE(wallpaperLog().empty());
}

TEST_F(WallpaperControllerTest, HighRefreshFlipsRebuildTheStage)
{
    WallpaperSettings settings = enabled();
    settings.maxFps = 120;
    // A 120 Hz display with a 120 frame cap runs in high-refresh mode, and its first quality
    // command carries maxFps 120.
    screens = {{1, {0, 0, 1000, 500}, 120}};
    running(settings);
    EXPECT_TRUE(controller->displays().at(1)->highRefresh());
    EXPECT_EQ(view(1).receivedCommands()[0].at("maxFps"), 120);

    // On battery the efficient mode plays the battery tier at 30, without high refresh.
    auto* fast = &window(1);
    // The power reading is changed before the event, since the monitor reads it when the event
    // arrives.
    power.onBattery = true;
    raise(SystemEvent::powerSourceDidChange);
    ready();
    EXPECT_FALSE(windows->isAlive(fast));
    EXPECT_FALSE(controller->displays().at(1)->highRefresh());
    auto commands = view(1).receivedCommands();
    // Searches from the end, so it checks the newest quality command, the one sent after the
    // switch to battery.
    auto quality = std::find_if(commands.rbegin(), commands.rend(), [](const json& c) { return c.at("type") == "quality"; });
    EXPECT_EQ(quality->at("tier"), "battery");
    EXPECT_EQ(quality->at("maxFps"), 30);

    // Back on mains, the display's rate drops below 60 as the new rate arrives: rebuilt again.
    power.onBattery = false;
    raise(SystemEvent::powerSourceDidChange);
    // On mains the display is high-refresh again. When its rate then falls to 60, the stage is
    // rebuilt in a new window and high refresh is off.
    EXPECT_TRUE(controller->displays().at(1)->highRefresh());
    auto* again = &window(1);
    screens = {{1, {0, 0, 1000, 500}, 60}};
    screensChanged.notify();
    EXPECT_FALSE(windows->isAlive(again));
    EXPECT_FALSE(controller->displays().at(1)->highRefresh());
}

TEST_F(WallpaperControllerTest, ADuplicateDisplayIdLeavesNoWindowBehind)
{
    // Two entries share id 1. The second window made replaces the first, which is released,
    // leaving one display.
    screens = {left, left};
    running();
    ASSERT_EQ(windows->made.size(), 2u);
    EXPECT_FALSE(windows->isAlive(windows->made[0]));
    EXPECT_EQ(controller->displays().size(), 1u);
}

TEST_F(WallpaperControllerTest, CursorGoesToTheDisplayUnderIt)
{
    interactive = true;
    running();
    ASSERT_TRUE(controller->cursorTracker());
    received(1);
    received(2);
    // Pointer events take effect after 0.02 s of clock time, so each move advances by that much.
    auto moveTo = [&](Point point, bool click = false) {
        click ? pointer->click(point) : pointer->move(point);
        scheduler->advance(Duration(0.02));
    };
    moveTo({500, 250});
    EXPECT_EQ(received(1), (Types {"pointer"}));
    // x is relative to the display under the pointer: 500 across a width of 1000 gives 0.5.
    EXPECT_EQ(lastCommand(1).at("x"), 0.5);
    // Crossing onto display 2 sends pointerleave to display 1 and pointer to display 2.
    moveTo({1500, 250});
    EXPECT_EQ(received(1), (Types {"pointerleave"}));
    EXPECT_EQ(received(2), (Types {"pointer"}));
    moveTo({1500, 250}, true);
    EXPECT_EQ(received(2), (Types {"pointerdown"}));

    // The received call after hiding discards whatever hiding sent to display 1.
    window(1).setVisible(false);
    received(1);
    // Over the hidden display, display 2 hears pointerleave but display 1 gets no pointer command.
    moveTo({500, 250});
    EXPECT_EQ(received(2), (Types {"pointerleave"}));
    EXPECT_EQ(received(1), Types {});
    // Moving off every display sends display 1 a pointerleave.
    moveTo({5000, 250});
    EXPECT_EQ(received(1), (Types {"pointerleave"}));

    window(1).setVisible(true);
    moveTo({500, 250});
    received(1);
    WallpaperSettings still = enabled();
    still.cursorEffects = false;
    // Turning cursor effects off sends quality, then pointerleave to the page under the pointer,
    // drops the tracker and removes every pointer monitor.
    controller->apply(still);
    EXPECT_FALSE(controller->cursorTracker());
    EXPECT_EQ(received(1), (Types {"quality", "pointerleave"}));
    EXPECT_TRUE(pointer->monitors.empty());
}

TEST_F(WallpaperControllerTest, CoverageHasHysteresisAndPausesAsHidden)
{
    WallpaperSettings settings = enabled();
    settings.pauseWhenCovered = true;
    running(settings);
    received(1);
    struct Step {
        double share;
        Types commands;
    };
    // Hysteresis: a share of 0.84 leaves the display running and 0.86 pauses it. Once paused, 0.80
    // keeps it paused and only 0.7999 resumes it. Coverage is read about once a second, hence the
    // 1 s steps.
    for (Step step : {Step {0.84, {}}, Step {0.86, {"pause"}}, Step {0.80, {}}, Step {0.7999, {"resume"}}, Step {0.9, {"pause"}}}) {
        SCOPED_TRACE(step.share);
        coverage = {{1, step.share}};
        scheduler->advance(Duration(1));
        EXPECT_EQ(received(1), step.commands);
    }
    // Coverage pauses are reported as hidden.
    EXPECT_EQ(controller->pauseReasons(), (Reasons {{1, PauseReason::hidden}}));
    settings.pauseWhenCovered = false;
    // Switching coverage off resumes the display, stops polling and clears its covered flag.
    controller->apply(settings);
    EXPECT_EQ(received(1), (Types {"resume"}));
    EXPECT_FALSE(controller->isPollingCoverage());
    EXPECT_FALSE(controller->displays().at(1)->isCovered());
}

TEST_F(WallpaperControllerTest, LockPicturesAreAskedForAndHandedOn)
{
    WallpaperSettings settings = enabled();
    settings.showOnLockScreen = true;
    running(settings);
    received(1);
    received(2);
    // The lock picture is asked for 3 s after start: nothing at 2.9 s, a request by 3.1 s.
    scheduler->advance(Duration(2.9));
    EXPECT_EQ(received(1), Types {});
    scheduler->advance(Duration(0.2));
    // The displays share the desktop's pictures: only the first one's frame is asked for.
    EXPECT_EQ(received(1), (Types {"lockPicture"}));
    EXPECT_EQ(received(2), Types {});

    const std::string sea = "file://" + folder.write("Sea.jpg", "sea").string();
    desktop->stored = {{"picture", sea}, {"dark", sea}, {"lock", sea}};
    // Pictures from display 2 are ignored while display 1 is first: nothing is written to the
    // desktop.
    send(2, png);
    EXPECT_THAT(desktop->writes, ::testing::IsEmpty()) << "display 2 is not the first";
    // These bytes leave the stored picture unchanged. The next send replaces it with a file in the
    // lock-screen directory.
    send(1, Bytes {'G', 'I', 'F', '8', '9', 'a', 0, 0, 0});
    EXPECT_EQ(desktop->stored.at("picture"), sea);
    send(1, png);
    EXPECT_EQ(desktop->fileNamedBy(desktop->stored.at("picture"))->parent_path(), lockScreen->directory());

    // With the first display gone the next one's frames are shown.
    screens = {right};
    screensChanged.notify();
    ready();
    send(2, png);
    EXPECT_EQ(desktop->writes.size(), 6u);

    // Preparing to quit asks for 0.8 s, restores the recorded desktop pictures, ignores later
    // pictures and removes the lock-screen directory.
    EXPECT_EQ(controller->prepareForQuit(), Duration(0.8));
    EXPECT_EQ(desktop->stored.at("picture"), sea);
    send(2, png);
    EXPECT_EQ(desktop->stored.at("picture"), sea);
    EXPECT_FALSE(fs::exists(lockScreen->directory()));
}

TEST_F(WallpaperControllerTest, APageStillLoadingWhenLockPicturesAreDueIsAskedOnceItIsReady)
{
    WallpaperSettings settings = enabled();
    settings.showOnLockScreen = true;
    make();
    controller->apply(settings);
    scheduler->runUntilIdle();
    received(1);
    // The page is built but not ready when the 3 s point passes, so nothing is asked for.
    scheduler->advance(Duration(3.1));
    EXPECT_EQ(received(1), Types {});

    // After ready, the request comes 3 s later and only once: nothing more arrives in the next
    // 1000 s.
    ready();
    received(1);
    scheduler->advance(Duration(3.1));
    EXPECT_EQ(received(1), (Types {"lockPicture"}));
    scheduler->advance(Duration(1000));
    EXPECT_EQ(received(1), Types {});
}

TEST_F(WallpaperControllerTest, APictureWhoseOriginalCannotBeRecordedIsAskedForAgainLater)
{
    WallpaperSettings settings = enabled();
    settings.showOnLockScreen = true;
    running(settings);
    desktop->stored = {{"picture", "file:///Sea.jpg"}};
    // A record that cannot be read is never written over.
    const auto recordFile = lockScreen->directory() / LockScreenRecordFile::fileName;
    // A directory at the record's path makes the record unreadable, so the original picture cannot
    // be recorded.
    std::filesystem::create_directories(recordFile);
    scheduler->advance(Duration(3.1));
    received(1);
    send(1, png);
    // The picture is not replaced, and it is asked for again 300 s later: nothing at 299.9 s, a
    // request by 300.1 s.
    EXPECT_EQ(desktop->stored.at("picture"), "file:///Sea.jpg");
    scheduler->advance(Duration(299.9));
    EXPECT_EQ(received(1), Types {});
    scheduler->advance(Duration(0.2));
    EXPECT_EQ(received(1), (Types {"lockPicture"}));

    std::filesystem::remove(recordFile);
    // With the record path free again, the picture is accepted and no more requests follow.
    send(1, png);
    EXPECT_EQ(desktop->fileNamedBy(desktop->stored.at("picture"))->parent_path(), lockScreen->directory());
    scheduler->advance(Duration(1000));
    EXPECT_EQ(received(1), Types {});
}

TEST_F(WallpaperControllerTest, LockScreenSettingDecidesRestores)
{
    // Pictures of an earlier run, and a first apply that has the wallpaper off.
    folder.write("LockScreen/1-0000ABCD.png", "old");
    make();
    WallpaperSettings off;
    // The first apply restores the earlier run's pictures once; a second identical apply does
    // nothing more.
    controller->apply(off);
    EXPECT_EQ(lockScreen->restores(), 1);
    controller->apply(off);
    EXPECT_EQ(lockScreen->restores(), 1);

    // Switching the picture off while running restores and keeps running.
    WallpaperSettings on = enabled();
    on.showOnLockScreen = true;
    running(on);
    // Turning only the lock picture off while running restores once more and keeps the wallpaper
    // running.
    controller->apply(enabled());
    EXPECT_EQ(lockScreen->restores(), 2);
    EXPECT_TRUE(controller->isRunning());

    // Off together with the wallpaper: restore, then fade out after the settle delay.
    running(on);
    scheduler->advance(Duration(5));
    auto* first = &window(1);
    WallpaperSettings allOff = on;
    allOff.isEnabled = false;
    allOff.showOnLockScreen = false;
    controller->apply(allOff);
    EXPECT_EQ(lockScreen->restores(), 3);
    // With everything off, the restore happens at once and the fade-out waits about 0.8 s: still
    // one animation at 0.79 s, two by 0.81 s.
    scheduler->advance(Duration(0.79));
    EXPECT_EQ(first->animations.size(), 1u);
    scheduler->advance(Duration(0.02));
    EXPECT_EQ(first->animations.size(), 2u);

    // Nothing is left to restore at quit, so no wait is asked for.
    EXPECT_EQ(controller->prepareForQuit(), std::nullopt);
    // A window still fading out goes with its controller.
    controller.reset();
    EXPECT_FALSE(windows->isAlive(first));
}

TEST_F(WallpaperControllerTest, TheFirstApplyRestoresARecordOfAnEarlierRunOnlyWithThePictureOff)
{
    struct Case {
        const char* name;
        bool enabled;
        bool lockPicture;
        int restores;
    };
    const Case cases[] = {
        {"wallpaper off", false, true, 1},
        {"picture off", true, false, 1},
        {"picture on: the frames go on from the record", true, true, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // An earlier run was killed: its record, no frame, and half a write.
        LockScreenRecord record {{{"picture", "file:///Sea.jpg"}}};
        defaults->set(LockScreenRecord::key, record.encoded());
        folder.write("LockScreen/.1-0000ABCD.png.tmp", "half");
        // A fresh lock screen is built for each case so it reads the record just written.
        lockScreen = std::make_shared<LockScreenWallpaper>(folder.path() / "LockScreen", defaults, desktop, *scheduler);
        make();
        WallpaperSettings settings = enabled();
        settings.isEnabled = testCase.enabled;
        settings.showOnLockScreen = testCase.lockPicture;
        controller->apply(settings);
        EXPECT_EQ(lockScreen->restores(), testCase.restores);
        // Restoring removes the record from the defaults; with the picture on, the record is kept.
        // The folder is removed in every case.
        EXPECT_EQ(defaults->count(), testCase.restores == 0 ? 1u : 0u);
        EXPECT_FALSE(fs::exists(folder.path() / "LockScreen"));
        controller.reset();
    }
}

TEST_F(WallpaperControllerTest, SnapshotWithoutDisplaysAnswersNothing)
{
    make();
    // The outer optional tells whether the callback ran; the inner one holds the picture it
    // answered with.
    std::optional<std::optional<Bytes>> answer;
    controller->snapshot([&](std::optional<Bytes> picture) { answer = picture; });
    scheduler->runUntilIdle();
    ASSERT_TRUE(answer);
    // With no displays built, the callback runs with no picture and no web view is ever made.
    EXPECT_FALSE(*answer);
    EXPECT_TRUE(engine->views.empty());
}

}  // namespace
}  // namespace murel
