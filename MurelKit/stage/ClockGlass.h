#pragma once

#include "stage/GlassCurve.h"

#include <optional>
#include <string>
#include <vector>

namespace murel {

// The glass shape and optics the clock asks the stage to render.
struct ClockGlass {
    std::string path;
    double width;
    double height;
    double x;
    double y;
    double thickness;
    double refraction;
    double frost;
    std::vector<double> tint;
    double opacity;
    double morphMs;
    GlassCurve curve = GlassCurve::smooth;
    std::optional<double> moveMs;
    std::optional<GlassCurve> moveCurve;
    std::optional<double> cornerRadius;
    std::vector<double> veil = {1, 1, 1};
    double scale = 1;
    std::optional<double> fadeMs;
    std::optional<double> styleMs;
    bool refractsGrain = false;

    // The clock sets the timings, curves and grain afterwards.
    ClockGlass(std::string path, double width, double height, double x, double y, double thickness, double refraction,
        double frost, std::vector<double> tint, double opacity, double morphMs, std::optional<double> cornerRadius,
        std::vector<double> veil = {1, 1, 1}, double scale = 1);

    // Equal in everything but the position: the glass has only moved.
    bool sameShape(const ClockGlass& as) const;

    bool operator==(const ClockGlass&) const = default;
};

}  // namespace murel
