/*
 * Checks StageController against a fake web engine and a manually stepped scheduler. The
 * controller makes one web view, compiles offline network rules and loads the stage page only once
 * they install. It accepts navigation and script messages only from that page's main frame.
 * Commands queue until the page posts "ready": transient ones are dropped, and speeds, clock areas
 * and glass moves are folded into what is queued. After a web-content crash, the latest command of
 * each kind is queued again for replay. A fourth crash within 60 s, or a fourth load failure with
 * no ready page in between, stops the stage. Item plays are guarded by LookGuard marks that end
 * after ten seconds of drawn frames, on a pause after drawing, or on some page errors. Observers
 * may destroy the controller from inside its change signals.
 */
#include "stage/StageController.h"

#include "fakes/FakeWebView.h"
#include "fakes/ManualScheduler.h"
#include "stage/StageSchemeHandler.h"
#include "fakes/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace murel {
namespace {

using nlohmann::json;

ClockGlass sampleGlass() { return ClockGlass("M0 0h10v10z", 200, 80, 30, 40, 1, 0.5, 0.2, {1, 1, 1}, 0.8, 300, 12); }

class StageControllerTests : public ::testing::Test {
protected:
    // The log store is shared by every test, so it starts empty and stageLog sees only this test's
    // lines.
    void SetUp() override { LogStore::shared().clear(); }

    // A guarded stage gets a copy of the fixture's guard over the same folder, so marks and
    // quarantines made by the stage show up through guard and markCount.
    std::unique_ptr<StageController> makeStage(bool guarded = true, bool unlockHighRefresh = false, bool ignoresOcclusion = false)
    {
        std::optional<LookGuard> lookGuard;
        if (guarded)
            lookGuard = guard;
        auto stage = std::make_unique<StageController>(folder.path() / "stage",
            StageController::Options {.unlockHighRefresh = unlockHighRefresh, .ignoresWindowOcclusion = ignoresOcclusion, .lookGuard = lookGuard});
        // Events and failures are recorded so tests can also check that nothing was reported.
        stage->onEvent = [this](const StageEvent& event) { events.push_back(event); };
        stage->onFailure = [this](StageController::Failure failure, const std::string& description) { failures.emplace_back(failure, description); };
        return stage;
    }

    // A stage whose rules compiled and whose page was requested.
    testing::FakeWebView& load(StageController& stage)
    {
        stage.makeWebView();
        // The rule compilation answers through the scheduler, so running it until idle installs
        // the rules and requests the page. The returned view is the newest one the fake engine
        // made.
        scheduler->runUntilIdle();
        return *engine->views.back();
    }

    testing::FakeWebView& loadReady(StageController& stage)
    {
        auto& view = load(stage);
        // A ready message from the main frame marks the stage ready and flushes what it queued.
        view.postMessage(json {{"type", "ready"}});
        return view;
    }

    // The play number ties the colours to one play; without it the palette belongs to no play.
    static void palette(testing::FakeWebView& view, std::optional<std::int64_t> play)
    {
        json body = {{"type", "palette"}, {"colors", {"#102030", "#405060"}}};
        if (play)
            body["play"] = *play;
        view.postMessage(body);
    }
    // Only fps varies; maxFps and renderScale are fixed valid values.
    static void stats(testing::FakeWebView& view, double fps) { view.postMessage(json {{"type", "stats"}, {"fps", fps}, {"maxFps", 60}, {"renderScale", 2}}); }
    static void error(testing::FakeWebView& view, const char* code, std::int64_t play)
    {
        view.postMessage(json {{"type", "error"}, {"code", code}, {"message", "boom"}, {"play", play}});
    }

    static std::vector<std::string> types(const std::vector<json>& commands)
    {
        std::vector<std::string> result;
        for (const json& command : commands)
            result.push_back(command.at("type").get<std::string>());
        return result;
    }

    // Counts the files in the marks folder. The count is 0 when the folder is missing, or when it
    // cannot be listed, because a failing iterator equals the end iterator.
    size_t markCount() const
    {
        std::error_code ignored;
        auto folderPath = folder.path() / "LookGuard/marks";
        if (!std::filesystem::exists(folderPath))
            return 0;
        return std::distance(std::filesystem::directory_iterator(folderPath, ignored), std::filesystem::directory_iterator());
    }

    static std::vector<std::string> stageLog()
    {
        std::vector<std::string> lines;
        for (const LogEntry& entry : LogStore::shared().entries())
            if (entry.category == "Stage")
                lines.push_back(entry.message);
        return lines;
    }

    // An item play with empty settings and no transition; its id is what the guard marks and
    // quarantines.
    StageCommand itemPlay(const char* id = "look-1") { return StageCommand::playItem("void main() {}", JSONValue::Object {}, std::nullopt, id); }

