#pragma once

#include "support/Geometry.h"

#include <vector>

// The outline of a rounded rectangle whose corners blend into the sides without a jump in
// curvature: each corner is a quarter superellipse, not a circular arc, so the curve leaves
// the side gently instead of bending at once.
namespace murel::ContinuousCorners {

// How far along each side a corner of the given radius reaches (a circular corner reaches
// exactly the radius).
inline constexpr double spread = 1.5;

// The corner's superellipse exponent: chosen so the corner's midpoint lies where a circular
// arc of the same radius puts it.
double exponent();

// Points of the closed outline, clockwise in a y-down space, starting on the left side just
// below the top-left corner. A corner that would reach past half of the shorter side is
// shrunk to fit.
std::vector<Point> outline(const Rect& rect, double radius, int pointsPerCorner = 24);

}  // namespace murel::ContinuousCorners
