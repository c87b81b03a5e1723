#pragma once

#include "support/Geometry.h"

#include <cstdint>
#include <map>
#include <vector>

namespace murel {

class ScreenList;
class WindowList;

// How much of each display's usable desktop ordinary windows cover, and whether that counts
// as covered (with hysteresis, so a window at the threshold does not flap the wallpaper).
namespace DesktopCoverage {

constexpr double coveredFrom = 0.85;
constexpr double uncoveredBelow = 0.80;

bool isCovered(double share, bool wasCovered);
// The share of rect's area that the union of windows covers, 0 to 1. Window-server coordinates.
double share(const Rect& rect, const std::vector<Rect>& windows);
// Display id to covered share for every screen with a number. Main thread.
std::map<std::uint32_t, double> current();
std::map<std::uint32_t, double> current(const ScreenList& screens, const WindowList& windows);

}  // namespace DesktopCoverage

}  // namespace murel
