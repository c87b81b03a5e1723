/*
 * Reads an item file's stored picture and draws it. image bounds the read, decodes the item and
 * hands its thumbnail text to ItemThumbnail. fitted and cornerRadius give the drawn size and
 * rounding. draw clips a cairo context to a continuous-corner outline and paints the pixels
 * stretched over a rect, and roundedPNG runs draw into a fresh bitmap and encodes it. Nothing is
 * kept between calls.
 */
#include "content/LookPicture.h"

#include "content/CairoOwners.h"
#include "content/ContinuousCorners.h"
#include "content/ImageDecoding.h"
#include "content/ItemThumbnail.h"
#include "content/MurelItemCodec.h"
#include "content/PNGEncoding.h"
#include "support/FileText.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace murel::LookPicture {

namespace {

// Contents longer than the codec's decompressed limit count as no item, so a file cut off at
// maxFileRead is never decoded as if it were whole.
std::optional<std::string> readBounded(const std::filesystem::path& file)
{
    auto contents = FileText::prefix(file, maxFileRead);
    if (contents && contents->size() > static_cast<std::size_t>(MurelItemCodec::maxDecompressed))
        return std::nullopt;
    return contents;
}

void addOutline(cairo_t* context, const Rect& rect, double radius)
{
    // The outline is a polygon through the points ContinuousCorners gives, closed back to its
    // first point.
    auto points = ContinuousCorners::outline(rect, radius);
    cairo_new_path(context);
    for (const Point& point : points)
        cairo_line_to(context, point.x, point.y);
    cairo_close_path(context);
}

}  // namespace

std::optional<PictureBitmap> image(const std::filesystem::path& file, int maxPixelSize)
{
    auto contents = readBounded(file);
    if (!contents)
        return std::nullopt;
    std::optional<std::string> thumbnail;
    try {
        thumbnail = MurelItemCodec::decodeFileData(std::string_view(*contents)).thumbnail;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // Frees the file text before the picture is decoded, so the two are never held at once.
    contents.reset();
    if (!thumbnail)
        return std::nullopt;
    return ItemThumbnail::image(*thumbnail, maxPixelSize);
}

Size fitted(const Size& size, const Size& box)
{
    // The negated test also sends NaN sides to the box. Example: 200×100 into a 100×100 box gives
    // scale 0.5 and 100×50. 1000×1 gives 100 and a height that rounds to 0, which is kept at 1.
    if (!(size.width > 0 && size.height > 0))
        return box;
    double scale = std::min(box.height / size.height, box.width / size.width);
    // A side that would round to nothing leaves nothing to draw; a very thin picture keeps one.
    auto side = [&](double length) { return std::max(1.0, std::round(length * scale)); };
    return { side(size.width), side(size.height) };
}

double cornerRadius(double width)
{
    // Multiplying before dividing keeps the radius of a 157-point picture exactly 16.
    return width * 16.0 / 157.0;
}

void draw(const PictureBitmap& image, cairo_t* context, const Rect& rect)
{
    if (image.width < 1 || image.height < 1)
        return;
    Rect box = rect.standardized();
    // A rect that is not finite or has no area draws nothing and leaves the context untouched.
    bool finite = std::isfinite(box.x) && std::isfinite(box.y) && std::isfinite(box.width) && std::isfinite(box.height);
    if (!finite || box.width <= 0 || box.height <= 0)
        return;
    cairo_save(context);
    addOutline(context, box, cornerRadius(box.width));
    cairo_set_fill_rule(context, CAIRO_FILL_RULE_WINDING);
    cairo_clip(context);
    // cairo only reads the source surface, so lending it our const pixels is safe.
    CairoSurface source(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(image.pixels.data())), CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4));
    // One image pixel spans box.width / image.width points across and box.height / image.height
    // points down.
    cairo_translate(context, box.x, box.y);
    cairo_scale(context, box.width / image.width, box.height / image.height);
    cairo_set_source_surface(context, source.get(), 0, 0);
    cairo_pattern_t* pattern = cairo_get_source(context);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_GOOD);
    // Padding repeats the edge pixels past the image, so filtering at the border does not blend in
    // transparency.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_paint(context);
    cairo_restore(context);
}

std::optional<Bytes> roundedPNG(const PictureBitmap& image, const Size& size)
{
    if (!std::isfinite(size.width) || !std::isfinite(size.height) || size.width < 1 || size.height < 1)
        return std::nullopt;
    // Fractions are dropped only after the check, so 1.9 becomes 1 while 0.9 was already rejected.
    // The side limits are checked before PNGEncoding makes any bitmap.
    double width = std::trunc(size.width);
    double height = std::trunc(size.height);
    if (width > ImageDecoding::maxSide || height > ImageDecoding::maxSide)
        return std::nullopt;
    if (!ImageDecoding::acceptsDimensions(static_cast<std::int64_t>(width), static_cast<std::int64_t>(height)))
        return std::nullopt;
    return PNGEncoding::drawn(static_cast<int>(width), static_cast<int>(height), [&](cairo_t* context) {
        draw(image, context, { 0, 0, width, height });
        return true;
    });
}

}  // namespace murel::LookPicture
