/*
 * Renders clock scenes with cairo: an optional rounded veil, then a blurred and offset shadow of
 * the fills, then the fills themselves. drawScene fills each path directly or, when given a
 * GlyphMasks, composites cached A8 masks of shared shapes placed at quarter-pixel phases.
 * LayerCache builds on that: it draws a whole scene once into an image at the current pixels per
 * unit, keeps the last three, and pastes them at whole pixels on later frames. When no picture
 * fits, it falls back to drawScene. Opacity below one is applied by drawing into a pushed group
 * and painting that group with alpha.
 */
#include "linux/clock/CairoClockRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace murel::Linux {

namespace {

void setColour(cairo_t* context, const RGB& colour, double opacity)
{
    // Only the opacity is clamped; the colour's channels reach cairo as given.
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, std::clamp(opacity, 0.0, 1.0));
}

// One horizontal and one vertical box pass over an 8-bit mask, edges treated as empty.
void boxBlur(unsigned char* pixels, int width, int height, int stride, int radius)
{
    // A radius below one leaves the mask untouched; three calls then change nothing.
    if (radius < 1)
        return;
    const int window = 2 * radius + 1;
    // Sized for the longer side so that the same buffers serve both rows and columns.
    std::vector<unsigned char> line(std::max(width, height));
    std::vector<unsigned char> source(std::max(width, height));
    auto blurLine = [&](int length) {
        int sum = 0;
        // The running sum is primed with the samples right of the first pixel; samples past either
        // end count as zero while the divisor stays the window. With radius 1 and a row of three
        // 255s, the output is 170, 255, 170.
        for (int index = 0; index < std::min(radius, length); ++index)
            sum += source[index];
        for (int index = 0; index < length; ++index) {
            if (index + radius < length)
                sum += source[index + radius];
            if (index - radius - 1 >= 0)
                sum -= source[index - radius - 1];
            line[index] = static_cast<unsigned char>(sum / window);
        }
    };
    for (int row = 0; row < height; ++row) {
        unsigned char* start = pixels + row * stride;
        // The row is copied out because the result is written back over it.
        std::copy(start, start + width, source.begin());
        blurLine(width);
        std::copy(line.begin(), line.begin() + width, start);
    }
    // The vertical pass gathers each column through the stride into the same buffer.
    for (int column = 0; column < width; ++column) {
        for (int row = 0; row < height; ++row)
            source[row] = pixels[row * stride + column];
        blurLine(height);
        for (int row = 0; row < height; ++row)
            pixels[row * stride + column] = line[row];
    }
}

