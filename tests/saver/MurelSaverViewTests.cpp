/*
 * Tests MurelSaverView, the saver's per-screen view, with testing types for the surface, host
 * facts, clock hosts, web engine, notification center and defaults, and a manual scheduler for
 * time. SetUp writes a two-shader catalog into a temporary stage folder and builds a SaverModule
 * whose makers create the settings store, look guard, activity, and item library. running() gives
 * the view a size and a window so its stage starts. page() marks the newest web page ready so
 * queued commands are delivered, and commands() filters what that page received. Most assertions
 * read exact LogStore lines or those commands.
 */
#include "saver/MurelSaverView.h"

#include "fakes/FakeDefaultsSuite.h"
#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/FakeSaverClockHost.h"
#include "fakes/FakeSaverHostFacts.h"
#include "fakes/FakeSaverSurface.h"
#include "fakes/FakeWebView.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "content/ShaderSelection.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <fstream>

namespace murel {
namespace {

using nlohmann::json;

// The catalog has one category and two non-interactive shaders with one preset each. sculpt-forms
// comes first and is what plays by default and for unknown selections.
constexpr const char* sampleCatalog = R"({"version": 1, "murelCommit": "t",
  "categories": [{"id": "liquid", "name": "Liquid"}],
  "shaders": [
    {"id": "sculpt-forms", "category": "liquid", "name": "Sculpture", "presets": [{"id": "clay", "name": "Clay"}], "interactive": false},
    {"id": "aurora-veil", "category": "liquid", "name": "Aurora", "presets": [{"id": "dawn", "name": "Dawn"}], "interactive": false}]})";

class MurelSaverViewTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        LogStore::shared().clear();
        std::filesystem::create_directories(folder.path() / "stage");
        std::ofstream(folder.path() / "stage/catalog.json") << sampleCatalog;
        SaverModule::Makers makers;
        makers.center = center;
        // The store shares this fixture's defaults, center and scheduler, so store() edits reach
        // the running view through the scheduler.
        makers.store = [this] { return std::make_unique<SettingsStore>(defaults, false, center, *scheduler); };
        // The liveness check always answers true.
        makers.lookGuard = [this] { return LookGuard(folder.path() / "guard", 4242, "boot", [](std::int32_t) { return true; }); };
        // The activity is returned by reference, so tests can post its start and stop notices and
        // set its clock.
        makers.activity = [this]() -> SaverActivity& { return activity; };
        makers.library = [this] { return std::make_unique<Library>(folder.path() / "Items"); };
        module = std::make_unique<SaverModule>(folder.path() / "stage", std::move(makers));
    }

    MurelSaverView& makeView(bool isPreview = false)
    {
        // A new view replaces and destroys the previous one. host is read through a lambda at call
        // time, so tests set it before starting.
        view = std::make_unique<MurelSaverView>(Rect {0, 0, 1920, 1080}, isPreview, *module, surface, facts, clockHosts.maker(), machine);
        view->host = [this] { return host; };
        return *view;
    }

    // A view attached to its window with a host size: its stage starts at once.
    MurelSaverView& running(bool isPreview = false)
    {
        makeView(isPreview);
        // The size comes before the window, so the stage starts as soon as the window arrives,
        // with no fallback wait.
        view->hostSizeChanged({1920, 1080});
        view->viewDidMoveToWindow();
        return *view;
    }

    // The stage's page becomes ready and receives what was queued.
    testing::FakeWebView& page()
    {
        // Running the scheduler lets a starting stage create its web view. The ready message is
        // sent only once, so repeated calls do not re-ready a page.
        scheduler->runUntilIdle();
        auto& webView = *engine->views.back();
        if (!view->stage()->isReady())
            webView.postMessage(json {{"type", "ready"}});
        return webView;
    }

    std::vector<json> commands(const char* type = nullptr)
    {
        std::vector<json> result;
        // receivedCommands accumulates, so the result holds every command the newest page has
        // received so far.
        for (const json& command : page().receivedCommands())
            if (!type || command.at("type") == type)
                result.push_back(command);
        return result;
    }

    static bool logged(const std::string& message)
    {
        auto entries = LogStore::shared().entries();
        return std::any_of(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == message; });
    }
    // Counts lines starting with the prefix, so any size or detail after it matches.
    static size_t loggedCount(const std::string& prefix)
    {
        auto entries = LogStore::shared().entries();
        return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message.starts_with(prefix); });
    }

    SettingsStore& store() { return module->saverStore(); }

    testing::ScopedManualScheduler scheduler;
    testing::ScopedFakeWebEngine engine;
    testing::TemporaryFolder folder;
    std::shared_ptr<testing::FakeDistributedNotificationCenter> center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    std::shared_ptr<testing::FakeDefaultsSuite> defaults = std::make_shared<testing::FakeDefaultsSuite>();
    SaverActivity activity {center, SaverActivity::startName, SaverActivity::stopName};
    std::unique_ptr<SaverModule> module;
    testing::FakeSaverSurface surface;
    testing::FakeSaverHostFacts facts;
    testing::FakeSaverClockHosts clockHosts;
    // On mains power whatever the machine running the tests is on.
    SaverMachine machine {.onBattery = [] { return false; }};
    std::optional<SaverHost> host;
    std::unique_ptr<MurelSaverView> view;
};

