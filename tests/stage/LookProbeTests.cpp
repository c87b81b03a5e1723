/*
 * Checks LookProbe, which loads an imported item's shader into a hidden stage, waits for the
 * page's ready message, sends one probe command and turns the outcome into a single Verdict. A
 * manual scheduler stands in for time, so timeouts fire only when a test advances it. A fake web
 * engine keeps the loaded view and lets tests post page messages or crash its content. The
 * fixture's callback checks that the verdict arrives once and notes whether the view was already
 * removed by then, and results are logged under the Import category.
 */
#include "stage/LookProbe.h"

#include "fakes/FakeWebView.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murel {
namespace {

using nlohmann::json;
using Verdict = LookProbe::Verdict;

class LookProbeTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log store is shared by the whole process, so it is emptied before each test to keep
        // importLog() to this test's lines.
        LogStore::shared().clear();
        item.id = "look-1";
        item.shader.frag = "void main() { gl_FragColor = vec4(1.0); }";
        item.settings = JSONValue::Object {{"speed", 2.0}};
    }

    // Starts a run with a 5 s load timeout and a 10 s probe timeout; returns the hidden view.
    testing::FakeWebView& start()
    {
        probe.run(item, Duration(5), Duration(10), [this](Verdict result) {
            EXPECT_FALSE(verdict) << "delivered twice";
            verdict = result;
            // Read at delivery time, so it shows whether teardown came first.
            tornDownBeforeDelivery = engine->views.back()->removedFromSuperview;
        });
        // Lets the run build its view and load the page before the test touches it.
        scheduler->runUntilIdle();
        return *engine->views.back();
    }

    static std::vector<std::string> importLog()
    {
        std::vector<std::string> lines;
        for (const LogEntry& entry : LogStore::shared().entries())
            if (entry.category == "Import")
                lines.push_back(entry.message);
        return lines;
    }

    testing::ScopedManualScheduler scheduler;
    testing::ScopedFakeWebEngine engine;
    LookProbe probe {"/srv/stage"};
    MurelItem item;
    std::optional<Verdict> verdict;
    bool tornDownBeforeDelivery = false;
};

TEST_F(LookProbeTests, APageThatNeverGetsReadyIsUnavailable)
{
    auto& view = start();
    EXPECT_EQ(view.loads.size(), 1u);
    // 4.9 s and then 0.2 s straddle the 5 s load timeout.
    scheduler->advance(Duration(4.9));
    EXPECT_FALSE(verdict);
    scheduler->advance(Duration(0.2));
    EXPECT_EQ(verdict, Verdict::unavailable);
    EXPECT_TRUE(tornDownBeforeDelivery);
    EXPECT_EQ(importLog(), std::vector<std::string> {"probe of an imported look: the stage did not get ready"});
}

TEST_F(LookProbeTests, ReadySendsTheProbeAndSilenceIsTooHeavy)
{
    auto& view = start();
    scheduler->advance(Duration(1));
    view.postMessage(json {{"type", "ready"}});
    EXPECT_EQ(view.receivedCommands(),
        (std::vector<json> {{{"type", "probe"}, {"frag", item.shader.frag}, {"settings", {{"speed", 2.0}}}}}));
    // The probe timeout counts from the ready message at 1 s, so at 10.9 s nothing has fired,
    // although the 5 s load timer would have; by 11.1 s it has fired.
    scheduler->advance(Duration(9.9));
    EXPECT_FALSE(verdict);  // the load timer was replaced
    scheduler->advance(Duration(0.2));
    EXPECT_EQ(verdict, Verdict::tooHeavy);
    EXPECT_EQ(importLog(), std::vector<std::string> {"probe of an imported look: no answer in time"});
    // No timer outlives the verdict.
    EXPECT_EQ(scheduler->pendingTimers(), 0u);
}

TEST_F(LookProbeTests, ThePagesAnswerDecides)
{
    struct Case {
        const char* name;
        json answer;
        Verdict verdict;
    };
    // ok true passes whatever the reason says. Otherwise compile or a missing reason gives
    // doesNotRun, slow gives tooHeavy and webgl gives unavailable.
    const Case cases[] = {
        {"passed", {{"ok", true}, {"ms", 3}}, Verdict::ok},
        {"passed although slow", {{"ok", true}, {"ms", 3}, {"reason", "slow"}}, Verdict::ok},
        {"does not compile", {{"ok", false}, {"ms", 3}, {"reason", "compile"}}, Verdict::doesNotRun},
        {"too slow", {{"ok", false}, {"ms", 40}, {"reason", "slow"}}, Verdict::tooHeavy},
        {"no WebGL", {{"ok", false}, {"ms", 0}, {"reason", "webgl"}}, Verdict::unavailable},
        {"failed without a reason", {{"ok", false}, {"ms", 3}}, Verdict::doesNotRun},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        verdict.reset();
        auto& view = start();
        view.postMessage(json {{"type", "ready"}});
        json answer = testCase.answer;
        answer["type"] = "probe";
        view.postMessage(answer);
        EXPECT_FALSE(verdict);  // delivered from the main queue, after the stage is torn down
        scheduler->runUntilIdle();
        EXPECT_EQ(verdict, testCase.verdict);
        EXPECT_TRUE(tornDownBeforeDelivery);
        EXPECT_EQ(scheduler->pendingTimers(), 0u);
    }
}