    testing::ScopedManualScheduler scheduler;
    testing::ScopedFakeWebEngine engine;
    testing::TemporaryFolder folder;
    // Pid 4242 and the boot string identify this process to the guard, and the function given
    // answers true for every pid.
    LookGuard guard {folder.path() / "LookGuard", 4242, "boot", [](std::int32_t) { return true; }};
    std::vector<StageEvent> events;
    // The controller's own failures, with their descriptions.
    std::vector<std::pair<StageController::Failure, std::string>> failures;
};

using Failure = StageController::Failure;
using Failures = std::vector<std::pair<Failure, std::string>>;
// What the stage reports through onFailure, and as lastError, when it gives up after repeated
// crashes.
const std::pair<Failure, std::string> crashedRepeatedly {Failure::crashedRepeatedly, "stage crashed repeatedly"};

TEST_F(StageControllerTests, NetworkBlockRules)
{
    // Every URL is blocked, then the stage scheme and blob URLs are exempted by rules that undo
    // earlier ones, so the blocking rule must come first.
    EXPECT_EQ(StageController::networkBlockRules,
        "[{\"trigger\":{\"url-filter\":\".*\"},\"action\":{\"type\":\"block\"}},\n"
        " {\"trigger\":{\"url-filter\":\"^murel-stage:\"},\"action\":{\"type\":\"ignore-previous-rules\"}},\n"
        " {\"trigger\":{\"url-filter\":\"^blob:\"},\"action\":{\"type\":\"ignore-previous-rules\"}}]");
    EXPECT_TRUE(json::parse(StageController::networkBlockRules).is_array());
}

TEST_F(StageControllerTests, MakesOneWebViewAndLoadsThePageOnlyAfterTheRules)
{
    auto stage = makeStage(true, false, true);
    auto view = stage->makeWebView();
    // A second call returns the existing view instead of making another.
    EXPECT_EQ(stage->makeWebView(), view);
    EXPECT_EQ(stage->webView(), view);
    ASSERT_EQ(engine->views.size(), 1u);
    ASSERT_EQ(engine->store.compilations.size(), 1u);
    // The list is compiled once, under a fixed identifier.
    EXPECT_EQ(engine->store.compilations[0].identifier, "murel-stage-offline");
    EXPECT_EQ(engine->store.compilations[0].encodedRules, StageController::networkBlockRules);

    auto& fake = *engine->views[0];
    const WebViewConfiguration& configuration = fake.configuration;
    EXPECT_FALSE(configuration.javaScriptCanOpenWindowsAutomatically);
    EXPECT_FALSE(configuration.acceptsDrops);
    EXPECT_TRUE(configuration.keepsRunningWhenHidden);
    EXPECT_TRUE(configuration.scriptMessageHandlers.contains("murel"));
    ASSERT_TRUE(configuration.urlSchemeHandlers.contains("murel-stage"));
    auto* handler = dynamic_cast<StageSchemeHandler*>(configuration.urlSchemeHandlers.at("murel-stage").get());
    ASSERT_TRUE(handler);
    // The scheme handler serves the stage folder given to the controller.
    EXPECT_EQ(handler->root(), folder.path() / "stage");

    // Nothing loads inside the call: the compilation answers later.
    EXPECT_TRUE(fake.loads.empty());
    EXPECT_FALSE(stage->rulesInstalled());
    scheduler->runUntilIdle();
    EXPECT_TRUE(stage->rulesInstalled());
    ASSERT_EQ(fake.ruleLists.size(), 1u);
    EXPECT_EQ(fake.ruleLists[0]->identifier(), "murel-stage-offline");
    // Only after the rule list is added does the page load, with a 60 s timeout on the request.
    EXPECT_EQ(fake.loads, (std::vector<URLRequest> {{"murel-stage://stage/index.html", Duration(60)}}));
    // Adding the list did not compile it again.
    EXPECT_EQ(engine->store.compilations.size(), 1u);
}

TEST_F(StageControllerTests, RulesThatFailToCompileKeepThePageUnloaded)
{
    struct Case {
        const char* name;
        bool answersNothing;
        const char* description;
    };
    // The fake store either rejects the rules or answers with neither a list nor an error; both
    // must be reported.
    const Case cases[] = {{"invalid rules", false, "invalid rule list"}, {"no list and no error", true, "no rule list returned"}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        events.clear();
        failures.clear();
        LogStore::shared().clear();
        engine->store.answersNothing = testCase.answersNothing;
        auto stage = makeStage();
        // Rules set before makeWebView replace the ones that get compiled.
        stage->offlineRules = "not a rule list";
        auto& view = load(*stage);
        EXPECT_TRUE(view.loads.empty());
        EXPECT_FALSE(stage->rulesInstalled());
        // The failure is reported through lastError, onFailure and one log line, but not as an
        // event.
        EXPECT_EQ(stage->lastError(), std::string("offline rules: ") + testCase.description);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(failures, (Failures {{Failure::offlineRules, testCase.description}}));
        EXPECT_EQ(stageLog(), std::vector<std::string> {std::string("offline rules failed, stage not loaded: ") + testCase.description});

        // Commands wait; a crash of a page that never loaded changes nothing.
        stage->send(StageCommand::pause());
        view.terminateWebContent();
        EXPECT_TRUE(view.loads.empty());
        EXPECT_EQ(stage->pending(), std::vector {StageCommand::pause()});
    }
}

TEST_F(StageControllerTests, ACompilationThatOutlivesItsViewOrControllerDoesNothing)
{
    auto stage = makeStage();
    stage->makeWebView();
    // Tearing down before the compilation answers leaves the first view unloaded and without
    // rules, while the new view loads once.
    stage->tearDown();
    stage->makeWebView();
    scheduler->runUntilIdle();
    ASSERT_EQ(engine->views.size(), 2u);
    EXPECT_TRUE(engine->views[0]->loads.empty());
    EXPECT_TRUE(engine->views[0]->ruleLists.empty());
    EXPECT_EQ(engine->views[1]->loads.size(), 1u);

    auto released = makeStage();
    released->makeWebView();
    // Destroying the controller during compilation leaves its view, the third the engine made,
    // unloaded when the answer arrives.
    released.reset();
    scheduler->runUntilIdle();
    EXPECT_TRUE(engine->views[2]->loads.empty());
}

TEST_F(StageControllerTests, HighRefreshIsUnlockedOnlyWhenAskedAndAvailable)
{
    struct Case {
        const char* name;
        bool unlock;
        bool featureAvailable;
        bool unlocked;
    };
    const Case cases[] = {
        {"not asked", false, true, false},
        {"asked, available", true, true, true},
        {"asked, engine without the feature", true, false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clearing the feature list is not undone, which is why this case comes last.
        if (!testCase.featureAvailable)
            engine->featureIdentifiers.clear();
        auto stage = makeStage(true, testCase.unlock);
        stage->makeWebView();
        EXPECT_EQ(stage->highRefreshUnlocked(), testCase.unlocked);
        auto* preferences = dynamic_cast<testing::FakeFeatureSwitches*>(engine->views.back()->configuration.preferences.get());
        ASSERT_TRUE(preferences);
        // Unlocking switches this preference on; otherwise it is left alone.
        EXPECT_EQ(preferences->switched.contains("PreferPageRenderingUpdatesNear60FPSEnabled"), testCase.unlocked);
    }
}

TEST_F(StageControllerTests, NavigationOnlyToTheStagePageInTheMainFrame)
{
    struct Case {
        const char* name;
        std::optional<std::string> url;
        NavigationTarget target;
        NavigationPolicy policy;
    };
    // Only the exact page URL, with no port, in the main frame is allowed. A missing URL,
    // sub-frames and new windows are refused, and each refusal is logged.
    const Case cases[] = {
        {"page", "murel-stage://stage/index.html", NavigationTarget::mainFrame, NavigationPolicy::allow},
        {"another file", "murel-stage://stage/other.html", NavigationTarget::mainFrame, NavigationPolicy::cancel},
        {"folder", "murel-stage://stage/", NavigationTarget::mainFrame, NavigationPolicy::cancel},
        {"port", "murel-stage://stage:8080/index.html", NavigationTarget::mainFrame, NavigationPolicy::cancel},
        {"other host", "murel-stage://evil/index.html", NavigationTarget::mainFrame, NavigationPolicy::cancel},
        {"web", "https://example.org/index.html", NavigationTarget::mainFrame, NavigationPolicy::cancel},
        {"sub-frame", "murel-stage://stage/index.html", NavigationTarget::subframe, NavigationPolicy::cancel},
        {"new window", "murel-stage://stage/index.html", NavigationTarget::none, NavigationPolicy::cancel},
        {"no URL", std::nullopt, NavigationTarget::mainFrame, NavigationPolicy::cancel},
    };
    auto stage = makeStage();
    auto& view = load(*stage);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LogStore::shared().clear();
        EXPECT_EQ(view.navigate({testCase.url, testCase.target}), testCase.policy);
        auto expectedLog = testCase.policy == NavigationPolicy::cancel ? std::vector<std::string> {"navigation refused"} : std::vector<std::string> {};
        EXPECT_EQ(stageLog(), expectedLog);
    }
}

TEST_F(StageControllerTests, MessagesOnlyFromTheStagePagesMainFrame)
{
    struct Case {
        const char* name;
        std::optional<FrameInfo> frame;
        bool accepted;
    };
    // The origin's scheme and host must be murel-stage and stage, compared without regard to case,
    // and the frame must be the main one. Other messages change nothing and are logged as dropped.
    const Case cases[] = {
        {"main frame", FrameInfo {true, {"murel-stage", "stage", std::nullopt}}, true},
        {"origin in capitals", FrameInfo {true, {"MUREL-STAGE", "STAGE", std::nullopt}}, true},
        {"sub-frame of the stage", FrameInfo {false, {"murel-stage", "stage", std::nullopt}}, false},
        {"other origin", FrameInfo {true, {"https", "stage", std::nullopt}}, false},
        {"other host", FrameInfo {true, {"murel-stage", "elsewhere", std::nullopt}}, false},
        {"frame unknown", std::nullopt, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LogStore::shared().clear();
        events.clear();
        auto stage = makeStage();
        auto& view = load(*stage);
        view.postMessage(JSONValue::Object {{"type", "ready"}}, testCase.frame);
        EXPECT_EQ(stage->isReady(), testCase.accepted);
        EXPECT_EQ(events.size(), testCase.accepted ? 1u : 0u);
        EXPECT_EQ(stageLog(), testCase.accepted ? std::vector<std::string> {} : std::vector<std::string> {"message from outside the stage page dropped"});
    }
}

TEST_F(StageControllerTests, UnparsableBodiesAndReleasedControllersAreIgnored)
{
    auto stage = makeStage();
    auto& view = loadReady(*stage);
    events.clear();
    // A negative fps and an unknown type are dropped quietly: no event, no fps change and no log
    // line.
    view.postMessage(json {{"type", "stats"}, {"fps", -1}, {"maxFps", 60}, {"renderScale", 1}});
    view.postMessage(json {{"type", "unknown"}});
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(stage->fps(), 0);
    EXPECT_TRUE(stageLog().empty());

    // Once the controller is destroyed, a message and a crash reach nothing, and navigation is
    // allowed.
    stage.reset();
    view.postMessage(json {{"type", "ready"}});
    view.terminateWebContent();
    EXPECT_EQ(view.navigate({"murel-stage://stage/index.html", NavigationTarget::mainFrame}), NavigationPolicy::allow);
}

TEST_F(StageControllerTests, QueuesUntilReadyThenPostsWithPlayNumbers)
{
    auto stage = makeStage(false);
    QualitySettings settings;
    stage->send(StageCommand::quality(settings));
    stage->send(StageCommand::play("waves"));
    // A speed before ready patches the queued quality rather than queueing. The pointer is
    // transient, so neither adds to the queue.
    stage->send(StageCommand::speed(2));
    stage->send(StageCommand::pointer(1, 2));
    settings.speed = 2;
    EXPECT_EQ(stage->pending(), (std::vector {StageCommand::quality(settings), StageCommand::play("waves")}));
    // A play is numbered as soon as it is sent, even while it waits.
    EXPECT_EQ(stage->playsSent(), 1);

    auto& view = load(*stage);
    // Nothing is posted before the page is ready.
    EXPECT_TRUE(view.scripts.empty());
    view.postMessage(json {{"type", "ready"}});
    EXPECT_TRUE(stage->isReady());
    EXPECT_TRUE(stage->pending().empty());
    // The flushed play is numbered again, so the page sees seq 2, not the 1 it got when queued.
    EXPECT_EQ(stage->playsSent(), 2);
    auto commands = view.receivedCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].at("type"), "quality");
    EXPECT_EQ(commands[0].at("speed"), 2.0);
    EXPECT_EQ(commands[1], (json {{"type", "play"}, {"shaderId", "waves"}, {"seq", 2}}));
    // Each command is posted as a script that calls the page's receive function only if its object
    // exists.
    EXPECT_TRUE(view.scripts[0].starts_with("window.murelStage && window.murelStage.receive({"));

