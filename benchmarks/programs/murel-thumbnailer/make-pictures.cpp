// Makes the item files the picture programs are measured and fuzzed with. Built with the
// benchmarks (build/benchmarks/make-pictures) and run by budgets.sh:
//   make-pictures seeds FOLDER             small items holding pictures of every kind decoded
//   make-pictures large-item FILE BYTES    an item of at most BYTES holding one large JPEG
//   make-pictures bounds FOLDER            items holding the costliest pictures the decoders take
//   make-pictures scale-shapes FOLDER      items holding photographs whose shorter side rounds up
//   make-pictures bare-decode ITEM SIZE    libjpeg alone decoding an item's JPEG for SIZE
#include "content/ImageDecoding.h"
#include "content/MurelItemCodec.h"
#include "support/Base64.h"
#include "content/PictureSamples.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <span>
#include <string>
#include <vector>

using namespace murel::testing;

namespace {

void writeFile(const std::filesystem::path& path, const std::string& contents)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    if (!stream)
        throw std::runtime_error("cannot write " + path.string());
}

struct JPEGOptions {
    J_COLOR_SPACE colourSpace = JCS_RGB;
    bool progressive = false;
    int quality = 90;
    bool noise = false;
    bool fullColour = false;  // colour at full resolution (4:4:4) rather than halved both ways
    std::string comment {};  // carried in COM segments, to reach a file size
};

std::string jpeg(int width, int height, const JPEGOptions& options)
{
    int components = options.colourSpace == JCS_GRAYSCALE ? 1 : options.colourSpace == JCS_CMYK ? 4 : 3;
    // One row at a time, so a picture of 100 million pixels needs no buffer of its size.
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * components);
    std::uint32_t seed = 12345;
    JPEGSample sample { width, height, components, options.colourSpace, [&](int y) {
        for (int x = 0; x < width; ++x) {
            int grain = 0;
            if (options.noise) {
                seed = seed * 1'664'525u + 1'013'904'223u;
                grain = static_cast<int>(seed >> 26) - 32;
            }
            for (int channel = 0; channel < components; ++channel) {
                int value = (channel == 0 ? x * 255 / std::max(1, width - 1) : channel == 1 ? y * 255 / std::max(1, height - 1) : 96) + grain;
                row[static_cast<std::size_t>(x) * components + channel] = static_cast<std::uint8_t>(std::clamp(value, 0, 255));
            }
        }
        return row.data();
    } };
    sample.beforeStart = [&](jpeg_compress_struct& encoder) {
        jpeg_set_quality(&encoder, options.quality, TRUE);
        if (options.fullColour)
            encoder.comp_info[0].h_samp_factor = encoder.comp_info[0].v_samp_factor = 1;
        if (options.progressive)
            jpeg_simple_progression(&encoder);
    };
    sample.afterStart = [&](jpeg_compress_struct& encoder) {
        for (std::size_t offset = 0; offset < options.comment.size(); offset += 65'000) {
            std::string part = options.comment.substr(offset, 65'000);
            jpeg_write_marker(&encoder, JPEG_COM, reinterpret_cast<const JOCTET*>(part.data()), static_cast<unsigned>(part.size()));
        }
    };
    return encodedJPEG(sample).bytes;
}

struct PNGKind {
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    bool text = false;
};

std::string png(int width, int height, const PNGKind& kind)
{
    int channels = kind.colourType == PNG_COLOR_TYPE_RGB ? 3 : kind.colourType == PNG_COLOR_TYPE_RGBA ? 4 : kind.colourType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    int bytesPerSample = kind.bitDepth == 16 ? 2 : 1;
    std::size_t rowBytes = kind.bitDepth < 8 ? (static_cast<std::size_t>(width) * kind.bitDepth + 7) / 8 : static_cast<std::size_t>(width) * channels * bytesPerSample;
    std::vector<std::uint8_t> pixels(rowBytes * height);
    for (int y = 0; y < height; ++y)
        for (std::size_t offset = 0; offset < rowBytes; ++offset)
            pixels[y * rowBytes + offset] = kind.colourType == PNG_COLOR_TYPE_PALETTE ? static_cast<std::uint8_t>((offset + y) % 16) : static_cast<std::uint8_t>(offset * 7 + y * 13);
    std::vector<png_color> palette;
    png_text text[2] {};
    return encodedPNG(width, height, kind.bitDepth, kind.colourType, kind.interlaced, pixels, [&](png_structp writer, png_infop info) {
        if (kind.colourType == PNG_COLOR_TYPE_PALETTE) {
            for (int index = 0; index < 16; ++index)
                palette.push_back({ static_cast<png_byte>(index * 16), static_cast<png_byte>(255 - index * 16), 96 });
            png_set_PLTE(writer, info, palette.data(), static_cast<int>(palette.size()));
        }
        if (kind.text) {
            text[0] = { PNG_TEXT_COMPRESSION_NONE, const_cast<char*>("Title"), const_cast<char*>("seed"), 4, 0, nullptr, nullptr };
            text[1] = { PNG_TEXT_COMPRESSION_zTXt, const_cast<char*>("Comment"), const_cast<char*>("a picture for the fuzz seeds"), 0, 0, nullptr, nullptr };
            png_set_text(writer, info, text, 2);
        }
    });
}

