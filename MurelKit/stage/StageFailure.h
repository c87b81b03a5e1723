#pragma once

#include "support/RawValue.h"

namespace murel {

// What went wrong in the stage page, as its error reports name it.
enum class StageFailure {
    load,
    compile,
    slow,
    webgl,
    lost,
    glass,
    other,  // a word this side does not know; the report keeps the page's word
};

template<>
struct RawValues<StageFailure> {
    static constexpr std::pair<StageFailure, std::string_view> table[] = {
        {StageFailure::load, "load"},
        {StageFailure::compile, "compile"},
        {StageFailure::slow, "slow"},
        {StageFailure::webgl, "webgl"},
        {StageFailure::lost, "lost"},
        {StageFailure::glass, "glass"},
    };
};

}  // namespace murel
