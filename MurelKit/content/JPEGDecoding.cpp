#include "content/ImageDecoding.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <jerror.h>

namespace murel::ImageDecoding {

namespace {

// Progressive pictures keep every coefficient of the whole picture; beyond this the decoder
// gives up rather than take more.
constexpr long maxDecoderMemory = 256L * 1024 * 1024;
// A progressive file may repeat scans without end, each one a pass over the whole picture;
// real pictures use a dozen or so.
constexpr int maxScans = 100;

// Everything the decoder touches lives here, on the heap, so a long jump out of libjpeg skips
// no destructor and leaves no local in an undefined state.
struct JPEGState {
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf failure {};
    bool truncated = false;
    bool created = false;
    PictureBitmap bitmap;
    int orientation = 1;

    ~JPEGState()
    {
        if (created)
            jpeg_destroy_decompress(&decoder);
    }
};

JPEGState& stateOf(j_common_ptr decoder) { return *static_cast<JPEGState*>(decoder->client_data); }

void failDecoding(j_common_ptr decoder) { std::longjmp(stateOf(decoder).failure, 1); }

void noteMessage(j_common_ptr decoder, int level)
{
    // libjpeg pads a cut-off file with grey and only warns; such a picture is not whole.
    if (level < 0 && decoder->err->msg_code == JWRN_JPEG_EOF)
        stateOf(decoder).truncated = true;
}

void checkScans(j_common_ptr decoder)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(decoder);
    if (decompress->input_scan_number > maxScans)
        failDecoding(decoder);
}

// The smallest DCT scale (in eighths) whose output still covers the wanted longer side.
void chooseScale(jpeg_decompress_struct& decoder, int wantedLonger)
{
    decoder.scale_denom = 8;
    for (unsigned int numerator = 1; numerator <= 8; ++numerator) {
        decoder.scale_num = numerator;
        jpeg_calc_output_dimensions(&decoder);
        if (static_cast<int>(std::max(decoder.output_width, decoder.output_height)) >= wantedLonger)
            return;
    }
}

int orientationOf(jpeg_decompress_struct& decoder)
{
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1)
            return exifOrientation({ marker->data, marker->data_length });
    }
    return 1;
}

// Decodes into state.bitmap at a DCT scale; false on any failure. Only libjpeg calls and
// buffers owned by state sit between the jump target and a jump.
bool decodeScaled(JPEGState& state, std::span<const std::uint8_t> bytes, int maxPixelSize, PixelSize& finalSize)
{
    jpeg_decompress_struct& decoder = state.decoder;
    decoder.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = failDecoding;
    state.errors.emit_message = noteMessage;
    decoder.client_data = &state;
    if (setjmp(state.failure))
        return false;
    jpeg_create_decompress(&decoder);
    state.created = true;
    decoder.client_data = &state;
    decoder.mem->max_memory_to_use = maxDecoderMemory;
    state.progress.progress_monitor = checkScans;
    decoder.progress = &state.progress;
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    if (jpeg_read_header(&decoder, TRUE) != JPEG_HEADER_OK)
        return false;
    if (!acceptsDimensions(decoder.image_width, decoder.image_height))
        return false;
    finalSize = boundedSize(static_cast<int>(decoder.image_width), static_cast<int>(decoder.image_height), maxPixelSize);
    // Pixels land as cairo's native-endian ARGB words with an opaque alpha byte.
    decoder.out_color_space = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    chooseScale(decoder, std::max(finalSize.width, finalSize.height));
    jpeg_start_decompress(&decoder);
    if (decoder.output_components != 4)
        return false;
    state.bitmap.width = static_cast<int>(decoder.output_width);
    state.bitmap.height = static_cast<int>(decoder.output_height);
    state.bitmap.pixels.assign(static_cast<std::size_t>(decoder.output_width) * decoder.output_height, 0);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(state.bitmap.pixels.data() + static_cast<std::size_t>(decoder.output_scanline) * decoder.output_width);
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    state.orientation = orientationOf(decoder);
    jpeg_finish_decompress(&decoder);
    return !state.truncated;
}

}  // namespace

std::optional<PictureBitmap> decodeJPEG(std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    if (maxPixelSize < 1 || bytes.empty())
        return std::nullopt;
    auto state = std::make_unique<JPEGState>();
    PixelSize finalSize;
    if (!decodeScaled(*state, bytes, maxPixelSize, finalSize))
        return std::nullopt;
    PictureBitmap& decoded = state->bitmap;
    bool exact = decoded.width == finalSize.width && decoded.height == finalSize.height;
    PictureBitmap bitmap = exact ? std::move(decoded) : decoded.scaled(finalSize.width, finalSize.height);
    if (bitmap.pixels.empty())
        return std::nullopt;
    if (state->orientation == 1)
        return bitmap;
    return bitmap.oriented(state->orientation);
}

}  // namespace murel::ImageDecoding