void seeds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    struct Seed {
        const char* name;
        const char* subtype;
        std::string picture;
    } all[] = {
        { "jpeg-baseline", "jpeg", jpeg(24, 16, {}) },
        { "jpeg-progressive", "jpeg", jpeg(24, 16, { .progressive = true }) },
        { "jpeg-grey", "jpeg", jpeg(16, 24, { .colourSpace = JCS_GRAYSCALE }) },
        { "jpeg-cmyk", "jpeg", jpeg(16, 16, { .colourSpace = JCS_CMYK }) },
        { "jpeg-exif-orientation-6", "jpeg", jpegPicture(24, 16, 6) },
        { "png-rgb", "png", png(24, 16, {}) },
        { "png-rgba", "png", png(16, 24, { .colourType = PNG_COLOR_TYPE_RGBA }) },
        { "png-grey-2bit", "png", png(20, 10, { .colourType = PNG_COLOR_TYPE_GRAY, .bitDepth = 2 }) },
        { "png-grey-alpha-16bit", "png", png(12, 12, { .colourType = PNG_COLOR_TYPE_GRAY_ALPHA, .bitDepth = 16 }) },
        { "png-palette", "png", png(24, 16, { .colourType = PNG_COLOR_TYPE_PALETTE, .bitDepth = 4 }) },
        { "png-rgb-16bit", "png", png(10, 20, { .bitDepth = 16 }) },
        { "png-interlaced", "png", png(24, 16, { .interlaced = true }) },
        { "png-text-chunks", "png", png(16, 16, { .text = true }) },
        // The bytes decide, not the declared type.
        { "jpeg-declared-as-png", "png", jpeg(16, 8, {}) },
    };
    for (const Seed& seed : all)
        writeFile(folder / (std::string(seed.name) + ".murel"), itemFile(dataURL(seed.subtype, seed.picture)));
    writeFile(folder / "no-picture.murel", itemFile(std::nullopt));
    writeFile(folder / "webp.murel", itemFile(dataURL("webp", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16))));
}

// The item file around a JPEG is its Base64 text plus a few dozen bytes of JSON.
std::size_t itemSize(std::size_t jpegBytes) { return itemFile(dataURL("jpeg", std::string(jpegBytes, '\0'))).size(); }

