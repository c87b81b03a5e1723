/*
 * Drives a clock view on a manual scheduler with a fake font source and a shared model. The tests
 * check how the view scales itself to a screen or a preview and when it clears the glass and area
 * it reports into the model. They also check the change kind each edit or timer tick writes, how
 * its timeline follows the wall clock and how choices animate. The view's wall clock is built from
 * the fixture's start time plus the scheduler's virtual elapsed time. A test can therefore move
 * time with the scheduler, or move only the wall clock by changing startSeconds.
 */
#include "clock/ClockView.h"

#include "clock/ClockFont.h"
#include "clock/ClockLayout.h"
#include "fakes/FakeFontSource.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murel {
namespace {

using Surface = ClockSettings::Surface;

class ClockViewTest : public ::testing::Test {
protected:
    // Installs a fake font source so sizes come from its metrics, and removes it after each test.
    void SetUp() override { ClockFont::installFontSource(std::make_shared<testing::FakeFontSource>(), ""); }
    void TearDown() override { ClockFont::installFontSource(nullptr, ""); }

    // The wall clock follows the manual scheduler's virtual time from 12:00:30 on day one.
    std::unique_ptr<ClockView> view(double referenceWidth = 0)
    {
        // Captures the scheduler time at creation, so the view's clock starts at startSeconds. The
        // lambda reads startSeconds through this on every call, so later changes to it take effect
        // at once.
        auto start = scheduler->now();
        return std::make_unique<ClockView>(
            model, referenceWidth, [this, start] { return Date {startSeconds + (scheduler->now() - start).count()}; });
    }

    // Replaces real timers with virtual time that advances only when a test calls advance.
    testing::ScopedManualScheduler scheduler;
    double startSeconds = 12 * 3600 + 30;
    std::shared_ptr<ClockModel> model = std::make_shared<ClockModel>(ClockSettings {});
};

TEST_F(ClockViewTest, ScaleFollowsThePreviewFactorAndTheScreen)
{
    struct Case {
        const char* name;
        double referenceWidth;
        Size size;
        double previewFactor;
        double referenceHeight;
        double faceScale;
    };
    // For the thumbnail, 384 / 1920 gives a preview factor of 0.2, so the reference height is 216
    // / 0.2 = 1080. The face scale is then 1.2 from that height times 0.2, which is 0.24. With no
    // reference width the screen itself is the reference, with a factor of 1.
    const Case cases[] = {
        {"thumbnail", 1920, {384, 216}, 0.2, 1080, 0.24},
        {"no reference width", 0, {1920, 1080}, 1, 1080, 1.2},
        {"reference screen", 1600, {1600, 900}, 1, 900, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto clock = view(test.referenceWidth);
        clock->setSize(test.size);
        auto placed = clock->placement();
        ASSERT_TRUE(placed);
        EXPECT_NEAR(placed->previewFactor, test.previewFactor, 1e-12);
        EXPECT_NEAR(placed->referenceHeight, test.referenceHeight, 1e-9);
        EXPECT_NEAR(placed->faceScale, test.faceScale, 1e-12);
        ASSERT_TRUE(clock->scene());
        EXPECT_TRUE(model->area());
    }
}

TEST_F(ClockViewTest, UnusableSizesDrawNothingAndReportNoGlass)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), infinity = std::numeric_limits<double>::infinity();
    for (Size size : {Size {0, 1080}, Size {1920, 0}, Size {nan, 1080}, Size {1920, infinity}}) {
        SCOPED_TRACE(::testing::Message() << size.width << " x " << size.height);
        auto clock = view(1920);
        // A usable size first makes the view report glass, so the next step proves the bad size
        // takes it away.
        clock->setSize({1920, 1080});
        ASSERT_TRUE(model->glass());
        clock->setSize(size);
        // A zero, NaN or infinite dimension draws no scene and clears both glass and area in the
        // model.
        EXPECT_FALSE(clock->scene());
        EXPECT_FALSE(model->glass());
        EXPECT_FALSE(model->area());
    }
}

