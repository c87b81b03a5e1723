#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

class Library;

struct Category {
    std::string id;
    std::string name;

    bool operator==(const Category&) const = default;
};

struct Preset {
    std::string id;
    std::string name;

    bool operator==(const Preset&) const = default;
};

// One built-in shader.
struct Shader {
    std::string id;
    std::string category;  // the id of a Category
    std::string name;
    std::vector<Preset> presets;
    bool interactive = false;  // reacts to the pointer

    bool operator==(const Shader&) const = default;
};

// catalog.json holds no catalog: it is not JSON, or a key is missing or of the wrong type.
class CatalogError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The built-in shaders that ship with the stage page, read from its catalog.json. A plain
// value: read once, then only queried, from any thread (resolvedSelection needs the main
// thread, as the library does).
struct Catalog {
    static constexpr std::string_view defaultShaderID = "sculpt-forms";

    std::int64_t version = 0;
    std::string murelCommit;
    std::vector<Category> categories;
    std::vector<Shader> shaders;

    // Throws std::filesystem::filesystem_error when the file cannot be read and CatalogError
    // when it holds no catalog.
    static Catalog loadFrom(const std::filesystem::path& file);
    // The catalog a catalog.json text holds; throws CatalogError when it holds none.
    static Catalog loadText(std::string_view text);
    // loadFrom of the folder's "catalog.json".
    static Catalog loadStageDirectory(const std::filesystem::path& stageDirectory);

    // The one-shader catalog ("sculpt-forms") for when catalog.json cannot be read.
    static const Catalog& fallback();

    // The first shader with exactly this id.
    std::optional<Shader> shaderID(std::string_view id) const;
    // The shader a catalog selection names (its preset part ignored); absent for an item.
    std::optional<Shader> shaderSelection(std::string_view selection) const;
    // The selection's preset of its shader, else that shader's first preset; absent for an
    // item, an unknown shader or a shader without presets.
    std::optional<Preset> preset(std::string_view selection) const;

    // A shader id this catalog holds: the selection's when it names one, else the default
    // shader, else the first shader ("sculpt-forms" for a catalog without shaders).
    std::string resolvedShaderID(std::optional<std::string_view> selection) const;
    // A catalog selection this catalog holds; an unknown preset is dropped, not replaced.
    std::string resolvedCatalogSelection(std::optional<std::string_view> selection) const;
    // The selection itself when it names an item the library holds, else
    // resolvedCatalogSelection. Main thread only.
    std::string resolvedSelection(std::optional<std::string_view> selection, const Library& library) const;

    // Where a preset's picture lies ("thumbs/<shader>/<preset>.jpg" in the stage directory);
    // whether it exists is not tested. Absent for an id that could leave its folder: empty,
    // "." or "..", or holding "/" or NUL.
    static std::optional<std::filesystem::path> thumbnailURL(std::string_view shaderID, std::string_view presetID, const std::filesystem::path& stageDirectory);

    // The shaders of a category, in catalog order.
    std::vector<Shader> shadersIn(std::string_view categoryID) const;

    bool operator==(const Catalog&) const = default;
};

}  // namespace murel
