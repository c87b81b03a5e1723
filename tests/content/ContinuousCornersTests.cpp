#include "content/ContinuousCorners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace murel {
namespace {

// The turning angle at point index of a closed outline.
double turnAt(const std::vector<Point>& points, std::size_t index)
{
    const Point& before = points[(index + points.size() - 1) % points.size()];
    const Point& at = points[index];
    const Point& after = points[(index + 1) % points.size()];
    double in = std::atan2(at.y - before.y, at.x - before.x);
    double out = std::atan2(after.y - at.y, after.x - at.x);
    return std::remainder(out - in, 2 * std::numbers::pi);
}

// The curvature at point index: turning angle per length of outline around it.
double curvatureAt(const std::vector<Point>& points, std::size_t index)
{
    const Point& before = points[index - 1];
    const Point& at = points[index];
    const Point& after = points[index + 1];
    double length = (std::hypot(at.x - before.x, at.y - before.y) + std::hypot(after.x - at.x, after.y - at.y)) / 2;
    return turnAt(points, index) / length;
}

TEST(ContinuousCornersTests, CornersReachAlongTheSidesAndMeetTheCircleOnTheDiagonal)
{
    Rect rect { 10, 20, 157, 100 };
    double radius = 16;
    auto points = ContinuousCorners::outline(rect, radius, 25);
    ASSERT_EQ(points.size(), 100u);
    for (const Point& point : points) {
        EXPECT_GE(point.x, rect.x - 1e-9);
        EXPECT_LE(point.x, rect.x + rect.width + 1e-9);
        EXPECT_GE(point.y, rect.y - 1e-9);
        EXPECT_LE(point.y, rect.y + rect.height + 1e-9);
    }
    // The top-left corner leaves the left side 1.5 radii down and joins the top 1.5 radii in.
    EXPECT_NEAR(points.front().x, 10, 1e-9);
    EXPECT_NEAR(points.front().y, 20 + 24, 1e-9);
    EXPECT_NEAR(points[24].x, 10 + 24, 1e-6);
    EXPECT_NEAR(points[24].y, 20, 1e-9);
    // Its middle point is where a circular corner of the radius passes the diagonal.
    double circleInset = radius * (1 - std::numbers::sqrt2 / 2);
    EXPECT_NEAR(points[12].x - 10, circleInset, 1e-6);
    EXPECT_NEAR(points[12].y - 20, circleInset, 1e-6);
}

TEST(ContinuousCornersTests, CurvatureGrowsFromTheSidesInsteadOfJumping)
{
    double radius = 20;
    auto points = ContinuousCorners::outline({ 0, 0, 200, 200 }, radius, 41);
    // A circular arc bends by 1 / radius from its first point on; this corner starts almost
    // straight and bends harder towards its middle.
    EXPECT_LT(curvatureAt(points, 1), 0.25 / radius);
    EXPECT_LT(curvatureAt(points, 1), curvatureAt(points, 5));
    EXPECT_LT(curvatureAt(points, 5), curvatureAt(points, 20));
    EXPECT_GT(curvatureAt(points, 20), 1 / radius);
    // Each corner turns a quarter in all, the same way round.
    double total = 0;
    for (std::size_t index = 0; index < points.size(); ++index) {
        EXPECT_GE(turnAt(points, index), -1e-9) << index;
        total += turnAt(points, index);
    }
    EXPECT_NEAR(total, 2 * std::numbers::pi, 1e-9);
}

TEST(ContinuousCornersTests, LargeRadiusShrinksToFit)
{
    auto points = ContinuousCorners::outline({ 0, 0, 40, 10 }, 30, 9);
    for (const Point& point : points) {
        EXPECT_GE(point.x, -1e-9);
        EXPECT_LE(point.x, 40 + 1e-9);
        EXPECT_GE(point.y, -1e-9);
        EXPECT_LE(point.y, 10 + 1e-9);
    }
    // The corners meet in the middle of the short sides.
    EXPECT_NEAR(points.front().y, 5, 1e-9);
    EXPECT_NEAR(points[8].x, 5, 1e-9);
}

}  // namespace
}  // namespace murel
