#pragma once

#include "stage/StageCommand.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murel {

struct Catalog;
class Library;
class LookGuard;

// What a stored selection plays, for the screen saver and the live wallpaper alike: an imported
// item the library holds, else what the catalog makes of the selection, so that a selection
// that cannot play still shows a built-in shader instead of a dead stage.
struct SelectionPlay {
    StageCommand command;
    // The selection that plays: the stored one, or the one put in its place.
    std::string selection;
    // Why the stored selection was replaced, in words that tell the user what to change; absent
    // when it plays as chosen. Selection ids and folders are in it: they are not private.
    std::optional<std::string> reason;

    // `library` is the caller's copy of the library: it is read afresh with `readLibrary` when
    // absent or when it lacks a selected item (one imported since it was read plays then).
    static SelectionPlay resolve(std::string_view selection, const Catalog& catalog, std::unique_ptr<Library>& library,
        const std::function<std::unique_ptr<Library>()>& readLibrary, LookGuard* lookGuard, std::optional<std::int64_t> transitionMs);
};

}  // namespace murel
