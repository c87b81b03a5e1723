#pragma once

#include "clock/ClockAnimator.h"
#include "clock/ClockFace.h"
#include "clock/ClockScene.h"
#include "support/Path.h"

#include <cairo.h>

#include <vector>

namespace murel::Linux {

// Draws clock scenes with cairo: the veil, the fills' soft shadow, then the fills.
class CairoClockRenderer {
public:
    CairoClockRenderer() = delete;

    static void appendPath(cairo_t* context, const Path& path);
    static void drawScene(cairo_t* context, const ClockScene& scene, double opacity);
    static void drawLayers(cairo_t* context, const std::vector<ClockAnimator::Layer>& layers);
};

}  // namespace murel::Linux
