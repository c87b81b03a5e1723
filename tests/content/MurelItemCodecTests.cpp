/*
 * Checks MurelItemCodec: decodeFileData reads an item's JSON within size and value limits without
 * judging it, decodeBase64url and decodeImportURL unpack the raw DEFLATE payload that links carry,
 * validate applies its rules in a fixed order and throws the first one broken, and prepareImport
 * cleans the name and drops the thumbnail after validating. The helpers build a valid item,
 * picture data URLs with real leading bytes, raw DEFLATE streams and payloads whose two Base64
 * alphabets differ. checkRules applies one change to a fresh valid item and compares the error
 * validate throws. Text lengths are counted in UTF-16 units, so each emoji counts as two.
 */
#include "content/MurelItemCodec.h"

#include "support/Base64.h"

#include <functional>
#include <limits>
#include <gtest/gtest.h>
#include <optional>
#include <zlib.h>

namespace murel {
namespace {

using Problem = MurelItemError::Problem;

// Passes every rule, as the "valid" case shows, so each rule case changes exactly one thing from a
// known good start.
MurelItem validItem()
{
    MurelItem item;
    item.v = 1;
    item.id = "abc";
    item.name = "Glow";
    item.shader = {std::nullopt, "Glow", "void main() {\n    gl_FragColor = vec4(1.0);\n}\n"};
    item.settings = JSONValue::Object {{"speed", 1.5}};
    return item;
}

// Dereferences serialized(), so it assumes the item serializes; the unwritable-settings case goes
// through validate instead.
std::string itemJSON(const MurelItem& item) { return *item.toJSON().serialized(); }

// Reserves the full length first, so building multi-megabyte strings needs one allocation.
std::string repeated(std::string_view unit, size_t count)
{
    std::string text;
    text.reserve(unit.size() * count);
    for (size_t index = 0; index < count; ++index)
        text.append(unit);
    return text;
}

// In UTF-8 this is four bytes but one scalar, which lets cases tell units apart from bytes and
// from scalars.
const std::string emoji = "\U0001F600";  // two UTF-16 units

// A data URL whose first 24 Base64 characters hold 18 bytes of header; the rest of its length
// is filler, which the checks never decode.
std::string picture(std::string_view prefix, std::initializer_list<int> header, size_t length = 0)
{
    std::string bytes;
    for (int byte : header)
        bytes.push_back(static_cast<char>(byte));
    // Eighteen bytes make exactly 24 Base64 characters with no padding, so filler letters can
    // follow directly and the header still decodes.
    bytes.resize(18, '\0');
    std::string url = std::string(prefix) + Base64::encode(bytes);
    // The filler only lengthens the text; a length at or below the URL's own leaves it unchanged.
    if (url.size() < length)
        url.append(length - url.size(), 'A');
    return url;
}
// The prefix is 22 characters long, which is why PictureRules takes png().substr(22) to change
// only the prefix; the JPEG prefix is 23 characters long.
std::string png(size_t length = 0) { return picture("data:image/png;base64,", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, length); }
std::string jpeg() { return picture("data:image/jpeg;base64,", {0xFF, 0xD8, 0xFF, 0xE0}); }
std::string webp() { return picture("data:image/webp;base64,", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}); }

// Returns no value when validate succeeds and the thrown MurelItemError otherwise; any other
// exception still escapes.
std::optional<MurelItemError> validationError(const MurelItem& item)
{
    try {
        MurelItemCodec::validate(item);
        return std::nullopt;
    } catch (const MurelItemError& error) {
        return error;
    }
}

// The same as validationError for any call, so decode errors can be compared as optionals.
template<typename Operation>
std::optional<MurelItemError> errorOf(Operation operation)
{
    try {
        operation();
        return std::nullopt;
    } catch (const MurelItemError& error) {
        return error;
    }
}

std::string describe(const std::optional<MurelItemError>& error) { return error ? error->errorDescription() : "no error"; }

// Raw DEFLATE (no header or trailer), as links carry it.
std::string rawDeflate(std::string_view text, int windowBits = -MAX_WBITS)
{
    // A negative windowBits makes zlib write raw DEFLATE; passing MAX_WBITS instead adds the zlib
    // header and trailer, which the "zlib wrapper" case needs.
    z_stream stream {};
    EXPECT_EQ(deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so one deflate call with Z_FINISH must end the
    // stream, which the next check expects.
    std::string packed(deflateBound(&stream, text.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(packed.data());
    stream.avail_out = static_cast<uInt>(packed.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    packed.resize(stream.total_out);
    deflateEnd(&stream);
    return packed;
}

// The exact form a link carries: compact JSON, packed as raw DEFLATE, in URL-safe Base64 without
// padding.
std::string payloadOf(const MurelItem& item) { return Base64::encodeURL(rawDeflate(itemJSON(item))); }

// An item JSON padded with trailing blanks to exactly size bytes.
std::string paddedJSON(size_t size)
{
    // Trailing spaces are valid JSON whitespace, so the padded text still reads as validItem and
    // only its length changes; the size must be at least the JSON's length.
    std::string text = itemJSON(validItem());
    text.resize(size, ' ');
    return text;
}

// An item whose URL-safe payload holds both "-" and "_", so the standard alphabet differs.
MurelItem itemWithURLSafeCharacters()
{
    // Each attempt changes the name and therefore the packed bytes and their Base64, until a
    // payload holds both characters that differ between the alphabets.
    for (int attempt = 0;; ++attempt) {
        MurelItem item = validItem();
        item.name = "Glow " + std::to_string(attempt);
        const std::string payload = payloadOf(item);
        if (payload.find('-') != std::string::npos && payload.find('_') != std::string::npos)
            return item;
    }
}

std::string toStandard(std::string payload)
{
    // Swaps '-' for '+' and '_' for '/', then pads with '=' to a multiple of four, so a
    // 10-character payload gains two '='.
    for (char& c : payload)
        c = c == '-' ? '+' : c == '_' ? '/' : c;
    while (payload.size() % 4 != 0)
        payload.push_back('=');
    return payload;
}

// Version 2 and an empty name both read without an error; validate then reports the version, the
// first rule it checks.
TEST(MurelItemCodec, DecodeFileDataReadsWithoutApplyingRules)
{
    MurelItem newer = validItem();
    newer.v = 2;
    newer.name = "";
    const MurelItem read = MurelItemCodec::decodeFileData(itemJSON(newer));
    EXPECT_EQ(read, newer);
    EXPECT_EQ(validationError(read), MurelItemError::unsupportedVersion());
}

// Versions are kept as exact 64-bit integers: 9007199254740993 is 2^53 + 1, which a double cannot
// hold, and "1.0" reads as 1. Each value must come back unchanged after writing and reading again,
// and any version but the supported one fails validation.
TEST(MurelItemCodec, VersionsAreReadAndWrittenExactly)
{
    const auto withVersion = [](std::string_view v) {
        return R"({"v":)" + std::string(v) + R"(,"id":"a","name":"n","shader":{"name":"s","frag":"f"},"settings":{}})";
    };
    struct Case {
        const char* literal;
        std::int64_t v;
    };
    const Case cases[] = {
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9007199254740993", 9007199254740993},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"1.0", 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.literal);
        const MurelItem item = MurelItemCodec::decodeFileData(withVersion(test.literal));
        EXPECT_EQ(item.v, test.v);
        if (item.v != MurelItemCodec::version) {
            EXPECT_EQ(validationError(item), MurelItemError::unsupportedVersion());
        }
        EXPECT_EQ(MurelItemCodec::decodeFileData(itemJSON(item)).v, test.v);
    }
    MurelItem large = validItem();
    large.v = 9007199254740993;
    EXPECT_NE(itemJSON(large).find(R"("v":9007199254740993)"), std::string::npos);
}

// The size bound of 16,777,216 bytes is inclusive, and anything after the item, even after a NUL,
// makes the whole text unreadable; every failure, whatever its cause, is the same unreadable
// error.
TEST(MurelItemCodec, DecodeFileDataFailures)
{
    struct Case {
        const char* name;
        std::string data;
        bool readable;
    };
    const Case cases[] = {
        {"exactly 16,777,216 bytes", paddedJSON(16'777'216), true},
        {"16,777,217 bytes", paddedJSON(16'777'217), false},
        {"not JSON", "v=1", false},
        {"invalid UTF-8 in a text", "{\"v\":1,\"id\":\"\xC3\x28\"}", false},
        {"a JSON array", "[]", false},
        {"missing settings", R"({"v":1,"id":"a","name":"n","shader":{"name":"s","frag":"f"}})", false},
        {"version as text", R"({"v":"1","id":"a","name":"n","shader":{"name":"s","frag":"f"},"settings":{}})", false},
        {"empty", "", false},
        {"NUL byte and junk after the item", itemJSON(validItem()) + std::string("\0junk", 5), false},
        {"integer version below 64 bits", R"({"v":-9223372036854775809,"id":"a","name":"n","shader":{"name":"s","frag":"f"},"settings":{}})", false},
        {"fractional version", R"({"v":1.5,"id":"a","name":"n","shader":{"name":"s","frag":"f"},"settings":{}})", false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const auto error = errorOf([&] { MurelItemCodec::decodeFileData(test.data); });
        if (test.readable)
            EXPECT_FALSE(error) << describe(error);
        else
            EXPECT_EQ(error, MurelItemError::unreadable());
    }
}

// A payload reads in either alphabet, with or without padding, but not with any whitespace, a
// length of 4n + 1, more packed bytes than maxPacked, an empty result or a stream that is not
// complete raw DEFLATE. Bytes after the stream's end are ignored.
TEST(MurelItemCodec, DecodeBase64urlPayloads)
{
    const MurelItem item = itemWithURLSafeCharacters();
    const std::string payload = payloadOf(item);
    const std::string packed = rawDeflate(itemJSON(item));
    std::string maximumPacked = packed;
    maximumPacked.resize(MurelItemCodec::maxPacked, 'x');  // bytes after the stream's end are ignored
    std::string overPacked = maximumPacked + "x";

    struct Case {
        const char* name;
        std::string payload;
        bool readable;
    };
    const Case cases[] = {
        {"URL-safe without padding", payload, true},
        {"standard alphabet with padding", toStandard(payload), true},
        {"URL-safe with padding", payload + std::string((4 - payload.size() % 4) % 4, '='), true},
        {"a line break inside", payload.substr(0, 8) + "\n" + payload.substr(8), false},
        {"a space inside", payload.substr(0, 8) + " " + payload.substr(8), false},
        {"a trailing line break", payload + "\n", false},
        {"a length of 4n + 1", payload + std::string((5 - payload.size() % 4) % 4, 'A'), false},
        {"packed bytes at the limit (349,528 characters)", Base64::encode(maximumPacked), true},
        {"packed bytes one past the limit", Base64::encode(overPacked), false},
        {"349,529 characters", std::string(349'529, 'A'), false},
        {"empty", "", false},
        {"not DEFLATE", Base64::encodeURL("this is not a deflate stream at all"), false},
        {"zlib wrapper instead of raw", Base64::encodeURL(rawDeflate(itemJSON(item), MAX_WBITS)), false},
        {"truncated stream", Base64::encodeURL(packed.substr(0, packed.size() - 4)), false},
        {"bytes after the end of the stream", Base64::encodeURL(packed + "trailing"), true},
        {"empty result", Base64::encodeURL(rawDeflate("")), false},
    };
    // Both packed sizes encode to 349,528 characters, so only the count of packed bytes can tell
    // the accepted case from the refused one.
    ASSERT_EQ(Base64::encode(maximumPacked).size(), 349'528u);
    ASSERT_EQ(Base64::encode(overPacked).size(), 349'528u);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            const MurelItem decoded = MurelItemCodec::decodeBase64url(test.payload);
            EXPECT_TRUE(test.readable);
            EXPECT_EQ(decoded, item);
        } catch (const MurelItemError& error) {
            EXPECT_FALSE(test.readable) << error.errorDescription();
            EXPECT_EQ(error, MurelItemError::unreadable());
        }
    }
}

// Inflated output up to 16,777,216 bytes is accepted and one byte more is not; the padding is
// spaces, so even 64 MiB packs under maxPacked, as the assertion checks, and only the inflation
// bound can refuse it.
TEST(MurelItemCodec, DecompressionIsBoundedAtSixteenMebibytes)
{
    struct Case {
        const char* name;
        size_t inflatedSize;
        bool readable;
    };
    const Case cases[] = {
        {"exactly 16,777,216 bytes", 16'777'216, true},
        {"16,777,217 bytes", 16'777'217, false},
        {"a 64 MiB bomb", 64u << 20, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string packed = rawDeflate(paddedJSON(test.inflatedSize));
        ASSERT_LE(packed.size(), static_cast<size_t>(MurelItemCodec::maxPacked));
        const auto error = errorOf([&] { MurelItemCodec::decodeBase64url(Base64::encodeURL(packed)); });
        if (test.readable)
            EXPECT_FALSE(error) << describe(error);
        else
            EXPECT_EQ(error, MurelItemError::unreadable());
    }
}

// An item within every limit holds far fewer values than the limit; a document of millions of
// tiny values is refused while it is read, as a file and as a link.
TEST(MurelItemCodec, DocumentsOfMoreValuesThanAnyItemHoldsAreUnreadable)
{
    // Builds settings of {"a":[0,0,...]}, 2 * count + 7 units long, so 32,700 zeros come to 65,407
    // units and 32,800 to 65,607.
    const auto withZeros = [](size_t count) {
        std::string zeros;
        zeros.reserve(2 * count);
        for (size_t index = 0; index < count; ++index)
            zeros += index == 0 ? "0" : ",0";
        return R"({"v":1,"id":"a","name":"n","shader":{"name":"s","frag":"f"},"settings":{"a":[)" + zeros + "]}}";
    };
    struct Case {
        const char* name;
        size_t zeros;
        bool readable;
    };
    // The root, v, id, name, shader, its name and frag, settings and the array make nine values
    // besides the zeros, so maxValues - 9 zeros reach exactly maxValues and one more zero passes
    // it.
    const Case cases[] = {
        {"the most settings of 65,536 characters hold", 32'700, true},
        {"just within the value limit", MurelItemCodec::maxValues - 9, true},
        {"one value too many", MurelItemCodec::maxValues - 8, false},
        {"millions of values in 16 MiB", 8'000'000, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const std::string text = withZeros(test.zeros);
        const auto fileError = errorOf([&] { MurelItemCodec::decodeFileData(text); });
        const auto linkError = errorOf([&] { MurelItemCodec::decodeBase64url(Base64::encodeURL(rawDeflate(text))); });
        for (const auto& error : {fileError, linkError}) {
            if (test.readable)
                EXPECT_FALSE(error) << describe(error);
            else
                EXPECT_EQ(error, MurelItemError::unreadable());
        }
    }
    // Within the value limit the length rule decides: 65,407 units is valid, 65,607 is over the
    // 65,536 settings limit.
    EXPECT_FALSE(validationError(MurelItemCodec::decodeFileData(withZeros(32'700))));
    EXPECT_EQ(validationError(MurelItemCodec::decodeFileData(withZeros(32'800))), MurelItemError::invalid(Problem::settingsTooLarge));
}

// The scheme and host must be exactly "murel" and "import"; a path and a fragment are ignored. The
// query splits at '&' with names and values percent-decoded, '+' is kept as '+', and only the
// first d counts, even when it is broken or has no value. A bad percent escape anywhere in the
// query refuses the whole URL.
TEST(MurelItemCodec, DecodeImportURL)
{
    const MurelItem item = itemWithURLSafeCharacters();
    const std::string good = payloadOf(item);
    const std::string standard = toStandard(good);
    std::string percentEncoded;
    // Percent-escaping '+', '/' and '=' must decode back to the standard payload, so the URL reads
    // the same item.
    for (char c : standard)
        percentEncoded += c == '+' ? "%2B" : c == '/' ? "%2F" : c == '=' ? "%3D" : std::string(1, c);

    struct Case {
        const char* name;
        std::string url;
        bool readable;
    };
    const Case cases[] = {
        {"plain link", "murel://import?d=" + good, true},
        {"with a fragment", "murel://import?d=" + good + "#top", true},
        {"other items before d", "murel://import?x=1&y&d=" + good, true},
        {"with a path", "murel://import/some/path?d=" + good, true},
        {"plus stays plus", "murel://import?d=" + standard, true},
        {"percent-encoded payload", "murel://import?d=" + percentEncoded, true},
        {"percent-encoded name", "murel://import?%64=" + good, true},
        {"first d wins", "murel://import?d=" + good + "&d=broken", true},
        {"first d is broken", "murel://import?d=broken&d=" + good, false},
        {"first d has no value", "murel://import?d&d=" + good, false},
        {"empty d", "murel://import?d=", false},
        {"no d", "murel://import?e=" + good, false},
        {"d in capitals", "murel://import?D=" + good, false},
        {"no query", "murel://import", false},
        {"scheme in capitals", "MUREL://import?d=" + good, false},
        {"host in capitals", "murel://IMPORT?d=" + good, false},
        {"other host", "murel://export?d=" + good, false},
        {"other scheme", "https://import?d=" + good, false},
        {"no authority", "murel:import?d=" + good, false},
        {"invalid percent escape", "murel://import?d=" + good + "%zz", false},
        {"percent escape cut short", "murel://import?x=%4&d=" + good, false},
        {"space inside", "murel://import?d=" + good.substr(0, 4) + " " + good.substr(4), false},
        {"not a URL", "import?d=" + good, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        try {
            EXPECT_EQ(MurelItemCodec::decodeImportURL(test.url), item);
            EXPECT_TRUE(test.readable);
        } catch (const MurelItemError& error) {
            EXPECT_FALSE(test.readable) << error.errorDescription();
            EXPECT_EQ(error, MurelItemError::unreadable());
        }
    }
}

// An empty expected error means the changed item must pass validation.
struct RuleCase {
    const char* name;
    std::function<void(MurelItem&)> change;
    std::optional<MurelItemError> expected;
};

void checkRules(const std::vector<RuleCase>& cases)
{
    // Each case changes its own fresh copy of validItem, so no change carries over to the next
    // case.
    for (const RuleCase& test : cases) {
        SCOPED_TRACE(test.name);
        MurelItem item = validItem();
        test.change(item);
        const auto error = validationError(item);
        EXPECT_EQ(error, test.expected) << "got: " << describe(error) << "\nwanted: " << describe(test.expected);
    }
}

// Wraps the error in an optional so it compares directly with validationError's result.
std::optional<MurelItemError> invalid(Problem problem) { return MurelItemError::invalid(problem); }

// An id needs 1 to 100 units and may be blank; a name needs a non-blank character and at most 100
// units, leading spaces included. A source needs 1 to 65,536 units, at most eight "sampler2D"
// spelled exactly, comments included, lines of at most 4,096 units split at '\n' or '\r', and runs
// of spaces and tabs of at most 1,024.
TEST(MurelItemCodec, IdentityAndSourceLimits)
{
    const std::string line4096 = std::string(4096, 'x');
    // Sixteen lines of 4,095 letters and a line feed make exactly 65,536 units. 32 lines of 1,000
    // emoji and a feed make 64,032 units, and 769 more emoji bring 65,570. A line of 3,071 letters
    // and 1,025 blanks is 4,096 units, so only the blank rule breaks; with 3,072 letters it is
    // 4,097, and the line rule, checked first, is reported.
    checkRules({
        {"valid", [](MurelItem&) {}, std::nullopt},
        {"version 2", [](MurelItem& item) { item.v = 2; }, MurelItemError::unsupportedVersion()},
        {"version 0", [](MurelItem& item) { item.v = 0; }, MurelItemError::unsupportedVersion()},
        {"empty id", [](MurelItem& item) { item.id = ""; }, invalid(Problem::id)},
        {"id of one space", [](MurelItem& item) { item.id = " "; }, std::nullopt},
        {"id of 100 units", [](MurelItem& item) { item.id = std::string(100, 'i'); }, std::nullopt},
        {"id of 101 units", [](MurelItem& item) { item.id = std::string(101, 'i'); }, invalid(Problem::idTooLong)},
        {"id of 50 emoji (100 units)", [](MurelItem& item) { item.id = repeated(emoji, 50); }, std::nullopt},
        {"id of 50 emoji and a letter", [](MurelItem& item) { item.id = repeated(emoji, 50) + "i"; }, invalid(Problem::idTooLong)},
        {"id of 100 two-byte letters", [](MurelItem& item) { item.id = repeated("\u00E9", 100); }, std::nullopt},
        {"empty name", [](MurelItem& item) { item.name = ""; }, invalid(Problem::name)},
        {"name of spaces", [](MurelItem& item) { item.name = "   "; }, invalid(Problem::name)},
        {"name of other blanks and breaks", [](MurelItem& item) { item.name = "\u00A0\t\n\u2028\u3000\r\u0085"; }, invalid(Problem::name)},
        {"name of 100 units", [](MurelItem& item) { item.name = std::string(100, 'n'); }, std::nullopt},
        {"name of 101 units", [](MurelItem& item) { item.name = std::string(101, 'n'); }, invalid(Problem::nameTooLong)},
        {"name of 101 units with a leading space", [](MurelItem& item) { item.name = " " + std::string(100, 'n'); }, invalid(Problem::nameTooLong)},
        {"name of 51 emoji", [](MurelItem& item) { item.name = repeated(emoji, 51); }, invalid(Problem::nameTooLong)},
        {"empty source", [](MurelItem& item) { item.shader.frag = ""; }, invalid(Problem::noCode)},
        {"source of 65,536 units", [&](MurelItem& item) { item.shader.frag = repeated(std::string(4095, 'x') + "\n", 16); }, std::nullopt},
        {"source of 65,537 units", [&](MurelItem& item) { item.shader.frag = repeated(std::string(4095, 'x') + "\n", 16) + "x"; }, invalid(Problem::codeTooLarge)},
        {"source of 32,769 emoji", [&](MurelItem& item) { item.shader.frag = repeated(repeated(emoji, 1000) + "\n", 32) + repeated(emoji, 769); }, invalid(Problem::codeTooLarge)},
        {"8 samplers", [](MurelItem& item) { item.shader.frag = repeated("uniform sampler2D t;\n", 8); }, std::nullopt},
        {"9 samplers, one in a comment", [](MurelItem& item) { item.shader.frag = repeated("uniform sampler2D t;\n", 8) + "// sampler2D"; }, invalid(Problem::tooManyTextures)},
        {"9 samplers in a row", [](MurelItem& item) { item.shader.frag = repeated("sampler2D", 9); }, invalid(Problem::tooManyTextures)},
        {"sampler2d in lower case does not count", [](MurelItem& item) { item.shader.frag = repeated("sampler2d ", 9); }, std::nullopt},
        {"line of 4,096 units", [&](MurelItem& item) { item.shader.frag = line4096 + "\n" + line4096; }, std::nullopt},
        {"line of 4,097 units", [&](MurelItem& item) { item.shader.frag = "a\n" + line4096 + "x"; }, invalid(Problem::lineTooLong)},
        {"line of 2,048 emoji", [&](MurelItem& item) { item.shader.frag = repeated(emoji, 2048); }, std::nullopt},
        {"line of 2,048 emoji and a letter", [&](MurelItem& item) { item.shader.frag = repeated(emoji, 2048) + "x"; }, invalid(Problem::lineTooLong)},
        {"line of 4,096 units and a space", [&](MurelItem& item) { item.shader.frag = line4096 + " "; }, invalid(Problem::lineTooLong)},
        {"line of 4,096 units, carriage return, more", [&](MurelItem& item) { item.shader.frag = line4096 + "\r" + line4096; }, std::nullopt},
        {"1,024 blanks", [](MurelItem& item) { item.shader.frag = "x" + std::string(1024, ' ') + "x"; }, std::nullopt},
        {"1,025 blanks", [](MurelItem& item) { item.shader.frag = "x" + std::string(1025, ' ') + "x"; }, invalid(Problem::tooManyBlanks)},
        {"1,025 spaces and tabs mixed", [](MurelItem& item) { item.shader.frag = repeated(" \t", 512) + " "; }, invalid(Problem::tooManyBlanks)},
        {"blanks split by a line feed", [](MurelItem& item) { item.shader.frag = std::string(1024, ' ') + "\n" + std::string(1024, ' '); }, std::nullopt},
        {"blanks split by a carriage return", [](MurelItem& item) { item.shader.frag = std::string(1024, '\t') + "\r" + std::string(1024, '\t'); }, std::nullopt},
        {"blanks split by a letter", [](MurelItem& item) { item.shader.frag = std::string(1024, ' ') + "x" + std::string(1024, ' '); }, std::nullopt},
        {"a run that ends one short of a full line", [&](MurelItem& item) { item.shader.frag = std::string(3071, 'x') + std::string(1025, ' '); }, invalid(Problem::tooManyBlanks)},
        {"a run that fills the line", [&](MurelItem& item) { item.shader.frag = std::string(3072, 'x') + std::string(1025, ' '); }, invalid(Problem::lineTooLong)},
        {"a run that passes the line end", [&](MurelItem& item) { item.shader.frag = std::string(3500, 'x') + std::string(1000, ' '); }, invalid(Problem::lineTooLong)},
    });
}

TEST(MurelItemCodec, SettingsLimits)
{
    // Settings must be an object whose compact JSON is at most 65,536 units. "/" is not escaped,
    // so 65,528 characters of text fill the limit exactly; data URLs are not counted, so a picture
    // of 1,000,000 units leaves 60,000 letters valid. Settings that cannot be written, such as
    // infinity, count as too large.
    checkRules({
        {"empty object", [](MurelItem& item) { item.settings = JSONValue::Object {}; }, std::nullopt},
        {"array", [](MurelItem& item) { item.settings = JSONValue::Array {}; }, invalid(Problem::noSettings)},
        {"number", [](MurelItem& item) { item.settings = 3.0; }, invalid(Problem::noSettings)},
        {"null", [](MurelItem& item) { item.settings = nullptr; }, invalid(Problem::noSettings)},
        // {"k":""} is 8 units of JSON around the text.
        {"JSON of 65,536 units", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", std::string(65'528, 'x')}}; }, std::nullopt},
        {"JSON of 65,537 units", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", std::string(65'529, 'x')}}; }, invalid(Problem::settingsTooLarge)},
        {"JSON of 65,537 units in emoji", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", repeated(emoji, 32'764) + "x"}}; }, invalid(Problem::settingsTooLarge)},
        {"slashes are not escaped", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", "a" + std::string(65'527, '/')}}; }, std::nullopt},
        {"pictures do not count", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", std::string(60'000, 'x')}, {"p", png(1'000'000)}}; }, std::nullopt},
        {"unwritable settings", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", std::numeric_limits<double>::infinity()}}; }, invalid(Problem::settingsTooLarge)},
    });
}

// A settings text counts as remote when, ignoring case and blanks, it starts with a scheme and a
// colon, with "//", with a backslash or with a drive letter. A scheme starts with a letter, so
// "12:30", "1http" and "x_y" fail as schemes, and non-ASCII letters do not count. Only "sample:"
// exactly at the start goes to the sample rule instead. Keys are never tested, values are tested
// at any depth.
TEST(MurelItemCodec, RemoteRule)
{
    struct Case {
        const char* text;
        std::optional<MurelItemError> expected;
    };
    const Case cases[] = {
        {"https://example.com/a.png", invalid(Problem::remoteImage)},
        {"HTTP://EXAMPLE.COM", invalid(Problem::remoteImage)},
        {"mailto:someone", invalid(Problem::remoteImage)},
        {"//cdn.example.com/a.png", invalid(Problem::remoteImage)},
        {"  \t//cdn.example.com", invalid(Problem::remoteImage)},
        {"\\\\server\\share\\a.png", invalid(Problem::remoteImage)},
        {"/\\server", invalid(Problem::remoteImage)},
        {"\\/server", invalid(Problem::remoteImage)},
        {"C:\\pictures\\a.png", invalid(Problem::remoteImage)},
        {"Deep red: strong", invalid(Problem::remoteImage)},  // "deepred" is taken for a scheme
        {"Noon 12:30", invalid(Problem::remoteImage)},
        {"h\ttp : //x", invalid(Problem::remoteImage)},
        {"\u212Attp://x", invalid(Problem::remoteImage)},  // the Kelvin sign lower-cases to k
        {"Sample:wood.jpg", invalid(Problem::remoteImage)},
        {" sample:wood.jpg", invalid(Problem::remoteImage)},
        {"12:30", std::nullopt},
        {"plain words", std::nullopt},
        {"a/b//c", std::nullopt},
        {":leading colon", std::nullopt},
        {"x_y:z", std::nullopt},
        {"1http://x", std::nullopt},
        {"\u00E9t\u00E9:summer", std::nullopt},
        {"sample:wood.jpg", std::nullopt},
        {"sample://evil.example/a.png", invalid(Problem::imageFormat)},
    };
    const std::string sixtyFour(64, 'a');
    std::vector<RuleCase> rules;
    for (const Case& test : cases)
        rules.push_back({test.text, [text = std::string(test.text)](MurelItem& item) { item.settings = JSONValue::Object {{"k", text}}; }, test.expected});
    // The leading space is skipped, leaving 63 significant scalars before the colon, which still
    // counts as a scheme; with 64 the text is no longer taken for one.
    rules.push_back({"colon after 63 significant scalars", [&](MurelItem& item) { item.settings = JSONValue::Object {{"k", " " + sixtyFour.substr(1) + ":x"}}; }, invalid(Problem::remoteImage)});
    rules.push_back({"colon after 64 significant scalars", [&](MurelItem& item) { item.settings = JSONValue::Object {{"k", sixtyFour + ":x"}}; }, std::nullopt});
    // A data URL is judged as a picture, so "//" inside its payload does not make it remote.
    rules.push_back({"data URL with slashes in its payload", [](MurelItem& item) { item.settings = JSONValue::Object {{"k", png() + "//x"}}; }, std::nullopt});
    rules.push_back({"deep inside arrays and objects", [](MurelItem& item) {
        item.settings = JSONValue::Object {{"a", JSONValue::Array {1.0, JSONValue::Object {{"b", JSONValue::Array {"ok", "ftp://x"}}}}}};
    }, invalid(Problem::remoteImage)});
    rules.push_back({"keys are not tested", [](MurelItem& item) { item.settings = JSONValue::Object {{"https://key", "value"}}; }, std::nullopt});
    checkRules(rules);
}

// Accepted names after "sample:" use lower-case letters, digits, '-' and '_' before ".jpg",
// ".jpeg", ".png" or ".webp"; capitals, an empty stem, other or upper-case extensions, slashes and
// spaces are all refused as the wrong picture format.
TEST(MurelItemCodec, SampleRule)
{
    struct Case {
        const char* text;
        bool accepted;
    };
    const Case cases[] = {
        {"sample:wood.jpg", true},
        {"sample:a.jpeg", true},
        {"sample:stone-2_b.png", true},
        {"sample:x.webp", true},
        {"sample:Wood.jpg", false},
        {"sample:.png", false},
        {"sample:wood.gif", false},
        {"sample:wood.JPG", false},
        {"sample:wood", false},
        {"sample:", false},
        {"sample:dir/wood.jpg", false},
        {"sample:wo od.jpg", false},
    };
    std::vector<RuleCase> rules;
    for (const Case& test : cases)
        rules.push_back({test.text, [text = std::string(test.text)](MurelItem& item) { item.settings = JSONValue::Object {{"k", text}}; },
            test.accepted ? std::nullopt : invalid(Problem::imageFormat)});
    checkRules(rules);
}

// At most eight pictures may appear in the settings, with the thumbnail counted apart. Pictures
// are counted before they are judged, so nine broken ones break the count rule, and size is
// checked before format. Each must start exactly with a PNG, JPEG or WebP base64 data URL prefix,
// its decoded leading bytes must match that type, and the thumbnail is checked before the
// settings' pictures.
TEST(MurelItemCodec, PictureRules)
{
    // Returns a change that stores the given data URLs as the one array "images".
    const auto withPictures = [](std::vector<std::string> pictures) {
        return [pictures](MurelItem& item) {
            JSONValue::Array list;
            for (const auto& picture : pictures)
                list.push_back(picture);
            item.settings = JSONValue::Object {{"images", list}};
        };
    };
    const auto withThumbnail = [](std::string thumbnail) { return [thumbnail](MurelItem& item) { item.thumbnail = thumbnail; }; };
    checkRules({
        {"PNG, JPEG and WebP", withPictures({png(), jpeg(), webp()}), std::nullopt},
        {"eight pictures and a thumbnail", [&](MurelItem& item) {
            withPictures(std::vector<std::string>(8, png()))(item);
            item.thumbnail = jpeg();
        }, std::nullopt},
        {"nine valid pictures", withPictures(std::vector<std::string>(9, png())), invalid(Problem::tooManyImages)},
        {"nine broken pictures", withPictures(std::vector<std::string>(9, "data:text/plain,hi")), invalid(Problem::tooManyImages)},
        {"picture of 2,097,152 units", withPictures({png(2'097'152)}), std::nullopt},
        {"picture of 2,097,153 units", withPictures({png(2'097'153)}), invalid(Problem::imageTooLarge)},
        {"oversized picture of a wrong type", withPictures({"data:image/gif;base64," + std::string(2'097'200, 'A')}), invalid(Problem::imageTooLarge)},
        {"leading space before the data URL", withPictures({" " + png()}), invalid(Problem::imageFormat)},
        {"DATA: in capitals", withPictures({"DATA:image/png;base64," + png().substr(22)}), invalid(Problem::imageFormat)},
        {"plain-text data URL", withPictures({"data:text/plain,hello"}), invalid(Problem::imageFormat)},
        {"SVG data URL", withPictures({"data:image/svg+xml;base64,PHN2Zz4="}), invalid(Problem::imageFormat)},
        {"PNG declared, JPEG bytes", withPictures({"data:image/png;base64," + jpeg().substr(23)}), invalid(Problem::imageFormat)},
        {"WebP shorter than 12 bytes", withPictures({"data:image/webp;base64,UklGRgAAAABXRUI="}), invalid(Problem::imageFormat)},
        {"RIFF that is no WebP", withPictures({picture("data:image/webp;base64,", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'A', 'V', 'I', ' '})}), invalid(Problem::imageFormat)},
        {"broken Base64 at the start", withPictures({"data:image/png;base64,!!!!" + png().substr(26)}), invalid(Problem::imageFormat)},
        {"short padded PNG", withPictures({"data:image/png;base64,iVBORw=="}), std::nullopt},
        {"thumbnail counts for the format", withThumbnail("data:image/gif;base64,R0lGODlh"), invalid(Problem::imageFormat)},
        {"thumbnail counts for the size", withThumbnail(png(2'097'153)), invalid(Problem::imageTooLarge)},
        {"thumbnail is checked before the settings' pictures", [&](MurelItem& item) {
            withPictures({png(2'097'153)})(item);
            item.thumbnail = "data:image/gif;base64,R0lGODlh";
        }, invalid(Problem::imageFormat)},
    });
}

TEST(MurelItemCodec, FirstBrokenRuleWins)
{
    // Dereferences objectValue(), so it can only be used while settings is still an object.
    const auto setting = [](MurelItem& item, const char* key, JSONValue value) { (*item.settings.objectValue())[key] = std::move(value); };
    // One fault per rule, in the order the rules are checked. Case k holds fault k and every
    // later one, so fault k must be the one reported.
    const std::vector<std::pair<std::function<void(MurelItem&)>, std::optional<MurelItemError>>> faults = {
        {[](MurelItem& item) { item.v = 7; }, MurelItemError::unsupportedVersion()},
        {[](MurelItem& item) { item.id = ""; }, invalid(Problem::id)},
        {[](MurelItem& item) { item.id = std::string(101, 'i'); }, invalid(Problem::idTooLong)},
        {[](MurelItem& item) { item.name = " "; }, invalid(Problem::name)},
        {[](MurelItem& item) { item.name = " " + std::string(101, 'n'); }, invalid(Problem::nameTooLong)},
        {[](MurelItem& item) { item.shader.frag += repeated(std::string(99, 'x') + "\n", 700); }, invalid(Problem::codeTooLarge)},
        {[](MurelItem& item) { item.shader.frag += repeated("sampler2D\n", 9); }, invalid(Problem::tooManyTextures)},
        {[](MurelItem& item) { item.shader.frag = std::string(5000, 'x') + "\n" + item.shader.frag; }, invalid(Problem::lineTooLong)},
        {[](MurelItem& item) { item.shader.frag += std::string(2000, ' ') + "\n"; }, invalid(Problem::tooManyBlanks)},
        {[](MurelItem& item) { item.settings = JSONValue::Array {}; }, invalid(Problem::noSettings)},
        {[&](MurelItem& item) { setting(item, "big", std::string(70'000, 'x')); }, invalid(Problem::settingsTooLarge)},
        {[&](MurelItem& item) { setting(item, "remote", "https://x"); }, invalid(Problem::remoteImage)},
        {[&](MurelItem& item) { setting(item, "sample", "sample:Bad.png"); }, invalid(Problem::imageFormat)},
        {[&](MurelItem& item) { setting(item, "pictures", JSONValue::Array(9, JSONValue(png()))); }, invalid(Problem::tooManyImages)},
        {[](MurelItem& item) { item.thumbnail = png(2'097'153); }, invalid(Problem::imageTooLarge)},
        {[&](MurelItem& item) { setting(item, "picture", "data:text/plain,x"); }, invalid(Problem::imageFormat)},
    };
    // Case first gets fault first and every later one, so the error must name the fault that
    // validate checks first.
    for (size_t first = 0; first < faults.size(); ++first) {
        SCOPED_TRACE(describe(faults[first].second) + " (fault " + std::to_string(first) + ")");
        MurelItem item = validItem();
        // Faults go in from the last one back, so fault 9 turns settings into an array only after
        // faults 10 to 15 have written into the object, which setting() needs; fault 7 likewise
        // puts its long line in front of the source after fault 8 has appended its blanks.
        for (size_t fault = faults.size(); fault-- > first;)
            faults[fault].first(item);
        const auto error = validationError(item);
        EXPECT_EQ(error, faults[first].second) << "got: " << describe(error);
    }
}

// Control characters, bidirectional embeddings, overrides and isolates, line and paragraph
// separators and line feeds are removed from the name, while direction marks and spaces stay and
// nothing is trimmed. The thumbnail is dropped and everything else stays equal to the input.
TEST(MurelItemCodec, PrepareImportCleansTheNameAndDropsTheThumbnail)
{
    struct Case {
        const char* name;
        std::string input;
        std::string cleaned;
    };
    const Case cases[] = {
        {"override, bell and tab", "\u202EGl\aow\tX", "GlowX"},
        {"embeddings and isolates", "\u202AA\u202BB\u202CC\u202DD\u2066E\u2067F\u2068G\u2069", "ABCDEFG"},
        {"line and paragraph separators, line feed", "A\u2028B\u2029C\nD\u0085", "ABCD"},
        {"marks and leading spaces stay", "  \u200EName\u200F ", "  \u200EName\u200F "},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        MurelItem item = validItem();
        item.name = test.input;
        item.thumbnail = png();
        const MurelItem prepared = MurelItemCodec::prepareImport(item);
        EXPECT_EQ(prepared.name, test.cleaned);
        EXPECT_FALSE(prepared.thumbnail);
        item.name = test.cleaned;
        item.thumbnail.reset();
        EXPECT_EQ(prepared, item);
    }
}

// prepareImport runs the same rules: a thumbnail that fails the format rule is refused even though
// it would be dropped, and a name of only controls becomes empty and is refused.
TEST(MurelItemCodec, PrepareImportRejectsWhatValidateRejects)
{
    MurelItem badThumbnail = validItem();
    badThumbnail.thumbnail = "data:image/png;base64,/9j/4AAQSkZJRgABAQ";
    EXPECT_EQ(errorOf([&] { MurelItemCodec::prepareImport(badThumbnail); }), MurelItemError::invalid(Problem::imageFormat));

    MurelItem onlyControls = validItem();
    onlyControls.name = "\t\a\u202E";
    EXPECT_EQ(errorOf([&] { MurelItemCodec::prepareImport(onlyControls); }), MurelItemError::invalid(Problem::name));

    // The length is taken after cleaning: 100 letters and a control fit.
    MurelItem longName = validItem();
    // 100 letters and one control come to 101 units before cleaning and 100 after, and the item is
    // accepted.
    longName.name = std::string(100, 'n') + "\a";
    EXPECT_EQ(MurelItemCodec::prepareImport(longName).name, std::string(100, 'n'));
}

}  // namespace
}  // namespace murel
