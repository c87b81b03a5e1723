// The stage's catalog.json, and the lookups made with what it names: a preset picture must
// always lie in the stage's "thumbs" folder.
#include "FuzzInput.h"
#include "content/Catalog.h"

using namespace murel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Catalog catalog;
    try {
        // A text the catalog rejects with CatalogError is not a finding; any other exception
        // leaves the fuzzer and is reported.
        catalog = Catalog::loadText(fuzz::textOf(data, size));
    } catch (const CatalogError&) {
        return 0;
    }
    // Only path arithmetic uses this stage root; nothing is read from it.
    const std::filesystem::path stage = "/srv/stage";
    for (const Shader& shader : catalog.shaders) {
        (void)catalog.resolvedCatalogSelection(shader.id);
        (void)catalog.preset(shader.id);
        (void)catalog.shadersIn(shader.category);
        for (const Preset& preset : shader.presets) {
            (void)catalog.resolvedCatalogSelection(shader.id + "/" + preset.id);
            auto picture = Catalog::thumbnailURL(shader.id, preset.id, stage);
            if (!picture)
                continue;
            // Normalizing first folds "." and ".." segments; a picture at
            // /srv/stage/thumbs/a/b.png gives "a/b.png", two parts, while one that climbs out
            // begins with "..".
            const auto relative = picture->lexically_normal().lexically_relative(stage / "thumbs");
            if (relative.empty() || *relative.begin() == ".." || std::distance(relative.begin(), relative.end()) != 2)
                fuzz::broken("a preset picture lies outside its shader's thumbs folder");
        }
    }
    (void)catalog.resolvedShaderID(std::nullopt);
    return 0;
}
