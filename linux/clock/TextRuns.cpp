/*
 * Breaks a UTF-8 line into runs of grapheme clusters that share a face, then puts those runs in
 * display order by their bidirectional levels. splitIntoRuns walks the cluster ends from
 * Unicode::graphemeEnds, gives each cluster's drawn characters to chooseFont and merges neighbours
 * that get the same face. inDisplayOrder asks ICU for a level per byte, cuts each run where the
 * level changes and lets ubidi_reorderVisual order the pieces. Both passes read a malformed
 * sequence as U+FFFD, so byte offsets stay aligned with the text.
 */
#include "linux/clock/TextRuns.h"

#include "support/Unicode.h"

#include <unicode/ubidi.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace murel::Linux {

namespace {

// U8_NEXT moves offset past each character, even a malformed one, so the loop always reaches end.
std::vector<char32_t> drawnCharacters(std::string_view text, std::size_t start, std::size_t end)
{
    std::vector<char32_t> characters;
    std::int32_t offset = std::int32_t(start);
    while (offset < std::int32_t(end)) {
        UChar32 character = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, std::int32_t(end), character);
        // A malformed sequence comes back negative and is kept as U+FFFD, so chooseFont still has
        // a character to place.
        if (character < 0)
            character = 0xFFFD;
        // Default-ignorable code points are dropped here, so a cluster made only of them yields an
        // empty vector.
        if (!u_hasBinaryProperty(character, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            characters.push_back(char32_t(character));
    }
    return characters;
}

}  // namespace

std::vector<TextRun> splitIntoRuns(std::string_view text, const std::function<std::size_t(std::span<const char32_t>)>& chooseFont)
{
    std::vector<TextRun> runs;
    std::size_t start = 0;
    for (std::size_t end : Unicode::graphemeEnds(text)) {
        // An empty cluster at the very start still goes to chooseFont, with an empty span, because
        // there is no earlier run to join.
        auto characters = drawnCharacters(text, start, end);
        // A cluster of joiners alone goes with its neighbours.
        std::size_t font = characters.empty() && !runs.empty() ? runs.back().font : chooseFont(characters);
        // Clusters are contiguous, so merging only moves the last run's end: a run {0, 3, font 1}
        // followed by a cluster ending at 5 in font 1 becomes {0, 5, 1}.
        if (!runs.empty() && runs.back().font == font)
            runs.back().length = end - runs.back().start;
        else
            runs.push_back({start, end - start, font});
        start = end;
    }
    return runs;
}

namespace {

// The bidirectional level of each byte of the text (the level of the character it belongs to);
// empty when the whole text runs left to right.
std::vector<UBiDiLevel> byteLevels(std::string_view text)
{
    // ICU's bidi works on UTF-16, so the text is converted; starts maps each unit back to its
    // character's first byte, giving both halves of a surrogate pair the same start.
    std::u16string units;
    std::vector<std::size_t> starts;  // byte offset of each UTF-16 unit's character
    std::int32_t offset = 0;
    while (offset < std::int32_t(text.size())) {
        std::int32_t start = offset;
        UChar32 character = 0;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), offset, std::int32_t(text.size()), character);
        if (character < 0)
            character = 0xFFFD;
        char16_t pair[2];
        std::int32_t length = 0;
        [[maybe_unused]] UBool error = false;  // cannot happen: two units always hold one character
        U16_APPEND(pair, length, 2, character, error);
        for (std::int32_t unit = 0; unit < length; ++unit) {
            units.push_back(pair[unit]);
            starts.push_back(std::size_t(start));
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_open();
    std::vector<UBiDiLevel> levels;
    // UBIDI_DEFAULT_LTR takes the paragraph level from the first strong character, left to right
    // when there is none.
    ubidi_setPara(bidi, units.data(), std::int32_t(units.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
    // A wholly left-to-right result, or any ICU failure, leaves levels empty, which inDisplayOrder
    // reads as "keep the runs as they are".
    if (U_SUCCESS(status) && ubidi_getDirection(bidi) != UBIDI_LTR) {
        const UBiDiLevel* unitLevels = ubidi_getLevels(bidi, &status);
        if (U_SUCCESS(status)) {
            levels.assign(text.size(), 0);
            for (std::size_t unit = 0; unit < units.size(); ++unit) {
                // Each unit fills its bytes up to the next unit's start. For "a" then a 4-byte
                // character at byte 1, the units start at 0, 1 and 1, so the fills are [0,1),
                // [1,1) (empty) and [1,5).
                std::size_t end = unit + 1 < units.size() ? starts[unit + 1] : text.size();
                std::fill(levels.begin() + std::ptrdiff_t(starts[unit]), levels.begin() + std::ptrdiff_t(end), unitLevels[unit]);
            }
        }
    }
    ubidi_close(bidi);
    return levels;
}

}  // namespace

std::vector<TextRun> inDisplayOrder(std::string_view text, const std::vector<TextRun>& runs)
{
    auto levels = byteLevels(text);
    if (levels.empty())
        return runs;
    std::vector<TextRun> pieces;
    std::vector<UBiDiLevel> pieceLevels;
    for (const TextRun& run : runs) {
        std::size_t end = run.start + run.length;
        for (std::size_t start = run.start; start < end;) {
            std::size_t next = start;
            // Cuts the run at every byte where the level changes, so no piece spans two levels.
            while (next < end && levels[next] == levels[start])
                ++next;
            // Odd levels are right to left.
            pieces.push_back({start, next - start, run.font, (levels[start] & 1) != 0});
            pieceLevels.push_back(levels[start]);
            start = next;
        }
    }
    std::vector<std::int32_t> logicalOf(pieces.size());
    // For each visual position from the left, logicalOf gets the index of the piece shown there.
    ubidi_reorderVisual(pieceLevels.data(), std::int32_t(pieces.size()), logicalOf.data());
    std::vector<TextRun> ordered;
    ordered.reserve(pieces.size());
    for (std::int32_t logical : logicalOf)
        ordered.push_back(pieces[std::size_t(logical)]);
    return ordered;
}

}  // namespace murel::Linux
