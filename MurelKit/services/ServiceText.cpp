#include "services/ServiceText.h"

#include "support/Unicode.h"

namespace murel::ServiceText {

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    size_t start = 0;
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
    // Whole characters go from the end, so none is cut apart: the longest run of leading
    // characters that stays below limit units.
    std::string repaired = Unicode::repairedUTF8(text);
    size_t fits = 0;
    size_t tooMany = Unicode::graphemeCount(repaired);
    while (tooMany - fits > 1) {
        size_t middle = fits + (tooMany - fits) / 2;
        if (Unicode::utf16Length(Unicode::graphemePrefix(repaired, middle)) < limit)
            fits = middle;
        else
            tooMany = middle;
    }
    return Unicode::graphemePrefix(repaired, fits) + "\xE2\x80\xA6";
}

}  // namespace murel::ServiceText
