/*
 * Text helpers for host services. repairedUTF8 rewrites invalid UTF-8 through ICU's U8_NEXT.
 * splitDroppingEmpty returns views into the caller's text, which must outlive them.
 * cutWithEllipsis repairs the text before it walks whole code points, so the lead bytes it reads
 * match the bytes it keeps.
 */
#include "services/ServiceText.h"

#include "support/Unicode.h"

#include <unicode/utf8.h>

namespace murel::ServiceText {

std::string repairedUTF8(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    int32_t offset = 0;
    while (offset < length) {
        int32_t start = offset;
        UChar32 codePoint;
        // U8_NEXT moves offset past the sequence it read, valid or not, and sets a negative
        // codePoint when it is ill-formed; those consumed bytes become one U+FFFD.
        U8_NEXT(bytes, offset, length, codePoint);
        if (codePoint < 0)
            result += "\xEF\xBF\xBD";
        else
            result.append(text.substr(static_cast<size_t>(start), static_cast<size_t>(offset - start)));
    }
    return result;
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
    // "<=" lets the part after the last separator be taken; empty text or a trailing separator
    // adds nothing, since end then equals start.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string cutWithEllipsis(std::string_view text, size_t limit)
{
    if (limit == 0 || Unicode::utf16Length(text) <= limit)
        return std::string(text);
    // Keep the longest run of whole code points that stays below limit units.
    std::string repaired = repairedUTF8(text);
    size_t units = 0;
    size_t offset = 0;
    while (offset < repaired.size()) {
        auto lead = static_cast<unsigned char>(repaired[offset]);
        // After repair every lead byte begins a well-formed sequence, so its range gives the
        // sequence length; only four-byte sequences take two UTF-16 units.
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        size_t width = length == 4 ? 2 : 1;
        // ">=" keeps the kept text below limit and leaves one unit for the ellipsis: limit 5 on
        // "abcdefg" keeps "abcd" and returns "abcd…", 5 units.
        if (units + width >= limit)
            break;
        units += width;
        offset += length;
    }
    return repaired.substr(0, offset) + "\xE2\x80\xA6";
}

}  // namespace murel::ServiceText