// A blurred copy of the fills in the shadow's colour, moved by its offset. A wide blur is
// made on a smaller mask and scaled up: the result is as soft and far cheaper.
void drawShadow(cairo_t* context, const ClockScene& scene)
{
    // Callers must have checked that the scene has a shadow; drawScene does.
    const ClockScene::Shadow& shadow = *scene.shadow;
    // Zero, negative or NaN opacity, or no fills, draws no shadow.
    if (!(shadow.opacity > 0) || scene.fills.empty())
        return;
    double userX = 1, userY = 0;
    cairo_user_to_device_distance(context, &userX, &userY);
    // The length of one user unit in device space, so a rotated context keeps its scale.
    double deviceScale = std::hypot(userX, userY);
    double blurInDevice = std::max(1.0, shadow.radius * deviceScale / 2);
    double reduction = std::max(1.0, std::floor(blurInDevice / 2));
    double maskScale = deviceScale / reduction;
    // Example: radius 8 at deviceScale 2 gives blurInDevice 8, reduction 4, maskScale 0.5 and blur
    // 2. The mask is a quarter as wide in device pixels, and its 2-pixel blur spreads as far as 8
    // device pixels would.
    int blur = std::max(1, int(std::lround(blurInDevice / reduction)));
    // Three box passes spread by up to three radii of mask pixels; this is that margin in user
    // units.
    double margin = 3.0 * blur / maskScale;
    double x0 = scene.frame.x - margin, y0 = scene.frame.y - margin;
    int width = int(std::ceil((scene.frame.width + 2 * margin) * maskScale));
    int height = int(std::ceil((scene.frame.height + 2 * margin) * maskScale));
    // An empty or oversized mask gives no shadow rather than a huge allocation.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* maskContext = cairo_create(mask);
    cairo_scale(maskContext, maskScale, maskScale);
    // Maps the frame's corner, less the margin, to mask pixel 0.
    cairo_translate(maskContext, -x0, -y0);
    for (const ClockScene::Fill& fill : scene.fills) {
        CairoClockRenderer::appendPath(maskContext, fill.path);
        // Only the alpha counts in an A8 surface, so the colour is black and the fill's opacity
        // alone matters.
        cairo_set_source_rgba(maskContext, 0, 0, 0, fill.opacity);
        cairo_fill(maskContext);
    }
    cairo_destroy(maskContext);
    // The data is read and written directly next, so cairo's pending drawing must be flushed
    // first.
    cairo_surface_flush(mask);
    // Three box passes come close to a Gaussian of the shadow's radius.
    for (int round = 0; round < 3; ++round)
        boxBlur(cairo_image_surface_get_data(mask), width, height, cairo_image_surface_get_stride(mask), blur);
    // Coloured and scaled up as an ARGB picture: pixman's fast bilinear path.
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    const unsigned char* alpha = cairo_image_surface_get_data(mask);
    unsigned char* pixels = cairo_image_surface_get_data(picture);
    const int maskStride = cairo_image_surface_get_stride(mask), pictureStride = cairo_image_surface_get_stride(picture);
    const double opacity = std::clamp(shadow.opacity, 0.0, 1.0);
    auto channel = [](double component) { return std::clamp(component, 0.0, 1.0); };
    const double red = channel(shadow.color.red), green = channel(shadow.color.green), blue = channel(shadow.color.blue);
    std::uint32_t colourOf[256];
    // Premultiplied ARGB for each mask level, as CAIRO_FORMAT_ARGB32 requires. Example: level 255,
    // opacity 0.5 and red 1 give alpha 128 and red 128.
    for (int level = 0; level < 256; ++level) {
        double a = level * opacity;
        colourOf[level] = (std::uint32_t(std::lround(a)) << 24) | (std::uint32_t(std::lround(red * a)) << 16)
            | (std::uint32_t(std::lround(green * a)) << 8) | std::uint32_t(std::lround(blue * a));
    }
    for (int row = 0; row < height; ++row) {
        auto* out = reinterpret_cast<std::uint32_t*>(pixels + row * pictureStride);
        const unsigned char* in = alpha + row * maskStride;
        for (int column = 0; column < width; ++column)
            out[column] = colourOf[in[column]];
    }
    // Tells cairo the pixels were written outside it.
    cairo_surface_mark_dirty(picture);

    cairo_save(context);
    cairo_translate(context, x0 + shadow.offset.x, y0 + shadow.offset.y);
    // Undoes the mask's scale and moves by the shadow's offset, so one mask pixel covers
    // 1/maskScale user units.
    cairo_scale(context, 1 / maskScale, 1 / maskScale);
    cairo_set_source_surface(context, picture, 0, 0);
    // Bilinear filtering smooths the enlarged mask.
    cairo_pattern_set_filter(cairo_get_source(context), CAIRO_FILTER_BILINEAR);
    cairo_paint(context);
    cairo_restore(context);
    cairo_surface_destroy(picture);
    cairo_surface_destroy(mask);
}

}  // namespace

void CairoClockRenderer::appendPath(cairo_t* context, const Path& path)
{
    // Tracks the last end point, which raising a quadratic needs. It starts at the origin.
    Point current {};
    for (const Path::Element& element : path.elements()) {
        const auto& points = element.points;
        switch (element.kind) {
        case Path::Kind::move:
            cairo_move_to(context, points[0].x, points[0].y);
            current = points[0];
            break;
        case Path::Kind::line:
            cairo_line_to(context, points[0].x, points[0].y);
            current = points[0];
            break;
        case Path::Kind::quadratic: {
            // Cairo has cubic curves only: raise the degree.
            Point c1 {current.x + 2.0 / 3.0 * (points[0].x - current.x), current.y + 2.0 / 3.0 * (points[0].y - current.y)};
            // Each cubic control point lies two thirds of the way from an end point toward the
            // quadratic's control point.
            Point c2 {points[1].x + 2.0 / 3.0 * (points[0].x - points[1].x), points[1].y + 2.0 / 3.0 * (points[0].y - points[1].y)};
            cairo_curve_to(context, c1.x, c1.y, c2.x, c2.y, points[1].x, points[1].y);
            current = points[1];
            break;
        }
        case Path::Kind::cubic:
            cairo_curve_to(context, points[0].x, points[0].y, points[1].x, points[1].y, points[2].x, points[2].y);
            current = points[2];
            break;
        case Path::Kind::close: {
            // After a close, cairo's current point is the subpath's start. Without one, the
            // tracked point is set to 0,0.
            cairo_close_path(context);
            double x = 0, y = 0;
            if (cairo_has_current_point(context))
                cairo_get_current_point(context, &x, &y);
            current = {x, y};
            break;
        }
        }
    }
}

