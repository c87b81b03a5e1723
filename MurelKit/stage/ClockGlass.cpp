#include "stage/ClockGlass.h"

#include <utility>

namespace murel {

ClockGlass::ClockGlass(std::string path, double width, double height, double x, double y, double thickness,
    double refraction, double frost, std::vector<double> tint, double opacity, double morphMs,
    std::optional<double> cornerRadius, std::vector<double> veil, double scale)
    : path(std::move(path))
    , width(width)
    , height(height)
    , x(x)
    , y(y)
    , thickness(thickness)
    , refraction(refraction)
    , frost(frost)
    , tint(std::move(tint))
    , opacity(opacity)
    , morphMs(morphMs)
    , cornerRadius(cornerRadius)
    , veil(std::move(veil))
    , scale(scale)
{
}

bool ClockGlass::sameShape(const ClockGlass& as) const
{
    ClockGlass moved = as;
    moved.x = x;
    moved.y = y;
    return moved == *this;
}

}  // namespace murel
