#include "content/ImageDecoding.h"

#include "content/AreaScaler.h"
#include "content/PNGChunks.h"

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <iterator>
#include <memory>
#include <span>

#include <png.h>

namespace murel::ImageDecoding {

namespace {

// One interlace pass: the sub-grid of the picture whose pixels it carries.
struct Pass {
    std::int64_t xStart, yStart, xStep, yStep;

    std::int64_t width(std::int64_t pictureWidth) const { return pictureWidth > xStart ? (pictureWidth - xStart + xStep - 1) / xStep : 0; }
    std::int64_t rows(std::int64_t pictureHeight) const { return pictureHeight > yStart ? (pictureHeight - yStart + yStep - 1) / yStep : 0; }
};

constexpr Pass adam7Passes[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
constexpr Pass wholePicture[] = { { 0, 0, 1, 1 } };

// What a byte of memory the process has not touched before costs, against a byte inflated:
// the system has to find and clear a page for it.
constexpr std::int64_t heldByteWork = 2;
// Interlace pass rows of 16-bit samples take about twice as long a byte as any other rows (as
// measured beside the others at the bound), so their bytes count twice.
constexpr std::int64_t interlacedWideByteWork = 2;

std::span<const Pass> passesOf(bool interlaced) { return interlaced ? std::span<const Pass>(adam7Passes) : std::span<const Pass>(wholePicture); }

// Averages whole blocks of factor x factor pixels while rows stream in, so a large picture
// never exists at full size, and hands each row of blocks on to be scaled the rest of the way
// (less than a halving). Rows hold 8-bit grey, grey and alpha, RGB or RGBA samples; grey is
// averaged once and spread over the three colours only when a block is done.
class BlockReducer {
public:
    BlockReducer(int width, int height, int factor, int channels, PixelSize finalSize)
        : width_(width), height_(height), factor_(factor), channels_(channels),
          blocksWide_((width + factor - 1) / factor), sums_(static_cast<std::size_t>(blocksWide_) * 4, 0), blockRow_(blocksWide_),
          scaler_(blocksWide_, (height + factor - 1) / factor, finalSize.width, finalSize.height, { width, height, factor })
    {
    }

    void addRow(const std::uint8_t* row)
    {
        switch (channels_) {
        case 1: addSamples<1>(row); break;
        case 2: addSamples<2>(row); break;
        case 3: addSamples<3>(row); break;
        default: addSamples<4>(row); break;
        }
        ++rowsInBlock_;
        ++rowsSeen_;
        if (rowsInBlock_ == factor_ || rowsSeen_ == height_)
            flushBlockRow();
    }

    PictureBitmap take() { return scaler_.take(); }

private:
    // Straight (not premultiplied) samples; a block's part of one row is summed in 32 bits (at
    // most 65,535 samples of 255) before it joins the block's total.
    template <int channels>
    void addSamples(const std::uint8_t* row)
    {
        constexpr bool alpha = channels == 2 || channels == 4;
        constexpr int colours = channels >= 3 ? 3 : 1;
        std::uint64_t* sum = sums_.data();
        for (int x = 0; x < width_; sum += 4) {
            const int end = std::min(x + factor_, width_);
            std::uint32_t part[4] = {};
            for (; x < end; ++x, row += channels) {
                if constexpr (alpha) {
                    const std::uint32_t opacity = row[channels - 1];
                    // Premultiplied before averaging, so transparent pixels lend no colour.
                    for (int colour = 0; colour < colours; ++colour)
                        part[colour] += (row[colour] * opacity + 127) / 255;
                    part[3] += opacity;
                } else {
                    for (int colour = 0; colour < colours; ++colour)
                        part[colour] += row[colour];
                }
            }
            for (int channel = 0; channel < 4; ++channel)
                sum[channel] += part[channel];
        }
    }

    void flushBlockRow()
    {
        const bool alpha = channels_ == 2 || channels_ == 4;
        const bool grey = channels_ <= 2;
        for (int column = 0; column < blocksWide_; ++column) {
            std::uint64_t columns = std::min(factor_, width_ - column * factor_);
            std::uint64_t count = columns * static_cast<std::uint64_t>(rowsInBlock_);
            const std::uint64_t* sum = &sums_[static_cast<std::size_t>(column) * 4];
            auto average = [&](int channel) { return static_cast<std::uint32_t>((sum[channel] + count / 2) / count); };
            std::uint32_t red = average(0);
            std::uint32_t green = grey ? red : average(1);
            std::uint32_t blue = grey ? red : average(2);
            std::uint32_t opacity = alpha ? average(3) : 255;
            blockRow_[column] = opacity << 24 | red << 16 | green << 8 | blue;
        }
        scaler_.addRow(blockRow_.data());
        std::fill(sums_.begin(), sums_.end(), 0);
        rowsInBlock_ = 0;
    }

    int width_;
    int height_;
    int factor_;
    int channels_;
    int blocksWide_;
    int rowsInBlock_ = 0;
    int rowsSeen_ = 0;
    std::vector<std::uint64_t> sums_;
    std::vector<std::uint32_t> blockRow_;
    AreaScaler scaler_;
};

// The value libpng's long jump carries when reading stopped because every row was in.
constexpr int rowsComplete = 2;

// Everything libpng touches lives here, on the heap, so its long jump skips no destructor.
struct PNGState {
    png_structp reader = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
    int width = 0;
    int height = 0;
    int channels = 0;
    bool interlaced = false;
    // Rows (counting each interlace pass's own) that libpng has still to hand over; not known
    // before the header is read.
    std::int64_t rowsLeft = -1;
    // An interlaced picture comes pass by pass, so its pixels are put in place here first;
    // the pass and the row within it that come next.
    // (The passes together set every pixel, so it starts unfilled.)
    std::unique_ptr<std::uint8_t[]> wholePicture;
    std::size_t pass = 0;
    std::int64_t rowInPass = 0;
    std::unique_ptr<BlockReducer> reducer;
    PixelSize finalSize;
    Refusal refusal;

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

template <int channels>
void spread(const std::uint8_t* row, std::uint8_t* target, std::int64_t count, std::int64_t step)
{
    for (; count > 0; --count, row += channels, target += step * channels) {
        for (int channel = 0; channel < channels; ++channel)
            target[channel] = row[channel];
    }
}

// Puts one row of an interlace pass into its pixels of the whole picture.
void placePassRow(png_structp reader, PNGState& state, const std::uint8_t* row)
{
    constexpr std::size_t passes = std::size(adam7Passes);
    while (state.pass < passes && (adam7Passes[state.pass].rows(state.height) == 0 || adam7Passes[state.pass].width(state.width) == 0))
        ++state.pass;
    // libpng counts the same rows; a row beyond them would be written past the picture.
    if (state.pass == passes)
        png_error(reader, "more rows than the passes hold");
    const Pass& pass = adam7Passes[state.pass];
    const std::size_t y = static_cast<std::size_t>(pass.yStart + state.rowInPass * pass.yStep);
    std::uint8_t* target = state.wholePicture.get() + (y * state.width + pass.xStart) * state.channels;
    const std::int64_t count = pass.width(state.width);
    switch (state.channels) {
    case 1: spread<1>(row, target, count, pass.xStep); break;
    case 2: spread<2>(row, target, count, pass.xStep); break;
    case 3: spread<3>(row, target, count, pass.xStep); break;
    default: spread<4>(row, target, count, pass.xStep); break;
    }
    if (++state.rowInPass == pass.rows(state.height)) {
        ++state.pass;
        state.rowInPass = 0;
    }
}

// Sees every finished row, before libpng moves on to what follows it.
void takeRow(png_structp reader, png_row_infop, png_bytep row)
{
    auto& state = stateOf(reader);
    if (state.interlaced)
        placePassRow(reader, state, row);
    else
        state.reducer->addRow(row);
    --state.rowsLeft;
}

// How many rows libpng hands over, and the work of reading them (see maxPNGWork): an
// interlaced picture comes in seven passes, each over a sub-grid of the picture that may be
// empty, and each of its rows starts on a whole byte.
struct RowWork {
    std::int64_t rows = 0;
    std::int64_t work = 0;
};

RowWork rowWork(std::int64_t width, std::int64_t height, std::int64_t bitDepth, std::int64_t storedBitsPerPixel, bool interlaced, int channels)
{
    RowWork counted;
    const std::int64_t byteWork = interlaced && bitDepth == 16 ? interlacedWideByteWork : 1;
    for (const Pass& pass : passesOf(interlaced)) {
        std::int64_t passWidth = pass.width(width);
        std::int64_t rows = pass.rows(height);
        if (passWidth == 0 || rows == 0)
            continue;
        counted.rows += rows;
        counted.work += rows * (1 + (passWidth * storedBitsPerPixel + 7) / 8) * byteWork;
    }
    // Every pixel is averaged; an interlaced one is first put in place in a picture held
    // whole, whose every byte is memory the process has not touched before.
    std::int64_t pixelWork = interlaced ? 1 + heldByteWork * channels : 1;
    counted.work += width * height * pixelWork;
    return counted;
}

// Asks libpng for 8-bit samples, whatever the stored pixel format: grey, grey and alpha, RGB
// or RGBA. Palettes and transparency chunks become colours and alpha.
void requestEightBitSamples(png_structp reader)
{
    png_set_expand(reader);
    png_set_scale_16(reader);
    png_set_read_user_transform_fn(reader, takeRow);
}

// Text, colour-profile and other chunks do not change the pixels drawn here, and a damaged
// one must not cost anything: libpng skips them unread, and what it would only warn about in
// the header is an error.
void readOnlyWhatDraws(png_structp reader)
{
    png_set_keep_unknown_chunks(reader, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_benign_errors(reader, 0);
    // Every chunk's checksum covers the compressed pixels already, and the stream's own sum
    // (over every inflated byte) is only compared at its end, which reading stops before.
    png_set_option(reader, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
}

// In the pixel data libpng calls benign only what lies beyond the picture's own bytes (more
// data than rows, bytes after the stream's end), which cannot change the picture.
void allowWhatFollowsTheRows(png_structp reader) { png_set_benign_errors(reader, 1); }

void readRows(PNGState& state)
{
    if (state.interlaced)
        state.wholePicture.reset(new std::uint8_t[static_cast<std::size_t>(state.width) * state.height * state.channels]);
    while (state.rowsLeft > 0)
        png_read_row(state.reader, nullptr, nullptr);
}

bool finishRows(PNGState& state)
{
    if (state.rowsLeft != 0)
        return false;
    if (state.interlaced) {
        const std::size_t rowBytes = static_cast<std::size_t>(state.width) * state.channels;
        for (int y = 0; y < state.height; ++y)
            state.reducer->addRow(state.wholePicture.get() + rowBytes * y);
    }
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
    // The header is read whatever its size, so that a picture too large is told from a damaged one.
    png_set_user_limits(state.reader, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    readOnlyWhatDraws(state.reader);
    png_read_info(state.reader, state.info);
    png_uint_32 width = png_get_image_width(state.reader, state.info);
    png_uint_32 height = png_get_image_height(state.reader, state.info);
    state.interlaced = png_get_interlace_type(state.reader, state.info) != PNG_INTERLACE_NONE;
    std::int64_t bitDepth = png_get_bit_depth(state.reader, state.info);
    std::int64_t storedBitsPerPixel = bitDepth * png_get_channels(state.reader, state.info);
    if (!acceptsDimensions(width, height)) {
        state.refusal = refusalOfDimensions(width, height);
        return false;
    }
    if (state.interlaced && static_cast<std::int64_t>(width) * height > maxInterlacedPixels) {
        state.refusal = { Refusal::Reason::tooLarge, width, height, maxInterlacedPixels };
        return false;
    }
    state.width = static_cast<int>(width);
    state.height = static_cast<int>(height);
    requestEightBitSamples(state.reader);
    png_read_update_info(state.reader, state.info);
    state.channels = png_get_channels(state.reader, state.info);
    if (png_get_bit_depth(state.reader, state.info) != 8 || state.channels < 1 || state.channels > 4
        || png_get_rowbytes(state.reader, state.info) != static_cast<std::size_t>(width) * state.channels)
        return false;
    RowWork work = rowWork(width, height, bitDepth, storedBitsPerPixel, state.interlaced, state.channels);
    if (work.work > maxPNGWork) {
        state.refusal = refusalOfWork(width, height, static_cast<double>(work.work), static_cast<double>(maxPNGWork));
        return false;
    }
    state.finalSize = boundedSize(state.width, state.height, maxPixelSize);
    int factor = std::max(1, std::min(state.width / state.finalSize.width, state.height / state.finalSize.height));
    state.reducer = std::make_unique<BlockReducer>(state.width, state.height, factor, state.channels, state.finalSize);
    state.rowsLeft = work.rows;
    allowWhatFollowsTheRows(state.reader);
    readRows(state);
    return finishRows(state);
}

}  // namespace

Decoded decodePNGOrRefuse(std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    if (maxPixelSize < 1)
        return Refusal {};
    // The structure is checked whole first (what follows the pixels is never read by libpng).
    auto layout = PNGChunks::read(bytes);
    if (!layout)
        return Refusal {};
    auto state = std::make_unique<PNGState>();
    state->bytes = bytes;
    if (!decodeReduced(*state, maxPixelSize))
        return state->refusal;
    PictureBitmap bitmap = state->reducer->take();
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height)
        return Refusal {};
    int orientation = tiffOrientation(layout->exif);
    if (orientation == 1)
        return bitmap;
    return bitmap.oriented(orientation);
}

}  // namespace murel::ImageDecoding
