/*
 * Decides what a stored selection plays and, when it cannot play as chosen, what replaces it and
 * why. An item selection is looked up in the library, which is reread once if needed, and handed
 * to StageCommand::play together with the guard. A missing item falls back to the catalog's
 * resolution with a reason from missingItemReason. Any other selection goes through the catalog,
 * and a changed result gets a reason from unknownCatalogReason.
 */
#include "stage/SelectionPlay.h"

#include "content/Catalog.h"
#include "content/Library.h"
#include "content/ShaderSelection.h"

#include <fmt/format.h>

#include <filesystem>

namespace murel {

namespace {

// A selection that splits into shader and preset plays as both; anything else plays whole as a
// shader id.
StageCommand catalogCommand(const std::string& resolved, std::optional<std::int64_t> transitionMs)
{
    if (auto parts = ShaderSelection::catalogParts(resolved))
        return StageCommand::play(parts->shaderID, parts->presetID, transitionMs);
    return StageCommand::play(resolved, std::nullopt, transitionMs);
}

std::string missingItemReason(const std::string& id, const Library* library)
{
    if (!library)
        return fmt::format("no library to find item \"{}\" in", id);
    const std::filesystem::path& folder = library->directory();
    switch (library->folderState()) {
    case Library::FolderState::missing:
        return fmt::format("item \"{}\" is not in the library: there is no library folder {}", id, folder.string());
    case Library::FolderState::unreadable:
        return fmt::format("item \"{}\" cannot be found: the library folder {} cannot be read", id, folder.string());
    case Library::FolderState::listed:
        break;
    }
    // Items written by the library carry this name; a file of it that gave no item was unreadable.
    std::error_code error;
    // A file with the library's own name for the id that yields no item is reported as unreadable.
    // symlink_status looks at the link itself, and an error counts as no file.
    std::filesystem::path file = folder / Library::fileName(id);
    if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return fmt::format("item \"{}\" cannot be read from {}", id, file.string());
    return fmt::format("item \"{}\" is not in the library folder {}", id, folder.string());
}

std::string unknownCatalogReason(std::string_view selection, const Catalog& catalog)
{
    auto parts = ShaderSelection::catalogParts(selection);
    // The preset is blamed only when one was named and its shader exists in the catalog; otherwise
    // the shader part, or the whole selection, is named.
    if (parts && parts->presetID && catalog.shaderID(parts->shaderID))
        return fmt::format("shader \"{}\" has no preset \"{}\"", parts->shaderID, *parts->presetID);
    return fmt::format("there is no built-in shader \"{}\"", parts ? parts->shaderID : std::string(selection));
}

}  // namespace

SelectionPlay SelectionPlay::resolve(std::string_view selection, const Catalog& catalog, std::unique_ptr<Library>& library,
    const std::function<std::unique_ptr<Library>()>& readLibrary, LookGuard* lookGuard, std::optional<std::int64_t> transitionMs)
{
    if (auto itemID = ShaderSelection::itemID(selection)) {
        // The library is reread only when it is absent or lacks the item; the reread may still
        // lack it, or be null.
        if (!library || !library->item(*itemID))
            library = readLibrary();
        if (library && library->item(*itemID)) {
            StageCommand command = StageCommand::play(selection, *library, lookGuard, transitionMs);
            // StageCommand::play gives a PlayItem unless the guard's sweep quarantined the item,
            // so any other command here is the fallback shader.
            if (command.is<StageCommand::PlayItem>())
                return {std::move(command), std::string(selection), std::nullopt};
            return {std::move(command), std::string(Catalog::defaultShaderID),
                fmt::format("item \"{}\" is quarantined: it took the stage down before", *itemID)};
        }
        // The catalog's resolution of no selection takes the missing item's place.
        std::string resolved = catalog.resolvedCatalogSelection(std::nullopt);
        return {catalogCommand(resolved, transitionMs), resolved, missingItemReason(*itemID, library.get())};
    }
    std::string resolved = catalog.resolvedCatalogSelection(selection);
    std::optional<std::string> reason;
    // A reason exists only when the catalog resolved the selection to something else.
    if (resolved != selection)
        reason = unknownCatalogReason(selection, catalog);
    return {catalogCommand(resolved, transitionMs), std::move(resolved), std::move(reason)};
}

}  // namespace murel
