#pragma once

#include "platform/FontSource.h"

#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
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

// The faces fontconfig falls back to after one face, best first, as the desktop's text does:
// the sorted list for the face's own family, weight and slant, trimmed to faces that add
// characters. Made once per face and kept, since the sort reads the whole font configuration.
class FallbackList {
public:
    static std::shared_ptr<const FallbackList> of(const FontFace& face);
    FallbackList() = default;
    ~FallbackList();
    FallbackList(const FallbackList&) = delete;
    FallbackList& operator=(const FallbackList&) = delete;

    std::size_t size() const { return faces_.size(); }
    const FontFace& face(std::size_t index) const { return faces_[index]; }
    bool has(std::size_t index, std::span<const char32_t> characters) const;
    // The first face that has every one of the characters.
    std::optional<std::size_t> firstWith(std::span<const char32_t> characters) const;

private:
    std::vector<FontFace> faces_;
    std::vector<FcCharSet*> charsets_;  // owned by sorted_
    FcFontSet* sorted_ = nullptr;
};

}  // namespace murel::Linux
