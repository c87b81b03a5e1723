#include "content/ImageDecoding.h"

#include "content/AreaScaler.h"
#include "content/JPEGScale.h"
#include "content/JPEGScans.h"

#include <algorithm>
#include <array>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

namespace murel::ImageDecoding {

namespace {

// Progressive pictures keep every coefficient of the whole picture; beyond this the decoder
// gives up rather than take more.
constexpr long maxDecoderMemory = 256L * 1024 * 1024;
// Each scan is a pass over the blocks of its components, reading some or all of each block's
// coefficient positions, and a file may hold many scans, or code them in a few bytes. The work
// of a picture is, for every scan, each block it visits and each position it reads there, in
// units of a Huffman-coded sequential read (the cheapest): visiting a block costs about as
// much as two dozen such reads whatever the scan reads there, an arithmetic decoder takes a
// dozen times as long for each position, and a Huffman refinement pass ten times, with every
// position it passes. A picture of several scans is also held whole as coefficients while they
// come in: memory the process has not touched before, which the system has to find and clear,
// at about a thousand reads a block. Every scan header is read before the first scan is
// decoded, so a picture beyond maxJPEGWork is refused before any of its work is done.
constexpr double blockVisitCost = 25;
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
    Refusal refusal;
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

// What one scan is, for its weight: the components it covers and the positions it reads.
struct ScanShape {
    std::array<const jpeg_component_info*, MAX_COMPS_IN_SCAN> components {};
    int componentCount = 0;
    int spectralStart = 0;
    int spectralEnd = 63;
    int approximationHigh = 0;
};

// The blocks a scan visits: every block of its one component, or every block of each whole
// unit of an interleaved scan, edge padding included.
double blocksVisited(const jpeg_decompress_struct& decoder, const ScanShape& scan)
{
    if (scan.componentCount == 1)
        return static_cast<double>(scan.components[0]->width_in_blocks) * scan.components[0]->height_in_blocks;
    auto unitsAcross = static_cast<double>((decoder.image_width + decoder.max_h_samp_factor * DCTSIZE - 1) / (decoder.max_h_samp_factor * DCTSIZE));
    auto unitsDown = static_cast<double>((decoder.image_height + decoder.max_v_samp_factor * DCTSIZE - 1) / (decoder.max_v_samp_factor * DCTSIZE));
    double blocksInUnit = 0;
    for (int index = 0; index < scan.componentCount; ++index)
        blocksInUnit += scan.components[index]->h_samp_factor * scan.components[index]->v_samp_factor;
    return unitsAcross * unitsDown * blocksInUnit;
}

double scanWork(const jpeg_decompress_struct& decoder, const ScanShape& scan)
{
    // A progressive DC scan reads one coefficient per block, an AC scan Ss...Se of them; a
    // sequential scan reads whole blocks.
    int positions = decoder.progressive_mode ? std::max(1, scan.spectralEnd - scan.spectralStart + 1) : DCTSIZE2;
    double readCost = decoder.arith_code ? arithmeticReadCost : decoder.progressive_mode && scan.approximationHigh != 0 ? refinementReadCost : 1;
    return blocksVisited(decoder, scan) * (blockVisitCost + positions * readCost);
}

// The work of holding every coefficient of a picture of several scans.
double heldCoefficientWork(jpeg_decompress_struct& decoder)
{
    if (!jpeg_has_multiple_scans(&decoder))
        return 0;
    double blocks = 0;
    for (int index = 0; index < decoder.num_components; ++index)
        blocks += static_cast<double>(decoder.comp_info[index].width_in_blocks) * decoder.comp_info[index].height_in_blocks;
    return blocks * heldBlockCost;
}

// The shape of a scan as its header in the file names it; absent for a component the frame
// does not have, which libjpeg refuses too.
std::optional<ScanShape> shapeOf(const jpeg_decompress_struct& decoder, const JPEGScans::Scan& scan)
{
    ScanShape shape;
    shape.componentCount = std::min(scan.componentCount, MAX_COMPS_IN_SCAN);
    for (int index = 0; index < shape.componentCount; ++index) {
        for (int component = 0; component < decoder.num_components && !shape.components[index]; ++component) {
            if (decoder.comp_info[component].component_id == scan.componentIds[index])
                shape.components[index] = &decoder.comp_info[component];
        }
        if (!shape.components[index])
            return std::nullopt;
    }
    shape.spectralStart = scan.spectralStart;
    shape.spectralEnd = scan.spectralEnd;
    shape.approximationHigh = scan.approximationHigh;
    return shape;
}

// The work of the whole picture whose header the decoder has read, from every scan header in
// the file.
double pictureWork(jpeg_decompress_struct& decoder, std::span<const std::uint8_t> bytes)
{
    double work = heldCoefficientWork(decoder);
    for (const JPEGScans::Scan& scan : JPEGScans::read(bytes)) {
        if (auto shape = shapeOf(decoder, scan))
            work += scanWork(decoder, *shape);
    }
    return work;
}

Refusal tooMuchWork(const jpeg_decompress_struct& decoder, double work)
{
    return refusalOfWork(decoder.image_width, decoder.image_height, work, maxJPEGWork);
}

// Called before each row of input is consumed. Every scan was weighed from its header before
// the first; this weighs each scan again as libjpeg reads it, and stops the moment the sum
// passes the bound, should the decoder find scans that the headers did not show.
void checkScans(j_common_ptr decoder)
{
    auto* decompress = reinterpret_cast<j_decompress_ptr>(decoder);
    JPEGState& state = stateOf(decoder);
    if (decompress->input_scan_number == state.scanCounted)
        return;
    state.scanCounted = decompress->input_scan_number;
    if (state.scanCounted > maxScans)
        failDecoding(decoder);
    ScanShape shape { {}, decompress->comps_in_scan, decompress->Ss, decompress->Se, decompress->Ah };
    std::copy_n(decompress->cur_comp_info, shape.componentCount, shape.components.begin());
    state.work += scanWork(*decompress, shape);
    if (state.work > maxJPEGWork) {
        state.refusal = tooMuchWork(*decompress, state.work);
        failDecoding(decoder);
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

// Hands libjpeg its error handling before anything can fail.
void prepareErrors(JPEGState& state)
{
    state.decoder.err = jpeg_std_error(&state.errors);
    state.errors.error_exit = failDecoding;
    state.errors.emit_message = noteMessage;
    state.decoder.client_data = &state;
}

// Creates the decoder and reads the header of the bytes; only from a function that has set the
// jump target, which any failure here jumps to.
bool readHeader(JPEGState& state, std::span<const std::uint8_t> bytes)
{
    jpeg_decompress_struct& decoder = state.decoder;
    jpeg_create_decompress(&decoder);
    state.created = true;
    decoder.client_data = &state;
    decoder.mem->max_memory_to_use = maxDecoderMemory;
    state.progress.progress_monitor = checkScans;
    decoder.progress = &state.progress;
    jpeg_mem_src(&decoder, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    return jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK;
}

// Decodes at a DCT scale and scales each row on to the final size; false on any failure, with
// the refusal in state. Only libjpeg calls and buffers owned by state sit between the jump
// target and a jump.
bool decodeScaled(JPEGState& state, std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    jpeg_decompress_struct& decoder = state.decoder;
    prepareErrors(state);
    if (setjmp(state.failure))
        return false;
    if (!readHeader(state, bytes))
        return false;
    if (!acceptsDimensions(decoder.image_width, decoder.image_height)) {
        state.refusal = refusalOfDimensions(decoder.image_width, decoder.image_height);
        return false;
    }
    double work = pictureWork(decoder, bytes);
    if (work > maxJPEGWork) {
        state.refusal = tooMuchWork(decoder, work);
        return false;
    }
    state.work = heldCoefficientWork(decoder);
    PixelSize finalSize = boundedSize(static_cast<int>(decoder.image_width), static_cast<int>(decoder.image_height), maxPixelSize);
    // libjpeg converts no CMYK to RGB: such rows arrive as ink and are turned into colour here.
    bool ink = decoder.jpeg_color_space == JCS_CMYK || decoder.jpeg_color_space == JCS_YCCK;
    // Other pixels land as cairo's native-endian ARGB words with an opaque alpha byte.
    decoder.out_color_space = ink ? JCS_CMYK : std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    decoder.scale_denom = 8;
    decoder.scale_num = static_cast<unsigned int>(JPEGScale::eighthsCovering({ static_cast<int>(decoder.image_width), static_cast<int>(decoder.image_height) }, finalSize));
    jpeg_start_decompress(&decoder);
    // The scale covers the final size both ways; the scaler relies on that to stay inside its rows.
    if (decoder.output_components != 4 || decoder.output_width < static_cast<JDIMENSION>(finalSize.width)
        || decoder.output_height < static_cast<JDIMENSION>(finalSize.height))
        return false;
    state.row.resize(decoder.output_width);
    // Rows arrive at scale_num / scale_denom: the last pixels stand for what is left of the picture.
    AreaScaler::Coverage coverage { static_cast<int>(decoder.image_width), static_cast<int>(decoder.image_height), static_cast<int>(decoder.scale_denom), static_cast<int>(decoder.scale_num) };
    state.scaler = std::make_unique<AreaScaler>(static_cast<int>(decoder.output_width), static_cast<int>(decoder.output_height), finalSize.width, finalSize.height, coverage);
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

std::optional<double> jpegWork(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty())
        return std::nullopt;
    auto state = std::make_unique<JPEGState>();
    prepareErrors(*state);
    if (setjmp(state->failure))
        return std::nullopt;
    if (!readHeader(*state, bytes))
        return std::nullopt;
    return pictureWork(state->decoder, bytes);
}

Decoded decodeJPEGOrRefuse(std::span<const std::uint8_t> bytes, int maxPixelSize)
{
    if (maxPixelSize < 1 || bytes.empty())
        return Refusal {};
    auto state = std::make_unique<JPEGState>();
    if (!decodeScaled(*state, bytes, maxPixelSize))
        return state->refusal;
    PictureBitmap bitmap = state->scaler->take();
    if (bitmap.pixels.size() != static_cast<std::size_t>(bitmap.width) * bitmap.height || bitmap.pixels.empty())
        return Refusal {};
    if (state->orientation == 1)
        return bitmap;
    return bitmap.oriented(state->orientation);
}

}  // namespace murel::ImageDecoding
