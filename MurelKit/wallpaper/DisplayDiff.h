#pragma once

#include "wallpaper/DisplayInfo.h"

#include <cstdint>
#include <vector>

namespace murel {

// How one list of displays became another.
struct DisplayDiff {
    // Displays of the new list whose id the old list lacks, in the new list's order.
    std::vector<DisplayInfo> added;
    // Ids of the old list that the new list lacks, in the old list's order.
    std::vector<std::uint32_t> removed;
    // Displays of both lists whose frame or frame rate differs, with the new values.
    std::vector<DisplayInfo> changed;

    static DisplayDiff between(const std::vector<DisplayInfo>& old, const std::vector<DisplayInfo>& current);
    bool isEmpty() const { return added.empty() && removed.empty() && changed.empty(); }

    bool operator==(const DisplayDiff&) const = default;
};

}  // namespace murel
