// The thumbnail of an item holding a 4000 x 3000 JPEG, next to libjpeg decoding the same JPEG
// at full size in the same run: the DCT-scaled decode should make the whole thumbnail cost at
// most half of that decode. The peak memory of the thumbnailer program on that item, less
// the same program's peak on a tiny item, is set against the output bitmap plus the file.
// The area scaler alone, on the rows of a 4000 x 3000 picture, is set against one bare pass
// that adds up every channel of the same rows. Pictures whose shorter side rounds up when
// fitted are decoded beside libjpeg alone at the scales around the one they take.

#include "content/AreaScaler.h"
#include "content/ImageDecoding.h"
#include "content/LookPicture.h"
#include "content/PNGEncoding.h"

#include "../../tests/content/PictureSamples.h"

#include <benchmark/benchmark.h>
#include <cairo.h>
#include <jpeglib.h>

#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace murel {
namespace {

namespace fs = std::filesystem;

constexpr int thumbnailSize = 256;

// Item files written once per run: one with a photo-sized JPEG, one with a tiny picture.
// A detailed picture (fine grain, about 4 MB) is near the worst case for the decoder, whose
// entropy decoding cannot be scaled; a smooth one (a few hundred KB) is near the best.
class PictureItems {
public:
    static PictureItems& shared(bool detailed)
    {
        static PictureItems smooth(false);
        static PictureItems grainy(true);
        return detailed ? grainy : smooth;
    }