    // Transient commands go straight through once ready.
    stage->send(StageCommand::pointer(3, 4));
    EXPECT_EQ(view.receivedCommands().back(), (json {{"type", "pointer"}, {"x", 3.0}, {"y", 4.0}}));
}

TEST_F(StageControllerTests, TransientCommandsAreDroppedBeforeReady)
{
    auto stage = makeStage(false);
    // Every transient kind is dropped before ready rather than queued.
    for (const StageCommand& command : {StageCommand::pointer(1, 2), StageCommand::pointerDown(1, 2), StageCommand::glassMove(1, 2, 300, GlassCurve::smooth),
             StageCommand::probe("f", JSONValue::Object {}), StageCommand::prepareLockPicture(), StageCommand::pointerLeave()})
        stage->send(command);
    EXPECT_TRUE(stage->pending().empty());
}

TEST_F(StageControllerTests, SpeedWithoutAQuality)
{
    auto early = makeStage(false);
    // With no quality to patch, an early speed is dropped outright, so nothing is posted after
    // ready.
    early->send(StageCommand::speed(3));
    EXPECT_TRUE(early->pending().empty());
    auto& earlyView = loadReady(*early);
    EXPECT_TRUE(earlyView.scripts.empty());

    auto ready = makeStage(false);
    auto& view = loadReady(*ready);
    ready->send(StageCommand::speed(3));
    // Once ready, a speed is posted as its own command.
    EXPECT_EQ(view.receivedCommands(), (std::vector<json> {{{"type", "speed"}, {"speed", 3.0}}}));
}

