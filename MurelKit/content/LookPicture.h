#pragma once

#include "content/PictureBitmap.h"
#include "support/Bytes.h"
#include "support/Geometry.h"

#include <filesystem>
#include <optional>

typedef struct _cairo cairo_t;

// Item pictures as the desktop shows them: fitted into boxes and drawn with rounded
// corners. Stateless; safe on any thread.
namespace murel::LookPicture {

// Corner radius of a drawn picture per point of its width.
inline constexpr double cornerRatio = 16.0 / 157.0;

// The largest item file read; one byte more than the codec accepts, so a larger file is
// recognised without reading it whole.
inline constexpr std::size_t maxFileRead = 16'777'217;

// The picture stored in the item file at `file`, as ItemThumbnail gives it; absent when the
// file cannot be read, is not an item or has no usable picture.
std::optional<PictureBitmap> image(const std::filesystem::path& file, int maxPixelSize);

// `size` scaled (up or down) to fit `box`, rounded to whole numbers and never below 1; the box
// itself when a side of the size is not above 0.
Size fitted(const Size& size, const Size& box);

// The corner radius of a picture drawn `width` wide; the height does not take part.
double cornerRadius(double width);

// Draws the picture stretched over `rect`, clipped to a rounded rectangle with continuous
// corners, with smooth filtering. The context's state is as before afterwards.
void draw(const PictureBitmap& image, cairo_t* context, const Rect& rect);

// PNG bytes of the picture drawn over a transparent bitmap of size (fractions dropped);
// absent for a size that is not finite, has a side below 1 pixel or is too large to make.
std::optional<Bytes> roundedPNG(const PictureBitmap& image, const Size& size);

}  // namespace murel::LookPicture
