#pragma once

// Small pictures made on the spot for the picture tests, the thumbnail end-to-end tests and
// the picture benchmark.

#include "support/Base64.h"

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace murel::testing {

// Red grows to the right and green downwards, so orientation and scaling show in the
// corners; `noise` adds fine detail the way a photograph has it.
inline std::vector<std::uint8_t> samplePixelsRGB(int width, int height, bool noise = false)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t seed = 12345;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            int grain = 0;
            if (noise) {
                seed = seed * 1'664'525u + 1'013'904'223u;
                grain = static_cast<int>(seed >> 27) - 16;
            }
            auto clamp = [](int value) { return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); };
            pixel[0] = clamp(width > 1 ? x * 255 / (width - 1) + grain : 0);
            pixel[1] = clamp(height > 1 ? y * 255 / (height - 1) + grain : 0);
            pixel[2] = clamp(96 + grain);
        }
    }
    return pixels;
}

// What a sample JPEG is made of: its size and colour space, a row of samples for each line,
// and what to change between the defaults and the start (quality, progression) and right after
// the start (markers).
struct JPEGSample {
    int width = 0;
    int height = 0;
    int components = 3;
    J_COLOR_SPACE colourSpace = JCS_RGB;
    std::function<const std::uint8_t*(int y)> row;
    std::function<void(jpeg_compress_struct&)> beforeStart = [](jpeg_compress_struct&) {};
    std::function<void(jpeg_compress_struct&)> afterStart = [](jpeg_compress_struct&) {};
};

// The encoded JPEG and how many scans it holds.
struct EncodedJPEG {
    std::string bytes;
    int scans = 0;
};

// A libjpeg encoder that writes into memory, set to its defaults for a picture of that size and
// colour space.
class MemoryJPEGEncoder {
public:
    MemoryJPEGEncoder(int width, int height, int components, J_COLOR_SPACE colourSpace)
    {
        encoder.err = jpeg_std_error(&errors_);
        jpeg_create_compress(&encoder);
        jpeg_mem_dest(&encoder, &buffer_, &size_);
        encoder.image_width = static_cast<JDIMENSION>(width);
        encoder.image_height = static_cast<JDIMENSION>(height);
        encoder.input_components = components;
        encoder.in_color_space = colourSpace;
        jpeg_set_defaults(&encoder);
    }
    MemoryJPEGEncoder(const MemoryJPEGEncoder&) = delete;
    MemoryJPEGEncoder& operator=(const MemoryJPEGEncoder&) = delete;
    ~MemoryJPEGEncoder()
    {
        jpeg_destroy_compress(&encoder);
        std::free(buffer_);
    }

    // The bytes of the finished JPEG.
    std::string finish()
    {
        jpeg_finish_compress(&encoder);
        return std::string(reinterpret_cast<char*>(buffer_), size_);
    }

    jpeg_compress_struct encoder {};

private:
    jpeg_error_mgr errors_ {};
    unsigned char* buffer_ = nullptr;
    unsigned long size_ = 0;
};

inline EncodedJPEG encodedJPEG(const JPEGSample& sample)
{
    MemoryJPEGEncoder memory(sample.width, sample.height, sample.components, sample.colourSpace);
    jpeg_compress_struct& encoder = memory.encoder;
    sample.beforeStart(encoder);
    jpeg_start_compress(&encoder, TRUE);
    sample.afterStart(encoder);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW rows[] = { const_cast<std::uint8_t*>(sample.row(static_cast<int>(encoder.next_scanline))) };
        jpeg_write_scanlines(&encoder, rows, 1);
    }
    std::string bytes = memory.finish();
    return { std::move(bytes), encoder.num_scans };
}

// A baseline JPEG; with an Exif orientation (1...8) it carries an APP1 block holding it.
inline std::string jpegPicture(int width, int height, std::optional<int> exifOrientation = std::nullopt, bool noise = false)
{
    auto pixels = samplePixelsRGB(width, height, noise);
    JPEGSample sample { width, height, 3, JCS_RGB, [&](int y) { return &pixels[static_cast<std::size_t>(y) * width * 3]; } };
    sample.beforeStart = [](jpeg_compress_struct& encoder) { jpeg_set_quality(&encoder, 90, TRUE); };
    sample.afterStart = [&](jpeg_compress_struct& encoder) {
        if (!exifOrientation)
            return;
        // "Exif\0\0", a little-endian TIFF header and one directory with one entry.
        const unsigned char exif[] = { 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
            0x12, 0x01, 3, 0, 1, 0, 0, 0, static_cast<unsigned char>(*exifOrientation), 0, 0, 0, 0, 0, 0, 0 };
        jpeg_write_marker(&encoder, JPEG_APP0 + 1, exif, sizeof exif);
    };
    return encodedJPEG(sample).bytes;
}

