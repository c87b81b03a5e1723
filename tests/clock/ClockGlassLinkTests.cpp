/*
 * Tests ClockGlassLink, which watches a ClockModel's change kind, glass and area and sends
 * StageCommands through a callback. The first sync happens as soon as the link is built. Later
 * model writes only schedule a task on the manual scheduler, so several writes in a row collapse
 * into one pass that uses the latest values. The tests check the timings picked for each change
 * kind, fading in on a first showing and out on hiding, that unchanged values are skipped, and
 * that nothing is sent after cancel or destruction.
 */
#include "clock/ClockGlassLink.h"

#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

ClockGlass panelGlass(double x = 10, double morphMs = 450)
{
    // Only x and morphMs vary, and the path text is fixed, so a change of x alone reaches the link
    // as a pure move.
    return ClockGlass("M0.00 0.00 L100.00 0.00 Z", 100, 50, x, 20, 15.79, 1.5, 0.25, {1, 1, 1, 0}, 1, morphMs, 15.79);
}

ClockGlass glyphGlass(std::string digits, double morphMs = 450)
{
    // The digits' path text is what varies, so "M1" to "M2" is a change of shape.
    return ClockGlass(std::move(digits), 100, 50, 10, 20, 25, 1.5, 0.25, {1, 1, 1, 0}, 1, morphMs, std::nullopt);
}

class ClockGlassLinkTest : public ::testing::Test {
protected:
    std::unique_ptr<ClockGlassLink> link()
    {
        // Every command the link sends is recorded in sent, in order, for the assertions.
        return std::make_unique<ClockGlassLink>(model, [this](const StageCommand& command) { sent.push_back(command); });
    }
    // Writes the change kind and glass the way the view does, then lets the link's task run.
    void write(ClockChange change, std::optional<ClockGlass> glass)
    {
        // Both values are written before the scheduler runs, so the single pending task sees this
        // change kind together with the new glass.
        model->setChange(change);
        model->setGlass(std::move(glass));
        scheduler->runUntilIdle();
    }
    const StageCommand::Glass& lastGlass()
    {
        const auto* glass = sent.back().as<StageCommand::Glass>();
        EXPECT_TRUE(glass);
        return *glass;
    }

    testing::ScopedManualScheduler scheduler;
    std::shared_ptr<ClockModel> model = std::make_shared<ClockModel>(ClockSettings {});
    std::vector<StageCommand> sent;
};

TEST_F(ClockGlassLinkTest, FirstShowingFadesIn)
{
    struct Case {
        const char* name;
        ClockChange change;
        double morphMs;
        double fadeMs;
        double styleMs;
    };
    // On a first showing the glass is sent with no morph or move. It fades in over 450 ms after a
    // choice and 300 ms after a live change, and the style takes 600 ms. A morphMs of 0 zeroes
    // every timing.
    const Case cases[] = {
        {"choice", ClockChange::choice, 450, 450, 600},
        {"live", ClockChange::live, 450, 300, 600},
        {"reduce motion", ClockChange::choice, 0, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        model = std::make_shared<ClockModel>(ClockSettings {});
        sent.clear();
        model->setChange(test.change);
        model->setGlass(panelGlass(10, test.morphMs));
        auto linked = link();
        // No runUntilIdle is called here, so this command was sent during construction.
        ASSERT_EQ(sent.size(), 1u);  // the area is absent, as last sent
        const auto* glass = sent[0].as<StageCommand::Glass>();
        ASSERT_TRUE(glass && glass->glass);
        EXPECT_EQ(glass->fadeMs, 0);
        EXPECT_EQ(glass->glass->morphMs, 0);
        EXPECT_EQ(glass->glass->moveMs, 0);
        EXPECT_EQ(glass->glass->fadeMs, test.fadeMs);
        EXPECT_EQ(glass->glass->styleMs, test.styleMs);
    }
}

TEST_F(ClockGlassLinkTest, ChangesAreTimedByTheirKind)
{
    model->setGlass(panelGlass());
    auto linked = link();
    sent.clear();

    // A minute tick that only moves a panel slides it along the ease-in-out curve.
    write(ClockChange::tick, panelGlass(14));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], StageCommand::glassMove(14, 20, 4000, GlassCurve::easeInOut));

    // A live change of shape reshapes at once; an unchanged glass sends nothing.
    ClockGlass resized = panelGlass(14);
    // A width change counts as a change of shape. Under live it reshapes with morph and move both
    // at 0, while the style still takes 600 ms.
    resized.width = 120;
    write(ClockChange::live, resized);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(lastGlass().glass->morphMs, 0);
    EXPECT_EQ(lastGlass().glass->moveMs, 0);
    EXPECT_EQ(lastGlass().glass->styleMs, 600);
    // The same glass as last sent produces no command.
    write(ClockChange::live, resized);
    EXPECT_EQ(sent.size(), 2u);

    // A live move only: a move of 0 ms.
    resized.x = 30;
    write(ClockChange::live, resized);
    EXPECT_EQ(sent.back(), StageCommand::glassMove(30, 20, 0, GlassCurve::smooth));
}