void largeItem(const std::filesystem::path& file, std::size_t budget)
{
    // The most pixels the decoder takes, at the highest quality that fits, then padded with
    // comments to the byte budget: as much work as a sound item can ask for.
    const int width = 10'000;
    const int height = 10'000;
    JPEGOptions options { .noise = true };
    std::string picture;
    for (options.quality = 90; options.quality >= 10; options.quality -= 20) {
        picture = jpeg(width, height, options);
        if (itemSize(picture.size()) <= budget)
            break;
    }
    if (itemSize(picture.size()) > budget)
        throw std::runtime_error("the picture does not fit the budget");
    // Base64 makes 4 bytes of 3; each COM segment adds 4 bytes of marker and length.
    std::size_t padding = (budget - itemSize(picture.size())) / 4 * 3;
    padding -= std::min(padding, 4 * (padding / 65'000 + 1));
    do {
        options.comment.assign(padding, 'c');
        picture = jpeg(width, height, options);
        padding -= std::min<std::size_t>(padding, 4096);
    } while (itemSize(picture.size()) > budget);
    std::string item = itemFile(dataURL("jpeg", picture));
    writeFile(file, item);
    std::printf("%s: %zu bytes, a %dx%d JPEG of %zu bytes at quality %d\n", file.c_str(), item.size(), width, height, picture.size(), options.quality);
}

// The costliest pictures of each kind that the decoders still take: rows of zeros (or blocks
// holding only their last coefficient) at the largest square the work bounds let through,
// and a few beyond the bounds, which must be refused at once. The sizes follow the bounds in
// content/ImageDecoding.h and content/JPEGDecoding.cpp; a picture taken or refused against
// its kind says a bound moved, and is reported.
void bounds(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    struct Picture {
        const char* name;
        const char* subtype;
        std::function<std::string()> make;
        bool taken = true;
    } all[] = {
        { "png-3333x3333-16bit-rgba", "png", [] { return pngOfZeroRows(3'333, 3'333, { 16, PNG_COLOR_TYPE_RGBA }); } },
        { "png-65535x169-16bit-rgba", "png", [] { return pngOfZeroRows(65'535, 169, { 16, PNG_COLOR_TYPE_RGBA }); } },
        { "png-4400x4400-8bit-rgba", "png", [] { return pngOfZeroRows(4'400, 4'400, { 8, PNG_COLOR_TYPE_RGBA }); } },
        { "png-7070x7070-8bit-palette", "png", [] { return pngOfZeroRows(7'070, 7'070, { 8, PNG_COLOR_TYPE_PALETTE }); } },
        { "png-9400x9400-1bit-grey", "png", [] { return pngOfZeroRows(9'400, 9'400, { 1, PNG_COLOR_TYPE_GRAY }); } },
        { "png-2770x2770-8bit-rgba-interlaced", "png", [] { return pngOfZeroRows(2'770, 2'770, { 8, PNG_COLOR_TYPE_RGBA, true }); } },
        { "png-4096x4096-1bit-grey-interlaced", "png", [] { return pngOfZeroRows(4'096, 4'096, { 1, PNG_COLOR_TYPE_GRAY, true }); } },
        { "jpeg-7240x7240-grey-arithmetic", "jpeg", [] { return jpegOfLastCoefficients(7'240, 7'240, { JCS_GRAYSCALE, true }); } },
        { "jpeg-3616x3616-cmyk-arithmetic", "jpeg", [] { return jpegOfLastCoefficients(3'616, 3'616, { JCS_CMYK, true }); } },
        { "jpeg-2184x2184-ycc-arithmetic-progressive", "jpeg", [] { return jpegOfLastCoefficients(2'184, 2'184, { JCS_YCbCr, true, true }); } },
        { "jpeg-2608x2608-ycc-progressive", "jpeg", [] { return jpegOfLastCoefficients(2'608, 2'608, { JCS_YCbCr, false, true }); } },
        { "jpeg-2048x2048-grey-progressive-17-scans", "jpeg", [] { return progressiveJPEG(2'048, 2'048, 17); } },
        { "jpeg-3368x3368-grey-100-dc-scans", "jpeg", [] { return jpegOfRepeatedDCScans(3'368, 3'368, 100, false); } },
        { "jpeg-2760x2760-grey-100-dc-scans-arithmetic", "jpeg", [] { return jpegOfRepeatedDCScans(2'760, 2'760, 100, true); } },
        { "png-1999x1999-16bit-rgba-interlaced", "png", [] { return pngOfZeroRows(1'999, 1'999, { 16, PNG_COLOR_TYPE_RGBA, true }); } },
        // A 12-megapixel photograph with its colour at half resolution, stored progressive: the
        // costliest sound picture of a common kind that is taken.
        { "jpeg-4032x3024-progressive-photo", "jpeg", [] { return jpeg(4'032, 3'024, { .progressive = true, .quality = 92, .noise = true }); } },
        { "jpeg-5740x5740-grey-100-dc-scans", "jpeg", [] { return jpegOfRepeatedDCScans(5'740, 5'740, 100, false); }, false },
        { "jpeg-5740x5740-grey-100-dc-scans-arithmetic", "jpeg", [] { return jpegOfRepeatedDCScans(5'740, 5'740, 100, true); }, false },
        { "jpeg-4000x3000-progressive-full-colour-photo", "jpeg", [] { return jpeg(4'000, 3'000, { .progressive = true, .noise = true, .fullColour = true }); }, false },
    };
    for (const Picture& picture : all) {
        std::string bytes = picture.make();
        std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        bool decodes = murel::ImageDecoding::decode(view, 256).has_value();
        std::string name = std::string(picture.taken ? "bound-" : "beyond-") + picture.name;
        writeFile(folder / (name + ".murel"), itemFile(dataURL(picture.subtype, bytes)));
        const char* moved = decodes == picture.taken ? "" : decodes ? " (TAKEN: a bound moved)" : " (REFUSED: a bound moved)";
        std::printf("%s: %zu bytes%s\n", name.c_str(), bytes.size(), moved);
    }
}

// Photographs whose shorter side rounds up when fitted to a size, so that a DCT scale which
// reaches the longer side alone leaves the shorter one a pixel short and one more eighth is
// decoded. Each is named for the size that shows it, one of the sizes the table runs.
void scaleShapes(const std::filesystem::path& folder)
{
    std::filesystem::create_directories(folder);
    struct Shape {
        int width;
        int height;
        int size;
    } shapes[] = { { 339, 200, 128 }, { 1'637, 936, 1'024 }, { 1'462, 976, 1'280 } };
    for (const Shape& shape : shapes) {
        std::string bytes = jpeg(shape.width, shape.height, { .noise = true });
        std::span<const std::uint8_t> view(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        std::string name = "shape-jpeg-" + std::to_string(shape.width) + "x" + std::to_string(shape.height) + "-to-" + std::to_string(shape.size);
        writeFile(folder / (name + ".murel"), itemFile(dataURL("jpeg", bytes)));
        std::printf("%s: %zu bytes%s\n", name.c_str(), bytes.size(), murel::ImageDecoding::decode(view, shape.size) ? "" : " (REFUSED)");
    }
}

// The JPEG stored in an item file, or empty.
std::string jpegOfItem(const std::filesystem::path& item)
{
    std::ifstream stream(item, std::ios::binary);
    std::string text { std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>() };
    std::string url;
    try {
        url = murel::MurelItemCodec::decodeFileData(text).thumbnail.value_or("");
    } catch (const std::exception&) {
        return {};
    }
    std::size_t payload = url.find(";base64,");
    auto bytes = payload == std::string::npos ? std::nullopt : murel::Base64::decode(std::string_view(url).substr(payload + 8));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// libjpeg alone decodes an item's JPEG, reduced by its DCT alone to the smallest scale whose
// longer side reaches `size`: the least a decode for that size can cost, beside which a
// thumbnail's decode (which may need an eighth more for the shorter side, and then scales the
// rest of the way) is weighed. False when the item holds no JPEG that libjpeg reads.
bool bareDecode(const std::filesystem::path& item, int size)
{
    std::string jpeg = jpegOfItem(item);
    if (jpeg.size() < 3 || jpeg.compare(0, 3, "\xFF\xD8\xFF") != 0)
        return false;
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_EXT_BGRA;
    decoder.scale_denom = 8;
    for (decoder.scale_num = 1; decoder.scale_num < 8; ++decoder.scale_num) {
        jpeg_calc_output_dimensions(&decoder);
        if (static_cast<int>(std::max(decoder.output_width, decoder.output_height)) >= size)
            break;
    }
    jpeg_start_decompress(&decoder);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(decoder.output_width) * 4);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW rows[] = { row.data() };
        jpeg_read_scanlines(&decoder, rows, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "seeds" && argc == 3) {
        seeds(argv[2]);
        return 0;
    }
    if (mode == "bounds" && argc == 3) {
        bounds(argv[2]);
        return 0;
    }
    if (mode == "scale-shapes" && argc == 3) {
        scaleShapes(argv[2]);
        return 0;
    }
    if (mode == "bare-decode" && argc == 4)
        return bareDecode(argv[2], std::stoi(argv[3])) ? 0 : 1;
    if (mode == "large-item" && argc == 4) {
        largeItem(argv[2], std::stoull(argv[3]));
        return 0;
    }
    std::fprintf(stderr, "usage: make-pictures seeds FOLDER | make-pictures large-item FILE BYTES | make-pictures bounds FOLDER\n"
                         "       make-pictures scale-shapes FOLDER | make-pictures bare-decode ITEM SIZE\n");
    return 2;
}