struct PNGOptions {
    bool alpha = false;       // the left half fully transparent
    bool interlaced = false;
};

// Encodes rows of samples (height rows of equal length, as libpng takes them) into a PNG in
// memory; `beforeInfo` adds chunks such as a palette or text before the header is written.
inline std::string encodedPNG(int width, int height, int bitDepth, int colourType, bool interlaced, std::vector<std::uint8_t>& samples,
    const std::function<void(png_structp, png_infop)>& beforeInfo = [](png_structp, png_infop) {})
{
    png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(writer);
    std::string bytes;
    if (setjmp(png_jmpbuf(writer)))
        throw std::runtime_error("png encoding failed");
    png_set_write_fn(writer, &bytes, [](png_structp writer, png_bytep data, png_size_t length) {
        static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<char*>(data), length);
    }, nullptr);
    png_set_IHDR(writer, info, width, height, bitDepth, colourType,
        interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    beforeInfo(writer, info);
    png_write_info(writer, info);
    std::size_t rowBytes = samples.size() / static_cast<std::size_t>(height);
    std::vector<png_bytep> rows(height);
    for (int y = 0; y < height; ++y)
        rows[y] = &samples[static_cast<std::size_t>(y) * rowBytes];
    png_write_image(writer, rows.data());
    png_write_end(writer, info);
    png_destroy_write_struct(&writer, &info);
    return bytes;
}

inline std::string pngPicture(int width, int height, PNGOptions options = {})
{
    auto rgb = samplePixelsRGB(width, height);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t index = 0; index < static_cast<std::size_t>(width) * height; ++index) {
        bool clear = options.alpha && static_cast<int>(index % width) < width / 2;
        for (int channel = 0; channel < 3; ++channel)
            rgba[index * 4 + channel] = rgb[index * 3 + channel];
        rgba[index * 4 + 3] = clear ? 0 : 255;
    }
    return encodedPNG(width, height, 8, PNG_COLOR_TYPE_RGBA, options.interlaced, rgba);
}

// One PNG chunk with its length and checksum.
inline std::string pngChunk(std::string_view type, std::string_view data)
{
    auto bigEndian = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
    };
    std::string typeAndData = std::string(type) + std::string(data);
    auto checksum = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.data()), static_cast<uInt>(typeAndData.size())));
    return bigEndian(static_cast<std::uint32_t>(data.size())) + typeAndData + bigEndian(checksum);
}

// A PNG whose header declares any size, followed by the rows of a 1 x 1 picture: the
// decoder must refuse it from the header alone.
inline std::string pngDeclaring(std::uint32_t width, std::uint32_t height)
{
    auto bigEndian = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
    };
    std::string header = bigEndian(width) + bigEndian(height) + std::string { 8, 2, 0, 0, 0 };
    const unsigned char row[] = { 0, 255, 0, 0 };
    std::string compressed(64, '\0');
    uLongf compressedSize = compressed.size();
    compress(reinterpret_cast<Bytef*>(compressed.data()), &compressedSize, row, sizeof row);
    compressed.resize(compressedSize);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

// A flat grey progressive JPEG whose last scan is repeated until it has `scans` scans: each
// copy is another pass over every block, the way a crafted file makes a small file cost a lot.
// (The picture is flat so that a repeated refinement finds nothing to refine.)
inline std::string progressiveJPEG(int width, int height, int scans)
{
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width), 128);
    JPEGSample sample { width, height, 1, JCS_GRAYSCALE, [&](int) { return row.data(); } };
    sample.beforeStart = [](jpeg_compress_struct& encoder) { jpeg_simple_progression(&encoder); };
    auto [bytes, written] = encodedJPEG(sample);
    // Entropy data stuffs every 0xFF, so the last start-of-scan marker is found by its bytes.
    std::size_t lastScan = bytes.rfind("\xFF\xDA");
    std::string scan = bytes.substr(lastScan, bytes.size() - 2 - lastScan);
    for (; written < scans; ++written)
        bytes.insert(bytes.size() - 2, scan);
    return bytes;
}

// How a JPEG written from its coefficients is stored.
struct JPEGCoding {
    J_COLOR_SPACE colourSpace = JCS_YCbCr;  // what the components are (the samples are never used)
    bool arithmetic = false;
    bool progressive = false;
};

