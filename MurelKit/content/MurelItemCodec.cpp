#include "content/MurelItemCodec.h"

#include "content/ImportLink.h"
#include "support/Ascii.h"
#include "support/Base64.h"
#include "support/URL.h"
#include "support/Unicode.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>
#include <vector>
#include <zlib.h>

namespace murel::MurelItemCodec {

namespace {

using Problem = MurelItemError::Problem;

[[noreturn]] void fail(Problem problem) { throw MurelItemError::invalid(problem); }

// Calls visit(scalar, byteOffset) for each scalar; broken UTF-8 comes through as U+FFFD.
template<typename Visit>
void forEachScalar(std::string_view text, Visit visit)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    // U8_NEXT works on 32-bit offsets, so text beyond INT32_MAX bytes is visited only up to that
    // point. A false from visit stops the walk early.
    const auto length = static_cast<std::int32_t>(std::min<size_t>(text.size(), INT32_MAX));
    std::int32_t offset = 0;
    while (offset < length) {
        std::int32_t start = offset;
        UChar32 scalar;
        U8_NEXT(bytes, offset, length, scalar);
        if (!visit(scalar < 0 ? UChar32(0xFFFD) : scalar, start))
            return;
    }
}

// Whether text has more than limit UTF-16 units. A UTF-8 byte never makes more than one unit
// and three bytes always make at least one, so most texts are decided by their byte count.
bool longerThan(std::string_view text, std::int64_t limit)
{
    // Example with limit 100: 90 bytes is never longer and 301 bytes always is. Only a text of 101
    // to 300 bytes has its UTF-16 units counted.
    const auto bound = static_cast<size_t>(limit);
    if (text.size() <= bound)
        return false;
    if (text.size() > 3 * bound)
        return true;
    return Unicode::utf16Length(text) > bound;
}

// The first count scalars of text above U+0020, lower-cased as one text.
std::string significantStart(std::string_view text, size_t count)
{
    std::string start;
    bool ascii = true;
    size_t taken = 0;
    // Every scalar at or below U+0020 is skipped wherever it stands, not only at the start, so "
    // D\tATA:x" gives "data:x". The count limits only the kept scalars.
    forEachScalar(text, [&](UChar32 scalar, std::int32_t) {
        if (scalar <= 32)
            return true;
        if (scalar < 128) {
            start.push_back(static_cast<char>(scalar));
        } else {
            ascii = false;
            char buffer[U8_MAX_LENGTH];
            std::int32_t length = 0;
            U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buffer), length, scalar);
            start.append(buffer, static_cast<size_t>(length));
        }
        return ++taken < count;
    });
    // ASCII-only text takes the cheap path. Anything else is lowered by ICU with the root locale,
    // so the result does not depend on the user's language.
    if (ascii) {
        return Ascii::lowered(start);
    }
    std::string lowered;
    icu::UnicodeString::fromUTF8(start).toLower(icu::Locale::getRoot()).toUTF8String(lowered);
    return lowered;
}

// Eight kept scalars are enough to see "data:" behind any amount of spacing.
bool isPictureCandidate(std::string_view text) { return significantStart(text, 8).starts_with("data:"); }

bool isRemote(std::string_view text)
{
    const std::string start = significantStart(text, 64);
    // Texts that open like a network path, with slashes and backslashes in any mix, count as
    // remote before any scheme is looked at.
    for (std::string_view networkPrefix : {"//", "\\\\", "/\\", "\\/"})
        if (start.starts_with(networkPrefix))
            return true;
    const size_t colon = start.find(':');
    if (colon == std::string::npos)
        return false;
    // The scheme is everything before the first colon of the lowered start. A data: URL is left to
    // the picture checks.
    const std::string_view scheme = std::string_view(start).substr(0, colon);
    if (!URL::isScheme(scheme))
        return false;
    if (scheme == "data")
        return false;
    return !text.starts_with("sample:");
}

constexpr std::string_view samplePrefix = "sample:";

bool isSampleName(std::string_view text)
{
    // Called only for texts that start with samplePrefix. Only lower-case letters, digits, dots,
    // underscores and hyphens pass, and the name needs something before its ending:
    // "sample:sky.png" passes, but "sample:Sky.png" and "sample:.png" do not.
    const std::string_view name = text.substr(samplePrefix.size());
    constexpr std::string_view allowed = "abcdefghijklmnopqrstuvwxyz0123456789._-";
    if (name.find_first_not_of(allowed) != std::string_view::npos)
        return false;
    for (std::string_view ending : {".jpg", ".jpeg", ".png", ".webp"})
        if (name.size() > ending.size() && name.ends_with(ending))
            return true;
    return false;
}

