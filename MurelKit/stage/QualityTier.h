#pragma once

#include "support/RawValue.h"

namespace murel {

// Rendering tier, stored in settings and sent to the page as its word.
enum class QualityTier {
    battery,
    balanced,
    max,
    auto_,  // "auto"; the word itself is reserved in C++
};

template<>
struct RawValues<QualityTier> {
    static constexpr std::pair<QualityTier, std::string_view> table[] = {
        {QualityTier::battery, "battery"},
        {QualityTier::balanced, "balanced"},
        {QualityTier::max, "max"},
        {QualityTier::auto_, "auto"},
    };
};

}  // namespace murel