TEST_F(StageControllerTests, SpeedPatchesTheLastAndEveryQueuedQuality)
{
    auto stage = makeStage(false);
    QualitySettings first;
    first.maxFps = 30;
    QualitySettings second;
    second.maxFps = 60;
    stage->send(StageCommand::quality(first));
    stage->send(StageCommand::play("waves"));
    stage->send(StageCommand::quality(second));
    // The speed patches the latest quality, and every queued quality becomes that patched one.
    stage->send(StageCommand::speed(0.5));
    second.speed = 0.5;
    // Both queued qualities become the patched latest one, in place.
    EXPECT_EQ(stage->pending(), (std::vector {StageCommand::quality(second), StageCommand::play("waves"), StageCommand::quality(second)}));

    // After a crash the patched quality is what gets replayed.
    auto& view = loadReady(*stage);
    view.terminateWebContent();
    EXPECT_EQ(stage->pending().front(), StageCommand::quality(second));
}

TEST_F(StageControllerTests, ANewClockAreaReplacesAQueuedOne)
{
    auto stage = makeStage(false);
    stage->send(StageCommand::glass(std::nullopt, 100));
    stage->send(StageCommand::clockArea(Rect {0, 0, 10, 10}));
    stage->send(StageCommand::pause());
    stage->send(StageCommand::clockArea(Rect {5, 5, 20, 20}));
    // The older clock area leaves the queue and the new one goes to the end, unlike qualities,
    // which are replaced in place.
    EXPECT_EQ(stage->pending(), (std::vector {StageCommand::glass(std::nullopt, 100), StageCommand::pause(), StageCommand::clockArea(Rect {5, 5, 20, 20})}));
}

TEST_F(StageControllerTests, AGlassMovePatchesEveryQueuedGlass)
{
    auto stage = makeStage(false);
    stage->send(StageCommand::glassMove(1, 1, 100, GlassCurve::smooth));  // no glass yet: nothing to patch
    stage->send(StageCommand::glass(std::nullopt, 400));
    stage->send(StageCommand::glassMove(1, 1, 100, GlassCurve::smooth));  // hiding form: nothing to patch
    EXPECT_EQ(stage->pending(), std::vector {StageCommand::glass(std::nullopt, 400)});

    stage->send(StageCommand::glass(sampleGlass(), 250));
    stage->send(StageCommand::glassMove(10, 20, 600, GlassCurve::easeInOut));
    ClockGlass moved = sampleGlass();
    moved.x = 10;
    moved.y = 20;
    // A move patches every queued glass, even the earlier hiding one, into the last shown glass at
    // the new position with a duration of 0, so two moved glasses are expected.
    EXPECT_EQ(stage->pending(), (std::vector {StageCommand::glass(moved, 0), StageCommand::glass(moved, 0)}));

    auto& view = loadReady(*stage);
    // Once ready, a move is posted as a glassMove and the remembered glass takes its position, so
    // a crash replays the glass at 50, 60.
    stage->send(StageCommand::glassMove(50, 60, 600, GlassCurve::easeInOut));
    EXPECT_EQ(view.receivedCommands().back(), (json {{"type", "glassMove"}, {"x", 50.0}, {"y", 60.0}, {"durationMs", 600}, {"curve", "easeInOut"}}));
    view.terminateWebContent();
    moved.x = 50;
    moved.y = 60;
    EXPECT_EQ(stage->pending(), std::vector {StageCommand::glass(moved, 0)});
}

TEST_F(StageControllerTests, ACrashReplaysTheLatestCommandsInOrder)
{
    auto stage = makeStage(false);
    auto& view = loadReady(*stage);
    QualitySettings settings;
    stage->send(StageCommand::play("waves"));
    stage->send(StageCommand::hold());
    stage->send(StageCommand::clockArea(Rect {1, 2, 3, 4}));
    stage->send(StageCommand::quality(settings));
    stage->send(StageCommand::glass(sampleGlass(), 100));
    stage->send(StageCommand::resume());
    stage->send(StageCommand::play("rain"));
    EXPECT_EQ(stage->playsSent(), 2);

    // A crash ends readiness and reloads the page, a second load.
    view.terminateWebContent();
    EXPECT_FALSE(stage->isReady());
    EXPECT_EQ(view.loads.size(), 2u);
    // The replay follows a fixed order of kinds, not the order sent: quality, glass, clock area,
    // play, then the latest pause or resume. The hold is superseded by resume, and "waves" by
    // "rain".
    EXPECT_EQ(stage->pending(), (std::vector {StageCommand::quality(settings), StageCommand::glass(sampleGlass(), 100),
                                     StageCommand::clockArea(Rect {1, 2, 3, 4}), StageCommand::play("rain"), StageCommand::resume()}));

    size_t before = view.scripts.size();
    view.postMessage(json {{"type", "ready"}});
    auto commands = view.receivedCommands();
    commands.erase(commands.begin(), commands.begin() + static_cast<long>(before));
    EXPECT_EQ(types(commands), (std::vector<std::string> {"quality", "glass", "clockArea", "play", "resume"}));
    // The replayed play gets seq 3, after the two plays already sent.
    EXPECT_EQ(commands[3].at("seq"), 3);
}