enum class PictureFormat { jpeg, png, webp };
constexpr std::array<std::pair<std::string_view, PictureFormat>, 3> picturePrefixes {{
    {"data:image/jpeg;base64,", PictureFormat::jpeg},
    {"data:image/png;base64,", PictureFormat::png},
    {"data:image/webp;base64,", PictureFormat::webp},
}};

// Looks only at the declared type and the first bytes, so a large picture is never decoded.
bool isAcceptedPicture(std::string_view text)
{
    // Prefixes match exactly and with case, unlike isPictureCandidate, so
    // "DATA:image/png;base64,…" is a candidate that then fails as imageFormat.
    for (const auto& [prefix, format] : picturePrefixes) {
        if (!text.starts_with(prefix))
            continue;
        // 24 base64 characters decode to at most 18 bytes. That is enough for every signature
        // checked, including the WebP one that ends at byte 12. Padding lets a shorter text decode
        // too.
        std::string head(text.substr(prefix.size(), 24));
        while (head.size() % 4 != 0)
            head.push_back('=');
        const auto bytes = Base64::decode(head);
        if (!bytes)
            return false;
        const auto startsWith = [&](std::initializer_list<std::uint8_t> signature, size_t at = 0) {
            return bytes->size() >= at + signature.size() && std::equal(signature.begin(), signature.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
        };
        switch (format) {
        case PictureFormat::jpeg: return startsWith({0xFF, 0xD8, 0xFF});
        case PictureFormat::png: return startsWith({0x89, 0x50, 0x4E, 0x47});
        case PictureFormat::webp: return startsWith({'R', 'I', 'F', 'F'}) && startsWith({'W', 'E', 'B', 'P'}, 8);
        }
    }
    return false;
}

void checkIdentity(const MurelItem& item)
{
    // Lengths are counted in UTF-16 units. A name of only whitespace counts as no name.
    if (item.id.empty())
        fail(Problem::id);
    if (longerThan(item.id, maxID))
        fail(Problem::idTooLong);
    if (Unicode::trimmingWhitespace(item.name).empty())
        fail(Problem::name);
    if (longerThan(item.name, maxName))
        fail(Problem::nameTooLong);
}

size_t textureCount(std::string_view source)
{
    constexpr std::string_view sampler = "sampler2D";
    size_t count = 0;
    // Every occurrence of "sampler2D" counts, in comments and declarations alike, and the search
    // resumes after each match.
    for (size_t at = source.find(sampler); at != std::string_view::npos; at = source.find(sampler, at + sampler.size()))
        ++count;
    return count;
}

// One pass over the UTF-16 units: the first unit past a limit decides the error.
void checkLines(std::string_view source)
{
    // line counts UTF-16 units since the last CR or LF, and blanks counts the current run of
    // spaces and tabs; a scalar above U+FFFF takes two units. Each limit is checked before its
    // counter grows, so a line of exactly maxLine units passes and the next unit throws out of the
    // walk.
    std::int64_t line = 0;
    std::int64_t blanks = 0;
    forEachScalar(source, [&](UChar32 scalar, std::int32_t) {
        if (scalar == '\n' || scalar == '\r') {
            line = 0;
            blanks = 0;
        } else if (scalar == ' ' || scalar == '\t') {
            if (line == maxLine)
                fail(Problem::lineTooLong);
            if (blanks == maxBlankRun)
                fail(Problem::tooManyBlanks);
            ++line;
            ++blanks;
        } else {
            for (int unit = scalar > 0xFFFF ? 2 : 1; unit > 0; --unit) {
                if (line == maxLine)
                    fail(Problem::lineTooLong);
                ++line;
            }
            blanks = 0;
        }
        return true;
    });
}

void checkSource(const std::string& source)
{
    // The checks run in this order, so an empty or oversized source is reported before its
    // textures or lines are counted.
    if (source.empty())
        fail(Problem::noCode);
    if (longerThan(source, maxFrag))
        fail(Problem::codeTooLarge);
    if (textureCount(source) > static_cast<size_t>(maxTextures))
        fail(Problem::tooManyTextures);
    checkLines(source);
}

// The settings with every picture candidate emptied, and the candidates in the order met.
JSONValue withoutPictures(const JSONValue& value, std::vector<const std::string*>& pictures)
{
    if (const std::string* text = value.stringValue()) {
        if (isPictureCandidate(*text)) {
            // The pointer points into the item's settings, so it stays usable while that item
            // lives. Emptying the candidate leaves a two-unit "" in the written text, so pictures,
            // which have their own limit, do not count toward maxSettings.
            pictures.push_back(text);
            return JSONValue(std::string());
        }
        return value;
    }
    if (const auto* array = value.arrayValue()) {
        JSONValue::Array copy;
        copy.reserve(array->size());
        for (const JSONValue& element : *array)
            copy.push_back(withoutPictures(element, pictures));
        return copy;
    }
    if (const auto* object = value.objectValue()) {
        JSONValue::Object copy;
        for (const auto& [key, element] : *object)
            copy.emplace_hint(copy.end(), key, withoutPictures(element, pictures));
        return copy;
    }
    return value;
}

// Visits every text value (not keys) until visit returns false.
template<typename Visit>
bool eachText(const JSONValue& value, Visit& visit)
{
    if (const std::string* text = value.stringValue())
        return visit(*text);
    if (const auto* array = value.arrayValue()) {
        for (const JSONValue& element : *array)
            if (!eachText(element, visit))
                return false;
    } else if (const auto* object = value.objectValue()) {
        for (const auto& [key, element] : *object)
            if (!eachText(element, visit))
                return false;
    }
    return true;
}

// Fewer UTF-16 units than the settings without pictures take when written: every value takes
// one at least, every text a unit per three bytes and its quotes, every key those and a colon.
// Decides settings far too large without building the stripped copy.
size_t writtenLengthAtLeast(const JSONValue& value)
{
    // Example: {"ab": "abcdef"} gives 1 for the object, 2/3 + 3 = 3 for the key and 6/3 + 2 = 4
    // for the value, 8 in all. Written out it is 15 units.
    if (const std::string* text = value.stringValue())
        return isPictureCandidate(*text) ? 2 : text->size() / 3 + 2;
    size_t length = 1;
    if (const auto* array = value.arrayValue()) {
        for (const JSONValue& element : *array)
            length += writtenLengthAtLeast(element);
    } else if (const auto* object = value.objectValue()) {
        for (const auto& [key, element] : *object)
            length += key.size() / 3 + 3 + writtenLengthAtLeast(element);
    }
    return length;
}

void checkSettings(const MurelItem& item)
{
    // Cheap checks come first. The lower bound rejects huge settings before the stripped copy is
    // built, and only then is that copy written and measured exactly. Settings that cannot be
    // written count as too large.
    if (!item.settings.objectValue())
        fail(Problem::noSettings);
    if (writtenLengthAtLeast(item.settings) > static_cast<size_t>(maxSettings))
        fail(Problem::settingsTooLarge);

    std::vector<const std::string*> pictures;
    const JSONValue stripped = withoutPictures(item.settings, pictures);
    const auto text = stripped.serialized();
    if (!text || longerThan(*text, maxSettings))
        fail(Problem::settingsTooLarge);

    // The remote and sample checks walk the unstripped settings, so picture candidates are seen
    // too. A data: picture is never remote.
    auto notRemote = [](const std::string& value) { return !isRemote(value); };
    if (!eachText(item.settings, notRemote))
        fail(Problem::remoteImage);
    auto knownSample = [](const std::string& value) { return !value.starts_with(samplePrefix) || isSampleName(value); };
    if (!eachText(item.settings, knownSample))
        fail(Problem::imageFormat);

    // The thumbnail is checked before the settings' pictures, so its problem is the one reported
    // when both are bad.
    if (pictures.size() > static_cast<size_t>(maxImages))
        fail(Problem::tooManyImages);
    if (item.thumbnail)
        validatePicture(*item.thumbnail);
    for (const std::string* picture : pictures)
        validatePicture(*picture);
}

// Inflates raw DEFLATE into one buffer of maxDecompressed + 1 bytes, so a bomb can never
// take more. Only the pages written become resident.
struct Inflated {
    std::unique_ptr<char[]> buffer;
    size_t size = 0;
};

Inflated inflateBounded(const Bytes& packed)
{
    // One byte past the limit tells an oversized result apart from one that exactly fills the
    // limit.
    constexpr size_t capacity = static_cast<size_t>(maxDecompressed) + 1;
    Inflated result {std::make_unique_for_overwrite<char[]>(capacity), 0};
    z_stream stream {};
    // A negative window size selects raw DEFLATE, with no zlib header or checksum.
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK)
        throw MurelItemError::unreadable();
    stream.next_in = const_cast<Bytef*>(packed.data());
    stream.avail_in = static_cast<uInt>(packed.size());
    stream.next_out = reinterpret_cast<Bytef*>(result.buffer.get());
    stream.avail_out = static_cast<uInt>(capacity);
    // Bytes after the end of the stream are ignored; a truncated stream never reaches its end.
    const int status = inflate(&stream, Z_FINISH);
    // A buffer filled before the stream ends leaves a status other than Z_STREAM_END. Empty output
    // is rejected as well.
    result.size = capacity - stream.avail_out;
    inflateEnd(&stream);
    if (status != Z_STREAM_END || result.size == 0 || result.size > static_cast<size_t>(maxDecompressed))
        throw MurelItemError::unreadable();
    return result;
}

}  // namespace