// Attached with no size, the view waits. It makes no stage and no web view until the one-second
// fallback, which then starts at the view's own 1920x1080 frame.
TEST_F(MurelSaverViewTests, NothingRendersBeforeASizeOrTheFallback)
{
    makeView();
    view->viewDidMoveToWindow();
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(view->isWaitingForSize());
    scheduler->advance(Duration(0.99));
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(engine->views.empty());

    scheduler->advance(Duration(0.02));
    ASSERT_TRUE(view->stage());
    EXPECT_TRUE(logged("no size from the host after 1 s, pane only=false"));
    EXPECT_EQ(surface.frames.back(), (Size {1920, 1080}));
}

TEST_F(MurelSaverViewTests, ASizeWithinTheSecondStartsAtOnceAndEndsTheWait)
{
    makeView();
    view->viewDidMoveToWindow();
    // A size inside the second starts the stage at once and cancels the fallback. Sending the same
    // size again logs nothing.
    view->hostSizeChanged({1919, 1081});
    ASSERT_TRUE(view->stage());
    EXPECT_FALSE(view->isWaitingForSize());
    EXPECT_TRUE(logged("host size 1919x1081"));
    scheduler->advance(Duration(2));
    EXPECT_FALSE(logged("no size from the host after 1 s, pane only=false"));
    EXPECT_EQ(engine->views.size(), 1u);

    LogStore::shared().clear();
    view->hostSizeChanged({1919, 1081});
    EXPECT_EQ(loggedCount("host size"), 0u);
}

TEST_F(MurelSaverViewTests, ANewHostSizeLaysTheClockOutAgainAndResendsQuality)
{
    running();
    size_t qualities = commands("quality").size();
    // Not a display's size: it plays at the screen's, as before.
    view->hostSizeChanged({2560, 1440});
    EXPECT_EQ(clockHosts.made.size(), 1u);
    EXPECT_EQ(clockHosts.shown(), (std::vector<double> {1920}));
    surface.displays.push_back({2560, 1440});
    view->hostSizeChanged({2560, 1440});
    EXPECT_EQ(clockHosts.shown(), (std::vector<double> {1920, 2560}));
    EXPECT_EQ(commands("quality").size(), qualities + 1);
}

