/*
 * Measures decoding of item JSON and import links, and how much heap each decode reaches. Global
 * new and delete are replaced so that, while counting is on, each allocation adds its usable size
 * to a live total and raises a recorded peak. Static builders make the inputs once: a roughly 2
 * MiB item, the largest link whose packed payload fits maxPacked, a 256 MiB zero bomb, and a
 * tiny-values document at the maxDecompressed bound. Each worst-case decode is paired with a bare
 * baseline for the same input.
 */
#include "content/MurelItemCodec.h"

#include "support/Base64.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <malloc.h>
#include <new>
#include <nlohmann/json.hpp>
#include <random>
#include <sys/resource.h>
#include <zlib.h>

// Counts live heap bytes while a benchmark asks for it, so the peak of one call can be read.
namespace {

// Set only around a measured body, so allocations made while preparing inputs stay out of the
// totals.
std::atomic<bool> counting {false};
std::atomic<long long> liveBytes {0};
std::atomic<long long> peakBytes {0};

void noteAllocation(void* pointer)
{
    if (!pointer || !counting.load(std::memory_order_relaxed))
        return;
    // fetch_add returns the total before this block, so adding the size again gives the total
    // after it. For example, 100 live bytes plus a 32-byte block gives now = 132.
    const long long now = liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed)
        + static_cast<long long>(malloc_usable_size(pointer));
    long long peak = peakBytes.load(std::memory_order_relaxed);
    // Retries until the peak is at least now; a failed compare_exchange_weak reloads peak with the
    // current value.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

void noteRelease(void* pointer)
{
    if (pointer && counting.load(std::memory_order_relaxed))
        liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(pointer)), std::memory_order_relaxed);
}

void* allocate(size_t size)
{
    // A zero-byte request asks for one byte, so success never returns null and failure throws
    // bad_alloc.
    void* pointer = std::malloc(size ? size : 1);
    if (!pointer)
        throw std::bad_alloc();
    noteAllocation(pointer);
    return pointer;
}

void release(void* pointer)
{
    noteRelease(pointer);
    std::free(pointer);
}

}  // namespace

// The plain and array forms route through allocate and release, so their blocks pass the counters.
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
// The sized forms ignore the size given and release by usable size, matching what was counted.
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }

