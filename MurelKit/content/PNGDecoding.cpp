#include "content/ImageDecoding.h"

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

// Everything libpng touches lives here, on the heap, so its long jump skips no destructor.
struct PNGState {
    png_structp reader = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    std::vector<std::uint8_t> row;
    std::vector<std::uint8_t> wholePicture;
    std::vector<png_bytep> wholePictureRows;
    std::unique_ptr<BlockReducer> reducer;
    PixelSize finalSize;

    ~PNGState() { png_destroy_read_struct(&reader, info ? &info : nullptr, nullptr); }
};

void failDecoding(png_structp reader, png_const_charp) { png_longjmp(reader, 1); }
void ignoreWarning(png_structp, png_const_charp) { }

void readBytes(png_structp reader, png_bytep destination, png_size_t length)
{
    auto& state = *static_cast<PNGState*>(png_get_io_ptr(reader));
    if (state.bytes.size() - state.offset < length)
        png_error(reader, "truncated");
    std::memcpy(destination, state.bytes.data() + state.offset, length);
    state.offset += length;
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
}

bool readRows(PNGState& state, int width, int height, bool interlaced)
{
    std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    if (png_get_rowbytes(state.reader, state.info) != rowBytes)
        return false;
    if (!interlaced) {
        state.row.resize(rowBytes);
        for (int y = 0; y < height; ++y) {
            png_read_row(state.reader, state.row.data(), nullptr);
            state.reducer->addRow(state.row.data());
        }
        return true;
    }
    state.wholePicture.resize(rowBytes * height);
    state.wholePictureRows.resize(height);
    for (int y = 0; y < height; ++y)
        state.wholePictureRows[y] = state.wholePicture.data() + rowBytes * y;
    png_read_image(state.reader, state.wholePictureRows.data());
    for (int y = 0; y < height; ++y)
        state.reducer->addRow(state.wholePictureRows[y]);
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
    if (setjmp(png_jmpbuf(state.reader)))
        return false;
    png_set_read_fn(state.reader, &state, readBytes);
    png_set_user_limits(state.reader, maxSide, maxSide);
    png_read_info(state.reader, state.info);
    png_uint_32 width = png_get_image_width(state.reader, state.info);
    png_uint_32 height = png_get_image_height(state.reader, state.info);
    bool interlaced = png_get_interlace_type(state.reader, state.info) != PNG_INTERLACE_NONE;
    if (!acceptsDimensions(width, height) || (interlaced && static_cast<std::int64_t>(width) * height > maxInterlacedPixels))
        return false;
    state.finalSize = boundedSize(static_cast<int>(width), static_cast<int>(height), maxPixelSize);
    int factor = std::max(1, static_cast<int>(std::min(width / state.finalSize.width, height / state.finalSize.height)));
    state.reducer = std::make_unique<BlockReducer>(static_cast<int>(width), static_cast<int>(height), factor);
    requestRGBA(state.reader, state.info);
    png_set_interlace_handling(state.reader);
    png_read_update_info(state.reader, state.info);
    if (!readRows(state, static_cast<int>(width), static_cast<int>(height), interlaced))
        return false;
    // Checks the checksums of what follows the pixels, up to the end marker.
    png_read_end(state.reader, nullptr);
    return true;
}

}  // namespace

std::optional<PictureBitmap> decodePNG(std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    if (maxPixelSize < 1)
        return std::nullopt;
    auto state = std::make_unique<PNGState>();
    state->bytes = bytes;
    if (!decodeReduced(*state, maxPixelSize))
        return std::nullopt;
    PictureBitmap reduced = state->reducer->take();
    PixelSize size = state->finalSize;
    if (reduced.width == size.width && reduced.height == size.height)
        return reduced;
    PictureBitmap bitmap = reduced.scaled(size.width, size.height);
    if (bitmap.pixels.empty())
        return std::nullopt;
    return bitmap;
}

}  // namespace murel::ImageDecoding
