/*
 * Paints clock scenes into a Cairo context. drawLayers offsets each animator layer and hands it to
 * drawScene, which paints the scene's veil, then its shadow, then its fills, all through
 * appendPath. drawScene turns path elements into Cairo path commands. drawShadow renders the fills
 * into an 8-bit mask, blurs it with boxBlur and paints it in the shadow's colour. Each drawing
 * step saves and restores the context, so the caller's transform and source come back unchanged.
 */
#include "platform/linux/CairoClockRenderer.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace murel::Linux {

namespace {

void setColour(cairo_t* context, const RGB& colour, double opacity)
{
    // Opacity is clamped to 0…1, so an opacity above one paints fully opaque instead of reaching
    // Cairo out of range.
    cairo_set_source_rgba(context, colour.red, colour.green, colour.blue, std::clamp(opacity, 0.0, 1.0));
}

// One horizontal and one vertical box pass over an 8-bit mask.
void boxBlur(unsigned char* pixels, int width, int height, int stride, int radius)
{
    // A radius below one would make a window of one pixel or less, so the mask is left as it is.
    if (radius < 1)
        return;
    std::vector<unsigned char> line(std::max(width, height));
    auto pass = [&](int count, int length, auto at) {
        for (int index = 0; index < count; ++index) {
            // Each output is the sum of the pixels within radius of it, divided by the full window
            // even where the window runs past an edge, so edges fade. Example: radius 1, row [0,
            // 255, 0] becomes [85, 85, 85].
            int sum = 0, window = 2 * radius + 1;
            for (int position = -radius - 1; position < length + radius; ++position) {
                int entering = position + radius;
                int leaving = position - radius - 1;
                if (entering < length && entering >= 0)
                    sum += at(index, entering);
                if (leaving >= 0 && leaving < length)
                    sum -= at(index, leaving);
                if (position >= 0 && position < length)
                    line[position] = static_cast<unsigned char>(sum / window);
            }
            // Results are copied back only after the whole row or column is done, because the
            // sliding sum still subtracts original pixels that lie behind the current position.
            for (int position = 0; position < length; ++position)
                at(index, position) = line[position];
        }
    };
    pass(height, width, [&](int row, int column) -> unsigned char& { return pixels[row * stride + column]; });
    pass(width, height, [&](int column, int row) -> unsigned char& { return pixels[row * stride + column]; });
}

// A blurred copy of the fills in the shadow's colour, moved by its offset.
void drawShadow(cairo_t* context, const ClockScene& scene)
{
    const ClockScene::Shadow& shadow = *scene.shadow;
    if (!(shadow.opacity > 0) || scene.fills.empty())
        return;
    double userX = 1, userY = 1;
    cairo_user_to_device_distance(context, &userX, &userY);
    double deviceScale = std::max(std::abs(userX), std::abs(userY));
    // The blur is measured in device pixels. Example: radius 8 at scale 2 gives blur 8 and a
    // margin of 24, which gives the blur room to spread.
    int blur = std::max(1, int(std::lround(shadow.radius * deviceScale / 2)));
    double margin = 3.0 * blur;
    double x0 = scene.frame.x - margin, y0 = scene.frame.y - margin;
    int width = int(std::ceil((scene.frame.width + 2 * margin) * deviceScale));
    int height = int(std::ceil((scene.frame.height + 2 * margin) * deviceScale));
    // A mask larger than 16384 pixels on either side, or an empty one, is skipped, and the scene
    // is then drawn without its shadow.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* maskContext = cairo_create(mask);
    cairo_scale(maskContext, deviceScale, deviceScale);
    cairo_translate(maskContext, -x0, -y0);
    for (const ClockScene::Fill& fill : scene.fills) {
        CairoClockRenderer::appendPath(maskContext, fill.path);
        cairo_set_source_rgba(maskContext, 0, 0, 0, fill.opacity);
        cairo_fill(maskContext);
    }
    cairo_destroy(maskContext);
    // The flush before touching the pixel data and the mark_dirty after it are what Cairo requires
    // around direct writes to an image surface.
    cairo_surface_flush(mask);
    // Three box passes come close to a Gaussian of the shadow's radius.
    for (int round = 0; round < 3; ++round)
        boxBlur(cairo_image_surface_get_data(mask), width, height, cairo_image_surface_get_stride(mask), blur);
    cairo_surface_mark_dirty(mask);

    cairo_save(context);
    setColour(context, shadow.color, shadow.opacity);
    cairo_translate(context, x0 + shadow.offset.x, y0 + shadow.offset.y);
    // Undoing the device scale maps one mask pixel onto one device pixel, so the mask is not
    // resampled.
    cairo_scale(context, 1 / deviceScale, 1 / deviceScale);
    cairo_mask_surface(context, mask, 0, 0);
    cairo_restore(context);
    cairo_surface_destroy(mask);
}

}  // namespace

void CairoClockRenderer::appendPath(cairo_t* context, const Path& path)
{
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
            // The control points are raised to cubic ones at two thirds of the way toward the
            // quadratic control point. Example: from (0,0) through (3,3) to (6,0), they become
            // (2,2) and (4,2).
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
            cairo_close_path(context);
            double x = 0, y = 0;
            // Closing moves Cairo's current point back to the start of the subpath, so current is
            // read back from Cairo and a following quadratic starts from the right point.
            if (cairo_has_current_point(context))
                cairo_get_current_point(context, &x, &y);
            current = {x, y};
            break;
        }
        }
    }
}

void CairoClockRenderer::drawScene(cairo_t* context, const ClockScene& scene, double opacity)
{
    // Non-positive and NaN opacities draw nothing.
    if (!(opacity > 0))
        return;
    cairo_save(context);
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    // Below full opacity the scene is drawn into a group and faded as one image, so overlapping
    // fills do not show through each other.
    bool grouped = opacity < 1;
    if (grouped)
        cairo_push_group(context);
    if (scene.veil) {
        const ClockScene::Veil& veil = *scene.veil;
        Path shape = ClockFace::roundedRectangle({veil.rect.width, veil.rect.height}, veil.radius);
        // Cairo keeps the path in device space, so the translation stays in the path after
        // restore, and the fill is done in the caller's transform.
        cairo_save(context);
        cairo_translate(context, veil.rect.x, veil.rect.y);
        appendPath(context, shape);
        cairo_restore(context);
        setColour(context, veil.color, veil.opacity);
        cairo_fill(context);
    }
    if (scene.shadow)
        drawShadow(context, scene);
    for (const ClockScene::Fill& fill : scene.fills) {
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

void CairoClockRenderer::drawLayers(cairo_t* context, const std::vector<ClockAnimator::Layer>& layers)
{
    // Layers are painted in vector order, so later layers land on top.
    for (const ClockAnimator::Layer& layer : layers) {
        cairo_save(context);
        cairo_translate(context, layer.offset.x, layer.offset.y);
        drawScene(context, layer.scene, layer.opacity);
        cairo_restore(context);
    }
}

}  // namespace murel::Linux
