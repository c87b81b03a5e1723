/*
 * UTF-8 helpers built on ICU. A code point walker over U8_NEXT serves validation, repair, UTF-16
 * length and trimming; a grapheme walker runs ICU's character break iterator over the UTF-8 bytes
 * for counts, prefixes and cluster ends; NFC goes through ICU's Normalizer2. When ICU cannot set
 * up a walker or a normalizer, each function falls back to a simpler answer instead of failing.
 */
#include "support/Unicode.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace murel::Unicode {

namespace {

// Walks the code points of text; invalid sequences come back as negative values.
template<typename Visit>
void forEachCodePoint(std::string_view text, Visit visit)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        int32_t start = offset;
        UChar32 codePoint;
        // U8_NEXT moves offset past the sequence or past the bytes it rejects, so start and offset
        // always bound the bytes just read and the loop always advances.
        U8_NEXT(bytes, offset, length, codePoint);
        visit(codePoint, start, offset);
    }
}

class GraphemeWalker {
public:
    explicit GraphemeWalker(std::string_view text)
    {
        UErrorCode status = U_ZERO_ERROR;
        // The UText reads text in place, so the walker must not outlive the view. Each ICU call
        // does nothing once status holds a failure, so the one check below covers all three steps.
        utext_openUTF8(&utext_, text.data(), static_cast<int64_t>(text.size()), &status);
        iterator_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_SUCCESS(status) && iterator_)
            iterator_->setText(&utext_, status);
        valid_ = U_SUCCESS(status) && iterator_;
    }
    ~GraphemeWalker() { utext_close(&utext_); }
    // next dereferences the iterator, so callers check valid first.
    bool valid() const { return valid_; }
    // Byte offset of the next boundary, or -1 at the end.
    int32_t next() { return iterator_->next(); }

private:
    UText utext_ = UTEXT_INITIALIZER;
    std::unique_ptr<icu::BreakIterator> iterator_;
    bool valid_ = false;
};

}  // namespace

bool isValidUTF8(std::string_view text)
{
    // No early exit: the walk always reads the whole text.
    bool valid = true;
    forEachCodePoint(text, [&](UChar32 codePoint, int32_t, int32_t) {
        if (codePoint < 0)
            valid = false;
    });
    return valid;
}

std::string repairedUTF8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    forEachCodePoint(text, [&](UChar32 codePoint, int32_t start, int32_t end) {
        // Valid sequences are copied byte for byte; each rejected run becomes one replacement
        // character.
        if (codePoint < 0)
            result += "\xEF\xBF\xBD";
        else
            result.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
    });
    return result;
}

size_t utf16Length(std::string_view text)
{
    size_t units = 0;
    // A code point above U+FFFF needs a surrogate pair, so U+1F600 counts 2 and "é" counts 1; an
    // invalid sequence comes back negative and counts 1.
    forEachCodePoint(text, [&](UChar32 codePoint, int32_t, int32_t) { units += codePoint > 0xFFFF ? 2 : 1; });
    return units;
}

size_t graphemeCount(std::string_view text)
{
    // Empty text is answered without setting up ICU.
    if (text.empty())
        return 0;
    GraphemeWalker walker(text);
    // Without the break iterator, UTF-16 code units stand in for clusters.
    if (!walker.valid())
        return utf16Length(text);
    size_t count = 0;
    // The iterator starts at offset 0 and next returns only the boundaries after it, one per
    // cluster: "e" plus a combining accent is 3 bytes, next gives 3 then DONE, so the count is 1.
    while (walker.next() != icu::BreakIterator::DONE)
        ++count;
    return count;
}

std::vector<size_t> graphemeEnds(std::string_view text)
{
    std::vector<size_t> ends;
    GraphemeWalker walker(text);
    if (walker.valid()) {
        for (int32_t end = walker.next(); end != icu::BreakIterator::DONE; end = walker.next())
            ends.push_back(static_cast<size_t>(end));
    }
    // Reached for empty text, giving no ends, or when ICU could not be set up, giving one end per
    // code point.
    if (ends.empty())
        forEachCodePoint(text, [&](UChar32, int32_t, int32_t end) { ends.push_back(static_cast<size_t>(end)); });
    return ends;
}

std::string graphemePrefix(std::string_view text, size_t count)
{
    // Zero clusters gives an empty string without setting up ICU.
    if (count == 0)
        return {};
    GraphemeWalker walker(text);
    // When ICU fails the whole text is kept rather than cut at a guessed place.
    if (!walker.valid())
        return std::string(text);
    int32_t boundary = 0;
    for (size_t taken = 0; taken < count; ++taken) {
        int32_t next = walker.next();
        // Fewer clusters than count: the whole text is returned.
        if (next == icu::BreakIterator::DONE)
            return std::string(text);
        boundary = next;
    }
    // boundary is the byte offset after the count-th cluster: for "e" plus a combining accent then
    // "x", a count of 1 gives 3 and keeps the first 3 bytes.
    return std::string(text.substr(0, static_cast<size_t>(boundary)));
}

std::string trimmingWhitespace(std::string_view text)
{
    // begin starts at the size and end at 0, so empty or all-white-space text leaves begin >= end
    // and returns an empty string.
    size_t begin = text.size();
    size_t end = 0;
    forEachCodePoint(text, [&](UChar32 codePoint, int32_t start, int32_t stop) {
        // Invalid sequences are not white space and are kept.
        if (codePoint >= 0 && u_hasBinaryProperty(codePoint, UCHAR_WHITE_SPACE))
            return;
        begin = std::min(begin, static_cast<size_t>(start));
        // end moves past every code point that is not white space, so it finishes after the last
        // one: "  a b " gives begin 2 and end 5, which is "a b".
        end = static_cast<size_t>(stop);
    });
    return begin >= end ? std::string() : std::string(text.substr(begin, end - begin));
}

std::string nfc(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFCInstance(status);
    // If ICU gives no normalizer or normalizing fails, the text is returned unchanged.
    if (U_FAILURE(status))
        return std::string(text);
    // Normalization runs on UTF-16, and the result is converted back to UTF-8.
    icu::UnicodeString normalized = normalizer->normalize(icu::UnicodeString::fromUTF8(text), status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string result;
    normalized.toUTF8String(result);
    return result;
}

}  // namespace murel::Unicode
