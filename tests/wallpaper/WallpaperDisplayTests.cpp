/*
 * Checks how WallpaperDisplay turns pause decisions into stage commands. Each case builds a
 * display over a fake desktop window factory, a fake web engine and a manual scheduler, and sends
 * its page a "ready" message. It then applies a list of steps, each guarded by changesWith as the
 * controller guards it. Finally it compares the command names the page received, and the final
 * pause state, with the expected ones. The factory is installed before each display and cleared
 * after it.
 */
#include "wallpaper/WallpaperDisplay.h"

#include "fakes/FakeDesktopWindow.h"
#include "fakes/FakeWebView.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"
#include "StageCommandName.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murel {
namespace {

using nlohmann::json;
using Types = std::vector<std::string>;
using PauseState = WallpaperDisplay::PauseState;

using testing::stageCommandName;

// run and both pauses become setPaused calls, with the held flag set only for pauseHeld; freeze
// calls freezeForLock directly and skips changesWith.
enum class Step { run, pause, pauseHeld, freeze };

// Each decision goes through as the controller makes it: only one that changes something
// reaches the stage.
TEST(WallpaperDisplayTest, PauseDecisionsReachTheStageOnlyWhenTheyChangeSomething)
{
    struct Case {
        const char* name;
        std::vector<Step> steps;
        Types commands;
        PauseState state;
    };
    // In the freeze case six steps give five commands, since one decision after the freeze reaches
    // the stage as nothing and a later run arrives as "wake".
    const Case cases[] = {
        {"the first run is sent", {Step::run}, {"resume"}, PauseState::running},
        {"the first pause is sent", {Step::pause}, {"pause"}, PauseState::paused},
        {"a pause while rendering is held is a hold", {Step::pauseHeld}, {"hold"}, PauseState::paused},
        {"a repeated decision is not", {Step::run, Step::run, Step::pause, Step::pauseHeld}, {"resume", "pause"}, PauseState::paused},
        {"a freeze stays until a run wakes it, once", {Step::run, Step::freeze, Step::pause, Step::run, Step::pause, Step::run},
            {"resume", "freeze", "wake", "pause", "resume"}, PauseState::running},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        testing::ScopedManualScheduler scheduler;
        testing::ScopedFakeWebEngine engine;
        testing::TemporaryFolder folder;
        auto windows = std::make_shared<testing::FakeDesktopWindowFactory>();
        installDesktopWindowFactory(windows);
        {
            WallpaperDisplay display({1, {0, 0, 1000, 500}, 60}, false, folder.path() / "stage", std::nullopt);
            // No decision has been made yet, so the state is neither paused nor running.
            EXPECT_EQ(display.pauseState(), PauseState::undecided);
            testing::FakeWebView& page = *engine->views.back();
            page.postMessage(json {{"type", "ready"}});
            // Lets the display handle the ready message before any step is applied.
            scheduler->runUntilIdle();
            for (Step step : testCase.steps) {
                if (step == Step::freeze) {
                    display.freezeForLock();
                    continue;
                }
                bool paused = step != Step::run;
                if (display.changesWith(paused))
                    display.setPaused(paused, step == Step::pauseHeld);
            }
            // Flushes the commands queued by the steps so receivedCommands holds them all.
            scheduler->runUntilIdle();
            Types commands;
            for (const json& command : page.receivedCommands())
                commands.push_back(stageCommandName(command));
            EXPECT_EQ(commands, testCase.commands);
            EXPECT_EQ(display.pauseState(), testCase.state);
            EXPECT_EQ(display.isPaused(), testCase.state == PauseState::paused);
            EXPECT_EQ(display.isRunning(), testCase.state == PauseState::running);
            // The display is torn down inside its scope, and the factory is cleared only after
            // that scope closes and the display is gone.
            display.tearDown();
        }
        installDesktopWindowFactory(nullptr);
    }
}

}  // namespace
}  // namespace murel
