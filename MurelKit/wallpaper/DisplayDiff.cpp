/*
 * Compares two display lists by id: ids only in the new list are added, ids only in the old are
 * removed, and ids in both whose DisplayInfo differs in any field are changed.
 */
#include "wallpaper/DisplayDiff.h"

#include <algorithm>
#include <map>

namespace murel {

DisplayDiff DisplayDiff::between(const std::vector<DisplayInfo>& old, const std::vector<DisplayInfo>& current)
{
    // A duplicate id in the old list keeps its last entry here.
    std::map<std::uint32_t, DisplayInfo> index;
    for (const DisplayInfo& display : old)
        index.insert_or_assign(display.id, display);

    DisplayDiff diff;
    for (const DisplayInfo& display : current) {
        auto found = index.find(display.id);
        if (found == index.end())
            diff.added.push_back(display);
        else if (found->second != display)
            diff.changed.push_back(display);
    }
    // Each old entry is checked on its own, so an id listed twice in old and gone from current is
    // removed twice.
    for (const DisplayInfo& display : old) {
        bool kept = std::any_of(current.begin(), current.end(), [&](const DisplayInfo& other) { return other.id == display.id; });
        if (!kept)
            diff.removed.push_back(display.id);
    }
    return diff;
}

}  // namespace murel
