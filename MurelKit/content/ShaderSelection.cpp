/*
 * Builds and parses the selection text that names either a library item or a catalog shader with
 * an optional preset. Building and parsing are inverses, except that an item selection is never
 * split at "/".
 */
#include "content/ShaderSelection.h"

namespace murel::ShaderSelection {

std::string selectionItemID(std::string_view itemID) { return std::string(itemPrefix) + std::string(itemID); }

std::string selectionShaderID(std::string_view shaderID, std::optional<std::string_view> presetID)
{
    std::string selection(shaderID);
    if (presetID) {
        selection.push_back('/');
        selection.append(*presetID);
    }
    return selection;
}

std::optional<std::string> itemID(std::string_view selection)
{
    if (!selection.starts_with(itemPrefix))
        return std::nullopt;
    return std::string(selection.substr(itemPrefix.size()));
}

std::optional<CatalogParts> catalogParts(std::string_view selection)
{
    // An item selection is never split, so "item:a/b" stays the item "a/b" and is not read as a
    // catalog shader.
    if (selection.starts_with(itemPrefix))
        return std::nullopt;
    // Only the first slash splits: "glow/warm/2" gives shader "glow" and preset "warm/2", while
    // "glow/" gives an empty preset.
    const size_t slash = selection.find('/');
    if (slash == std::string_view::npos)
        return CatalogParts {std::string(selection), std::nullopt};
    return CatalogParts {std::string(selection.substr(0, slash)), std::string(selection.substr(slash + 1))};
}

}  // namespace murel::ShaderSelection
