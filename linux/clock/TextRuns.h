#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace murel::Linux {

// A stretch of a line drawn by one face: font 0 is the line's own face, font n the n-th face
// of its fallback list.
struct TextRun {
    std::size_t start = 0;   // byte offset in the text
    std::size_t length = 0;  // bytes
    std::size_t font = 0;
    bool rightToLeft = false;

    bool operator==(const TextRun&) const = default;
};

// Splits UTF-8 text into runs of whole grapheme clusters, so a base and its marks are shaped in
// one face. chooseFont gets each cluster's characters, default-ignorable ones (joiners,
// variation selectors) left out, and names the face that draws it; neighbours that share a
// face make one run.
std::vector<TextRun> splitIntoRuns(std::string_view text, const std::function<std::size_t(std::span<const char32_t>)>& chooseFont);

// The runs in the order they are shown, left to right: split where the bidirectional level
// changes, each marked with its direction, the paragraph taking the direction of its first
// strong character (so the day's digits read left to right inside a Hebrew or Arabic date).
std::vector<TextRun> inDisplayOrder(std::string_view text, const std::vector<TextRun>& runs);

}  // namespace murel::Linux