// A JPEG written straight from its coefficients, in which every block of every component holds
// only its last coefficient: the decoder has to go through every position of every block, and
// arithmetic coding stores that in a few bytes. Each component has full resolution.
inline std::string jpegOfLastCoefficients(int width, int height, JPEGCoding coding)
{
    int components = coding.colourSpace == JCS_CMYK || coding.colourSpace == JCS_YCCK ? 4 : coding.colourSpace == JCS_GRAYSCALE ? 1 : 3;
    MemoryJPEGEncoder memory(width, height, components, coding.colourSpace);
    jpeg_compress_struct& encoder = memory.encoder;
    jpeg_set_colorspace(&encoder, coding.colourSpace);
    for (int component = 0; component < encoder.num_components; ++component)
        encoder.comp_info[component].h_samp_factor = encoder.comp_info[component].v_samp_factor = 1;
    encoder.arith_code = coding.arithmetic;
    if (coding.progressive)
        jpeg_simple_progression(&encoder);
    std::vector<jvirt_barray_ptr> arrays(encoder.num_components);
    const JDIMENSION blocksWide = (encoder.image_width + DCTSIZE - 1) / DCTSIZE;
    const JDIMENSION blocksHigh = (encoder.image_height + DCTSIZE - 1) / DCTSIZE;
    for (jvirt_barray_ptr& array : arrays)
        array = encoder.mem->request_virt_barray(reinterpret_cast<j_common_ptr>(&encoder), JPOOL_IMAGE, TRUE, blocksWide, blocksHigh, 1);
    jpeg_write_coefficients(&encoder, arrays.data());
    for (jvirt_barray_ptr array : arrays) {
        for (JDIMENSION row = 0; row < blocksHigh; ++row) {
            JBLOCKARRAY blocks = encoder.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&encoder), array, row, 1, TRUE);
            for (JDIMENSION column = 0; column < blocksWide; ++column)
                blocks[0][column][DCTSIZE2 - 1] = 1;
        }
    }
    return memory.finish();
}

// A progressive grey JPEG of zero coefficients whose DC scan is repeated until the file holds
// `scans` scans: each copy is one more visit to every block while reading a single position
// there, and arithmetic coding stores each copy in a few bytes.
inline std::string jpegOfRepeatedDCScans(int width, int height, int scans, bool arithmetic)
{
    MemoryJPEGEncoder memory(width, height, 1, JCS_GRAYSCALE);
    jpeg_compress_struct& encoder = memory.encoder;
    encoder.comp_info[0].h_samp_factor = encoder.comp_info[0].v_samp_factor = 1;
    encoder.arith_code = arithmetic;
    encoder.optimize_coding = !arithmetic;
    static const jpeg_scan_info script[] = { { 1, { 0 }, 0, 0, 0, 0 }, { 1, { 0 }, 1, 63, 0, 0 } };
    encoder.scan_info = script;
    encoder.num_scans = 2;
    const JDIMENSION blocksWide = (encoder.image_width + DCTSIZE - 1) / DCTSIZE;
    const JDIMENSION blocksHigh = (encoder.image_height + DCTSIZE - 1) / DCTSIZE;
    auto common = reinterpret_cast<j_common_ptr>(&encoder);
    jvirt_barray_ptr array = encoder.mem->request_virt_barray(common, JPOOL_IMAGE, TRUE, blocksWide, blocksHigh, 1);
    jpeg_write_coefficients(&encoder, &array);
    for (JDIMENSION row = 0; row < blocksHigh; ++row) {
        JBLOCKARRAY blocks = encoder.mem->access_virt_barray(common, array, row, 1, TRUE);
        std::fill_n(&blocks[0][0][0], static_cast<std::size_t>(blocksWide) * DCTSIZE2, JCOEF { 0 });
    }
    std::string bytes = memory.finish();
    // The DC scan runs from the first start-of-scan marker to the second (entropy data stuffs
    // every 0xFF, so markers are found by their bytes).
    std::size_t first = bytes.find("\xFF\xDA");
    std::size_t second = bytes.find("\xFF\xDA", first + 2);
    std::string scan = bytes.substr(first, second - first);
    std::string copies;
    for (int written = 2; written < scans; ++written)
        copies += scan;
    return bytes.insert(second, copies);
}

