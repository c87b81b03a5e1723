/*
 * Measures what share of each display's usable area ordinary windows cover, and decides with two
 * thresholds whether that counts as covered. current reads the screens and the on-screen windows,
 * keeps only layer-0 windows that have bounds and are not fully transparent, and flips each
 * screen's visible frame into window-server coordinates, y growing down from the top of the first
 * screen. share clips the windows to that area and adds up the area of their union over a grid cut
 * at the clipped edges. isCovered applies the hysteresis that the header's constants set.
 */
#include "wallpaper/DesktopCoverage.h"

#include "platform/Screens.h"
#include "platform/WindowList.h"

#include <algorithm>
#include <cmath>

namespace murel::DesktopCoverage {

namespace {

// Standardizing first lets rects with negative sizes work; touching or disjoint rects, and NaN
// edges, fail the strict tests, so no zero-area part ever reaches the grid.
std::optional<Rect> intersection(const Rect& a, const Rect& b)
{
    Rect first = a.standardized();
    Rect second = b.standardized();
    double minX = std::max(first.minX(), second.minX());
    double minY = std::max(first.minY(), second.minY());
    double maxX = std::min(first.maxX(), second.maxX());
    double maxY = std::min(first.maxY(), second.maxY());
    if (!(maxX > minX) || !(maxY > minY))
        return std::nullopt;
    return Rect {minX, minY, maxX - minX, maxY - minY};
}

// Minimum edges inside, maximum edges outside.
bool contains(const Rect& rect, double x, double y) { return x >= rect.minX() && x < rect.maxX() && y >= rect.minY() && y < rect.maxY(); }

// The sorted, distinct edges along one axis; together they cut the area into cells that each lie
// wholly inside or wholly outside every rect.
std::vector<double> edges(const std::vector<Rect>& rects, bool horizontal)
{
    std::vector<double> values;
    for (const Rect& rect : rects) {
        values.push_back(horizontal ? rect.minX() : rect.minY());
        values.push_back(horizontal ? rect.maxX() : rect.maxY());
    }
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    return values;
}

// Ordinary, not fully transparent windows with bounds.
std::vector<Rect> coveringRects(const std::vector<OnScreenWindow>& windows)
{
    std::vector<Rect> rects;
    for (const OnScreenWindow& window : windows) {
        if (window.layer != 0)
            continue;
        if (window.alpha && !(*window.alpha > 0))
            continue;
        if (window.bounds)
            rects.push_back(*window.bounds);
    }
    return rects;
}

}  // namespace

// Once covered, a display stays covered until its share drops below 0.80; otherwise it needs 0.85.
// A share of 0.82 keeps the previous answer, and NaN is never covered.
bool isCovered(double share, bool wasCovered)
{
    if (std::isnan(share))
        return false;
    return wasCovered ? share >= uncoveredBelow : share >= coveredFrom;
}

double share(const Rect& rect, const std::vector<Rect>& windows)
{
    Rect area = rect.standardized();
    // A rect whose width or height is not positive, or is NaN, covers nothing; this also keeps the
    // division at the end away from zero.
    if (!(rect.width > 0) || !(rect.height > 0))
        return 0;
    std::vector<Rect> clipped;
    for (const Rect& window : windows) {
        if (auto part = intersection(window, area))
            clipped.push_back(*part);
    }
    if (clipped.empty())
        return 0;
    std::vector<double> xs = edges(clipped, true);
    std::vector<double> ys = edges(clipped, false);
    double covered = 0;
    // Each cell is tested by its centre, which lies inside a clipped rect exactly when the whole
    // cell does, so overlaps count once. Two windows [0,10]x[0,10] and [5,15]x[0,10] in a 20x10
    // area give xs 0,5,10,15 and ys 0,10, three covered cells of 50, so 150/200 = 0.75.
    for (size_t column = 0; column + 1 < xs.size(); ++column) {
        for (size_t row = 0; row + 1 < ys.size(); ++row) {
            double centreX = (xs[column] + xs[column + 1]) / 2;
            double centreY = (ys[row] + ys[row + 1]) / 2;
            bool inside = std::any_of(clipped.begin(), clipped.end(), [&](const Rect& part) { return contains(part, centreX, centreY); });
            if (inside)
                covered += (xs[column + 1] - xs[column]) * (ys[row + 1] - ys[row]);
        }
    }
    return covered / (area.width * area.height);
}

std::map<std::uint32_t, double> current() { return current(screenList(), windowList()); }

std::map<std::uint32_t, double> current(const ScreenList& screenList, const WindowList& windowList)
{
    std::vector<Screen> screens = screenList.screens();
    if (screens.empty())
        return {};
    // The first screen's height is the axis that turns global y-up points into window-server
    // y-down coordinates.
    double mainHeight = screens.front().frame.height;
    auto windows = windowList.onScreenWindows();
    // Without a window list no share is reported at all, rather than a share of zero.
    if (!windows)
        return {};
    std::vector<Rect> rects = coveringRects(*windows);

    std::map<std::uint32_t, double> shares;
    for (const Screen& screen : screens) {
        if (!screen.number)
            continue;
        const Rect& visible = screen.visibleFrame;
        // With a first-screen height of 1080, a visible frame from y 0 to 1055 starts at server y
        // 25 (1080 - 1055).
        Rect serverRect {visible.minX(), mainHeight - visible.maxY(), visible.width, visible.height};
        shares[*screen.number] = share(serverRect, rects);
    }
    return shares;
}

}  // namespace murel::DesktopCoverage