TEST_F(ClockViewTest, HidingDisablingAndSolidClearTheReports)
{
    auto clock = view();
    clock->setSize({1920, 1080});
    ASSERT_TRUE(model->glass());
    ASSERT_TRUE(model->area());

    // Hiding clears both reports; showing again brings the glass back without another resize.
    model->setIsHidden(true);
    EXPECT_FALSE(clock->scene());
    EXPECT_FALSE(model->glass());
    EXPECT_FALSE(model->area());
    model->setIsHidden(false);
    EXPECT_TRUE(model->glass());

    ClockSettings solid = model->settings();
    solid.surface = Surface::solid;
    model->setSettings(solid);
    // A solid surface has no glass but still reports the clock's area.
    EXPECT_FALSE(model->glass());
    EXPECT_TRUE(model->area());

    ClockSettings disabled = solid;
    disabled.isEnabled = false;
    model->setSettings(disabled);
    EXPECT_FALSE(model->area());
    // Disabling the clock also removes its pending timer.
    EXPECT_EQ(scheduler->pendingTimers(), 0u);  // the timeline stops with the clock
}

TEST_F(ClockViewTest, ChangeKinds)
{
    auto clock = view();
    clock->setSize({1920, 1080});
    // The model's initial choice is left in place when the view first appears.
    EXPECT_EQ(model->change(), ClockChange::choice);  // first appearance writes nothing

    struct Case {
        const char* name;
        void (*edit)(ClockSettings&);
        ClockChange expected;
    };
    // Each edit applies on top of the previous ones. Size, weight and opacity are continuous and
    // write live, while typeface and tint are choices.
    const Case cases[] = {
        {"size", [](ClockSettings& settings) { settings.size += 10; }, ClockChange::live},
        {"typeface", [](ClockSettings& settings) { settings.typeface = ClockSettings::Typeface::rail; }, ClockChange::choice},
        {"weight", [](ClockSettings& settings) { settings.weight = 0.9; }, ClockChange::live},
        {"tint", [](ClockSettings& settings) { settings.tint = ClockSettings::Tint::pink; }, ClockChange::choice},
        {"opacity", [](ClockSettings& settings) { settings.opacity = 0.5; }, ClockChange::live},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ClockSettings settings = model->settings();
        test.edit(settings);
        model->setSettings(settings);
        EXPECT_EQ(model->change(), test.expected);
    }
    model->setChange(ClockChange::choice);
    // Resizing the screen counts as a live change.
    clock->setSize({1280, 720});
    EXPECT_EQ(model->change(), ClockChange::live);
}

TEST_F(ClockViewTest, TimelineTicksOnWholeSecondsAndMinutes)
{
    ClockSettings seconds;
    seconds.showSeconds = true;
    model->setSettings(seconds);
    // Starting half a second before a whole second shows the first date is not rounded and the
    // first timer fires at 12:00:59.
    startSeconds = 12 * 3600 + 58.5;  // 12:00:58.5
    auto clock = view();
    clock->setSize({1920, 1080});
    ASSERT_EQ(clock->date()->secondsSinceReferenceDate, startSeconds);

    scheduler->advance(Duration(0.5));  // 12:00:59
    EXPECT_EQ(clock->date()->secondsSinceReferenceDate, 12 * 3600 + 59);
    // A whole second inside a minute writes second, a whole minute writes tick.
    EXPECT_EQ(model->change(), ClockChange::second);
    scheduler->advance(Duration(1));  // 12:01:00
    EXPECT_EQ(model->change(), ClockChange::tick);
    scheduler->advance(Duration(1));
    EXPECT_EQ(model->change(), ClockChange::second);

    // Without seconds the next date is the next whole minute.
    model->setSettings(ClockSettings {});  // at 12:01:01
    // The schedule is rebuilt from 12:01:01 with a minute interval, so 59 s later lands on
    // 12:02:00.
    scheduler->advance(Duration(59));
    EXPECT_EQ(clock->date()->secondsSinceReferenceDate, 12 * 3600 + 120);
    EXPECT_EQ(model->change(), ClockChange::tick);
}

