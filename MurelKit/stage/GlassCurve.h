#pragma once

#include "support/RawValue.h"

namespace murel {

// Easing of a glass change.
enum class GlassCurve {
    smooth,
    easeInOut,
};

template<>
struct RawValues<GlassCurve> {
    static constexpr std::pair<GlassCurve, std::string_view> table[] = {
        {GlassCurve::smooth, "smooth"},
        {GlassCurve::easeInOut, "easeInOut"},
    };
};

}  // namespace murel