TEST_F(MurelSaverViewTests, ThumbnailSizesPlayAtTheScreenSize)
{
    struct Case {
        Size reported;
        std::string line;
        Size frame;
    };
    // Widths between 0 and 1000 mark a thumbnail host. A 0x0 size is not a thumbnail but still
    // plays at the screen size, and the log drops fractions that the frame keeps, such as 1920.5
    // logged as 1920.
    const Case cases[] = {
        {{400, 300}, "host size 400x300, not a display's, plays at 1920x1080", {1920, 1080}},
        {{0, 0}, "host size 0x0, not a display's, plays at 1920x1080", {1920, 1080}},
        {{1920.5, 1079.5}, "host size 1920x1079", {1920.5, 1079.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LogStore::shared().clear();
        makeView();
        view->hostSizeChanged(c.reported);
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(view->sizing().size, c.frame);
        EXPECT_EQ(view->sizing().hostSizesThumbnail, c.reported.width > 0 && c.reported.width < 1000);
    }
}

// A host that reports no real size is ignored: nothing starts, nothing is kept and the wait
// for a real size goes on.
TEST_F(MurelSaverViewTests, SizesNoScreenCanHaveAreRefused)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const Size sizes[] = {
        {infinity, 1080},
        {1920, -infinity},
        {std::nan(""), 1080},
        {1e300, 1080},
        {-1e300, 1080},
        {1920, 70000},
    };
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        LogStore::shared().clear();
        makeView();
        view->viewDidMoveToWindow();
        view->hostSizeChanged(size);
        EXPECT_FALSE(view->stage());
        EXPECT_EQ(view->sizing(), (SaverSizing {.startWanted = true}));
        EXPECT_TRUE(view->isWaitingForSize());
        EXPECT_EQ(loggedCount("host size"), 0u);
        EXPECT_EQ(loggedCount("refused host size"), 1u);
    }
}

// A host that is only the settings pane logs the fallback but never starts from it. A real size
// still starts the stage.
TEST_F(MurelSaverViewTests, SettingsPaneAloneNeverStartsByTheFallback)
{
    host = SaverHost {77, "/pane"};
    facts.paneOnly = true;
    makeView();
    view->viewDidMoveToWindow();
    scheduler->advance(Duration(5));
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(logged("no size from the host after 1 s, pane only=true"));
    view->hostSizeChanged({1920, 1080});
    EXPECT_TRUE(view->stage());
}

// stopAnimation during the wait cancels the fallback. With no stage running, no stop line is
// logged.
TEST_F(MurelSaverViewTests, AStopBeforeTheFallbackKeepsItFromStarting)
{
    makeView();
    view->viewDidMoveToWindow();
    view->stopAnimation();
    scheduler->advance(Duration(2));
    EXPECT_FALSE(view->stage());
    EXPECT_FALSE(logged("stopped: stopAnimation"));
}

// A released view starts nothing, whether it was waiting for a size or already running.
TEST_F(MurelSaverViewTests, AViewReleasedDuringItsWaitsRunsNothing)
{
    makeView();
    view->viewDidMoveToWindow();
    view.reset();
    scheduler->advance(Duration(2));

    running();
    view.reset();
    scheduler->advance(Duration(3));
    EXPECT_FALSE(logged("no size from the host after 1 s, pane only=false"));
}

// Leaving the window tears down the stage, clock display, glass link and web view. Returning
// builds a fresh stage with a second web view.
TEST_F(MurelSaverViewTests, LosingTheWindowStopsAndGettingItBackRestarts)
{
    running();
    surface.window = false;
    view->viewDidMoveToWindow();
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(logged("stopped: left its window"));
    EXPECT_FALSE(clockHosts.shown());
    EXPECT_FALSE(view->hasGlassLink());
    EXPECT_TRUE(engine->views.front()->removedFromSuperview);

    surface.window = true;
    view->viewDidMoveToWindow();
    EXPECT_TRUE(view->stage());
    EXPECT_EQ(engine->views.size(), 2u);
}

TEST_F(MurelSaverViewTests, StartWiresTheStageClockAndLog)
{
    // With a known host and the lock state showing, the clock starts hidden and the surface starts
    // transparent. The look guard checks host 77 once, and a stop and restart do not check it
    // again.
    host = SaverHost {77, "/usr/libexec/xscreensaver/xscreensaver-gfx"};
    facts.states.insert(MurelSaverView::lockShowingState);
    running();
    EXPECT_EQ(surface.webViews.size(), 1u);
    EXPECT_EQ(surface.alpha, 0);
    EXPECT_EQ(clockHosts.shown(), (std::vector<double> {1920}));
    EXPECT_TRUE(view->clock().isHidden());
    ASSERT_TRUE(view->hasGlassLink());
    EXPECT_TRUE(view->stage()->lookGuard());
    EXPECT_TRUE(logged("started 1920x1080 light=false host=/usr/libexec/xscreensaver/xscreensaver-gfx lock=true shield=false running=false settings=false"));
    EXPECT_TRUE(logged("look guard: kill(host 77, 0)=0"));

    view->stopStage("test");
    view->startAnimation();
    EXPECT_EQ(loggedCount("look guard: kill"), 1u);

    // Changing the clock's area sends one clockArea command to the page.
    view->clock().setArea(Rect {1, 2, 3, 4});
    scheduler->runUntilIdle();
    EXPECT_EQ(commands("clockArea").size(), 1u);
}

