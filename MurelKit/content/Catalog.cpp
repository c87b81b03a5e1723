/*
 * Reads catalog.json into a Catalog and answers the queries that map a stored selection onto
 * shaders and presets the catalog holds. Loading reads the whole file with POSIX calls, parses it
 * as JSON and walks it with the required* helpers, which throw CatalogError naming the path of the
 * faulty value, such as "shaders[2].presets[0]". The resolving methods fall back rather than fail:
 * an unknown shader goes to the default shader or the first one, and an unknown preset is dropped.
 * Selection text is split only by ShaderSelection.
 */
#include "content/Catalog.h"

#include "support/JSONValue.h"
#include "content/Library.h"
#include "content/ShaderSelection.h"

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace murel {

namespace {

// Every reading error goes through here, so each message starts with the file's name.
[[noreturn]] void malformed(const std::string& what) { throw CatalogError("catalog.json: " + what); }

// Throws when the key is absent; the typed helpers below build on it, so a missing key and a
// mistyped one give different messages.
const JSONValue& required(const JSONValue& object, std::string_view key, const std::string& where)
{
    const JSONValue* member = object.member(key);
    if (!member)
        malformed(where + " has no \"" + std::string(key) + "\"");
    return *member;
}

std::string requiredString(const JSONValue& object, std::string_view key, const std::string& where)
{
    const std::string* text = required(object, key, where).stringValue();
    if (!text)
        malformed(where + "'s \"" + std::string(key) + "\" is not a string");
    return *text;
}

const JSONValue::Array& requiredArray(const JSONValue& object, std::string_view key, const std::string& where)
{
    const JSONValue::Array* array = required(object, key, where).arrayValue();
    if (!array)
        malformed(where + "'s \"" + std::string(key) + "\" is not an array");
    return *array;
}

std::int64_t requiredInteger(const JSONValue& object, std::string_view key, const std::string& where)
{
    const auto number = required(object, key, where).integerValue();
    if (!number)
        malformed(where + "'s \"" + std::string(key) + "\" is not an integer");
    return *number;
}

// Only checks the kind and hands back the same value, so an array element can go on to the
// required* helpers.
const JSONValue& objectAt(const JSONValue& value, const std::string& where)
{
    if (!value.objectValue())
        malformed(where + " is not an object");
    return value;
}

template<typename Element, typename Read>
std::vector<Element> readArray(const JSONValue::Array& array, const std::string& where, Read read)
{
    std::vector<Element> elements;
    elements.reserve(array.size());
    for (size_t index = 0; index < array.size(); ++index) {
        // The element's path, "shaders" with index 2 giving "shaders[2]", is passed to the reader
        // so nested errors name exactly where they are.
        const std::string here = where + "[" + std::to_string(index) + "]";
        elements.push_back(read(objectAt(array[index], here), here));
    }
    return elements;
}

Shader readShader(const JSONValue& object, const std::string& where)
{
    Shader shader;
    shader.id = requiredString(object, "id", where);
    shader.category = requiredString(object, "category", where);
    shader.name = requiredString(object, "name", where);
    // The presets array must be present even when empty; each preset needs a string id and name,
    // and its errors are named under "<shader>.presets[n]".
    shader.presets = readArray<Preset>(requiredArray(object, "presets", where), where + ".presets", [](const JSONValue& preset, const std::string& here) {
        return Preset {requiredString(preset, "id", here), requiredString(preset, "name", here)};
    });
    // Missing or null reads as false.
    if (const JSONValue* interactive = object.member("interactive"); interactive && !interactive->isNull()) {
        // Any other kind, such as a number or a string, is refused rather than read as true or
        // false.
        const bool* flag = interactive->boolValue();
        if (!flag)
            malformed(where + "'s \"interactive\" is not a Boolean");
        shader.interactive = *flag;
    }
    return shader;
}

Catalog readCatalog(std::string_view text)
{
    const auto json = JSONValue::parse(text);
    if (!json)
        malformed("not JSON");
    // Keys other than the ones read below are ignored.
    const JSONValue& root = objectAt(*json, "the catalog");
    Catalog catalog;
    catalog.version = requiredInteger(root, "version", "the catalog");
    catalog.murelCommit = requiredString(root, "murelCommit", "the catalog");
    catalog.categories = readArray<Category>(requiredArray(root, "categories", "the catalog"), "categories", [](const JSONValue& category, const std::string& here) {
        return Category {requiredString(category, "id", here), requiredString(category, "name", here)};
    });
    catalog.shaders = readArray<Shader>(requiredArray(root, "shaders", "the catalog"), "shaders", readShader);
    return catalog;
}

std::string readFile(const std::filesystem::path& file)
{
    // Reads errno only when called; on a read failure the error is made before close, which could
    // otherwise change errno.
    const auto failure = [&] { return std::filesystem::filesystem_error("cannot read the catalog", file, std::error_code(errno, std::generic_category())); };
    // O_CLOEXEC keeps the descriptor from passing into a program started with exec while the file
    // is open.
    const int descriptor = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        throw failure();
    std::string contents;
    char buffer[65536];
    while (true) {
        // Reads 64 KiB at a time until read returns 0; a read cut short by a signal (EINTR) is
        // retried.
        const ssize_t count = read(descriptor, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            auto error = failure();
            close(descriptor);
            throw error;
        }
        if (count == 0)
            break;
        contents.append(buffer, static_cast<size_t>(count));
    }
    close(descriptor);
    return contents;
}

bool isPathComponent(std::string_view id)
{
    // Refusing "/" and the dot names keeps a joined path inside its folder; NUL is refused because
    // C path calls would end the name there.
    return !id.empty() && id != "." && id != ".." && id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

}  // namespace

Catalog Catalog::loadFrom(const std::filesystem::path& file) { return readCatalog(readFile(file)); }

Catalog Catalog::loadText(std::string_view text) { return readCatalog(text); }

Catalog Catalog::loadStageDirectory(const std::filesystem::path& stageDirectory) { return loadFrom(stageDirectory / "catalog.json"); }

const Catalog& Catalog::fallback()
{
    // Built once on first use and never changed: version 0, no commit, no categories, and one
    // shader without presets.
    static const Catalog catalog {0, "", {}, {Shader {std::string(defaultShaderID), "liquid", "Sculpture", {}, false}}};
    return catalog;
}

std::optional<Shader> Catalog::shaderID(std::string_view id) const
{
    // Linear scan; the match is returned as a copy.
    for (const Shader& shader : shaders)
        if (shader.id == id)
            return shader;
    return std::nullopt;
}

std::optional<Shader> Catalog::shaderSelection(std::string_view selection) const
{
    const auto parts = ShaderSelection::catalogParts(selection);
    if (!parts)
        return std::nullopt;
    return shaderID(parts->shaderID);
}

std::optional<Preset> Catalog::preset(std::string_view selection) const
{
    const auto parts = ShaderSelection::catalogParts(selection);
    if (!parts)
        return std::nullopt;
    const auto shader = shaderID(parts->shaderID);
    // A shader without presets gives nothing even when the selection names a preset.
    if (!shader || shader->presets.empty())
        return std::nullopt;
    if (parts->presetID) {
        for (const Preset& preset : shader->presets)
            if (preset.id == *parts->presetID)
                return preset;
    }
    // A missing or unknown preset id falls back to the first preset.
    return shader->presets.front();
}

std::string Catalog::resolvedShaderID(std::optional<std::string_view> selection) const
{
    if (selection) {
        if (const auto parts = ShaderSelection::catalogParts(*selection); parts && shaderID(parts->shaderID))
            return parts->shaderID;
    }
    // Example: with shaders "a" and "b" but no "sculpt-forms", an unknown selection gives "a";
    // with no shaders at all it still gives "sculpt-forms".
    if (shaderID(defaultShaderID) || shaders.empty())
        return std::string(defaultShaderID);
    return shaders.front().id;
}

std::string Catalog::resolvedCatalogSelection(std::optional<std::string_view> selection) const
{
    if (!selection)
        return resolvedShaderID(std::nullopt);
    const auto parts = ShaderSelection::catalogParts(*selection);
    if (!parts)
        return resolvedShaderID(std::nullopt);
    const auto shader = shaderID(parts->shaderID);
    if (!shader)
        return resolvedShaderID(std::nullopt);
    // A shader-only selection, or one whose preset is known, comes back as it stands; an unknown
    // preset loses only that part and keeps its shader.
    if (!parts->presetID)
        return shader->id;
    for (const Preset& preset : shader->presets)
        if (preset.id == *parts->presetID)
            return std::string(*selection);
    return shader->id;
}

std::string Catalog::resolvedSelection(std::optional<std::string_view> selection, const Library& library) const
{
    if (selection) {
        // An item selection is never read as a catalog one: when the library lacks the item, the
        // default catalog selection is used.
        if (const auto id = ShaderSelection::itemID(*selection))
            return library.item(*id) ? std::string(*selection) : resolvedCatalogSelection(std::nullopt);
    }
    return resolvedCatalogSelection(selection);
}

std::optional<std::filesystem::path> Catalog::thumbnailURL(std::string_view shaderID, std::string_view presetID, const std::filesystem::path& stageDirectory)
{
    // Each id is checked before it becomes a path component, so the result stays under thumbs/.
    if (!isPathComponent(shaderID) || !isPathComponent(presetID))
        return std::nullopt;
    return stageDirectory / "thumbs" / std::string(shaderID) / (std::string(presetID) + ".jpg");
}

// An unknown category gives an empty list.
std::vector<Shader> Catalog::shadersIn(std::string_view categoryID) const
{
    std::vector<Shader> found;
    for (const Shader& shader : shaders)
        if (shader.category == categoryID)
            found.push_back(shader);
    return found;
}

}  // namespace murel