TEST_F(ClockViewTest, TimelineFollowsAWallClockThatJumped)
{
    auto clock = view();
    clock->setSize({1920, 1080});
    // The machine slept for an hour: the wall clock moved on, the timer's clock did not.
    startSeconds += 3600;
    scheduler->advance(Duration(30));  // the timer due at 12:01:00 runs at 13:01:00
    // The timer fires 30 virtual seconds later, yet the date comes from the wall clock: 12:00:30 +
    // 3600 + 30 = 13:01:00.
    EXPECT_EQ(clock->date()->secondsSinceReferenceDate, 13 * 3600 + 60);
    EXPECT_EQ(model->change(), ClockChange::tick);
    scheduler->advance(Duration(60));
    // The next timer is set from the wall clock too, so the minute that follows is 13:02:00.
    EXPECT_EQ(clock->date()->secondsSinceReferenceDate, 13 * 3600 + 120);
}

TEST_F(ClockViewTest, DriftIsTheSameForTheSameMinute)
{
    // Every date in the same minute gives the same drift. The next minute gives a different one,
    // and the drift grows in step with the scale.
    Point first = ClockView::drift({600}, 1);
    EXPECT_EQ(ClockView::drift({659.9}, 1), first);
    EXPECT_NE(ClockView::drift({660}, 1), first);
    EXPECT_EQ(ClockView::drift({600}, 2).x, 2 * first.x);
    for (double minute = -5; minute < 500; ++minute) {
        Point drift = ClockView::drift({minute * 60}, 1.5);
        // The bound of 9 on each axis is checked at a scale of 1.5, across minutes from before the
        // reference date onward.
        EXPECT_LE(std::abs(drift.x), 9);
        EXPECT_LE(std::abs(drift.y), 9);
    }
    // A NaN date gives no drift at all.
    EXPECT_EQ(ClockView::drift({std::numeric_limits<double>::quiet_NaN()}, 1), (Point {}));
}

TEST_F(ClockViewTest, GlassIsReportedAtTheDriftedPlace)
{
    auto clock = view();
    clock->setSize({1600, 900});
    ASSERT_TRUE(clock->scene() && model->glass());
    auto placed = clock->placement();
    // The reported glass is the aligned origin moved by the drift for the current date and face
    // scale.
    Point drift = ClockView::drift(*clock->date(), placed->faceScale);
    Size face {clock->scene()->frame.width, clock->scene()->frame.height};
    // Uses the reference height and preview factor that this screen gets when there is no
    // reference width.
    Point origin = ClockView::alignedOrigin({1600, 900}, face, placed->fitted.position(), placed->faceScale, 900, 1);
    EXPECT_DOUBLE_EQ(model->glass()->x, origin.x + drift.x);
    EXPECT_DOUBLE_EQ(model->glass()->y, origin.y + drift.y);
    // Centred in the middle of the screen.
    EXPECT_NEAR(origin.x + face.width / 2, 800, 1e-9);
    EXPECT_NEAR(origin.y + face.height / 2, 450, 1e-9);
}

TEST_F(ClockViewTest, ChoicesAnimateUnlessMotionIsReduced)
{
    auto clock = view();
    clock->setSize({1920, 1080});
    auto now = [&] { return scheduler->now(); };
    EXPECT_FALSE(clock->animator().isAnimating(now()));

    ClockSettings larger = model->settings();
    larger.size = 200;
    model->setSettings(larger);
    // A size change is live and does not animate.
    EXPECT_FALSE(clock->animator().isAnimating(now()));

    ClockSettings glyphs = larger;
    glyphs.surface = Surface::glyphs;
    model->setSettings(glyphs);
    // A new surface is a choice, so the view cross-fades between the old face and the new one.
    EXPECT_TRUE(clock->animator().isAnimating(now()));
    EXPECT_EQ(clock->animator().layers(now()).size(), 2u);  // cross-fading

    // Two virtual seconds are enough for the cross-fade to finish.
    scheduler->advance(Duration(2));  // the cross-fade ends
    EXPECT_FALSE(clock->animator().isAnimating(now()));
    // With reduced motion, even a choice such as a new surface is applied at once.
    clock->setAccessibility({.reduceMotion = true});
    ClockSettings solid = glyphs;
    solid.surface = Surface::solid;
    model->setSettings(solid);
    EXPECT_FALSE(clock->animator().isAnimating(now()));
    // The solid surface reports no glass.
    EXPECT_EQ(model->glass(), std::nullopt);
}

}  // namespace
}  // namespace murel
