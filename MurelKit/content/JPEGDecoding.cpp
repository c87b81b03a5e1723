#include "content/ImageDecoding.h"

#include <algorithm>
#include <array>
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
// Each scan of a progressive picture is a pass over the blocks of its components, and a file
// may repeat scans at little cost to itself. A real picture of the largest size the memory
// bound lets through needs about 400 million coefficient reads with the usual scan scripts;
// this allows a quarter more and stops a crafted file before the scan that would go beyond.
constexpr double maxCoefficientReads = 500'000'000;
// Many scans of a tiny picture are cheap by that measure but each has its own set-up.
constexpr int maxScans = 100;

// Everything the decoder touches lives here, on the heap, so a long jump out of libjpeg skips
// no destructor and leaves no local in an undefined state.
struct JPEGState {
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    jpeg_progress_mgr progress {};
    std::jmp_buf failure {};
    bool created = false;
    int scanCounted = 0;
    double coefficientReads = 0;
    PictureBitmap bitmap;
    int orientation = 1;

    ~JPEGState()
    {
        if (created)
            jpeg_destroy_decompress(&decoder);
    }
};

JPEGState& stateOf(j_common_ptr decoder) { return *static_cast<JPEGState*>(decoder->client_data); }

void failDecoding(j_common_ptr decoder) {  std::longjmp(stateOf(decoder).failure, 1); }

void noteMessage(j_common_ptr decoder, int level)
{
    // libjpeg pads entropy data that stops early with grey and only warns, whether the file
    // ends there or a marker comes first; such a picture is not whole, and decoding the rest
    // of it is wasted work.
    int code = decoder->err->msg_code;
    if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER))
        failDecoding(decoder);
}

// Called before each row of input is consumed; the cost of a scan is counted, and refused,
// before its first row.
void checkScans(j_common_ptr decoder)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(decoder);
    JPEGState& state = stateOf(decoder);
    if (decompress->input_scan_number == state.scanCounted)
        return;
    state.scanCounted = decompress->input_scan_number;
    if (state.scanCounted > maxScans)
        failDecoding(decoder);
    // A progressive DC scan reads one coefficient per block, an AC scan Ss...Se of them; a
    // sequential scan reads whole blocks.
    int coefficients = decompress->progressive_mode ? std::max(1, decompress->Se - decompress->Ss + 1) : DCTSIZE2;
    for (int index = 0; index < decompress->comps_in_scan; ++index) {
        const jpeg_component_info* component = decompress->cur_comp_info[index];
        state.coefficientReads += static_cast<double>(component->width_in_blocks) * component->height_in_blocks * coefficients;
    }
    if (state.coefficientReads > maxCoefficientReads)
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

// APP1 also carries XMP, which may come first: only the Exif block counts.
int orientationOf(jpeg_decompress_struct& decoder)
{
    static constexpr std::array<std::uint8_t, 6> exifHeader { 'E', 'x', 'i', 'f', 0, 0 };
    for (jpeg_saved_marker_ptr marker = decoder.marker_list; marker; marker = marker->next) {
        std::span<const std::uint8_t> block(marker->data, marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && block.size() >= exifHeader.size() && std::equal(exifHeader.begin(), exifHeader.end(), block.begin()))
            return exifOrientation(block);
    }
    return 1;
}

// Turns a row of CMYK bytes into opaque ARGB words in place. Files with the Adobe marker
// store the inks inverted, as the programs that write CMYK JPEGs do.
void inkToColour(std::uint32_t* pixels, JDIMENSION width, bool inverted)
{
    auto* bytes = reinterpret_cast<const std::uint8_t*>(pixels);
    for (JDIMENSION x = 0; x < width; ++x) {
        const std::uint8_t* ink = bytes + static_cast<std::size_t>(x) * 4;
        auto channel = [&](int index) {
            std::uint32_t colour = inverted ? ink[index] : 255u - ink[index];
            std::uint32_t light = inverted ? ink[3] : 255u - ink[3];
            return (colour * light + 127) / 255;
        };
        pixels[x] = 0xFF000000u | channel(0) << 16 | channel(1) << 8 | channel(2);
    }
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
    // libjpeg converts no CMYK to RGB: such rows arrive as ink and are turned into colour here.
    bool ink = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    // Other pixels land as cairo's native-endian ARGB words with an opaque alpha byte.
    decoder.out_color_space = ink ? JCS_CMYK : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    chooseScale(decoder, std::max(finalSize.width, finalSize.height));
    jpeg_start_decompress(&decoder);
    if (decoder.output_components != 4)
        return false;
    state.bitmap.width = static_cast<int>(decoder.output_width);
    state.bitmap.height = static_cast<int>(decoder.output_height);
    state.bitmap.pixels.assign(static_cast<std::size_t>(decoder.output_width) * decoder.output_height, 0);
    while (decoder.output_scanline < decoder.output_height) {
        std::uint32_t* pixels = state.bitmap.pixels.data() + static_cast<std::size_t>(decoder.output_scanline) * decoder.output_width;
        JSAMPROW row = reinterpret_cast<JSAMPROW>(pixels);
        if (jpeg_read_scanlines(&decoder, &row, 1) == 1 && ink)
            inkToColour(pixels, decoder.output_width, decoder.saw_Adobe_marker);
    }
    state.orientation = orientationOf(decoder);
    jpeg_finish_decompress(&decoder);
    return true;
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
