/*
 * Builds the clock's glass description and tells a pure move from a change of look. The
 * constructor fills only the shape and optics it is given; the timings, curves and grain flag keep
 * their member defaults until the clock sets them. sameShape compares every field except x and y.
 */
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

// Any field later added to ClockGlass, other than the position, must be added here too. Otherwise
// a change to that field is taken for a mere move.
bool ClockGlass::sameShape(const ClockGlass& as) const
{
    // Compared field by field: copying x and y over would make a NaN position never equal.
    return path == as.path && width == as.width && height == as.height && thickness == as.thickness && refraction == as.refraction
        && frost == as.frost && tint == as.tint && opacity == as.opacity && morphMs == as.morphMs && curve == as.curve && moveMs == as.moveMs
        && moveCurve == as.moveCurve && cornerRadius == as.cornerRadius && veil == as.veil && scale == as.scale && fadeMs == as.fadeMs
        && styleMs == as.styleMs && refractsGrain == as.refractsGrain;
}

}  // namespace murel