MurelItem decodeFileData(std::string_view data)
{
    // Parsing stops at maxValues values. Decoding checks only types, not limits, so the item still
    // needs validate.
    if (data.size() > static_cast<size_t>(maxDecompressed))
        throw MurelItemError::unreadable();
    auto json = JSONValue::parse(data, static_cast<size_t>(maxValues));
    if (!json)
        throw MurelItemError::unreadable();
    auto item = MurelItem::fromJSON(std::move(*json));
    if (!item)
        throw MurelItemError::unreadable();
    return std::move(*item);
}

MurelItem decodeFileData(const Bytes& data)
{
    return decodeFileData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

MurelItem decodeBase64url(std::string_view payload)
{
    if (payload.size() > static_cast<size_t>(maxPayloadText))
        throw MurelItemError::unreadable();
    std::string standard(payload);
    // base64url uses '-' and '_' where standard base64 uses '+' and '/', and may drop padding. A
    // 10-character payload gets two '=' back.
    std::replace(standard.begin(), standard.end(), '-', '+');
    std::replace(standard.begin(), standard.end(), '_', '/');
    while (standard.size() % 4 != 0)
        standard.push_back('=');
    const auto packed = Base64::decode(standard);
    // maxPacked bounds the compressed size; inflateBounded bounds what it expands to.
    if (!packed || packed->size() > static_cast<size_t>(maxPacked))
        throw MurelItemError::unreadable();
    const Inflated inflated = inflateBounded(*packed);
    return decodeFileData(std::string_view(inflated.buffer.get(), inflated.size));
}

MurelItem decodeImportURL(std::string_view url)
{
    const auto link = ImportLink::parse(url);
    if (!link || link->url.scheme != "murel" || link->url.host != "import")
        throw MurelItemError::unreadable();
    const auto payload = link->firstQueryValue("d");
    if (!payload)
        throw MurelItemError::unreadable();
    return decodeBase64url(*payload);
}

void validate(const MurelItem& item)
{
    // The checks throw at the first problem found, in this order: version, identity, source,
    // settings.
    if (item.v != version)
        throw MurelItemError::unsupportedVersion();
    checkIdentity(item);
    checkSource(item.shader.frag);
    checkSettings(item);
}

void validatePicture(std::string_view picture)
{
    // Length is checked first, so an oversized picture is never decoded, even in part.
    if (longerThan(picture, maxImage))
        fail(Problem::imageTooLarge);
    if (!isAcceptedPicture(picture))
        fail(Problem::imageFormat);
}

MurelItem prepareImport(MurelItem item)
{
    std::string cleaned;
    cleaned.reserve(item.name.size());
    const std::string& name = item.name;
    // Broken UTF-8 (a negative scalar) is kept byte for byte. Every other scalar is kept unless it
    // is a control character, a line or paragraph separator, or a bidirectional embedding,
    // override or isolate character.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(name.data());
    const auto length = static_cast<std::int32_t>(name.size());
    std::int32_t offset = 0;
    while (offset < length) {
        const std::int32_t start = offset;
        UChar32 scalar;
        U8_NEXT(bytes, offset, length, scalar);
        const bool removed = scalar >= 0
            && (u_charType(scalar) == U_CONTROL_CHAR || u_charType(scalar) == U_LINE_SEPARATOR || u_charType(scalar) == U_PARAGRAPH_SEPARATOR
                || (scalar >= 0x202A && scalar <= 0x202E) || (scalar >= 0x2066 && scalar <= 0x2069));
        if (!removed)
            cleaned.append(name, static_cast<size_t>(start), static_cast<size_t>(offset - start));
    }
    item.name = std::move(cleaned);
    // Cleaning comes before validate, so a name made only of removed characters fails as no name.
    // The thumbnail must pass validation and is then dropped.
    validate(item);
    item.thumbnail.reset();
    return item;
}

}  // namespace murel::MurelItemCodec
