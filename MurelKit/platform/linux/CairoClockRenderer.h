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

    // Keeps the last few scenes drawn as images, so that animation frames and redraws of an
    // unchanged clock (drift slides, fades, exposes) composite a picture instead of filling
    // and blurring again.
    class LayerCache {
    public:
        LayerCache() = default;
        ~LayerCache();
        LayerCache(const LayerCache&) = delete;
        LayerCache& operator=(const LayerCache&) = delete;

        void drawLayers(cairo_t* context, const std::vector<ClockAnimator::Layer>& layers);
        size_t size() const { return entries_.size(); }

    private:
        struct Entry {
            ClockScene scene;
            double deviceScale;
            Rect bounds;
            cairo_surface_t* surface;
        };
        cairo_surface_t* picture(cairo_t* context, const ClockScene& scene, double deviceScale, Rect& bounds);
        std::vector<Entry> entries_;
    };
};

}  // namespace murel::Linux
