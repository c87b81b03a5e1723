/*
 * Checks Path. Its bounding box follows the true extent of its curves rather than the box around
 * their control points, and an empty path has no box. applying a Transform maps every point while
 * keeping each element's kind.
 */
#include "support/Path.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(Path, BoundingBoxIsTightToTheCurvesNotTheirControlPoints)
{
    Path empty;
    EXPECT_FALSE(empty.boundingBox());

    Path flat;
    flat.moveTo({0, 5});
    flat.lineTo({10, 5});
    ASSERT_TRUE(flat.boundingBox());
    EXPECT_EQ(flat.boundingBox()->height, 0);

    // A quadratic arch from (0, 0) to (10, 0) through control (5, 10) peaks at y = 5.
    Path arch;
    arch.moveTo({0, 0});
    arch.quadTo({5, 10}, {10, 0});
    auto archBox = arch.boundingBox();
    ASSERT_TRUE(archBox);
    EXPECT_DOUBLE_EQ(archBox->maxY(), 5);

    // A cubic with both controls at y = 8 peaks at 6.
    Path bump;
    bump.moveTo({0, 0});
    bump.cubicTo({0, 8}, {10, 8}, {10, 0});
    // Here y(t) = 24t(1 − t), which is largest at t = 1/2 where it equals 6; a box around the
    // control points would reach 8.
    auto bumpBox = bump.boundingBox();
    ASSERT_TRUE(bumpBox);
    EXPECT_DOUBLE_EQ(bumpBox->maxY(), 6);
    EXPECT_DOUBLE_EQ(bumpBox->width, 10);

    // An S curve overshoots sideways between its ends.
    Path wave;
    wave.moveTo({0, 0});
    // x(t) = 30t(1 − t)(1 − 2t) swings to both sides of 0 but stays well inside the controls' span
    // from −10 to 10.
    wave.cubicTo({10, 0}, {-10, 10}, {0, 10});
    auto waveBox = wave.boundingBox();
    ASSERT_TRUE(waveBox);
    EXPECT_GT(waveBox->maxX(), 0);
    EXPECT_LT(waveBox->minX(), 0);
    EXPECT_LT(waveBox->maxX(), 10);
}

TEST(Path, TransformsApplyInOrder)
{
    Path path;
    path.moveTo({1, 2});
    path.cubicTo({1, 1}, {2, 2}, {3, 3});
    path.close();
    // then applies the scaling first: (1, 2) scales to (2, −2) and then moves to (12, 18), and the
    // last cubic point (3, 3) ends at (16, 17).
    Transform scaleThenMove = Transform::scaling(2, -1).then(Transform::translation(10, 20));
    Path moved = path.applying(scaleThenMove);
    EXPECT_EQ(moved.elements()[0].points[0], (Point {12, 18}));
    EXPECT_EQ(moved.elements()[1].points[2], (Point {16, 17}));
    EXPECT_EQ(moved.elements()[2].kind, Path::Kind::close);
}

}  // namespace
}  // namespace murel