TEST_F(MurelSaverViewTests, UnknownHostShowsAQuestionMarkAndLogsNoLiveness)
{
    // With no host, the start line shows "?" and no liveness check or signal happens.
    running();
    EXPECT_TRUE(logged("started 1920x1080 light=false host=? lock=false shield=false running=false settings=false"));
    EXPECT_EQ(loggedCount("look guard: kill"), 0u);
    EXPECT_EQ(facts.signals, 0);
}

TEST_F(MurelSaverViewTests, FirstApplyPlaysThenSetsQualityAndChangesSendOnlyWhatChanged)
{
    running();
    // The first apply sends play with a zero-length transition, then quality. "aurora-veil/dawn"
    // splits into shader and preset and is sent without a transition. A speed change sends only
    // quality. A clock change reaches the clock but sends nothing, and an edit that changes
    // nothing sends nothing.
    auto sent = commands();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["type"], "play");
    EXPECT_EQ(sent[0]["shaderId"], "sculpt-forms");
    EXPECT_EQ(sent[0]["transition"]["durationMs"], 0);
    EXPECT_EQ(sent[1]["type"], "quality");

    store().modifyWallpaper([](WallpaperSettings& w) { w.shaderID = "aurora-veil/dawn"; });
    scheduler->runUntilIdle();
    sent = commands();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[2]["shaderId"], "aurora-veil");
    EXPECT_EQ(sent[2]["presetId"], "dawn");
    EXPECT_FALSE(sent[2].contains("transition"));

    store().modifyWallpaper([](WallpaperSettings& w) { w.speed = 1.5; });
    scheduler->runUntilIdle();
    sent = commands();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[3]["type"], "quality");
    EXPECT_EQ(sent[3]["speed"], 1.5);

    store().modifyScreensaver([](ScreensaverSettings& s) { s.clock.showSeconds = !s.clock.showSeconds; });
    scheduler->runUntilIdle();
    EXPECT_EQ(commands().size(), 4u);
    EXPECT_EQ(view->clock().settings(), store().screensaver().clock);

    store().modifyScreensaver([](ScreensaverSettings&) {});
    scheduler->runUntilIdle();
    EXPECT_EQ(commands().size(), 4u);
}

TEST_F(MurelSaverViewTests, OwnSpeedWithTheWallpapersSelection)
{
    // Not following the wallpaper, and with no shader of its own, the screensaver plays the
    // wallpaper's shader but at its own speed, 0.5.
    store().modifyWallpaper([](WallpaperSettings& w) { w.shaderID = "aurora-veil"; });
    store().modifyScreensaver([](ScreensaverSettings& s) {
        s.followsWallpaper = false;
        s.shaderID.reset();
        s.speed = 0.5;
    });
    running();
    auto sent = commands();
    EXPECT_EQ(sent[0]["shaderId"], "aurora-veil");
    EXPECT_EQ(sent[1]["speed"], 0.5);
}

TEST_F(MurelSaverViewTests, ACatalogSelectionItDoesNotKnowPlaysTheFallback)
{
    // An unknown shader id falls back to the first catalog shader.
    store().modifyWallpaper([](WallpaperSettings& w) { w.shaderID = "no-such-shader"; });
    running();
    EXPECT_EQ(commands("play").at(0)["shaderId"], "sculpt-forms");
}

TEST_F(MurelSaverViewTests, CrossingSixtyRebuildsTheStageWithHighRefresh)
{
    // Raising the limit above 60 on a 120 Hz surface rebuilds the stage with a second web view.
    // commands reads only that new page, so it holds one play with a zero-length transition.
    surface.maxFps = 120;
    running();
    EXPECT_FALSE(view->highRefresh());
    store().modifyWallpaper([](WallpaperSettings& w) { w.maxFps = 120; });
    scheduler->runUntilIdle();
    EXPECT_TRUE(logged("stopped: fps limit crossed 60"));
    ASSERT_TRUE(view->stage());
    EXPECT_TRUE(view->highRefresh());
    EXPECT_EQ(engine->views.size(), 2u);
    auto sent = commands("play");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["transition"]["durationMs"], 0);
}

