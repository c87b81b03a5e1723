#pragma once

#include "platform/DefaultsSuite.h"
#include "support/RawValue.h"

namespace murel {

// Whether the host application shows itself in the menu bar or in the Dock, kept as a string
// in the user defaults that the host application chooses.
struct AppPlacement {
    enum Value { menuBar, dock };

    static constexpr const char* key = "showMurelIn";
    // The older Boolean: true meant the menu bar, false the Dock.
    static constexpr const char* legacyKey = "showMenuBarExtra";

    // Exactly "dock" gives dock; anything else, or nothing, the menu bar.
    static Value current(const DefaultsSuite& defaults);
    // Moves the older Boolean into the key once; a placement already stored wins.
    static void migrate(DefaultsSuite& defaults);
};

template<>
struct RawValues<AppPlacement::Value> {
    static constexpr std::pair<AppPlacement::Value, std::string_view> table[] = {
        {AppPlacement::menuBar, "menuBar"}, {AppPlacement::dock, "dock"}};
};

}  // namespace murel
