/*
 * Builds the list of faces that fontconfig falls back to after a given face. It reads the face's
 * own family, weight, slant and width from its file, runs the configuration's substitutions on
 * that pattern and sorts all fonts against it. The sorted set is kept in sorted_, because the
 * charsets stored for each face point into it and are freed with it in the destructor. faces_ and
 * charsets_ are filled in step, so one index selects both. A face that cannot be read, or a failed
 * sort, leaves an empty list.
 */
#include "linux/clock/FallbackList.h"

#include <algorithm>
#include <mutex>

namespace murel::Linux {

std::shared_ptr<const FallbackList> FallbackList::of(const FontFace& face)
{
    static std::once_flag initialised;
    // FcInit runs once per process, even when lists are made on several threads.
    std::call_once(initialised, [] { FcInit(); });
    auto list = std::make_shared<FallbackList>();
    int count = 0;
    FcPattern* described = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(face.file.c_str()), unsigned(face.index), nullptr, &count);
    if (!described)
        return list;
    // Ask for what the face is (family, weight, slant), so the configuration's aliases for that
    // family decide what follows it.
    FcPattern* query = FcPatternCreate();
    FcChar8* family = nullptr;
    for (int index = 0; FcPatternGetString(described, FC_FAMILY, index, &family) == FcResultMatch; ++index)
        FcPatternAddString(query, FC_FAMILY, family);
    for (const char* property : {FC_WEIGHT, FC_SLANT, FC_WIDTH}) {
        FcValue value;
        if (FcPatternGet(described, property, 0, &value) == FcResultMatch)
            FcPatternAdd(query, property, value, FcTrue);
    }
    FcPatternDestroy(described);
    FcConfigSubstitute(nullptr, query, FcMatchPattern);
    FcDefaultSubstitute(query);
    FcResult result = FcResultNoMatch;
    // Passing FcTrue trims fonts whose characters are already covered by fonts earlier in the
    // order, so each kept font adds characters.
    list->sorted_ = FcFontSort(nullptr, query, FcTrue, nullptr, &result);
    FcPatternDestroy(query);
    if (!list->sorted_)
        return list;
    for (int index = 0; index < list->sorted_->nfont; ++index) {
        FcPattern* font = list->sorted_->fonts[index];
        FcChar8* file = nullptr;
        FcCharSet* charset = nullptr;
        int faceIndex = 0;
        // Fonts without a file or a charset are skipped. FC_INDEX keeps 0 when the pattern has
        // none.
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch)
            continue;
        FcPatternGetInteger(font, FC_INDEX, 0, &faceIndex);
        FontFace found {reinterpret_cast<const char*>(file), faceIndex};
        // Found by file and index, so the face is never listed as its own fallback.
        if (found == face)
            continue;  // the face itself is asked first anyway
        list->faces_.push_back(std::move(found));
        list->charsets_.push_back(charset);
    }
    return list;
}

FallbackList::~FallbackList()
{
    if (sorted_)
        FcFontSetDestroy(sorted_);
}

bool FallbackList::has(std::size_t index, std::span<const char32_t> characters) const
{
    // An empty span gives true.
    return std::all_of(characters.begin(), characters.end(), [&](char32_t character) { return FcCharSetHasChar(charsets_[index], character); });
}

std::optional<std::size_t> FallbackList::firstWith(std::span<const char32_t> characters) const
{
    // Returns the earliest match in fontconfig's order, so a better-matching face wins over a
    // later one that also has the characters.
    for (std::size_t index = 0; index < faces_.size(); ++index)
        if (has(index, characters))
            return index;
    return std::nullopt;
}

}  // namespace murel::Linux
