#pragma once

#include <optional>
#include <string>
#include <string_view>

// The one text that names what plays: "item:" and a library item's id, or a catalog shader id
// optionally followed by "/" and a preset id.
namespace murel::ShaderSelection {

inline constexpr std::string_view itemPrefix = "item:";

struct CatalogParts {
    std::string shaderID;
    std::optional<std::string> presetID;  // absent without "/"; may be empty

    bool operator==(const CatalogParts&) const = default;
};

// "item:" followed by the id.
std::string selectionItemID(std::string_view itemID);
// The shader id alone without a preset; else shader id, "/", preset id (an empty preset id
// leaves a trailing "/").
std::string selectionShaderID(std::string_view shaderID, std::optional<std::string_view> presetID);

// The text after "item:" for an item selection (case-sensitive prefix); absent otherwise.
std::optional<std::string> itemID(std::string_view selection);
// Absent for an item selection; otherwise the text split at its first "/".
std::optional<CatalogParts> catalogParts(std::string_view selection);

}  // namespace murel::ShaderSelection
