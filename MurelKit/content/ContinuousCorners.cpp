#include "content/ContinuousCorners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace murel::ContinuousCorners {

double exponent()
{
    // A circular corner passes the diagonal 1 - 1/sqrt(2) radii in from each side; the
    // superellipse |x|^n + |y|^n = 1 of size spread * radius passes it at 1 - 2^(-1/n).
    static const double value = -1.0 / std::log2(1.0 - (1.0 - std::numbers::sqrt2 / 2.0) / spread);
    return value;
}

std::vector<Point> outline(const Rect& rect, double radius, int pointsPerCorner)
{
    Rect box = rect.standardized();
    double reach = std::clamp(radius * spread, 0.0, std::min(box.width, box.height) / 2.0);
    double power = 2.0 / exponent();
    pointsPerCorner = std::max(pointsPerCorner, 2);
    struct Corner {
        double centerX;
        double centerY;
        double signX;
        double signY;
        bool fromSide;  // whether the corner starts on a vertical side
    };
    // Clockwise in y-down space: top-left, top-right, bottom-right, bottom-left.
    const Corner corners[] = {
        { box.minX() + reach, box.minY() + reach, -1, -1, true },
        { box.maxX() - reach, box.minY() + reach, 1, -1, false },
        { box.maxX() - reach, box.maxY() - reach, 1, 1, true },
        { box.minX() + reach, box.maxY() - reach, -1, 1, false },
    };
    std::vector<Point> points;
    points.reserve(static_cast<std::size_t>(pointsPerCorner) * 4);
    for (const Corner& corner : corners) {
        for (int index = 0; index < pointsPerCorner; ++index) {
            double progress = static_cast<double>(index) / (pointsPerCorner - 1);
            double angle = (corner.fromSide ? progress : 1.0 - progress) * std::numbers::pi / 2.0;
            double along = reach * std::pow(std::cos(angle), power);
            double across = reach * std::pow(std::sin(angle), power);
            points.push_back({ corner.centerX + corner.signX * along, corner.centerY + corner.signY * across });
        }
    }
    return points;
}

}  // namespace murel::ContinuousCorners