TEST_F(LookProbeTests, CrashesAndRuleFailures)
{
    enum class Trouble { crashesRepeatedly, reloads, rulesFail };
    struct Case {
        const char* name;
        bool readyFirst;
        Trouble trouble;
        Verdict verdict;
    };
    // A stage that ends before ready makes the look unavailable, and one that ends after ready
    // makes it too heavy; a second ready while probing, meaning a reload, also counts as too
    // heavy.
    const Case cases[] = {
        {"gave up before probing", false, Trouble::crashesRepeatedly, Verdict::unavailable},
        {"gave up while probing", true, Trouble::crashesRepeatedly, Verdict::tooHeavy},
        {"reloaded while probing", true, Trouble::reloads, Verdict::tooHeavy},
        {"rules failed", false, Trouble::rulesFail, Verdict::unavailable},
    };
    StageController* stage = nullptr;
    // Replaces the stage factory so the test keeps a pointer to each new stage, letting the rules
    // case call onFailure; each start() refreshes the pointer.
    probe.makeStage = [&stage](const std::filesystem::path& directory) {
        auto made = std::make_unique<StageController>(directory, StageController::Options {.ignoresWindowOcclusion = true});
        stage = made.get();
        return made;
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        verdict.reset();
        auto& view = start();
        if (testCase.readyFirst)
            view.postMessage(json {{"type", "ready"}});
        switch (testCase.trouble) {
        case Trouble::crashesRepeatedly:
            // Three crashes reload the page; the fourth within a minute ends the stage.
            for (int crash = 0; crash < 4; ++crash)
                view.terminateWebContent();
            break;
        case Trouble::reloads:
            view.postMessage(json {{"type", "ready"}});
            break;
        case Trouble::rulesFail:
            ASSERT_TRUE(stage->onFailure);
            // Calls the failure handler directly, as though the offline rules had failed.
            stage->onFailure(StageController::Failure::offlineRules, "x");
            break;
        }
        scheduler->runUntilIdle();
        EXPECT_EQ(verdict, testCase.verdict);
    }
}

TEST_F(LookProbeTests, RulesThatFailToCompileAreUnavailable)
{
    probe.makeStage = [](const std::filesystem::path& directory) {
        auto stage = std::make_unique<StageController>(directory, StageController::Options {.ignoresWindowOcclusion = true});
        // Rules that cannot compile fail the stage during start() itself, so the verdict is in
        // without any time passing.
        stage->offlineRules = "no rules";
        return stage;
    };
    start();
    EXPECT_EQ(verdict, Verdict::unavailable);
}

TEST_F(LookProbeTests, OtherErrorsAndLaterAnswersChangeNothing)
{
    auto& view = start();
    view.postMessage(json {{"type", "ready"}});
    // An error with another code does not end the probe.
    view.postMessage(json {{"type", "error"}, {"code", "load"}, {"message", "x"}});
    scheduler->runUntilIdle();
    EXPECT_FALSE(verdict);

    view.postMessage(json {{"type", "probe"}, {"ok", false}, {"ms", 3}, {"reason", "compile"}});
    view.postMessage(json {{"type", "probe"}, {"ok", true}, {"ms", 3}});
    // Advancing well past both timeouts shows that the first answer stands and no timer overrides
    // it.
    scheduler->advance(Duration(60));
    EXPECT_EQ(verdict, Verdict::doesNotRun);
}

TEST_F(LookProbeTests, TheResultIsLoggedWordForWord)
{
    auto& view = start();
    view.postMessage(json {{"type", "ready"}});
    view.postMessage(json {{"type", "probe"}, {"ok", true}, {"ms", 12.34}, {"budgetMs", 16}, {"reference", true}});
    // ms and budget print with one decimal, and reference true reads as ran.
    EXPECT_EQ(importLog(), std::vector<std::string> {"probe of an imported look: 12.3 ms, budget 16.0 ms, reference ran, ok"});

    struct Case {
        StageEvent::Probe result;
        const char* description;
    };
    // A missing budget prints as none, a missing reference as not timed, and false as did not run;
    // the failure word takes the place of ok. 40.06 prints as 40.1, while 8.25 prints as 8.2.
    const Case cases[] = {
        {{false, 40.06, std::nullopt, std::nullopt, StageFailure::slow}, "40.1 ms, budget none, reference not timed, slow"},
        {{false, 0, 8.25, false, StageFailure::webgl}, "0.0 ms, budget 8.2 ms, reference did not run, webgl"},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(LookProbe::describe(testCase.result), testCase.description);
}

TEST_F(LookProbeTests, TheDefaultStageRunsUnseenWithoutAGuard)
{
    // The default factory makes a stage with no look guard, rooted at the probe's directory.
    auto stage = probe.makeStage("/srv/stage");
    EXPECT_FALSE(stage->lookGuard());
    EXPECT_EQ(stage->stageDirectory(), "/srv/stage");
    auto& view = start();
    // The view keeps running while hidden, and none of its feature switches is flipped.
    EXPECT_TRUE(view.configuration.keepsRunningWhenHidden);
    auto* preferences = dynamic_cast<testing::FakeFeatureSwitches*>(view.configuration.preferences.get());
    ASSERT_TRUE(preferences);
    EXPECT_TRUE(preferences->switched.empty());
}

}  // namespace
}  // namespace murel