TEST_F(StageControllerTests, ACrashReplaysOnlyTheSlotsThatAreSet)
{
    auto stage = makeStage(false);
    auto& view = loadReady(*stage);
    QualitySettings settings;
    stage->send(StageCommand::quality(settings));
    stage->send(StageCommand::play("waves"));
    stage->send(StageCommand::pause());
    view.terminateWebContent();
    // Kinds never sent, here glass and clock area, are left out of the replay.
    EXPECT_EQ(stage->pending(), (std::vector {StageCommand::quality(settings), StageCommand::play("waves"), StageCommand::pause()}));
}

TEST_F(StageControllerTests, ACrashBeforeReadyKeepsTheQueue)
{
    auto stage = makeStage(false);
    auto& view = load(*stage);
    stage->send(StageCommand::play("waves"));
    stage->send(StageCommand::speed(2));
    // A crash before ready reloads and keeps the queue; the speed was dropped for want of a
    // quality.
    view.terminateWebContent();
    EXPECT_EQ(view.loads.size(), 2u);
    EXPECT_EQ(stage->pending(), std::vector {StageCommand::play("waves")});
}

// A signal that ends the program (Ctrl-C, a logout, a service stop) reaches the web process too:
// once the program quits, a web process that ends is no crash, and starting another is waste.
TEST_F(StageControllerTests, AWebProcessThatEndsAsTheProgramQuitsIsNoCrash)
{
    struct Case {
        const char* name;
        bool quitting;
        bool reloads;
        LogLevel level;
    };
    const Case cases[] = {
        {"while playing", false, true, LogLevel::error},
        {"once the program quits", true, false, LogLevel::info},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        LogStore::shared().clear();
        auto stage = makeStage(false);
        auto& view = loadReady(*stage);
        stage->send(StageCommand::play("waves"));
        // Preparing to quit makes the end of the web process an expected one: no reload, and an
        // info line instead of an error.
        if (testCase.quitting)
            stage->prepareForQuit();
        view.terminateWebContent();
        EXPECT_FALSE(stage->isReady());
        EXPECT_EQ(view.loads.size(), testCase.reloads ? 2u : 1u);
        std::vector<std::string> levels;
        for (const LogEntry& entry : LogStore::shared().entries())
            if (entry.category == "Stage")
                levels.emplace_back(rawValue(entry.level));
        // Exactly one Stage line is logged either way.
        EXPECT_EQ(levels, std::vector<std::string> {std::string(rawValue(testCase.level))});
        // What is sent meanwhile waits; nothing reaches a page that is gone.
        size_t scripts = view.scripts.size();
        stage->send(StageCommand::pause());
        EXPECT_EQ(view.scripts.size(), scripts);
    }
}

TEST_F(StageControllerTests, TheFourthCrashWithinSixtySecondsStopsTheStage)
{
    struct Case {
        const char* name;
        double fourthCrashAt;
        bool reloads;
    };
    // The first three crashes come at 0, 10 and 20 s. A fourth less than 60 s after the first
    // stops the stage, while one at exactly 60 s still reloads.
    const Case cases[] = {{"within 60 s", 59.9, false}, {"exactly 60 s after the first", 60, true}, {"61 s after the first", 61, true}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        events.clear();
        LogStore::shared().clear();
        double start = scheduler->now().time_since_epoch().count();
        auto stage = makeStage();
        auto& view = loadReady(*stage);
        stage->send(itemPlay());
        events.clear();
        for (double at : {0.0, 10.0, 20.0}) {
            // Moves the clock to start plus the given offset, whatever time has already passed.
            scheduler->advance(Duration(start + at - scheduler->now().time_since_epoch().count()));
            view.terminateWebContent();
            // Each crashed page comes back ready, so every crash hits a running page.
            view.postMessage(json {{"type", "ready"}});
        }
        // One first load and three reloads.
        EXPECT_EQ(view.loads.size(), 4u);
        scheduler->advance(Duration(start + testCase.fourthCrashAt - scheduler->now().time_since_epoch().count()));
        view.terminateWebContent();
        EXPECT_EQ(view.loads.size(), testCase.reloads ? 5u : 4u);
        EXPECT_FALSE(stage->isReady());
        if (testCase.reloads) {
            EXPECT_FALSE(guard.isQuarantined("look-1"));
            continue;
        }
        EXPECT_EQ(stage->lastError(), "stage crashed repeatedly");
        ASSERT_FALSE(failures.empty());
        EXPECT_EQ(failures.back(), crashedRepeatedly);
        EXPECT_EQ(stageLog().back(), "stage crashed repeatedly, not reloading");
        // Stopping blames the guarded item: its look is quarantined, the guard ends and its mark
        // file is removed.
        EXPECT_TRUE(guard.isQuarantined("look-1"));
        EXPECT_FALSE(stage->guarded());
        EXPECT_EQ(markCount(), 0u);
        // The dead stage stays dead: no crash date was added, and nothing reloads.
        view.terminateWebContent();
        EXPECT_EQ(view.loads.size(), 4u);
        // Releasing and tearing down leave the fixture's guard and folder clean for the next case.
        guard.release("look-1");
        stage->tearDown();
    }
}