CairoClockRenderer::GlyphMasks::~GlyphMasks()
{
    // Each entry holds one reference to its surface.
    for (Entry& entry : entries_)
        cairo_surface_destroy(entry.mask);
}

const CairoClockRenderer::GlyphMasks::Entry* CairoClockRenderer::GlyphMasks::mask(
    const PlacedPath& piece, const Transform& toDevice, int phaseX, int phaseY)
{
    // The key is the shape's address, the linear part and the phase, not the translation, so one
    // glyph drawn anywhere at the same scale and phase shares one mask. The search is linear over
    // at most limit entries.
    Key key {piece.shape.get(), toDevice.a, toDevice.b, toDevice.c, toDevice.d, phaseX, phaseY};
    for (const Entry& entry : entries_)
        if (entry.key == key)
            return &entry;

    // The translation is replaced by the phase in quarter pixels, so the mask holds the shape at
    // that sub-pixel offset from the origin.
    Transform linear {toDevice.a, toDevice.b, toDevice.c, toDevice.d, phaseX / 4.0, phaseY / 4.0};
    auto box = piece.shape->applying(linear).boundingBox();
    if (!box)
        return nullptr;
    // One spare pixel on each side keeps antialiased edges inside the mask.
    int originX = int(std::floor(box->minX())) - 1, originY = int(std::floor(box->minY())) - 1;
    int width = int(std::ceil(box->maxX())) + 1 - originX, height = int(std::ceil(box->maxY())) + 1 - originY;
    // Empty or oversized: nullptr, and the caller fills the path instead.
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return nullptr;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* maskContext = cairo_create(surface);
    // Shifts the mask so that the box's corner lands on pixel 0.
    cairo_matrix_t matrix {linear.a, linear.b, linear.c, linear.d, linear.tx - originX, linear.ty - originY};
    cairo_set_matrix(maskContext, &matrix);
    appendPath(maskContext, *piece.shape);
    cairo_fill(maskContext);
    cairo_destroy(maskContext);
    // A full cache is dropped at once, not entry by entry. Any Entry pointer returned earlier is
    // invalid after this or after a reallocating push_back.
    if (entries_.size() >= limit) {
        for (Entry& entry : entries_)
            cairo_surface_destroy(entry.mask);
        entries_.clear();
    }
    // The shared pointer keeps the shape alive, so its address in the key cannot be reused by
    // another Path while the entry exists.
    entries_.push_back({key, piece.shape, surface, originX, originY});
    return &entries_.back();
}

