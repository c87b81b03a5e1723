#include "content/ImageDecoding.h"

#include "content/AreaScaler.h"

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
// Each scan is a pass over the blocks of its components, reading some or all of each block's
// coefficient positions, and a file may hold many scans, or code them in a few bytes. The work
// of a picture is every scan's positions read, each weighed by what reading one costs in that
// scan, in units of a Huffman-coded sequential read (the cheapest): an arithmetic decoder
// takes a dozen times as long for each, and a Huffman refinement pass ten times, with every
// position it passes. A picture of several scans is also held whole as coefficients while they
// come in: memory the process has not touched before, which the system has to find and clear,
// at about a thousand reads a block. The bound keeps the costliest JPEG of any coding inside a
// thumbnail's time; what would go beyond it is refused before it is read.
constexpr double maxDecodingWork = 600'000'000;
constexpr double arithmeticReadCost = 12;
constexpr double refinementReadCost = 10;
constexpr double heldBlockCost = 1'000;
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
    double work = 0;
    // Rows arrive at the DCT scale and are scaled on to the final size as they come.
    std::vector<std::uint32_t> row;
    std::unique_ptr<AreaScaler> scaler;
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

// What reading one coefficient position of one block costs in the current scan.
double readCost(const jpeg_decompress_struct& decoder)
{
    if (decoder.arith_code)
        return arithmeticReadCost;
    return decoder.progressive_mode && decoder.Ah != 0 ? refinementReadCost : 1;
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
    int positions = decompress->progressive_mode ? std::max(1, decompress->Se - decompress->Ss + 1) : DCTSIZE2;
    double cost = positions * readCost(*decompress);
    for (int index = 0; index < decompress->comps_in_scan; ++index) {
        const jpeg_component_info* component = decompress->cur_comp_info[index];
        state.work += static_cast<double>(component->width_in_blocks) * component->height_in_blocks * cost;
    }
    if (state.work > maxDecodingWork)
        failDecoding(decoder);
}

// The work of holding every coefficient of a picture of several scans; false when that alone
// is beyond the bound.
bool weighHeldCoefficients(JPEGState& state)
{
    if (!jpeg_has_multiple_scans(&state.decoder))
        return true;
    for (int index = 0; index < state.decoder.num_components; ++index) {
        const jpeg_component_info& component = state.decoder.comp_info[index];
        state.work += static_cast<double>(component.width_in_blocks) * component.height_in_blocks * heldBlockCost;
    }
    return state.work <= maxDecodingWork;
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

// Decodes at a DCT scale and scales each row on to the final size; false on any failure.
// Only libjpeg calls and buffers owned by state sit between the jump target and a jump.
bool decodeScaled(JPEGState& state, std::span<const std::uint8_t> bytes, int maxPixelSize)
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
    if (!acceptsDimensions(decoder.image_width, decoder.image_height) || !weighHeldCoefficients(state))
        return false;
    PixelSize finalSize = boundedSize(static_cast<int>(decoder.image_width), static_cast<int>(decoder.image_height), maxPixelSize);
    // libjpeg converts no CMYK to RGB: such rows arrive as ink and are turned into colour here.
    bool ink = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    // Other pixels land as cairo's native-endian ARGB words with an opaque alpha byte.
    decoder.out_color_space = ink ? JCS_CMYK : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    chooseScale(decoder, std::max(finalSize.width, finalSize.height));
    jpeg_start_decompress(&decoder);
    if (decoder.output_components != 4 || decoder.output_width < static_cast<JDIMENSION>(finalSize.width)
        || decoder.output_height < static_cast<JDIMENSION>(finalSize.height))
        return false;
    state.row.resize(decoder.output_width);
    state.scaler = std::make_unique<AreaScaler>(static_cast<int>(decoder.output_width), static_cast<int>(decoder.output_height), finalSize.width, finalSize.height);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(state.row.data());
        if (jpeg_read_scanlines(&decoder, &row, 1) != 1)
            return false;
        if (ink)
            inkToColour(state.row.data(), decoder.output_width, decoder.saw_Adobe_marker);
        state.scaler->addRow(state.row.data());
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
    if (!decodeScaled(*state, bytes, maxPixelSize))
        return std::nullopt;
    PictureBitmap bitmap = state->scaler->take();
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height || bitmap.pixels.empty())
        return std::nullopt;
    if (state->orientation == 1)
        return bitmap;
    return bitmap.oriented(state->orientation);
}

}  // namespace murel::ImageDecoding