TEST_F(StageControllerTests, AGuardedPlayIsHealthyAfterTenSecondsOfFrames)
{
    auto stage = makeStage();
    auto& view = loadReady(*stage);
    stage->send(StageCommand::play("waves"));
    // A catalog shader play is not guarded.
    EXPECT_FALSE(stage->guarded());
    stage->send(itemPlay());
    ASSERT_TRUE(stage->guarded());
    // The guarded play is numbered 2, after "waves", and writes one mark file.
    EXPECT_EQ(stage->guarded()->seq, 2);
    EXPECT_EQ(stage->guarded()->lookID, "look-1");
    EXPECT_TRUE(stage->guarded()->mark);
    EXPECT_EQ(markCount(), 1u);

    stats(view, 60);  // frames before the palette do not count
    EXPECT_FALSE(stage->guarded()->drewFrames);
    palette(view, 2);
    EXPECT_TRUE(stage->paletteIsForLatestPlay());
    // Twelve seconds later, a rate of 0.5 still does not count as drawing.
    scheduler->advance(Duration(12));
    stats(view, 0.5);
    EXPECT_FALSE(stage->guarded()->drewFrames);
    EXPECT_EQ(markCount(), 1u);
    stats(view, 30);
    // 30 fps more than ten seconds after mounting marks the play healthy: the guard ends and its
    // mark is removed without a quarantine.
    EXPECT_FALSE(stage->guarded());
    EXPECT_EQ(markCount(), 0u);
    EXPECT_EQ(stage->fps(), 30);
    EXPECT_FALSE(guard.isQuarantined("look-1"));
}

TEST_F(StageControllerTests, APaletteOfAnOlderPlayKeepsTheGuard)
{
    auto stage = makeStage();
    auto& view = loadReady(*stage);
    stage->send(itemPlay());
    palette(view, 1);
    // The item play is play 1; the later palette for play 0 makes paletteForPlay 0, so the latest
    // palette is not for the guarded play.
    palette(view, 0);
    EXPECT_EQ(stage->paletteForPlay(), 0);
    EXPECT_FALSE(stage->paletteIsForLatestPlay());
    scheduler->advance(Duration(12));
    stats(view, 30);
    // Frames alone do not end the guard while the palette belongs to an older play.
    EXPECT_TRUE(stage->guarded());
    EXPECT_EQ(markCount(), 1u);

    // A palette with no play number clears the play link but keeps the colours.
    palette(view, std::nullopt);
    EXPECT_FALSE(stage->paletteForPlay());
    EXPECT_EQ(stage->palette(), (std::vector<std::string> {"#102030", "#405060"}));
}

TEST_F(StageControllerTests, PausesEndTheMarkOnlyAfterDrawing)
{
    auto stage = makeStage();
    auto& view = loadReady(*stage);
    stage->send(itemPlay());
    palette(view, 1);
    scheduler->advance(Duration(3));
    // A pause before any frame is drawn leaves the mark and the guard as they were.
    stage->send(StageCommand::pause());
    EXPECT_EQ(markCount(), 1u);
    EXPECT_FALSE(stage->guarded()->endedByPause);
    // A resume before any frame restarts the healthy time.
    scheduler->advance(Duration(5));
    stage->send(StageCommand::resume());
    EXPECT_EQ(stage->guarded()->mountedAt, scheduler->now());

    stats(view, 30);
    EXPECT_TRUE(stage->guarded()->drewFrames);
    auto firstMark = stage->guarded()->mark;
    // After frames, freeze and hold each remove the mark but keep the guard, flagged as ended by a
    // pause.
    for (const StageCommand& command : {StageCommand::freeze(), StageCommand::hold()}) {
        stage->send(command);
        EXPECT_EQ(markCount(), 0u);
        ASSERT_TRUE(stage->guarded());
        EXPECT_TRUE(stage->guarded()->endedByPause);
        EXPECT_FALSE(stage->guarded()->mark);
    }

    scheduler->advance(Duration(4));
    // Waking writes a fresh mark and restarts the healthy time: 9 s later the guard stays, and at
    // 10 s it ends.
    stage->send(StageCommand::wake());
    EXPECT_EQ(markCount(), 1u);
    ASSERT_TRUE(stage->guarded()->mark);
    EXPECT_NE(stage->guarded()->mark, firstMark);
    EXPECT_FALSE(stage->guarded()->endedByPause);
    scheduler->advance(Duration(9));
    stats(view, 30);
    EXPECT_TRUE(stage->guarded());
    scheduler->advance(Duration(1));
    stats(view, 30);
    EXPECT_FALSE(stage->guarded());
    EXPECT_EQ(markCount(), 0u);
}

TEST_F(StageControllerTests, PageErrorsForTheGuardedPlay)
{
    struct Case {
        const char* code;
        std::int64_t play;
        bool ends;
        bool quarantines;
    };
    // For the guarded play 1, "lost", "compile", "load" and "slow" end the guard and remove its
    // mark, and only "lost" quarantines the look. "webgl", and any error for another play such as
    // 7, keep the guard. Every error sets lastError to code and message, while the log hides the
    // message.
    const Case cases[] = {
        {"lost", 1, true, true},
        {"compile", 1, true, false},
        {"load", 1, true, false},
        {"slow", 1, true, false},
        {"webgl", 1, false, false},
        {"compile", 7, false, false},
        {"lost", 7, false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.code) + " for play " + std::to_string(testCase.play));
        LogStore::shared().clear();
        auto stage = makeStage();
        auto& view = loadReady(*stage);
        stage->send(itemPlay());
        error(view, testCase.code, testCase.play);
        EXPECT_EQ(stage->guarded().has_value(), !testCase.ends);
        EXPECT_EQ(markCount(), testCase.ends ? 0u : 1u);
        EXPECT_EQ(guard.isQuarantined("look-1"), testCase.quarantines);
        EXPECT_EQ(stage->lastError(), std::string(testCase.code) + ": boom");
        EXPECT_EQ(stageLog(), std::vector<std::string> {std::string("stage error ") + testCase.code + ": <private>"});
        // Each case cleans up so the next one starts without a mark or a quarantine.
        stage->tearDown();
        guard.release("look-1");
    }
}

TEST_F(StageControllerTests, AQueuedItemPlayIsGuardedAgainWhenFlushed)
{
    auto stage = makeStage();
    stage->send(itemPlay());
    // A queued item play is guarded at once, as play 1 with a mark.
    EXPECT_EQ(stage->guarded()->seq, 1);
    EXPECT_EQ(markCount(), 1u);
    loadReady(*stage);
    // Flushing renumbers it to 2 and keeps a single mark.
    EXPECT_EQ(stage->guarded()->seq, 2);
    EXPECT_EQ(markCount(), 1u);
    // Another item replaces the guard and its mark; a shader play then ends both.
    stage->send(itemPlay("look-2"));
    EXPECT_EQ(stage->guarded()->lookID, "look-2");
    EXPECT_EQ(markCount(), 1u);
    stage->send(StageCommand::play("waves"));
    EXPECT_FALSE(stage->guarded());
    EXPECT_EQ(markCount(), 0u);
}

