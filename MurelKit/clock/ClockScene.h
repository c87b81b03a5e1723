#pragma once

#include "stage/ClockGlass.h"
#include "support/Geometry.h"
#include "support/Path.h"
#include "support/RGB.h"

#include <optional>
#include <vector>

namespace murel {

// What the clock draws at one moment, in the view's coordinates (origin top-left, y down):
// shapes and colours only, for any renderer.
struct ClockScene {
    struct Fill {
        Path path;
        RGB color;
        double opacity = 1;
        std::vector<PlacedPath> pieces;  // the path as shared shapes, when known
        bool operator==(const Fill&) const = default;
    };
    struct Shadow {
        RGB color;
        double opacity = 0;
        double radius = 0;
        Point offset;
        bool operator==(const Shadow&) const = default;
    };
    // The native stand-in for the panel's glass when the stage cannot render it.
    struct Veil {
        Rect rect;
        double radius = 0;
        RGB color;
        double opacity = 0;
        bool operator==(const Veil&) const = default;
    };

    Rect frame;                    // the whole face, the panel's padding included
    std::optional<Veil> veil;      // drawn first
    std::vector<Fill> fills;       // the date, then the digits
    std::optional<Shadow> shadow;  // cast by the fills, not by the veil
    std::optional<ClockGlass> glass;
    Rect area;  // the face's frame as reported: width and height rounded to 0.01

    // The same scene moved by (dx, dy), reports included.
    ClockScene moved(double dx, double dy) const;

    bool operator==(const ClockScene&) const = default;
};

}  // namespace murel
