#pragma once

#include "platform/FontSource.h"

#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace murel::Linux {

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
