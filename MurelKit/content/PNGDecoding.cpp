#include "content/ImageDecoding.h"

#include "content/PNGChunks.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <memory>

#include <png.h>

namespace murel::ImageDecoding {

namespace {

// Averages whole blocks of factor x factor pixels while rows stream in, so a large picture
// never exists at full size; what is left (less than a halving) is resampled afterwards.
class BlockReducer {
public:
    BlockReducer(int width, int height, int factor)
        : width_(width), height_(height), factor_(factor), sums_(static_cast<std::size_t>((width + factor - 1) / factor) * 4, 0)
    {
        bitmap_.width = (width + factor - 1) / factor;
        bitmap_.height = (height + factor - 1) / factor;
        bitmap_.pixels.reserve(static_cast<std::size_t>(bitmap_.width) * bitmap_.height);
    }

    // One row of straight (not premultiplied) RGBA bytes.
    void addRow(const std::uint8_t* rgba)
    {
        for (int x = 0; x < width_; ++x) {
            const std::uint8_t* pixel = rgba + static_cast<std::size_t>(x) * 4;
            std::uint64_t alpha = pixel[3];
            std::uint64_t* sum = &sums_[static_cast<std::size_t>(x / factor_) * 4];
            // Premultiplied before averaging, so transparent pixels lend no colour.
            sum[0] += (pixel[0] * alpha + 127) / 255;
            sum[1] += (pixel[1] * alpha + 127) / 255;
            sum[2] += (pixel[2] * alpha + 127) / 255;
            sum[3] += alpha;
        }
        ++rowsInBlock_;
        ++rowsSeen_;
        if (rowsInBlock_ == factor_ || rowsSeen_ == height_)
            flushBlockRow();
    }

    PictureBitmap take() { return std::move(bitmap_); }

private:
    void flushBlockRow()
    {
        for (int column = 0; column < bitmap_.width; ++column) {
            std::uint64_t columns = std::min(factor_, width_ - column * factor_);
            std::uint64_t count = columns * static_cast<std::uint64_t>(rowsInBlock_);
            std::uint64_t* sum = &sums_[static_cast<std::size_t>(column) * 4];
            auto average = [&](int channel) { return static_cast<std::uint32_t>((sum[channel] + count / 2) / count); };
            bitmap_.pixels.push_back(average(3) << 24 | average(0) << 16 | average(1) << 8 | average(2));
        }
        std::fill(sums_.begin(), sums_.end(), 0);
        rowsInBlock_ = 0;
    }

    int width_;
    int height_;
    int factor_;
    int rowsInBlock_ = 0;
    int rowsSeen_ = 0;
    std::vector<std::uint64_t> sums_;
    PictureBitmap bitmap_;
};

// The value libpng's long jump carries when reading stopped because every row was in.
constexpr int rowsComplete = 2;

// Everything libpng touches lives here, on the heap, so its long jump skips no destructor.
struct PNGState {
    png_structp reader = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    bool interlaced = false;
    // Rows (counting each interlace pass's own) that libpng has still to hand over; not known
    // before the header is read.
    std::int64_t rowsLeft = -1;
    std::vector<std::uint8_t> wholePicture;
    std::vector<png_bytep> wholePictureRows;
    std::unique_ptr<BlockReducer> reducer;
    PixelSize finalSize;