namespace murel {
namespace {

std::string randomBase64(size_t length, unsigned seed)
{
    std::mt19937 random(seed);
    // Three bytes encode to four characters, so length/4*3 bytes give length characters when
    // length is a multiple of 4. A length of 262,144 asks for 196,608 bytes.
    std::string bytes(length / 4 * 3, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random());
    return Base64::encode(bytes);
}

std::string pngPicture(size_t length, unsigned seed)
{
    // A PNG signature, then random Base64 filler up to the length.
    return "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAA" + randomBase64(length, seed);
}

// About 2 MiB of item JSON: eight 256 KiB pictures in the settings and a modest shader.
const std::string& twoMebibyteItem()
{
    // Built on the first call and kept, so the encoding cost never falls inside a timed loop.
    static const std::string json = [] {
        MurelItem item;
        item.id = "benchmark-item";
        item.name = "Eight pictures";
        std::string frag;
        for (int line = 0; line < 200; ++line)
            frag += "    color += texture2D(tex0, uv * " + std::to_string(line) + ".0).rgb * 0.01;\n";
        item.shader = {std::string("sculpt-forms"), "Pictures", frag};
        JSONValue::Object settings {{"speed", 1.25}, {"palette", JSONValue::Array {"#ff0000", "#00ff00", "#0000ff"}}};
        JSONValue::Array pictures;
        // Eight pictures of 262,144 characters each make up the 2 MiB of the item.
        for (unsigned index = 0; index < 8; ++index)
            pictures.push_back(pngPicture(256 * 1024, index));
        settings.emplace("textures", std::move(pictures));
        item.settings = std::move(settings);
        return *item.toJSON().serialized();
    }();
    return json;
}

void BM_DecodeAndValidateTwoMebibyteItem(benchmark::State& state)
{
    const std::string& json = twoMebibyteItem();
    for (auto _ : state) {
        // Each iteration decodes and validates the whole text; the bytes-processed counter is
        // iterations times its size.
        MurelItem item = MurelItemCodec::decodeFileData(json);
        MurelItemCodec::validate(item);
        benchmark::DoNotOptimize(item);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_DecodeAndValidateTwoMebibyteItem)->Unit(benchmark::kMillisecond);

void BM_PlainNlohmannParseOfTheSameItem(benchmark::State& state)
{
    const std::string& json = twoMebibyteItem();
    for (auto _ : state) {
        nlohmann::json parsed = nlohmann::json::parse(json);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * json.size()));
}
BENCHMARK(BM_PlainNlohmannParseOfTheSameItem)->Unit(benchmark::kMillisecond);

// Raw DEFLATE of what produce() yields, fed in chunks so no large input is ever held.
template<typename Produce>
std::string deflateStream(Produce produce)
{
    z_stream stream {};
    // Negative window bits select raw DEFLATE with no zlib header or checksum; level 9 and
    // memLevel 9 aim for the smallest output.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string packed;
    std::string buffer(1 << 20, '\0');
    std::string chunk;
    bool more = true;
    while (more) {
        // produce fills chunk and returns whether more chunks follow; the last chunk is deflated
        // with Z_FINISH.
        more = produce(chunk);
        stream.next_in = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_in = static_cast<uInt>(chunk.size());
        // A full 1 MiB output buffer means deflate may have more to write, so the inner loop
        // drains until some room is left.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, more ? Z_NO_FLUSH : Z_FINISH);
            packed.append(buffer.data(), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return packed;
}

std::string deflateText(const std::string& text)
{
    bool given = false;
    return deflateStream([&](std::string& chunk) {
        // Only the first call hands over the text, and it also reports that no more follows, so
        // deflateStream finishes after one chunk.
        chunk = given ? std::string() : text;
        given = true;
        return false;
    });
}

// The largest link whose packed payload stays within 262,144 bytes: an item whose thumbnail
// is random Base64, which DEFLATE cannot shrink much.
const std::string& maximumSizeLink()
{
    static const std::string link = [] {
        const auto packedFor = [](size_t thumbnailLength) {
            MurelItem item;
            item.id = "link-item";
            item.name = "Largest link";
            item.shader = {std::nullopt, "Link", "void main() { gl_FragColor = vec4(1.0); }\n"};
            item.thumbnail = pngPicture(thumbnailLength, 42);
            return deflateText(*item.toJSON().serialized());
        };
        // Binary search on thumbnail length: low moves up when the packed size fits maxPacked, and
        // high moves down when it does not, until the two are within 64 characters.
        size_t low = 1024, high = 1 << 20;
        while (high - low > 64) {
            const size_t middle = (low + high) / 2;
            (packedFor(middle).size() <= static_cast<size_t>(MurelItemCodec::maxPacked) ? low : high) = middle;
        }
        return "murel://import?d=" + Base64::encodeURL(packedFor(low));
    }();
    return link;
}

void BM_DecodeMaximumSizeImportLink(benchmark::State& state)
{
    const std::string& link = maximumSizeLink();
    for (auto _ : state) {
        MurelItem item = MurelItemCodec::decodeImportURL(link);
        benchmark::DoNotOptimize(item);
    }
    state.counters["payloadCharacters"] = static_cast<double>(link.size() - std::string_view("murel://import?d=").size());
}
BENCHMARK(BM_DecodeMaximumSizeImportLink)->Unit(benchmark::kMillisecond);

// 256 MiB of zeros packed into about 260 KB: the inflater must stop at its bound.
const std::string& bombLink()
{
    static const std::string link = [] {
        // --chunks yields 255 down to 1 for the first 255 calls and 0 on the 256th, so 256 chunks
        // of 1 MiB are packed and the last one gets Z_FINISH.
        int chunks = 256;
        const std::string packed = deflateStream([&](std::string& chunk) {
            chunk.assign(1 << 20, '\0');
            return --chunks > 0;
        });
        return "murel://import?d=" + Base64::encodeURL(packed);
    }();
    return link;
}

long maxResidentKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is the process's peak resident size in KiB, a high-water mark that never
    // falls.
    return usage.ru_maxrss;
}

void BM_DecodeDecompressionBomb(benchmark::State& state)
{
    const std::string& link = bombLink();
    const long residentBefore = maxResidentKiB();
    long long peak = 0;
    for (auto _ : state) {
        // Counters reset before every decode, and the reported peak is the largest over all
        // iterations.
        liveBytes = 0;
        peakBytes = 0;
        counting = true;
        try {
            MurelItemCodec::decodeImportURL(link);
            // Reached only if decoding returns instead of throwing MurelItemError, which marks the
            // run as failed.
            state.SkipWithError("the bomb was accepted");
        } catch (const MurelItemError&) {
        }
        counting = false;
        peak = std::max(peak, peakBytes.load());
    }
    // 17 is the length of the link prefix; each 4 Base64 characters carry 3 bytes, so this
    // estimates the packed size.
    state.counters["packedBytes"] = static_cast<double>((link.size() - 17) / 4 * 3);
    state.counters["peakHeapMiB"] = static_cast<double>(peak) / (1 << 20);
    // Because maxrss only grows, this shows growth only where the decode pushed the process past
    // its earlier peak.
    state.counters["maxRSSGrowthMiB"] = static_cast<double>(maxResidentKiB() - residentBefore) / 1024;
}
BENCHMARK(BM_DecodeDecompressionBomb)->Unit(benchmark::kMillisecond);

// The costliest documents of tiny values: item JSON whose settings are {"a":[0,0,...]} up to
// 16 MiB, as a link (packed, about 20 KB of payload) and as a file. Each decode is measured
// beside what the same input costs anyway: the bare inflate of the payload, and holding a copy
// of the file's bytes.
std::string tinyValuesItem(size_t size)
{
    const std::string head = R"({"v":1,"id":"a","name":"n","shader":{"name":"s","frag":"f"},"settings":{"a":[0)";
    const std::string tail = "]}}";
    std::string text = head;
    text.reserve(size);
    // Appends ",0" only while the two characters and the tail still fit, so the result is at most
    // size and within two characters of it.
    while (text.size() + 2 + tail.size() <= size)
        text += ",0";
    return text + tail;
}

const std::string& worstFile()
{
    // Sized exactly to maxDecompressed, so the file sits right at the decompression bound.
    static const std::string file = tinyValuesItem(static_cast<size_t>(MurelItemCodec::maxDecompressed));
    return file;
}

const std::string& worstLinkPayload()
{
    static const std::string payload = Base64::encodeURL(deflateText(worstFile()));
    return payload;
}

// Runs body once per iteration with the heap counted, and reports its peak.
template<typename Body>
void measureHeap(benchmark::State& state, Body body)
{
    long long peak = 0;
    for (auto _ : state) {
        liveBytes = 0;
        peakBytes = 0;
        counting = true;
        body();
        counting = false;
        peak = std::max(peak, peakBytes.load());
    }
    state.counters["peakHeapMiB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_WorstLinkBareInflate(benchmark::State& state)
{
    const std::string& payload = worstLinkPayload();
    measureHeap(state, [&] {
        // Converts Base64url to the standard alphabet and pads to a multiple of four before
        // Base64::decode.
        std::string standard = payload;
        std::replace(standard.begin(), standard.end(), '-', '+');
        std::replace(standard.begin(), standard.end(), '_', '/');
        while (standard.size() % 4 != 0)
            standard.push_back('=');
        const auto packed = Base64::decode(standard);
        // Room for maxDecompressed + 1 bytes, allocated without zeroing, so the baseline pays only
        // for the allocation.
        auto buffer = std::make_unique_for_overwrite<char[]>(static_cast<size_t>(MurelItemCodec::maxDecompressed) + 1);
        z_stream stream {};
        inflateInit2(&stream, -MAX_WBITS);
        stream.next_in = const_cast<Bytef*>(packed->data());
        stream.avail_in = static_cast<uInt>(packed->size());
        stream.next_out = reinterpret_cast<Bytef*>(buffer.get());
        stream.avail_out = static_cast<uInt>(MurelItemCodec::maxDecompressed) + 1;
        // One Z_FINISH call inflates as far as the payload and buffer allow; the result is not
        // checked, since only cost is measured.
        inflate(&stream, Z_FINISH);
        inflateEnd(&stream);
        benchmark::DoNotOptimize(buffer.get());
    });
    state.counters["payloadCharacters"] = static_cast<double>(payload.size());
}
BENCHMARK(BM_WorstLinkBareInflate)->Unit(benchmark::kMillisecond);

void BM_WorstLinkDecode(benchmark::State& state)
{
    const std::string& payload = worstLinkPayload();
    measureHeap(state, [&] {
        try {
            // The codec is expected to throw MurelItemError here; returning normally flags the
            // run.
            MurelItemCodec::decodeBase64url(payload);
            state.SkipWithError("the link was read");
        } catch (const MurelItemError&) {
        }
    });
}
BENCHMARK(BM_WorstLinkDecode)->Unit(benchmark::kMillisecond);

void BM_WorstFileBareCopy(benchmark::State& state)
{
    const std::string& file = worstFile();
    measureHeap(state, [&] {
        // Holding one copy of the file is the baseline heap cost that the file decode is compared
        // against.
        std::string copy = file;
        benchmark::DoNotOptimize(copy.data());
    });
}
BENCHMARK(BM_WorstFileBareCopy)->Unit(benchmark::kMillisecond);

void BM_WorstFileDecode(benchmark::State& state)
{
    const std::string& file = worstFile();
    measureHeap(state, [&] {
        try {
            MurelItemCodec::decodeFileData(file);
            state.SkipWithError("the file was read");
        } catch (const MurelItemError&) {
        }
    });
}
BENCHMARK(BM_WorstFileDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace murel
