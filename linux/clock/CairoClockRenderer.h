#pragma once

#include "clock/ClockAnimator.h"
#include "clock/ClockFace.h"
#include "clock/ClockScene.h"
#include "support/Path.h"

#include <cairo.h>

#include <memory>
#include <vector>

namespace murel::Linux {

// Draws clock scenes with cairo: the veil, the fills' soft shadow, then the fills.
class CairoClockRenderer {
public:
    CairoClockRenderer() = delete;

    // Pictures of shared shapes (the digits' glyphs, the date line) at each scale and quarter-
    // pixel position, so that a new time is composited from masks rather than filled again.
    class GlyphMasks {
    public:
        GlyphMasks() = default;
        ~GlyphMasks();
        GlyphMasks(const GlyphMasks&) = delete;
        GlyphMasks& operator=(const GlyphMasks&) = delete;

        // False when the fill has no pieces or one cannot be kept; the caller fills the path.
        bool fill(cairo_t* context, const ClockScene::Fill& fill);
        size_t size() const { return entries_.size(); }

        static constexpr size_t limit = 256;

    private:
        struct Key {
            const Path* shape;
            double a, b, c, d;
            int phaseX, phaseY;  // quarter pixels
            bool operator==(const Key&) const = default;
        };
        struct Entry {
            Key key;
            std::shared_ptr<const Path> keepsShapeAlive;
            cairo_surface_t* mask;
            int originX, originY;
        };
        const Entry* mask(const PlacedPath& piece, const Transform& toDevice, int phaseX, int phaseY);
        std::vector<Entry> entries_;
    };

    static void appendPath(cairo_t* context, const Path& path);
    static void drawScene(cairo_t* context, const ClockScene& scene, double opacity, GlyphMasks* masks = nullptr);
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
        GlyphMasks glyphs_;
    };
};

}  // namespace murel::Linux
