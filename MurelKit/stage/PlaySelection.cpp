#include "stage/StageCommand.h"

#include "content/Catalog.h"
#include "content/Library.h"
#include "content/ShaderSelection.h"
#include "stage/LookGuard.h"

namespace murel {

StageCommand StageCommand::play(std::string_view selection, const Library& library, LookGuard* lookGuard,
    std::optional<std::int64_t> transitionMs)
{
    if (auto id = ShaderSelection::itemID(selection)) {
        if (const MurelItem* item = library.item(*id)) {
            // Asking the guard sweeps it, so dead marks of other items are judged here too.
            if (lookGuard && lookGuard->sweep().contains(*id))
                return play(std::string(Catalog::defaultShaderID), std::nullopt, transitionMs);
            return playItem(item->shader.frag, item->settings, transitionMs, *id);
        }
        // A missing item is passed on as a shader id for the caller's catalog to answer.
        return play(std::string(selection), std::nullopt, transitionMs);
    }
    auto parts = ShaderSelection::catalogParts(selection);
    if (!parts)
        return play(std::string(selection), std::nullopt, transitionMs);
    return play(parts->shaderID, parts->presetID, transitionMs);
}

}  // namespace murel