TEST_F(ClockGlassLinkTest, GlyphGlassMorphsItsDigitsAtTheirOwnPace)
{
    model->setGlass(glyphGlass("M1"));
    auto linked = link();

    // A second's change morphs and moves over 450 ms on the smooth curve.
    write(ClockChange::second, glyphGlass("M2"));
    const auto& second = lastGlass();
    EXPECT_EQ(second.glass->morphMs, 450);
    EXPECT_EQ(second.glass->moveMs, 450);
    EXPECT_EQ(second.glass->curve, GlassCurve::smooth);
    EXPECT_EQ(second.glass->moveCurve, GlassCurve::smooth);
    EXPECT_EQ(second.glass->styleMs, 600);

    // A tick keeps the 450 ms morph but moves over 4000 ms on the ease-in-out curve.
    write(ClockChange::tick, glyphGlass("M3"));
    const auto& tick = lastGlass();
    EXPECT_EQ(tick.glass->morphMs, 450);
    EXPECT_EQ(tick.glass->curve, GlassCurve::smooth);
    EXPECT_EQ(tick.glass->moveMs, 4000);
    EXPECT_EQ(tick.glass->moveCurve, GlassCurve::easeInOut);

    // Under reduce motion every later change takes no time.
    write(ClockChange::tick, glyphGlass("M4", 0));
    EXPECT_EQ(lastGlass().glass->morphMs, 0);
    EXPECT_EQ(lastGlass().glass->moveMs, 0);
    EXPECT_EQ(lastGlass().glass->styleMs, 0);
}

TEST_F(ClockGlassLinkTest, HidingFadesOutOnceAndTheNextGlassIsAFirstShowing)
{
    model->setGlass(panelGlass());
    auto linked = link();
    sent.clear();
    // Hiding sends one glass(nullopt, 300), a fade out over 300 ms.
    write(ClockChange::choice, std::nullopt);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], StageCommand::glass(std::nullopt, 300));
    model->setGlass(panelGlass());
    // The glass is set and then cleared before the task runs, so the latest value equals what was
    // last sent and nothing goes out.
    model->setGlass(std::nullopt);
    scheduler->runUntilIdle();
    EXPECT_EQ(sent.size(), 1u);

    // The first glass after hiding fades in over 300 ms even though the change is a tick.
    write(ClockChange::tick, panelGlass(50));
    EXPECT_EQ(lastGlass().glass->fadeMs, 300);
    EXPECT_EQ(lastGlass().glass->x, 50);
}

TEST_F(ClockGlassLinkTest, BurstsAreHandledOnceWithTheLatestValue)
{
    auto linked = link();
    sent.clear();
    // Two areas and two glasses arrive before the task runs. One area command goes out first, then
    // one glass, each with the latest value.
    model->setArea(Rect {1, 1, 5, 5});
    model->setArea(Rect {2, 2, 5, 5});
    model->setGlass(panelGlass(10));
    model->setGlass(panelGlass(12));
    EXPECT_TRUE(sent.empty());
    scheduler->runUntilIdle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(lastGlass().glass->x, 12);
    EXPECT_EQ(sent[0], StageCommand::clockArea(Rect {2, 2, 5, 5}));
}

TEST_F(ClockGlassLinkTest, AreaIsSentWhenItChanges)
{
    auto linked = link();
    // Construction with no area sends nothing. Setting an area and then clearing it sends one
    // command each.
    EXPECT_TRUE(sent.empty());  // absent, as last sent
    model->setArea(Rect {1, 2, 3, 4});
    scheduler->runUntilIdle();
    model->setArea(std::nullopt);
    scheduler->runUntilIdle();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0], StageCommand::clockArea(Rect {1, 2, 3, 4}));
    EXPECT_EQ(sent[1], StageCommand::clockArea(std::nullopt));
}

TEST_F(ClockGlassLinkTest, NothingIsSentAfterCancelOrRelease)
{
    auto linked = link();
    sent.clear();
    // After cancel, neither glass nor area writes send anything.
    linked->cancel();
    write(ClockChange::choice, panelGlass());
    model->setArea(Rect {1, 2, 3, 4});
    scheduler->runUntilIdle();
    EXPECT_TRUE(sent.empty());

    auto released = link();
    sent.clear();
    model->setArea(Rect {5, 5, 5, 5});
    // Destroying the link while its task is still pending also sends nothing.
    released.reset();
    scheduler->runUntilIdle();
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace murel