TEST_F(StageControllerTests, TearDownClearsTheStageButKeepsItsCounters)
{
    auto stage = makeStage();
    auto& view = loadReady(*stage);
    stage->send(StageCommand::quality(QualitySettings {}));
    stage->send(itemPlay());
    palette(view, 1);
    stats(view, 30);
    error(view, "webgl", 1);
    view.terminateWebContent();
    // The webgl error kept the guard, and the crash did not end it, so one mark is left.
    ASSERT_EQ(markCount(), 1u);

    // Tear-down drops the view, readiness, rules, queue, guard and mark, and unhooks the view.
    // Counters, palette, fps, lastError and both callbacks remain.
    stage->tearDown();
    EXPECT_FALSE(stage->webView());
    EXPECT_FALSE(stage->isReady());
    EXPECT_FALSE(stage->rulesInstalled());
    EXPECT_TRUE(stage->pending().empty());
    EXPECT_FALSE(stage->guarded());
    EXPECT_EQ(markCount(), 0u);
    EXPECT_EQ(view.removedHandlers, std::vector<std::string> {"murel"});
    EXPECT_TRUE(view.navigationDelegate.expired());
    EXPECT_TRUE(view.removedFromSuperview);
    EXPECT_EQ(stage->playsSent(), 1);
    EXPECT_EQ(stage->paletteForPlay(), 1);
    EXPECT_EQ(stage->fps(), 30);
    EXPECT_EQ(stage->palette().size(), 2u);
    EXPECT_EQ(stage->lastError(), "webgl: boom");
    ASSERT_TRUE(stage->onEvent);
    ASSERT_TRUE(stage->onFailure);

    // Used again: commands queue, remembered commands are gone, crash dates start afresh.
    stage->send(StageCommand::play("waves"));
    EXPECT_EQ(stage->pending(), std::vector {StageCommand::play("waves")});
    auto& next = loadReady(*stage);
    EXPECT_EQ(engine->views.size(), 2u);
    EXPECT_EQ(types(next.receivedCommands()), std::vector<std::string> {"play"});
    // The earlier crash is forgotten. Counted with it, these three would make four within 60 s and
    // stop the stage; instead all three reload, giving four loads.
    for (int crash = 0; crash < 3; ++crash)
        next.terminateWebContent();
    EXPECT_EQ(next.loads.size(), 4u);
}

TEST_F(StageControllerTests, FailedEvaluationsAndUnwritableCommandsAreLogged)
{
    auto stage = makeStage(false);
    auto& view = loadReady(*stage);
    view.evaluationError = "ReferenceError: murelStage";
    stage->send(StageCommand::pause());
    EXPECT_TRUE(stageLog().empty());  // the completion comes later
    // The failed completion is logged once the scheduler runs it.
    scheduler->runUntilIdle();
    EXPECT_EQ(stageLog(), std::vector<std::string> {"stage command failed: ReferenceError: murelStage"});

    LogStore::shared().clear();
    QualitySettings settings;
    // A NaN speed and a shader id that is not valid UTF-8 cannot be written as JSON, so neither is
    // posted. Each failure is logged with its kind, and the detail is kept private.
    settings.speed = std::nan("");
    size_t scripts = view.scripts.size();
    stage->send(StageCommand::quality(settings));
    stage->send(StageCommand::play("bad\xff"));
    EXPECT_EQ(view.scripts.size(), scripts);
    EXPECT_EQ(stageLog(), (std::vector<std::string> {"could not serialize stage command quality: <private>", "could not serialize stage command play: <private>"}));
}

TEST_F(StageControllerTests, ObserversHearOnlyRealChanges)
{
    auto stage = makeStage(false);
    auto& view = loadReady(*stage);
    int fpsChanges = 0;
    int readyChanges = 0;
    // Observers fire only on real changes. 30, 30, 45 gives two fps changes, a second ready while
    // already ready gives none, and the crash gives the one readiness change.
    Subscription fpsObservation = stage->fpsChanged().subscribe([&] { ++fpsChanges; });
    Subscription readyObservation = stage->isReadyChanged().subscribe([&] { ++readyChanges; });
    stats(view, 30);
    stats(view, 30);
    stats(view, 45);
    view.postMessage(json {{"type", "ready"}});
    EXPECT_EQ(fpsChanges, 2);
    EXPECT_EQ(readyChanges, 0);
    view.terminateWebContent();
    EXPECT_EQ(readyChanges, 1);
}

}  // namespace
}  // namespace murel

