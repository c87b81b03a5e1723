/*
 * Checks ClockAnimator's layers over time in three cases. The clock fades out with its last scene
 * when the target goes away, two scenes cross-fade on a choice change, and the drift offset slides
 * on a tick. Each test drives one animator with setTarget at chosen instants, then reads layers
 * and isAnimating at later instants.
 */
#include "clock/ClockAnimator.h"

#include "clock/ClockMotion.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using Transition = ClockAnimator::Transition;

// Scenes differ only in their frame's x, so comparing scenes tells the outgoing one from the
// incoming one.
ClockScene sceneAt(double x)
{
    ClockScene scene;
    scene.frame = {x, 0, 100, 50};
    return scene;
}

// An instant from plain seconds, so the test times read as numbers.
MonotonicInstant at(double seconds) { return MonotonicInstant(Duration(seconds)); }

TEST(ClockAnimator, FadesOutWithTheLastSceneThenDrawsNothing)
{
    ClockAnimator animator;
    animator.setTarget(sceneAt(0), {}, 0.8, Transition::none, false, at(0));
    ASSERT_EQ(animator.layers(at(0)).size(), 1u);
    EXPECT_EQ(animator.layers(at(0))[0].opacity, 0.8);

    // With no scene and a visibility transition, the last scene keeps being drawn between 0 and
    // 0.8 opacity. It is gone once the spring duration for hiddenResponse has passed.
    animator.setTarget(std::nullopt, {}, 0.8, Transition::visibility, false, at(1));
    auto fading = animator.layers(at(1.05));
    ASSERT_EQ(fading.size(), 1u);
    EXPECT_GT(fading[0].opacity, 0);
    EXPECT_LT(fading[0].opacity, 0.8);
    EXPECT_EQ(fading[0].scene, sceneAt(0));
    EXPECT_TRUE(animator.layers(at(1 + ClockMotion::springDuration(ClockMotion::hiddenResponse))).empty());

    // Without animation the clock goes at once.
    animator.setTarget(sceneAt(0), {}, 1, Transition::none, false, at(5));
    animator.setTarget(std::nullopt, {}, 1, Transition::none, false, at(6));
    EXPECT_TRUE(animator.layers(at(6)).empty());
    EXPECT_FALSE(animator.isAnimating(at(6)));
}

TEST(ClockAnimator, ChoicesCrossFadeAndTheDriftSlides)
{
    ClockAnimator animator;
    animator.setTarget(sceneAt(0), {1, 1}, 1, Transition::none, false, at(0));
    animator.setTarget(sceneAt(10), {1, 1}, 1, Transition::choice, false, at(1));
    auto layers = animator.layers(at(1.1));
    ASSERT_EQ(layers.size(), 2u);
    EXPECT_EQ(layers[0].scene, sceneAt(0));
    // Mid-fade, the old and new layers' opacities add up to 1. Two seconds after the change, only
    // one layer is left.
    EXPECT_NEAR(layers[0].opacity + layers[1].opacity, 1, 1e-12);
    EXPECT_EQ(animator.layers(at(3)).size(), 1u);

    // A tick slides from the old drift to the new one over four seconds.
    animator.setTarget(sceneAt(10), {5, -3}, 1, Transition::none, true, at(10));
    EXPECT_EQ(animator.layers(at(10))[0].offset, (Point {1, 1}));
    // At 2 of the 4 seconds the offset is the midpoint: {1, 1} to {5, -3} gives {3, -1}.
    Point halfway = animator.layers(at(12))[0].offset;
    EXPECT_NEAR(halfway.x, 3, 1e-9);
    EXPECT_NEAR(halfway.y, -1, 1e-9);
    EXPECT_TRUE(animator.isAnimating(at(12)));
    EXPECT_EQ(animator.layers(at(14))[0].offset, (Point {5, -3}));
    EXPECT_FALSE(animator.isAnimating(at(14)));
}

}  // namespace
}  // namespace murel
