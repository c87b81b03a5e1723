/*
 * Turns a premultiplied ARGB PictureBitmap into a smaller JPEG held in memory. targetSize picks
 * the dimensions, jpeg checks the bitmap and scales it, and encode drives libjpeg row by row into
 * a heap buffer. libjpeg's fatal errors come back through setjmp and longjmp instead of ending the
 * process. jpegFromFileData first decodes outside file data, bounded by twice the requested edge,
 * and then takes the same path.
 */
#include "services/FeedbackImage.h"

#include "content/ImageDecoding.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace murel::FeedbackImage {

namespace {

constexpr int quality = 80;

// Everything the encoder touches lives on the heap, so a long jump out of libjpeg skips no
// destructor.
struct JPEGEncoder {
    jpeg_compress_struct encoder {};
    jpeg_error_mgr errors {};
    std::jmp_buf failure {};
    // Buffer that libjpeg's memory destination allocates; the destructor frees it with std::free
    // whether or not encoding finished.
    unsigned char* output = nullptr;
    unsigned long outputSize = 0;
    // Set only after jpeg_create_compress, so the destructor never destroys a compressor that was
    // not created.
    bool created = false;

    ~JPEGEncoder()
    {
        if (created)
            jpeg_destroy_compress(&encoder);
        std::free(output);
    }
};

// Replaces libjpeg's default error exit, which ends the process, with a jump back to the setjmp in
// encode, found through client_data.
void failEncoding(j_common_ptr encoder) { std::longjmp(static_cast<JPEGEncoder*>(encoder->client_data)->failure, 1); }

// One row of premultiplied ARGB words as RGB bytes: drawn over black, premultiplied colour is
// the colour that shows.
void toRGB(const std::uint32_t* pixels, int width, std::vector<unsigned char>& row)
{
    // Bits 16–23, 8–15 and 0–7 become red, green and blue, and the alpha byte is dropped. Example:
    // 0x80402010 gives 0x40, 0x20, 0x10.
    for (int x = 0; x < width; ++x) {
        std::uint32_t pixel = pixels[x];
        row[static_cast<size_t>(x) * 3] = static_cast<unsigned char>((pixel >> 16) & 0xFF);
        row[static_cast<size_t>(x) * 3 + 1] = static_cast<unsigned char>((pixel >> 8) & 0xFF);
        row[static_cast<size_t>(x) * 3 + 2] = static_cast<unsigned char>(pixel & 0xFF);
    }
}

bool encode(JPEGEncoder& state, const PictureBitmap& bitmap)
{
    // The row buffer exists before setjmp, so a longjmp skips no constructor and the vector is
    // destroyed normally after return false.
    std::vector<unsigned char> row(static_cast<size_t>(bitmap.width) * 3);
    // Yields 0 when first called; a longjmp from failEncoding returns here again with 1, and
    // encode reports failure.
    if (setjmp(state.failure))
        return false;
    state.encoder.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = failEncoding;
    state.encoder.client_data = &state;
    jpeg_create_compress(&state.encoder);
    state.created = true;
    // libjpeg grows the output buffer itself and writes its pointer and final size into state.
    jpeg_mem_dest(&state.encoder, &state.output, &state.outputSize);
    state.encoder.image_width = static_cast<JDIMENSION>(bitmap.width);
    state.encoder.image_height = static_cast<JDIMENSION>(bitmap.height);
    state.encoder.input_components = 3;
    state.encoder.in_color_space = JCS_RGB;
    jpeg_set_defaults(&state.encoder);
    // TRUE limits the quantisation tables to baseline JPEG values.
    jpeg_set_quality(&state.encoder, quality, TRUE);
    jpeg_start_compress(&state.encoder, TRUE);
    // next_scanline grows by one with each jpeg_write_scanlines call, so it also gives the source
    // offset: row y starts at y × width.
    while (state.encoder.next_scanline < state.encoder.image_height) {
        toRGB(bitmap.pixels.data() + static_cast<size_t>(state.encoder.next_scanline) * bitmap.width, bitmap.width, row);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&state.encoder, rows, 1);
    }
    jpeg_finish_compress(&state.encoder);
    return true;
}

}  // namespace

// Example: 4000×3000 with maxEdge 1024 scales by 0.256 to 1024×768; 800×600 keeps its size because
// the scale is capped at 1. A non-positive side or maxEdge gives 0×0.
Size targetSize(int width, int height, int maxEdge)
{
    if (width <= 0 || height <= 0 || maxEdge < 1)
        return {};
    double scale = std::min(1.0, static_cast<double>(maxEdge) / std::max(width, height));
    return {static_cast<int>(std::lround(scale * width)), static_cast<int>(std::lround(scale * height))};
}

std::optional<Bytes> jpeg(const PictureBitmap& image, int maxEdge)
{
    // pixels must hold exactly width × height words, one per pixel, because encode indexes rows by
    // that product.
    if (image.width <= 0 || image.height <= 0 || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
        return std::nullopt;
    Size size = targetSize(image.width, image.height, maxEdge);
    // A very thin picture can round a side to 0, e.g. 5000×1 at maxEdge 1000 gives 1000×0, and is
    // refused.
    if (size.width < 1 || size.height < 1)
        return std::nullopt;
    // Only a real size change goes through scaled; the result's size is checked before encoding.
    PictureBitmap scaled = size.width == image.width && size.height == image.height ? image : image.scaled(size.width, size.height);
    if (scaled.width != size.width || scaled.height != size.height)
        return std::nullopt;
    auto state = std::make_unique<JPEGEncoder>();
    if (!encode(*state, scaled) || !state->output)
        return std::nullopt;
    // Copies libjpeg's buffer into Bytes; the JPEGEncoder destructor frees the original when state
    // goes out of scope.
    return Bytes(state->output, state->output + state->outputSize);
}

std::optional<Bytes> jpegFromFileData(std::span<const std::uint8_t> fileData, int maxEdge)
{
    if (maxEdge < 1)
        return std::nullopt;
    // Decoded at twice the edge at most, so the final scaling still has pixels to average.
    int decodeEdge = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(maxEdge) * 2, ImageDecoding::maxSide));
    std::optional<PictureBitmap> decoded = ImageDecoding::decode(fileData, decodeEdge);
    if (!decoded)
        return std::nullopt;
    return jpeg(*decoded, maxEdge);
}

}  // namespace murel::FeedbackImage