namespace murel {
namespace {

TEST_F(StageControllerTests, APlaySentWhenReadyIsHeardFollowsTheQueuedOne)
{
    auto stage = makeStage(false);
    stage->send(StageCommand::play("old"));
    // This observer posts a newer play from inside the flush that readiness triggers.
    Subscription observation = stage->isReadyChanged().subscribe([&] {
        if (stage->isReady())
            stage->send(StageCommand::play("new"));
    });
    auto& view = loadReady(*stage);
    std::vector<std::string> shaders;
    for (const json& command : view.receivedCommands())
        shaders.push_back(command.at("shaderId").get<std::string>());
    // The queued play is posted first and the observer's play after it.
    EXPECT_EQ(shaders, (std::vector<std::string> {"old", "new"}));

    // The newer play is the one a crash replays.
    observation.reset();
    view.terminateWebContent();
    EXPECT_EQ(stage->pending(), std::vector {StageCommand::play("new")});
}

// Owners drop the stage from inside observers when they rebuild it; nothing may touch the
// controller afterwards, and no event reaches the owner from a stage that is gone.
TEST_F(StageControllerTests, AnObserverMayDestroyTheControllerDuringAnyEvent)
{
    struct Case {
        const char* name;
        ChangeSignal& (StageController::*signal)();
        std::function<void(testing::FakeWebView&)> event;
    };
    // Each case pairs a change signal with a page event that fires it. The observer destroys the
    // controller, and nothing may then reach events or failures.
    const Case cases[] = {
        {"fps", &StageController::fpsChanged, [](testing::FakeWebView& view) { stats(view, 30); }},
        {"palette", &StageController::paletteChanged, [](testing::FakeWebView& view) { palette(view, 1); }},
        {"last error", &StageController::lastErrorChanged, [](testing::FakeWebView& view) { error(view, "lost", 1); }},
        {"ready", &StageController::isReadyChanged, [](testing::FakeWebView& view) { view.terminateWebContent(); }},
        {"page that never loads", &StageController::lastErrorChanged,
            [](testing::FakeWebView& view) {
                // Four load failures on a page that is not ready stop the stage and set lastError.
                for (int failure = 0; failure < 4; ++failure)
                    view.failLoad();
            }},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto stage = makeStage();
        auto& view = loadReady(*stage);
        stage->send(itemPlay());
        if (std::string_view(testCase.name) == "page that never loads")
            view.terminateWebContent();  // not ready, so that load failures count
        events.clear();
        failures.clear();
        Subscription observation = ((*stage).*testCase.signal)().subscribe([&] { stage.reset(); });
        auto keepView = engine->views.back();
        testCase.event(*keepView);
        EXPECT_FALSE(stage);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(failures.empty());
        // The subscription is dropped and the look released before the next case.
        observation = Subscription();
        guard.release("look-1");
    }
}

TEST_F(StageControllerTests, AnObserverMayDestroyTheControllerWhenItIsTornDown)
{
    auto stage = makeStage();
    loadReady(*stage);
    stage->send(itemPlay());
    Subscription observation = stage->isReadyChanged().subscribe([&] { stage.reset(); });
    // Tear-down ends readiness, whose observer destroys the controller mid-way, and the item's
    // mark is still removed.
    stage->tearDown();
    EXPECT_FALSE(stage);
    EXPECT_EQ(markCount(), 0u);
}

TEST_F(StageControllerTests, AnObserverMayDestroyTheControllerWhenItsRulesFail)
{
    auto stage = makeStage();
    stage->offlineRules = "not a rule list";
    // The rule failure sets lastError, whose observer destroys the controller; no event or failure
    // follows.
    Subscription observation = stage->lastErrorChanged().subscribe([&] { stage.reset(); });
    stage->makeWebView();
    scheduler->runUntilIdle();
    EXPECT_FALSE(stage);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(failures.empty());
}

TEST_F(StageControllerTests, APageThatFailsToLoadIsReloadedAndThenReportedLikeACrash)
{
    auto stage = makeStage();
    stage->send(itemPlay());
    auto& view = load(*stage);
    // Three failed loads of a page that never became ready each reload, and the item play stays
    // queued.
    for (int failure = 0; failure < 3; ++failure)
        view.failLoad("file does not exist");
    EXPECT_EQ(view.loads.size(), 4u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(failures.empty());
    EXPECT_EQ(stage->pending(), std::vector {itemPlay()});

    // The fourth failure stops the stage as repeated crashes do.
    view.failLoad("the page took too long to load");
    EXPECT_EQ(view.loads.size(), 4u);
    EXPECT_EQ(stage->lastError(), "stage crashed repeatedly");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(failures, Failures {crashedRepeatedly});
    // The item's play waited for a page that never came: it never ran, so it is not to blame.
    EXPECT_FALSE(guard.isQuarantined("look-1"));
    // The page's path is what a user needs to find the missing stage; it is not private.
    std::string line = "stage page " + (folder.path() / "stage" / "index.html").string() + " did not load: file does not exist";
    EXPECT_THAT(stageLog(), ::testing::Contains(line));
}

// Each timed-out load takes a whole minute, so failures of a page that hangs never fall within
// one 60 s window; the stage must still give up rather than reload silently forever.
TEST_F(StageControllerTests, APageThatKeepsTimingOutIsReportedLikeACrash)
{
    auto stage = makeStage();
    stage->send(itemPlay());
    auto& view = load(*stage);
    for (int failure = 0; failure < 3; ++failure) {
        // Each failure comes more than pageLoadTimeout after the last, so no four share a 60 s
        // window, yet the fourth still stops the stage.
        scheduler->advance(StageController::pageLoadTimeout + Duration(1));
        view.failLoad("the page took too long to load");
    }
    EXPECT_EQ(view.loads.size(), 4u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(failures.empty());

    scheduler->advance(StageController::pageLoadTimeout + Duration(1));
    view.failLoad("the page took too long to load");
    EXPECT_EQ(view.loads.size(), 4u);
    EXPECT_EQ(stage->lastError(), "stage crashed repeatedly");
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(failures, Failures {crashedRepeatedly});
    EXPECT_FALSE(guard.isQuarantined("look-1"));
}

// A page that came up in between proved it can load: old failures do not add up across readies.
TEST_F(StageControllerTests, SlowLoadFailuresSeparatedByAReadyPageKeepReloading)
{
    auto stage = makeStage(false);
    auto& view = load(*stage);
    // Each round has two load failures and one crash, each reloading: 1 + 3 × 3 gives 10 loads.
    // The ready in between keeps the stage going.
    for (int round = 0; round < 3; ++round) {
        scheduler->advance(StageController::pageLoadTimeout + Duration(1));
        view.failLoad("the page took too long to load");
        view.failLoad("the page took too long to load");
        view.postMessage(json {{"type", "ready"}});
        view.terminateWebContent();
    }
    EXPECT_EQ(view.loads.size(), 10u);
    EXPECT_FALSE(stage->lastError());
}

TEST_F(StageControllerTests, ALoadFailureOnceThePageIsReadyChangesNothing)
{
    auto stage = makeStage(false);
    auto& view = loadReady(*stage);
    // Once the page is ready, a failed load neither ends readiness nor reloads.
    view.failLoad();
    EXPECT_TRUE(stage->isReady());
    EXPECT_EQ(view.loads.size(), 1u);
    EXPECT_FALSE(stage->lastError());
}

}  // namespace
}  // namespace murel