    ~PNGState() { png_destroy_read_struct(&reader, info ? &info : nullptr, nullptr); }
};

PNGState& stateOf(png_structp reader) { return *static_cast<PNGState*>(png_get_io_ptr(reader)); }

void failDecoding(png_structp reader, png_const_charp)
{
    // Once every row is in, what libpng finds wrong with the rest of the pixel data (more of
    // it, or damage) cannot change the picture; the chunks' checksums were checked before.
    auto* state = static_cast<PNGState*>(png_get_io_ptr(reader));
    png_longjmp(reader, state && state->rowsLeft == 0 ? rowsComplete : 1);
}
void ignoreWarning(png_structp, png_const_charp) { }

void readBytes(png_structp reader, png_bytep destination, png_size_t length)
{
    auto& state = stateOf(reader);
    // Once the last row is in, libpng goes on to inflate whatever the pixel data holds after
    // it, to its end; nothing there can change the picture, so reading stops here.
    if (state.rowsLeft == 0)
        png_longjmp(reader, rowsComplete);
    if (state.bytes.size() - state.offset < length)
        png_error(reader, "truncated");
    std::memcpy(destination, state.bytes.data() + state.offset, length);
    state.offset += length;
}

// Sees every finished row, before libpng moves on to what follows it.
void takeRow(png_structp reader, png_row_infop, png_bytep row)
{
    auto& state = stateOf(reader);
    if (!state.interlaced)
        state.reducer->addRow(row);
    --state.rowsLeft;
}

// How many rows libpng hands over: an interlaced picture comes in seven passes, each over
// a sub-grid of the picture that may be empty.
std::int64_t rowsToRead(std::int64_t width, std::int64_t height, bool interlaced)
{
    if (!interlaced)
        return height;
    struct Pass {
        int xStart, yStart, yStep;
    };
    static constexpr Pass passes[] = { { 0, 0, 8 }, { 4, 0, 8 }, { 0, 4, 8 }, { 2, 0, 4 }, { 0, 2, 4 }, { 1, 0, 2 }, { 0, 1, 2 } };
    std::int64_t rows = 0;
    for (const Pass& pass : passes) {
        if (width > pass.xStart && height > pass.yStart)
            rows += (height - pass.yStart + pass.yStep - 1) / pass.yStep;
    }
    return rows;
}

// Asks libpng for 8-bit RGBA rows whatever the stored pixel format.
void requestRGBA(png_structp reader, png_infop info)
{
    int colorType = png_get_color_type(reader, info);
    png_set_expand(reader);
    png_set_scale_16(reader);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(reader);
    if (!(colorType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(reader, info, PNG_INFO_tRNS))
        png_set_add_alpha(reader, 0xFF, PNG_FILLER_AFTER);
    png_set_read_user_transform_fn(reader, takeRow);
}

// Text, colour-profile and other chunks do not change the pixels drawn here, and a damaged
// one must not cost anything: libpng skips them unread, and what it would only warn about in
// the header is an error.
void readOnlyWhatDraws(png_structp reader)
{
    png_set_keep_unknown_chunks(reader, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_benign_errors(reader, 0);
}

// In the pixel data libpng calls benign only what lies beyond the picture's own bytes (more
// data than rows, bytes after the stream's end), which cannot change the picture.
void allowWhatFollowsTheRows(png_structp reader) { png_set_benign_errors(reader, 1); }

void readRows(PNGState& state, int width, int height)
{
    if (!state.interlaced) {
        for (int y = 0; y < height; ++y)
            png_read_row(state.reader, nullptr, nullptr);
        return;
    }
    std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    state.wholePicture.resize(rowBytes * height);
    state.wholePictureRows.resize(height);
    for (int y = 0; y < height; ++y)
        state.wholePictureRows[y] = state.wholePicture.data() + rowBytes * y;
    png_read_image(state.reader, state.wholePictureRows.data());
}

bool finishRows(PNGState& state)
{
    if (state.rowsLeft != 0)
        return false;
    for (png_bytep row : state.wholePictureRows)
        state.reducer->addRow(row);
    return true;
}

bool decodeReduced(PNGState& state, int maxPixelSize)
{
    state.reader = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failDecoding, ignoreWarning);
    if (!state.reader)
        return false;
    state.info = png_create_info_struct(state.reader);
    if (!state.info)
        return false;
    switch (setjmp(png_jmpbuf(state.reader))) {
    case 0:
        break;
    case rowsComplete:
        return finishRows(state);
    default:
        return false;
    }
    png_set_read_fn(state.reader, &state, readBytes);
    png_set_user_limits(state.reader, maxSide, maxSide);
    readOnlyWhatDraws(state.reader);
    png_read_info(state.reader, state.info);
    png_uint_32 width = png_get_image_width(state.reader, state.info);
    png_uint_32 height = png_get_image_height(state.reader, state.info);
    state.interlaced = png_get_interlace_type(state.reader, state.info) != PNG_INTERLACE_NONE;
    if (!acceptsDimensions(width, height) || (state.interlaced && static_cast<std::int64_t>(width) * height > maxInterlacedPixels))
        return false;
    state.finalSize = boundedSize(static_cast<int>(width), static_cast<int>(height), maxPixelSize);
    int factor = std::max(1, static_cast<int>(std::min(width / state.finalSize.width, height / state.finalSize.height)));
    state.reducer = std::make_unique<BlockReducer>(static_cast<int>(width), static_cast<int>(height), factor);
    state.rowsLeft = rowsToRead(width, height, state.interlaced);
    requestRGBA(state.reader, state.info);
    png_set_interlace_handling(state.reader);
    png_read_update_info(state.reader, state.info);
    if (png_get_rowbytes(state.reader, state.info) != static_cast<std::size_t>(width) * 4)
        return false;
    allowWhatFollowsTheRows(state.reader);
    readRows(state, static_cast<int>(width), static_cast<int>(height));
    return finishRows(state);
}

}  // namespace

std::optional<PictureBitmap> decodePNG(std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    if (maxPixelSize < 1)
        return std::nullopt;
    // The structure is checked whole first (what follows the pixels is never read by libpng).
    auto layout = PNGChunks::read(bytes);
    if (!layout)
        return std::nullopt;
    auto state = std::make_unique<PNGState>();
    state->bytes = bytes;
    if (!decodeReduced(*state, maxPixelSize))
        return std::nullopt;
    PictureBitmap reduced = state->reducer->take();
    PixelSize size = state->finalSize;
    PictureBitmap bitmap = reduced.width == size.width && reduced.height == size.height ? std::move(reduced) : reduced.scaled(size.width, size.height);
    if (bitmap.pixels.empty())
        return std::nullopt;
    int orientation = tiffOrientation(layout->exif);
    if (orientation == 1)
        return bitmap;
    return bitmap.oriented(orientation);
}

}  // namespace murel::ImageDecoding