TEST_F(MurelSaverViewTests, QualityTable)
{
    struct Case {
        const char* name;
        bool onBattery;
        BatteryMode mode;
        std::int64_t maxFps;
        bool light;
        QualityTier tier;
        std::int64_t expectedFps;
    };
    // On battery, the efficient and pause modes both give the battery tier at 30 fps, and full
    // mode keeps the max tier at the wallpaper's 60. On mains the tier and the 120 limit are kept.
    // A light run, made here by passing light as isPreview, drops to battery at 30 even on mains.
    const Case cases[] = {
        {"battery, efficient", true, BatteryMode::efficient, 60, false, QualityTier::battery, 30},
        {"battery, pause plays on", true, BatteryMode::pause, 60, false, QualityTier::battery, 30},
        {"battery, full", true, BatteryMode::full, 60, false, QualityTier::max, 60},
        {"mains", false, BatteryMode::efficient, 120, false, QualityTier::max, 120},
        {"light run on mains", false, BatteryMode::full, 120, true, QualityTier::battery, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        machine.onBattery = [on = c.onBattery] { return on; };
        machine.reducedMotion = [] { return true; };
        surface.maxFps = 120;
        makeView(c.light);
        view->hostSizeChanged({1920, 1080});
        view->viewDidMoveToWindow();
        WallpaperSettings wallpaper;
        wallpaper.tier = QualityTier::max;
        wallpaper.maxFps = c.maxFps;
        wallpaper.batteryMode = c.mode;
        QualitySettings quality = view->qualitySettings(wallpaper);
        EXPECT_EQ(quality.tier, c.tier);
        EXPECT_EQ(quality.maxFps, c.expectedFps);
        EXPECT_EQ(quality.displayMaxFps, 120);
        EXPECT_TRUE(quality.reducedMotion);
        EXPECT_FALSE(quality.cursorEffects);
    }
    surface.maxFps.reset();
    // Without a surface limit, the display limit reported is 60.
    EXPECT_EQ(view->qualitySettings(WallpaperSettings {}).displayMaxFps, 60);
}

TEST_F(MurelSaverViewTests, AThumbnailHostWithSettingsOpenPlaysLight)
{
    // A thumbnail host while settings are open runs light: battery tier at 30 fps, and no high
    // refresh despite the wallpaper asking for 120 on a 120 Hz surface.
    host = SaverHost {77, "/usr/bin/xscreensaver-settings"};
    facts.thumbnailHost = true;
    facts.settingsRunning = true;
    store().modifyWallpaper([](WallpaperSettings& w) { w.maxFps = 120; });
    surface.maxFps = 120;
    running();
    EXPECT_TRUE(view->runsLight());
    EXPECT_FALSE(view->highRefresh());
    auto quality = commands("quality").at(0);
    EXPECT_EQ(quality["tier"], "battery");
    EXPECT_EQ(quality["maxFps"], 30);
}

// The stage's own failures come to the view apart from the page's reports; the log still
// names them with the words it always did.
TEST_F(MurelSaverViewTests, TheStagesOwnFailuresAreLogged)
{
    running();
    auto& webView = page();
    // Three crashes reload the page; the fourth within a minute ends the stage.
    for (int crash = 0; crash < 4; ++crash)
        webView.terminateWebContent();
    // The failure's text is logged as <private>, never as given.
    EXPECT_TRUE(logged("stage error crashed: <private>"));

    view->stage()->onFailure(StageController::Failure::offlineRules, "secret");
    EXPECT_TRUE(logged("stage error offline-rules: <private>"));
}

TEST_F(MurelSaverViewTests, PaletteFadesInOnceAndEventsReachTheClock)
{
    running();
    auto& webView = page();
    // The first palette fades the surface in over 0.8 s. Later palettes replace the colours
    // without another fade.
    webView.postMessage(json {{"type", "palette"}, {"colors", {"#102030", "#405060"}}, {"play", 1}});
    EXPECT_EQ(view->clock().palette(), (std::vector<std::string> {"#102030", "#405060"}));
    ASSERT_EQ(surface.fades.size(), 1u);
    EXPECT_EQ(surface.fades[0], Duration(0.8));
    webView.postMessage(json {{"type", "palette"}, {"colors", {"#000000"}}, {"play", 1}});
    EXPECT_EQ(surface.fades.size(), 1u);
    EXPECT_EQ(view->clock().palette(), (std::vector<std::string> {"#000000"}));

    webView.postMessage(json {{"type", "backdrop"}, {"color", "#204060"}});
    EXPECT_TRUE(view->clock().backdrop());
    // A glass error marks the clock's glass failed until glassReady clears it. Other error codes
    // leave it alone.
    webView.postMessage(json {{"type", "error"}, {"code", "glass"}, {"message", "secret"}});
    EXPECT_TRUE(view->clock().glassFailed());
    EXPECT_TRUE(logged("stage error glass: <private>"));
    webView.postMessage(json {{"type", "glassReady"}});
    EXPECT_FALSE(view->clock().glassFailed());
    EXPECT_TRUE(logged("clock glass drawn"));
    webView.postMessage(json {{"type", "error"}, {"code", "compile"}, {"message", "x"}});
    EXPECT_FALSE(view->clock().glassFailed());
}

TEST_F(MurelSaverViewTests, SystemStopsEndAFullRunOnly)
{
    running();
    // A stop notice from another process ends a full run. A preview run ignores the did-stop
    // notice and keeps its stage.
    center->otherProcess()->post(MurelSaverView::willStopName);
    scheduler->runUntilIdle();
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(logged("stopped: system com.apple.screensaver.willstop"));

    running(true);
    center->otherProcess()->post(MurelSaverView::didStopName);
    scheduler->runUntilIdle();
    EXPECT_TRUE(view->stage());
}

TEST_F(MurelSaverViewTests, ClockHidesUnderTheLockScreenAndReturnsASecondAfter)
{
    running();
    // The clock hides at once when the lock shows and returns one second after the lock hides. A
    // new lock shown within that second keeps it hidden. The reveal is also withheld if the lock
    // state is showing when the second ends.
    center->post(MurelSaverView::lockShownName);
    scheduler->runUntilIdle();
    EXPECT_TRUE(view->clock().isHidden());
    EXPECT_TRUE(logged("lock screen shown"));

    center->post(MurelSaverView::lockHiddenName);
    scheduler->runUntilIdle();
    scheduler->advance(Duration(0.5));
    EXPECT_TRUE(view->clock().isHidden());
    center->post(MurelSaverView::lockShownName);
    scheduler->runUntilIdle();
    scheduler->advance(Duration(1));
    EXPECT_TRUE(view->clock().isHidden());

    center->post(MurelSaverView::lockHiddenName);
    scheduler->runUntilIdle();
    scheduler->advance(Duration(1));
    EXPECT_FALSE(view->clock().isHidden());

    center->post(MurelSaverView::lockShownName);
    center->post(MurelSaverView::lockHiddenName);
    scheduler->runUntilIdle();
    facts.states.insert(MurelSaverView::lockShowingState);
    scheduler->advance(Duration(1));
    EXPECT_TRUE(view->clock().isHidden());
}

TEST_F(MurelSaverViewTests, HeartbeatStopsWhenTheHostIsGoneOrTheScreenStaysAway)
{
    // A dead host stops the stage at the first heartbeat.
    host = SaverHost {77, std::nullopt};
    running();
    facts.hostAlive = false;
    scheduler->advance(Duration(1.2));
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(logged("stopped: host gone"));
    EXPECT_FALSE(view->hasHeartbeat());

    facts.hostAlive = true;
    running();
    // Traced from here: the screen is missing for two beats and the stage stays. It returns for
    // one beat, which resets the count. The third missed beat in a row after that ends the stage.
    surface.screen.reset();
    scheduler->advance(Duration(1.2));
    scheduler->advance(Duration(1));
    EXPECT_TRUE(view->stage());
    surface.screen = Size {1920, 1080};
    scheduler->advance(Duration(1));
    surface.screen.reset();
    scheduler->advance(Duration(1));
    scheduler->advance(Duration(1));
    EXPECT_TRUE(view->stage());
    scheduler->advance(Duration(1));
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(logged("stopped: no screen for 2 s"));
}

TEST_F(MurelSaverViewTests, ALightRunThatIsTheRealScreenSaverRestartsFull)
{
    // A light thumbnail run that turns out to be the real screensaver, because the shield state is
    // showing, is rebuilt at full quality with a second web view.
    host = SaverHost {77, "/usr/bin/xscreensaver-settings"};
    facts.thumbnailHost = true;
    facts.settingsRunning = true;
    running();
    ASSERT_TRUE(view->runsLight());
    facts.states.insert(MurelSaverView::shieldShowingState);
    scheduler->advance(Duration(1.1));
    EXPECT_TRUE(logged("stopped: the screensaver itself, not the thumbnail"));
    ASSERT_TRUE(view->stage());
    EXPECT_FALSE(view->runsLight());
    EXPECT_EQ(engine->views.size(), 2u);
}

TEST_F(MurelSaverViewTests, AFullRunThatBecomesAThumbnailGoesLightWithoutARebuild)
{
    host = SaverHost {77, "/usr/bin/xscreensaver-settings"};
    facts.thumbnailHost = true;
    running();
    EXPECT_FALSE(view->runsLight());
    // This readies the page, so the quality command sent after the change is delivered.
    commands();
    // Settings opening during a full thumbnail run switches to light in place: no new web view,
    // and a battery-tier quality command.
    facts.settingsRunning = true;
    scheduler->advance(Duration(1.1));
    EXPECT_TRUE(view->runsLight());
    EXPECT_EQ(engine->views.size(), 1u);
    EXPECT_EQ(commands("quality").back()["tier"], "battery");
}

TEST_F(MurelSaverViewTests, StopAnimationKeepsTheThumbnailRightAfterARun)
{
    // The test controls the view's and the activity's wall clocks, so stop calls land at known
    // times after the run.
    double wall = 1000;
    machine.wallNow = [&] { return Date {wall}; };
    activity.now = [&] { return Date {wall}; };
    host = SaverHost {77, "/usr/bin/xscreensaver-settings"};
    facts.thumbnailHost = true;
    facts.settingsRunning = true;
    running();
    center->post(SaverActivity::startName);
    center->post(SaverActivity::stopName);
    scheduler->runUntilIdle();
    wall += 1;
    // One second after the run ends, stopAnimation keeps the thumbnail playing. One second later
    // it stops it.
    view->stopAnimation();
    EXPECT_TRUE(view->stage());
    EXPECT_TRUE(logged("the thumbnail plays on after the run"));
    wall += 1;
    view->stopAnimation();
    EXPECT_FALSE(view->stage());
    EXPECT_TRUE(logged("stopped: stopAnimation"));
}

TEST_F(MurelSaverViewTests, AnInvisibleWindowIsMarkedVisibleOnce)
{
    // An invisible window is marked visible and refreshed once. When it cannot be marked, a later
    // start logs that it stays hidden.
    surface.visible = false;
    running();
    EXPECT_TRUE(surface.marked);
    EXPECT_EQ(surface.refreshes, 1);
    EXPECT_TRUE(logged("remote window reports itself visible"));

    view->stopStage("x");
    surface.marked = false;
    surface.canMark = false;
    view->startAnimation();
    EXPECT_TRUE(logged("remote window FakeWindow stays hidden"));
}

TEST_F(MurelSaverViewTests, AnItemImportedDuringTheRunPlaysOnceTheLibraryIsReadAgain)
{
    // An item added to the library during the run and then selected is played with its own
    // fragment source, so the library is read again when the selection changes.
    running();
    Library library(folder.path() / "Items");
    MurelItem item;
    item.id = "imported";
    item.name = "Imported";
    item.shader = {std::nullopt, "Imported", "void main() {}"};
    auto stored = library.add(item);
    store().modifyWallpaper([&](WallpaperSettings& w) { w.shaderID = ShaderSelection::selectionItemID(stored.id); });
    scheduler->runUntilIdle();
    auto play = commands("play").back();
    EXPECT_TRUE(play.contains("frag"));
}

}  // namespace
}  // namespace murel
