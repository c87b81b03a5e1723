/*
 * Tests the cursor pipeline in three stages. CursorMapping turns a screen point and the display
 * frames into a display id with coordinates from 0 to 1. CursorRouting turns that location, the
 * button state and the previous display into commands per display. CursorTracker watches a fake
 * pointer and throttles its events on a manual scheduler. The fixture collects every delivered
 * event, so tests can count them after advancing time.
 */
#include "wallpaper/CursorMapping.h"
#include "wallpaper/CursorRouting.h"
#include "wallpaper/CursorTracker.h"

#include "fakes/FakePointer.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

#include <cmath>

namespace murel {
namespace {

using Commands = std::vector<std::pair<std::uint32_t, StageCommand>>;

TEST(CursorMapping, LocatesThePointOnTheLowestIdThatHoldsIt)
{
    // Display 2 is on the left and 1 on the right, and they share the edge x = 100.
    const std::map<std::uint32_t, Rect> sideBySide {{2, {0, 0, 100, 100}}, {1, {100, 0, 100, 100}}};
    struct Case {
        const char* name;
        Point point;
        std::map<std::uint32_t, Rect> frames;
        std::optional<CursorLocation> expected;
    };
    // Fractions run left to right and top to bottom with y growing upward, so (0, 100) in display
    // 2 gives (0, 0) and (200, 0) in display 1 gives (1, 1); a point on a shared edge goes to the
    // lower id, and zero-size frames and NaN coordinates match nothing.
    const Case cases[] = {
        {"shared edge goes to the lower id", {100, 50}, sideBySide, CursorLocation {1, 0, 0.5}},
        {"top-left corner", {0, 100}, sideBySide, CursorLocation {2, 0, 0}},
        {"bottom-right corner", {200, 0}, sideBySide, CursorLocation {1, 1, 1}},
        {"outside every display", {300, 50}, sideBySide, std::nullopt},
        {"zero width never matches", {0, 0}, {{1, {0, 0, 0, 100}}}, std::nullopt},
        {"zero height never matches", {0, 0}, {{1, {0, 0, 100, 0}}}, std::nullopt},
        {"empty map", {0, 0}, {}, std::nullopt},
        {"no coordinate x", {std::nan(""), 50}, sideBySide, std::nullopt},
        {"no coordinate y", {50, std::nan("")}, sideBySide, std::nullopt},
        {"both coordinates missing", {std::nan(""), std::nan("")}, sideBySide, std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(CursorMapping::locate(testCase.point, testCase.frames), testCase.expected);
    }
}

TEST(CursorRouting, LeavesTheOldDisplayAndSkipsPausedOnes)
{
    struct Case {
        const char* name;
        std::optional<CursorLocation> location;
        bool isDown;
        std::optional<std::uint32_t> previous;
        std::set<std::uint32_t> paused;
        Commands expected;
    };
    // A move sends pointer and a pressed button sends pointerDown to the current display; leaving
    // a display sends it pointerLeave even when that display is paused, while a paused display
    // being entered gets no position.
    const Case cases[] = {
        {"first position", CursorLocation {3, 0.25, 0.5}, false, std::nullopt, {}, {{3, StageCommand::pointer(0.25, 0.5)}}},
        {"click on the same display", CursorLocation {3, 0.5, 0.5}, true, 3, {}, {{3, StageCommand::pointerDown(0.5, 0.5)}}},
        {"onto a paused display", CursorLocation {5, 0.5, 0.5}, false, 3, {5}, {{3, StageCommand::pointerLeave()}}},
        {"off every display from a paused one", std::nullopt, false, 3, {3}, {{3, StageCommand::pointerLeave()}}},
        {"nowhere to nowhere", std::nullopt, false, std::nullopt, {}, {}},
        {"across displays", CursorLocation {5, 0.1, 0.9}, false, 3, {}, {{3, StageCommand::pointerLeave()}, {5, StageCommand::pointer(0.1, 0.9)}}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(CursorRouting::commands(testCase.location, testCase.isDown, testCase.previous, testCase.paused), testCase.expected);
    }
}

struct CursorTrackerTest : ::testing::Test {
    CursorTrackerTest()
        : tracker(Duration(0.016), [this](const CursorTracker::Event& event) { events.push_back(event); }, pointer, *scheduler)
    {
    }

    testing::ScopedManualScheduler scheduler;
    testing::FakePointer pointer;
    std::vector<CursorTracker::Event> events;
    // Declared last, so scheduler, pointer and events are already built when the constructor hands
    // them to the tracker, and the tracker is destroyed before them.
    CursorTracker tracker;
};

TEST_F(CursorTrackerTest, DeliversOneTrailingMovePerIntervalAndClicksAtOnce)
{
    tracker.start();
    for (int step = 0; step < 10; ++step) {
        pointer.move({double(step), 0});
        if (step == 4)
            pointer.click({50, 50});
        if (step == 6)
            pointer.move({double(step), 0}, true);
        scheduler->advance(Duration(0.001));
    }
    // After 10 ms only the click has come out: the click is delivered at once, while moves wait
    // for the 16 ms interval.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], CursorTracker::Event::down({50, 50}));
    // The position changes without a move event, yet the move that comes out carries it, so the
    // trailing move reports the position when the interval ends.
    pointer.position = {99, 1};
    scheduler->advance(Duration(0.016));
    // Moves to other programs and to this one: only one comes out, with the latest position.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], CursorTracker::Event::move({99, 1}));
}

TEST_F(CursorTrackerTest, StopLetsAPendingMoveEndWithoutDelivering)
{
    tracker.start();
    EXPECT_TRUE(tracker.isRunning());
    pointer.move({1, 1});
    tracker.stop();
    EXPECT_FALSE(tracker.isRunning());
    // stop removes every monitor the tracker put on the pointer, and the pending interval then
    // ends without a move.
    EXPECT_TRUE(pointer.monitors.empty());
    scheduler->advance(Duration(0.02));
    EXPECT_TRUE(events.empty());
}

TEST_F(CursorTrackerTest, RestartBeforeTheOldIntervalEndsDropsMovesUntilItDoes)
{
    tracker.start();
    pointer.move({1, 1});
    tracker.stop();
    tracker.start();
    // Both moves fall inside the interval that began before stop; a single move with the latest
    // position comes out when it ends at 0.016, and no more follow.
    pointer.move({2, 2});
    scheduler->advance(Duration(0.01));
    pointer.move({3, 3});
    scheduler->advance(Duration(0.006));
    EXPECT_EQ(events, (std::vector {CursorTracker::Event::move({3, 3})}));
    scheduler->advance(Duration(0.1));
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(CursorTrackerTest, RunsWithWhicheverMonitorTheSystemAllows)
{
    struct Case {
        bool refusesGlobal;
        bool refusesLocal;
        bool runs;
    };
    // Starting needs only one of the two monitors: refusing one still runs, refusing both leaves
    // it stopped, and a second start on a running tracker adds no second monitor.
    for (Case testCase : {Case {false, true, true}, Case {true, false, true}, Case {true, true, false}}) {
        testing::FakePointer refusing;
        refusing.refusesGlobal = testCase.refusesGlobal;
        refusing.refusesLocal = testCase.refusesLocal;
        CursorTracker other(Duration(0.016), [](const CursorTracker::Event&) {}, refusing, *scheduler);
        other.start();
        EXPECT_EQ(other.isRunning(), testCase.runs);
        other.start();
        EXPECT_EQ(refusing.monitors.size(), testCase.runs ? 1u : 0u);
    }
}

}  // namespace
}  // namespace murel
