// A stage that stands still (paused, held or frozen) must not wake the engine or the native side
// every second: a paused wallpaper would then cost processor time while nobody sees it.
#include "E2ESupport.h"

#include "stage/StageController.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <ostream>

namespace murel::testing {
namespace {

// One parameter of the suite: `stop` brings a playing stage to a standstill and `restart` must set
// it moving again; `name` labels the instance in failure output and in the test's name.
struct Standstill {
    const char* name;
    StageCommand stop;
    StageCommand restart;
};

// Makes GoogleTest print a parameter by its name in failure messages, instead of the struct's raw
// bytes.
void PrintTo(const Standstill& standstill, std::ostream* out) { *out << standstill.name; }

class StageStandstillE2E : public ::testing::TestWithParam<Standstill> {
protected:
    void SetUp() override
    {
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 320, 180);
        // With window occlusion ignored, whether the test window is covered on screen is not taken
        // into account by the stage.
        stage_ = std::make_unique<StageController>(sampleStageDirectory(), StageController::Options {.ignoresWindowOcclusion = true}, e2eEngine());
        // Records only the frame rates of Stats events, in arrival order; a 0 at the end of `fps_`
        // is the report that the stage stands still.
        stage_->onEvent = [this](const StageEvent& event) {
            if (const auto* stats = event.as<StageEvent::Stats>())
                fps_.push_back(stats->fps);
        };
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(stage_->makeWebView()->nativeView().handle));
        gtk_widget_show_all(window_);
        ASSERT_TRUE(runUntil([&] { return stage_->isReady(); })) << stage_->lastError().value_or("no error");
    }

    // The stage is torn down and released before the window holding its web view is destroyed; the
    // null check covers a SetUp that stopped before the stage was made.
    void TearDown() override
    {
        if (stage_)
            stage_->tearDown();
        stage_.reset();
        gtk_widget_destroy(window_);
    }

    // True once any rate at index `from` or later is above zero; `from` must not exceed
    // `fps_.size()`.
    bool statsWithFramesSince(size_t from) const
    {
        return std::any_of(fps_.begin() + static_cast<long>(from), fps_.end(), [](double fps) { return fps > 0; });
    }

    GtkWidget* window_ = nullptr;
    std::unique_ptr<StageController> stage_;
    std::vector<double> fps_;
};

TEST_P(StageStandstillE2E, AStageThatStandsStillSaysSoAndThenSendsNoStatsUntilItMovesAgain)
{
    // Playing first gives frames to stop, so the later 0 marks a real change from moving to still.
    stage_->send(StageCommand::play("sculpt-forms"));
    ASSERT_TRUE(runUntil([&] { return statsWithFramesSince(0); }));

    stage_->send(GetParam().stop);
    ASSERT_TRUE(runUntil([&] { return !fps_.empty() && fps_.back() == 0; }));
    // The standstill is told, then the stats stop; before, they came every second for good.
    runFor(Duration(2.5));
    // `quiet` counts the stats after a 2.5 s grace; the next 3.5 s must add none, e.g. 7 entries
    // before and still 7 after.
    size_t quiet = fps_.size();
    runFor(Duration(3.5));
    EXPECT_EQ(fps_.size(), quiet) << "stats kept coming while the stage stood still";

    stage_->send(GetParam().restart);
    // The restart must produce a positive rate among entries from index `quiet` on, within 10 s.
    EXPECT_TRUE(runUntil([&] { return statsWithFramesSince(quiet); }, Duration(10)));
}

INSTANTIATE_TEST_SUITE_P(Commands, StageStandstillE2E,
    ::testing::Values(Standstill {"pause", StageCommand::pause(), StageCommand::resume()},
        Standstill {"hold", StageCommand::hold(), StageCommand::resume()}, Standstill {"freeze", StageCommand::freeze(), StageCommand::wake()}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace murel::testing