    const std::string& jpeg() const { return jpeg_; }
    const fs::path& largeItem() const { return largeItem_; }
    const fs::path& tinyItem() const { return tinyItem_; }
    const fs::path& folder() const { return folder_; }

private:
    explicit PictureItems(bool detailed)
    {
        std::string pattern = (fs::temp_directory_path() / "murel-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        folder_ = pattern;
        jpeg_ = testing::jpegPicture(4000, 3000, std::nullopt, detailed);
        largeItem_ = folder_ / "large.murel";
        tinyItem_ = folder_ / "tiny.murel";
        std::ofstream(largeItem_, std::ios::binary) << testing::itemFile(testing::dataURL("jpeg", jpeg_));
        std::ofstream(tinyItem_, std::ios::binary) << testing::itemFile(testing::dataURL("jpeg", testing::jpegPicture(64, 48)));
    }
    ~PictureItems()
    {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    fs::path folder_;
    std::string jpeg_;
    fs::path largeItem_;
    fs::path tinyItem_;
};

// What the thumbnailer does for one file: read, decode, fit, draw and encode.
void BM_ThumbnailOfLargeItem(benchmark::State& state)
{
    const auto& items = PictureItems::shared(state.range(0));
    std::size_t pngBytes = 0;
    for (auto _ : state) {
        auto picture = LookPicture::image(items.largeItem(), thumbnailSize);
        if (!picture) {
            state.SkipWithError("no picture");
            return;
        }
        Size size = LookPicture::fitted({ double(picture->width), double(picture->height) }, { thumbnailSize, thumbnailSize });
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(size.width), int(size.height));
        cairo_t* context = cairo_create(surface);
        LookPicture::draw(*picture, context, { 0, 0, size.width, size.height });
        cairo_destroy(context);
        auto encoded = PNGEncoding::encode(surface);
        cairo_surface_destroy(surface);
        pngBytes = encoded ? encoded->size() : 0;
    }
    state.counters["png_bytes"] = double(pngBytes);
}
BENCHMARK(BM_ThumbnailOfLargeItem)->ArgName("detailed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The decoding step alone: the JPEG straight to the thumbnail's size.
void BM_ThumbnailDecodeOfJPEG(benchmark::State& state)
{
    const std::string& jpeg = PictureItems::shared(state.range(0)).jpeg();
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(ImageDecoding::decode(bytes, thumbnailSize));
}
BENCHMARK(BM_ThumbnailDecodeOfJPEG)->ArgName("detailed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// libjpeg alone decoding jpeg at eighths / 8 of its size to BGRA; rowAt(scanline, width) gives
// where each row goes.
template <typename RowAt>
void bareDecode(const std::string& jpeg, unsigned int eighths, RowAt rowAt)
{
    jpeg_decompress_struct decoder {};
    jpeg_error_mgr errors {};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_EXT_BGRA;
    decoder.scale_num = eighths;
    decoder.scale_denom = 8;
    jpeg_start_decompress(&decoder);
    while (decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = rowAt(decoder.output_scanline, decoder.output_width);
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
}

// Baseline: libjpeg alone decoding the same JPEG at full size.
void BM_FullSizeJPEGDecodeBaseline(benchmark::State& state)
{
    const std::string& jpeg = PictureItems::shared(state.range(0)).jpeg();
    std::vector<std::uint8_t> pixels(4000u * 3000u * 4u);
    for (auto _ : state) {
        bareDecode(jpeg, 8, [&](JDIMENSION scanline, JDIMENSION width) { return &pixels[std::size_t(scanline) * width * 4]; });
        benchmark::DoNotOptimize(pixels.data());
    }
}
BENCHMARK(BM_FullSizeJPEGDecodeBaseline)->ArgName("detailed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Photographs whose shorter side rounds up when fitted to a size: their decode takes one more
// eighth of DCT scale than the longer side needs. Beside each, libjpeg alone decoding the same
// JPEG at the scale of its longer side (the least a decode for that size can cost) and at the
// scale taken.
struct ScaleShape {
    int width;
    int height;
    int size;
    int longerSideEighths;
    int takenEighths;
};
constexpr ScaleShape scaleShapes[] = { { 339, 200, 128, 3, 4 }, { 1'637, 936, 1'024, 5, 6 }, { 1'462, 976, 1'280, 7, 8 } };

const std::string& scaleShapeJPEG(std::size_t index)
{
    static const std::vector<std::string> pictures = [] {
        std::vector<std::string> made;
        for (const ScaleShape& shape : scaleShapes)
            made.push_back(testing::jpegPicture(shape.width, shape.height, std::nullopt, true));
        return made;
    }();
    return pictures[index];
}

void BM_ScaleShapeDecode(benchmark::State& state)
{
    const auto index = static_cast<std::size_t>(state.range(0));
    const std::string& jpeg = scaleShapeJPEG(index);
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(jpeg.data()), jpeg.size());
    for (auto _ : state) {
        auto bitmap = ImageDecoding::decode(bytes, scaleShapes[index].size);
        if (!bitmap) {
            state.SkipWithError("refused");
            return;
        }
        benchmark::DoNotOptimize(bitmap);
    }
}
BENCHMARK(BM_ScaleShapeDecode)->ArgName("shape")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Baseline: libjpeg alone at the longer side's scale (taken = 0) or at the scale taken (1).
void BM_ScaleShapeBareDecodeBaseline(benchmark::State& state)
{
    const auto index = static_cast<std::size_t>(state.range(0));
    const std::string& jpeg = scaleShapeJPEG(index);
    const ScaleShape& shape = scaleShapes[index];
    const auto eighths = static_cast<unsigned int>(state.range(1) ? shape.takenEighths : shape.longerSideEighths);
    std::vector<std::uint8_t> row;
    for (auto _ : state) {
        bareDecode(jpeg, eighths, [&](JDIMENSION, JDIMENSION width) {
            row.resize(std::size_t(width) * 4);
            return row.data();
        });
        benchmark::DoNotOptimize(row.data());
    }
}
BENCHMARK(BM_ScaleShapeBareDecodeBaseline)->ArgNames({ "shape", "taken" })->ArgsProduct({ { 0, 1, 2 }, { 0, 1 } })->Unit(benchmark::kMillisecond);

// Rows of a grainy 4000 x 3000 picture for the scaler: a few distinct rows, fed over and over.
class ScalerRows {
public:
    static constexpr int width = 4000;
    static constexpr int height = 3000;

    static const ScalerRows& shared()
    {
        static ScalerRows rows;
        return rows;
    }

    const std::uint32_t* row(int y) const { return &pixels_[static_cast<std::size_t>(y % distinct) * width]; }

private:
    static constexpr int distinct = 16;

    ScalerRows() : pixels_(static_cast<std::size_t>(width) * distinct)
    {
        std::uint32_t seed = 12345;
        for (std::uint32_t& pixel : pixels_) {
            seed = seed * 1'664'525u + 1'013'904'223u;
            pixel = 0xFF000000u | (seed >> 8);
        }
    }

    std::vector<std::uint32_t> pixels_;
};

// The whole picture scaled to the given width (its height in proportion), or, with a factor
// above 1, rows that arrive already reduced by that factor as PNG rows do.
void BM_AreaScaler(benchmark::State& state)
{
    const ScalerRows& rows = ScalerRows::shared();
    const int newWidth = static_cast<int>(state.range(0));
    const int factor = static_cast<int>(state.range(1));
    const int width = (ScalerRows::width + factor - 1) / factor;
    const int height = (ScalerRows::height + factor - 1) / factor;
    const AreaScaler::Coverage coverage { ScalerRows::width, ScalerRows::height, factor };
    for (auto _ : state) {
        AreaScaler scaler(width, height, newWidth, newWidth * 3 / 4, coverage);
        for (int y = 0; y < height; ++y)
            scaler.addRow(rows.row(y));
        benchmark::DoNotOptimize(scaler.take());
    }
}
BENCHMARK(BM_AreaScaler)->ArgNames({ "to", "factor" })->Args({ 1280, 1 })->Args({ 256, 1 })->Args({ 1280, 3 })->Unit(benchmark::kMillisecond);

// Baseline: one pass that adds up every channel of the same rows.
void BM_AreaScalerBaseline(benchmark::State& state)
{
    const ScalerRows& rows = ScalerRows::shared();
    const int factor = static_cast<int>(state.range(1));
    const int width = (ScalerRows::width + factor - 1) / factor;
    const int height = (ScalerRows::height + factor - 1) / factor;
    for (auto _ : state) {
        std::uint64_t total = 0;
        for (int y = 0; y < height; ++y) {
            const std::uint32_t* row = rows.row(y);
            std::uint32_t sums[4] = {};
            for (int x = 0; x < width; ++x) {
                sums[0] += row[x] >> 24;
                sums[1] += (row[x] >> 16) & 0xFF;
                sums[2] += (row[x] >> 8) & 0xFF;
                sums[3] += row[x] & 0xFF;
            }
            total += sums[0] + sums[1] + sums[2] + sums[3];
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_AreaScalerBaseline)->ArgNames({ "to", "factor" })->Args({ 0, 1 })->Args({ 0, 3 })->Unit(benchmark::kMillisecond);

// Peak resident memory of one run of the thumbnailer program, in kilobytes; 0 on failure.
// time(1) reports it: a child spawned from this large process would carry this process's
// peak into its own.
long peakOfThumbnailer(const fs::path& item)
{
    fs::path program = fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "murel-thumbnailer";
    fs::path report = item.parent_path() / "peak.txt";
    std::string output = (item.parent_path() / "out.png").string();
    std::string size = std::to_string(thumbnailSize);
    std::vector<std::string> arguments { "/usr/bin/time", "-f", "%M", "-o", report.string(), program.string(), "-s", size, item.string(), output };
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return 0;
    long peak = 0;
    std::ifstream(report) >> peak;
    return peak;
}

// Memory: the thumbnailer on the large item less the same program on a tiny item, against
// three times the output bitmap plus the file (the target is a ratio below 1).
void BM_ThumbnailerPeakMemory(benchmark::State& state)
{
    const auto& items = PictureItems::shared(state.range(0));
    long large = 0;
    long tiny = 0;
    for (auto _ : state) {
        large = std::max(large, peakOfThumbnailer(items.largeItem()));
        tiny = std::max(tiny, peakOfThumbnailer(items.tinyItem()));
    }
    if (large == 0 || tiny == 0) {
        state.SkipWithError("murel-thumbnailer or /usr/bin/time (package time) did not run");
        return;
    }
    double fileKB = double(fs::file_size(items.largeItem())) / 1024;
    double bitmapKB = double(thumbnailSize) * (thumbnailSize * 3 / 4) * 4 / 1024;
    state.counters["peak_kB"] = double(large);
    state.counters["baseline_kB"] = double(tiny);
    state.counters["extra_kB"] = double(large - tiny);
    state.counters["budget_kB"] = 3 * (bitmapKB + fileKB);
    state.counters["ratio_to_budget"] = double(large - tiny) / (3 * (bitmapKB + fileKB));
}
BENCHMARK(BM_ThumbnailerPeakMemory)->ArgName("detailed")->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murel