// A 1 x 1 PNG whose compressed data goes on after its one row with `extra` more bytes of
// zeros; the stream ends there when `ended`, and `junk` follows it inside the pixel chunk.
inline std::string pngWithDataAfterItsRow(std::size_t extra, bool ended = false, std::string_view junk = {})
{
    auto bigEndian = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
    };
    std::string header = bigEndian(1) + bigEndian(1) + std::string { 8, 2, 0, 0, 0 };
    z_stream stream {};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string compressed(deflateBound(&stream, 4 + extra) + 64, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    unsigned char row[] = { 0, 0, 255, 0 };
    stream.next_in = row;
    stream.avail_in = sizeof row;
    deflate(&stream, Z_NO_FLUSH);
    std::vector<unsigned char> zeros(extra, 0);
    stream.next_in = zeros.data();
    stream.avail_in = static_cast<uInt>(zeros.size());
    deflate(&stream, ended ? Z_FINISH : Z_SYNC_FLUSH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    compressed += junk;
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

// The stored format of a PNG: what decides how many bytes its rows inflate to.
struct PNGFormat {
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGBA;
    bool interlaced = false;
};

// A PNG of any size and format whose every row (each interlace pass's as well) is zeros under
// one filter, the way a crafted file is made: it stays small while its rows inflate to as many
// bytes as the format gives that size. Rows of zeros decode to black (transparent with alpha).
inline std::string pngOfZeroRows(std::uint32_t width, std::uint32_t height, PNGFormat format, std::uint8_t filter = PNG_FILTER_VALUE_PAETH)
{
    auto bigEndian = [](std::uint32_t value) {
        return std::string { static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8), static_cast<char>(value) };
    };
    int channels = format.colourType == PNG_COLOR_TYPE_RGB ? 3 : format.colourType == PNG_COLOR_TYPE_RGBA ? 4 : format.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    std::uint64_t bitsPerPixel = static_cast<std::uint64_t>(channels) * format.bitDepth;
    struct Pass {
        std::uint32_t xStart, yStart, xStep, yStep;
    };
    static constexpr Pass adam7[] = { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 }, { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    static constexpr Pass whole[] = { { 0, 0, 1, 1 } };
    std::span<const Pass> passes = format.interlaced ? std::span<const Pass>(adam7) : std::span<const Pass>(whole);

    z_stream stream {};
    // Run-length matching finds zeros at once, so even gigabytes of rows deflate in seconds.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15, 9, Z_RLE);
    std::string compressed;
    std::vector<unsigned char> out(1 << 20);
    auto feed = [&](const unsigned char* data, std::size_t size, int flush) {
        stream.next_in = const_cast<unsigned char*>(data);
        stream.avail_in = static_cast<uInt>(size);
        do {
            stream.next_out = out.data();
            stream.avail_out = static_cast<uInt>(out.size());
            deflate(&stream, flush);
            compressed.append(reinterpret_cast<char*>(out.data()), out.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    };
    for (const Pass& pass : passes) {
        if (width <= pass.xStart || height <= pass.yStart)
            continue;
        std::uint64_t passWidth = (width - pass.xStart + pass.xStep - 1) / pass.xStep;
        std::uint64_t rows = (height - pass.yStart + pass.yStep - 1) / pass.yStep;
        std::vector<unsigned char> row(1 + (passWidth * bitsPerPixel + 7) / 8, 0);
        row[0] = filter;
        for (std::uint64_t y = 0; y < rows; ++y)
            feed(row.data(), row.size(), Z_NO_FLUSH);
    }
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&stream);

    std::string header = bigEndian(width) + bigEndian(height)
        + std::string { static_cast<char>(format.bitDepth), static_cast<char>(format.colourType), 0, 0, static_cast<char>(format.interlaced ? 1 : 0) };
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header);
    if (format.colourType == PNG_COLOR_TYPE_PALETTE)
        png += pngChunk("PLTE", std::string(3, '\0'));
    return png + pngChunk("IDAT", compressed) + pngChunk("IEND", "");
}

// The PNG with `chunk` (a whole chunk) placed right after its header, or right before its end.
inline std::string withChunk(std::string png, const std::string& chunk, bool beforeTheEnd = false)
{
    constexpr std::size_t afterHeader = 8 + 25;
    png.insert(beforeTheEnd ? png.size() - 12 : afterHeader, chunk);
    return png;
}

// The start of a PNG whose chunk after the header declares `length` bytes and stops.
inline std::string pngCutInChunkDeclaring(std::string_view type, std::uint32_t length)
{
    std::string png = pngPicture(1, 1).substr(0, 8 + 25);
    png += std::string { static_cast<char>(length >> 24), static_cast<char>(length >> 16), static_cast<char>(length >> 8), static_cast<char>(length) };
    png += type;
    return png + "keyword";
}

inline std::string dataURL(std::string_view subtype, std::string_view bytes)
{
    return "data:image/" + std::string(subtype) + ";base64," + Base64::encode(bytes);
}

// The text of an item file; without a thumbnail when none is given.
inline std::string itemFile(std::optional<std::string> thumbnail, int version = 1)
{
    std::string json = R"({"v":)" + std::to_string(version) + R"(,"id":"sample","name":"Sample","shader":{"name":"Sample","frag":"void main(){}"},"settings":{})";
    if (thumbnail)
        json += R"(,"thumbnail":")" + *thumbnail + "\"";
    return json + "}";
}

}  // namespace murel::testing