bool CairoClockRenderer::GlyphMasks::fill(cairo_t* context, const ClockScene::Fill& fill)
{
    if (fill.pieces.empty())
        return false;
    cairo_matrix_t ctm;
    cairo_get_matrix(context, &ctm);
    double targetScale = 1, unused = 1;
    cairo_surface_get_device_scale(cairo_get_target(context), &targetScale, &unused);
    // The user-to-pixel transform of the target, including its HiDPI device scale.
    Transform toTarget {ctm.xx * targetScale, ctm.yx * targetScale, ctm.xy * targetScale, ctm.yy * targetScale, ctm.x0 * targetScale,
        ctm.y0 * targetScale};

    // Each mask is held by a reference of its own: making a later one may drop the kept ones.
    struct Placement {
        cairo_surface_t* mask;
        double x, y;
    };
    std::vector<Placement> placements;
    auto release = [&] {
        for (Placement& placement : placements)
            cairo_surface_destroy(placement.mask);
    };
    for (const PlacedPath& piece : fill.pieces) {
        Transform toDevice = piece.shape ? piece.placement.then(toTarget) : Transform {};
        // A non-finite or very distant translation is not placed through masks.
        bool placeable = piece.shape && std::isfinite(toDevice.tx) && std::isfinite(toDevice.ty) && std::abs(toDevice.tx) < 1e6
            && std::abs(toDevice.ty) < 1e6;
        // Quarter-pixel phases: at most sixteen pictures of a glyph at one scale.
        double quartersX = placeable ? std::round(toDevice.tx * 4) : 0, quartersY = placeable ? std::round(toDevice.ty * 4) : 0;
        // Example: tx 10.3 gives 41 quarters, whole pixel 10 and phase 1. tx -0.3 gives -1
        // quarters, whole pixel -1 and phase 3, so the phase always falls between 0 and 3.
        double wholeX = std::floor(quartersX / 4), wholeY = std::floor(quartersY / 4);
        const Entry* entry = placeable ? mask(piece, toDevice, int(quartersX - wholeX * 4), int(quartersY - wholeY * 4)) : nullptr;
        // One piece that cannot be masked sends the whole fill back to path filling. The
        // references already taken are released first, so nothing is drawn twice.
        if (!entry) {
            release();
            return false;
        }
        // Each mask is drawn at its whole-pixel position plus its own origin.
        placements.push_back({cairo_surface_reference(entry->mask), wholeX + entry->originX, wholeY + entry->originY});
    }
    cairo_save(context);
    cairo_identity_matrix(context);
    // With the identity matrix scaled by 1/targetScale, user units become target pixels, because
    // cairo applies the device scale again.
    cairo_scale(context, 1 / targetScale, 1 / targetScale);
    setColour(context, fill.color, fill.opacity);
    for (const Placement& placement : placements)
        cairo_mask_surface(context, placement.mask, placement.x, placement.y);
    release();
    cairo_restore(context);
    return true;
}

void CairoClockRenderer::drawScene(cairo_t* context, const ClockScene& scene, double opacity, GlyphMasks* masks)
{
    // Zero, negative or NaN opacity draws nothing.
    if (!(opacity > 0))
        return;
    cairo_save(context);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    // Drawing in a group fades overlapping parts together; painting each one with the opacity
    // would show their overlaps darker.
    bool grouped = opacity < 1;
    if (grouped)
        cairo_push_group(context);
    if (scene.veil) {
        const ClockScene::Veil& veil = *scene.veil;
        Path shape = ClockFace::roundedRectangle({veil.rect.width, veil.rect.height}, veil.radius);
        cairo_save(context);
        cairo_translate(context, veil.rect.x, veil.rect.y);
        // Cairo keeps paths in device space, so restoring the matrix keeps the translated veil
        // path.
        appendPath(context, shape);
        cairo_restore(context);
        setColour(context, veil.color, veil.opacity);
        cairo_fill(context);
    }
    if (scene.shadow)
        drawShadow(context, scene);
    for (const ClockScene::Fill& fill : scene.fills) {
        // A fill that the masks can draw is skipped here; any other is filled as a path.
        if (masks && masks->fill(context, fill))
            continue;
        appendPath(context, fill.path);
        setColour(context, fill.color, fill.opacity);
        cairo_fill(context);
    }
    if (grouped) {
        cairo_pop_group_to_source(context);
        cairo_paint_with_alpha(context, opacity);
    }
    cairo_restore(context);
}

namespace {

// The area a scene draws into: its frame, its veil and its shadow's blur and offset.
Rect paintedBounds(const ClockScene& scene)
{
    Rect bounds = scene.frame;
    if (scene.shadow) {
        // Widens the frame on every side to hold the blur, then grows it on the side toward which
        // the offset points.
        double margin = 2 * scene.shadow->radius + 4;
        bounds = {bounds.x - margin + std::min(0.0, scene.shadow->offset.x), bounds.y - margin + std::min(0.0, scene.shadow->offset.y),
            bounds.width + 2 * margin + std::abs(scene.shadow->offset.x), bounds.height + 2 * margin + std::abs(scene.shadow->offset.y)};
    }
    return bounds;
}

}  // namespace

CairoClockRenderer::LayerCache::~LayerCache()
{
    // Each entry holds one reference to its picture.
    for (Entry& entry : entries_)
        cairo_surface_destroy(entry.surface);
}

cairo_surface_t* CairoClockRenderer::LayerCache::picture(cairo_t* context, const ClockScene& scene, double deviceScale, Rect& bounds)
{
    for (Entry& entry : entries_) {
        // A hit needs exactly the same pixels per unit and an equal scene. A hit does not reorder
        // entries, so eviction goes by age of creation.
        if (entry.deviceScale == deviceScale && entry.scene == scene) {
            bounds = entry.bounds;
            return entry.surface;
        }
    }
    double targetScale = 1, unused = 1;
    cairo_surface_get_device_scale(cairo_get_target(context), &targetScale, &unused);
    bounds = paintedBounds(scene);
    int width = int(std::ceil(bounds.width * deviceScale)), height = int(std::ceil(bounds.height * deviceScale));
    // Returns nullptr for no picture; the caller then draws the scene directly.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return nullptr;
    cairo_surface_t* surface = cairo_surface_create_similar_image(cairo_get_target(context), CAIRO_FORMAT_ARGB32, width, height);
    cairo_surface_set_device_scale(surface, targetScale, targetScale);
    cairo_t* pictureContext = cairo_create(surface);
    // The surface carries the target's device scale, so this scale brings the total to deviceScale
    // pixels per unit.
    cairo_scale(pictureContext, deviceScale / targetScale, deviceScale / targetScale);
    cairo_translate(pictureContext, -bounds.x, -bounds.y);
    // Drawn at full opacity; the layer's opacity is applied when the picture is painted.
    drawScene(pictureContext, scene, 1, &glyphs_);
    cairo_destroy(pictureContext);
    // A cross-fade needs two pictures; an older one is not drawn again.
    constexpr size_t kept = 3;
    // The oldest of the three is dropped. The returned surface stays owned by the cache.
    if (entries_.size() >= kept) {
        cairo_surface_destroy(entries_.front().surface);
        entries_.erase(entries_.begin());
    }
    entries_.push_back({scene, deviceScale, bounds, surface});
    return surface;
}

void CairoClockRenderer::LayerCache::drawLayers(cairo_t* context, const std::vector<ClockAnimator::Layer>& layers)
{
    // Pixels per point: the context's own scale times the surface's (HiDPI) scale.
    double userX = 1, userY = 0;
    cairo_user_to_device_distance(context, &userX, &userY);
    double targetScale = 1, unused = 1;
    cairo_surface_get_device_scale(cairo_get_target(context), &targetScale, &unused);
    // Example: a context scaled by 1.5 on a surface of device scale 2 gives 3 pixels per unit.
    double deviceScale = std::hypot(userX, userY) * targetScale;
    for (const ClockAnimator::Layer& layer : layers) {
        if (!(layer.opacity > 0))
            continue;
        Rect bounds;
        cairo_surface_t* surface = picture(context, layer.scene, deviceScale, bounds);
        // Without a picture, the layer is drawn directly at its offset and opacity.
        if (!surface) {
            cairo_save(context);
            cairo_translate(context, layer.offset.x, layer.offset.y);
            drawScene(context, layer.scene, layer.opacity);
            cairo_restore(context);
            continue;
        }
        // Whole pixels: the picture is copied, never resampled.
        double x = bounds.x + layer.offset.x, y = bounds.y + layer.offset.y;
        cairo_user_to_device(context, &x, &y);
        cairo_save(context);
        cairo_identity_matrix(context);
        // Device units times the target scale give pixels, which are rounded and turned back into
        // device units. Example: 10.3 at scale 2 gives 20.6, then 21, then 10.5.
        cairo_set_source_surface(context, surface, std::round(x * targetScale) / targetScale, std::round(y * targetScale) / targetScale);
        // Opacity above one is capped; zero, negative and NaN were skipped above.
        cairo_paint_with_alpha(context, std::min(layer.opacity, 1.0));
        cairo_restore(context);
    }
}

void CairoClockRenderer::drawLayers(cairo_t* context, const std::vector<ClockAnimator::Layer>& layers)
{
    // Uncached: each layer is filled and blurred again, without glyph masks.
    for (const ClockAnimator::Layer& layer : layers) {
        cairo_save(context);
        cairo_translate(context, layer.offset.x, layer.offset.y);
        drawScene(context, layer.scene, layer.opacity);
        cairo_restore(context);
    }
}

}  // namespace murel::Linux
