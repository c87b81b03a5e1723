/*
 * Tests for Catalog, which loads a stage folder's catalog.json and answers lookups over its
 * shaders and presets. Each test writes its JSON through the fixture into a fresh numbered stage
 * folder and loads it from there. The tests check that parsing is strict, that lookups take the
 * first of duplicate ids, that selections of the form "shader/preset" or "item:id" resolve to the
 * default shader when they don't match, and that thumbnail paths are built only from names that
 * stay inside the stage folder.
 */
#include "content/Catalog.h"

#include "fakes/TemporaryFolder.h"
#include "content/Library.h"
#include "fakes/ManualScheduler.h"

#include <fstream>
#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

namespace fs = std::filesystem;

// "sculpt-forms" is not first, so the default shader and the first shader differ; "nebula"
// appears twice, so lookups must take the first.
constexpr const char* stageCatalog = R"({
  "version": 3, "murelCommit": "abc123", "unknownKey": [1, 2],
  "categories": [{"id": "liquid", "name": "Liquid"}, {"id": "space", "name": "Space", "icon": "x"}],
  "shaders": [
    {"id": "nebula", "category": "space", "name": "Nebula", "presets": []},
    {"id": "sculpt-forms", "category": "liquid", "name": "Sculpture", "interactive": true,
     "presets": [{"id": "calm", "name": "Calm"}, {"id": "storm", "name": "Storm"}]},
    {"id": "ripple", "category": "liquid", "name": "Ripple", "interactive": null, "presets": [{"id": "a", "name": "A"}]},
    {"id": "nebula", "category": "space", "name": "Second nebula", "interactive": false, "presets": []}
  ]
})";

// No "sculpt-forms": its first shader is the default.
constexpr const char* catalogWithoutDefault = R"({
  "version": 1, "murelCommit": "",
  "categories": [],
  "shaders": [
    {"id": "nebula", "category": "space", "name": "Nebula", "presets": [{"id": "n1", "name": "N1"}]},
    {"id": "ripple", "category": "liquid", "name": "Ripple", "presets": []}
  ]
})";

// Has no shaders at all, so the resolvers must still return the default id even though this
// catalog doesn't hold it.
constexpr const char* catalogWithoutShaders = R"({"version": 1, "murelCommit": "", "categories": [], "shaders": []})";

class CatalogTest : public ::testing::Test {
protected:
    // Writes the JSON to stageN/catalog.json and loads it through loadStageDirectory. The counter
    // is incremented before use, so a test's first load goes to stage1, which
    // LoadsEveryFieldAndIgnoresOtherKeys reads back directly.
    Catalog load(std::string_view json)
    {
        const fs::path stage = folder.path() / ("stage" + std::to_string(++stages));
        fs::create_directories(stage);
        // The temporary stream is flushed and closed at the end of this statement, before the next
        // line reads the file.
        std::ofstream(stage / "catalog.json") << json;
        return Catalog::loadStageDirectory(stage);
    }

    testing::TemporaryFolder folder;
    // Counts loads within one test so that no two loads share a folder or a file.
    int stages = 0;
};

TEST_F(CatalogTest, LoadsEveryFieldAndIgnoresOtherKeys)
{
    const Catalog catalog = load(stageCatalog);
    EXPECT_EQ(catalog.version, 3);
    EXPECT_EQ(catalog.murelCommit, "abc123");
    // The expected categories carry two fields each, so the "icon" key of "space" must be dropped
    // the same way "unknownKey" is.
    EXPECT_EQ(catalog.categories, (std::vector<Category> {{"liquid", "Liquid"}, {"space", "Space"}}));
    ASSERT_EQ(catalog.shaders.size(), 4u);
    EXPECT_EQ(catalog.shaders[1], (Shader {"sculpt-forms", "liquid", "Sculpture", {{"calm", "Calm"}, {"storm", "Storm"}}, true}));
    EXPECT_FALSE(catalog.shaders[0].interactive);  // missing
    EXPECT_FALSE(catalog.shaders[2].interactive);  // null
    // Loading the same file by path must give a catalog equal to the one from the stage directory.
    EXPECT_EQ(Catalog::loadFrom(folder.path() / "stage1" / "catalog.json"), catalog);
}

TEST_F(CatalogTest, AWrongTypeOrMissingKeyFailsTheWholeLoad)
{
    // Wraps a single shader in an otherwise valid catalog, so each case below fails only because
    // of that shader.
    const auto withShader = [](std::string shader) {
        return R"({"version": 1, "murelCommit": "", "categories": [], "shaders": [)" + shader + "]}";
    };
    struct Case {
        const char* name;
        std::string json;
    };
    const Case cases[] = {
        {"shader without presets", withShader(R"({"id": "a", "category": "c", "name": "A"})")},
        {"interactive as text", withShader(R"({"id": "a", "category": "c", "name": "A", "presets": [], "interactive": "yes"})")},
        {"interactive as number", withShader(R"({"id": "a", "category": "c", "name": "A", "presets": [], "interactive": 1})")},
        {"preset id as number", withShader(R"({"id": "a", "category": "c", "name": "A", "presets": [{"id": 1, "name": "One"}]})")},
        {"preset without name", withShader(R"({"id": "a", "category": "c", "name": "A", "presets": [{"id": "p"}]})")},
        {"shader without category", withShader(R"({"id": "a", "name": "A", "presets": []})")},
        {"shader as text", withShader(R"("a")")},
        {"version as text", R"({"version": "1", "murelCommit": "", "categories": [], "shaders": []})"},
        {"fractional version", R"({"version": 1.5, "murelCommit": "", "categories": [], "shaders": []})"},
        {"version below 64 bits", R"({"version": -9223372036854775809, "murelCommit": "", "categories": [], "shaders": []})"},
        {"version above 64 bits", R"({"version": 9223372036854775808, "murelCommit": "", "categories": [], "shaders": []})"},
        {"NUL byte and junk after the catalog", std::string(catalogWithoutShaders) + std::string("\0junk", 5)},
        {"no murelCommit", R"({"version": 1, "categories": [], "shaders": []})"},
        {"category without name", R"({"version": 1, "murelCommit": "", "categories": [{"id": "c"}], "shaders": []})"},
        {"shaders as object", R"({"version": 1, "murelCommit": "", "categories": [], "shaders": {}})"},
        {"null categories", R"({"version": 1, "murelCommit": "", "categories": null, "shaders": []})"},
        {"an array", "[]"},
        {"not JSON", "{\"version\": 1,"},
        {"empty file", ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Only CatalogError counts; any other exception, or none, fails the case.
        EXPECT_THROW(load(test.json), CatalogError);
    }
}

TEST_F(CatalogTest, VersionIsReadExactly)
{
    EXPECT_EQ(load(R"({"version": 9223372036854775807, "murelCommit": "", "categories": [], "shaders": []})").version, std::numeric_limits<std::int64_t>::max());
    // 9007199254740993 is 2^53 + 1, which a double can't hold, so this passes only if the version
    // is read as an integer and not through a floating-point value.
    EXPECT_EQ(load(R"({"version": 9007199254740993, "murelCommit": "", "categories": [], "shaders": []})").version, 9007199254740993);
}

TEST_F(CatalogTest, AMissingFileFailsWithTheFileError)
{
    // A stage folder without catalog.json, a missing path and a folder all raise the filesystem
    // error rather than CatalogError.
    EXPECT_THROW(Catalog::loadStageDirectory(folder.path()), fs::filesystem_error);
    EXPECT_THROW(Catalog::loadFrom(folder.path() / "missing.json"), fs::filesystem_error);
    EXPECT_THROW(Catalog::loadFrom(folder.path()), fs::filesystem_error);  // a folder
}

TEST_F(CatalogTest, FallbackHoldsOnlyTheDefaultShader)
{
    const Catalog& fallback = Catalog::fallback();
    EXPECT_EQ(fallback, (Catalog {0, "", {}, {Shader {"sculpt-forms", "liquid", "Sculpture", {}, false}}}));
    // Every call returns the same object, not a fresh copy.
    EXPECT_EQ(&fallback, &Catalog::fallback());
    EXPECT_EQ(Catalog::defaultShaderID, "sculpt-forms");
}

TEST_F(CatalogTest, ShaderAndPresetLookups)
{
    const Catalog catalog = load(stageCatalog);
    // Both "nebula" entries exist; the lookup returns the first one ("Nebula", not "Second
    // nebula"), and the match is case-sensitive.
    EXPECT_EQ(catalog.shaderID("nebula")->name, "Nebula");
    EXPECT_FALSE(catalog.shaderID("Nebula"));
    EXPECT_FALSE(catalog.shaderID(""));
    // shaderSelection looks up the text before the first slash, and it doesn't strip the "item:"
    // prefix, so item selections never match a shader.
    EXPECT_EQ(catalog.shaderSelection("nebula/whatever")->name, "Nebula");
    EXPECT_EQ(catalog.shaderSelection("sculpt-forms")->id, "sculpt-forms");
    EXPECT_FALSE(catalog.shaderSelection("item:nebula"));
    EXPECT_FALSE(catalog.shaderSelection("unknown/calm"));

    struct Case {
        const char* selection;
        std::optional<std::string> presetID;
    };
    const Case cases[] = {
        {"sculpt-forms/storm", "storm"},
        {"sculpt-forms/gone", "calm"},  // the first preset stands in
        {"sculpt-forms", "calm"},
        {"sculpt-forms/", "calm"},
        {"nebula", std::nullopt},  // no presets
        {"nebula/x", std::nullopt},
        {"unknown/calm", std::nullopt},
        {"item:sculpt-forms", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.selection);
        const auto preset = catalog.preset(test.selection);
        EXPECT_EQ(preset ? std::optional(preset->id) : std::nullopt, test.presetID);
    }

    std::vector<std::string> liquid;
    for (const Shader& shader : catalog.shadersIn("liquid"))
        liquid.push_back(shader.id);
    // shadersIn keeps catalog order, and it keeps duplicate ids, which is why "space" counts 2
    // below.
    EXPECT_EQ(liquid, (std::vector<std::string> {"sculpt-forms", "ripple"}));
    EXPECT_TRUE(catalog.shadersIn("none").empty());
    EXPECT_EQ(catalog.shadersIn("space").size(), 2u);
}

TEST_F(CatalogTest, Resolvers)
{
    const Catalog stage = load(stageCatalog);
    const Catalog withoutDefault = load(catalogWithoutDefault);
    const Catalog empty = load(catalogWithoutShaders);
    const Catalog& fallback = Catalog::fallback();

    struct Case {
        const char* name;
        // Holds references, which is sound only because every catalog above outlives the cases
        // array.
        const Catalog& catalog;
        std::optional<std::string_view> selection;
        std::string shaderID;
        std::string catalogSelection;
    };
    const Case cases[] = {
        {"absent", stage, std::nullopt, "sculpt-forms", "sculpt-forms"},
        {"item", stage, "item:nebula", "sculpt-forms", "sculpt-forms"},
        {"unknown shader", stage, "unknown", "sculpt-forms", "sculpt-forms"},
        {"unknown shader with preset", stage, "unknown/calm", "sculpt-forms", "sculpt-forms"},
        {"known shader", stage, "nebula", "nebula", "nebula"},
        {"known preset", stage, "sculpt-forms/storm", "sculpt-forms", "sculpt-forms/storm"},
        {"unknown preset is dropped", stage, "sculpt-forms/gone", "sculpt-forms", "sculpt-forms"},
        {"empty preset is dropped", stage, "sculpt-forms/", "sculpt-forms", "sculpt-forms"},
        {"preset of a shader without presets", stage, "nebula/x/y", "nebula", "nebula"},
        {"capitalised item prefix is a shader id", stage, "Item:x", "sculpt-forms", "sculpt-forms"},
        {"no default: first shader", withoutDefault, "unknown", "nebula", "nebula"},
        {"no default: absent", withoutDefault, std::nullopt, "nebula", "nebula"},
        {"no default: item", withoutDefault, "item:ripple", "nebula", "nebula"},
        {"no default: known", withoutDefault, "ripple", "ripple", "ripple"},
        {"no default: known preset", withoutDefault, "nebula/n1", "nebula", "nebula/n1"},
        {"no shaders", empty, "nebula", "sculpt-forms", "sculpt-forms"},
        {"no shaders: absent", empty, std::nullopt, "sculpt-forms", "sculpt-forms"},
        {"fallback: unknown", fallback, "nebula/calm", "sculpt-forms", "sculpt-forms"},
        {"fallback: preset it lacks", fallback, "sculpt-forms/calm", "sculpt-forms", "sculpt-forms"},
        {"fallback: item", fallback, "item:abc", "sculpt-forms", "sculpt-forms"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(test.catalog.resolvedShaderID(test.selection), test.shaderID);
        EXPECT_EQ(test.catalog.resolvedCatalogSelection(test.selection), test.catalogSelection);
    }
}

TEST_F(CatalogTest, ResolvedSelectionKeepsOnlyItemsTheLibraryHolds)
{
    testing::ScopedManualScheduler scheduler;
    const Catalog catalog = load(stageCatalog);
    Library library(folder.path() / "items");
    MurelItem item;
    item.id = "abc";
    item.name = "Glow";
    item.shader = {std::nullopt, "Glow", "void main() {}"};
    // The library holds exactly one item, "abc"; every other item id in the cases below is absent
    // from it.
    library.add(item);

    struct Case {
        std::optional<std::string_view> selection;
        std::string resolved;
    };
    const Case cases[] = {
        {"item:abc", "item:abc"},
        {"item:missing", "sculpt-forms"},
        {"item:nebula", "sculpt-forms"},  // never looked up as a shader
        {"item:ABC", "sculpt-forms"},
        {"abc", "sculpt-forms"},
        {"nebula/x", "nebula"},
        {"sculpt-forms/storm", "sculpt-forms/storm"},
        {std::nullopt, "sculpt-forms"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.selection ? std::string(*test.selection) : "absent");
        EXPECT_EQ(catalog.resolvedSelection(test.selection, library), test.resolved);
    }
}

TEST_F(CatalogTest, ThumbnailURL)
{
    const fs::path stage = folder.path() / "stage";
    // The path is stage/thumbs/<shader>/<preset>.jpg. Dots inside a name, even a leading one, are
    // allowed.
    EXPECT_EQ(Catalog::thumbnailURL("sculpt-forms", "calm", stage), stage / "thumbs" / "sculpt-forms" / "calm.jpg");
    EXPECT_EQ(Catalog::thumbnailURL("a..b", ".hidden", stage), stage / "thumbs" / "a..b" / ".hidden.jpg");

    using namespace std::string_view_literals;
    // The string_view literals keep the embedded NUL in "a\0b", which a plain C string would cut
    // short at "a".
    for (std::string_view bad : {""sv, "."sv, ".."sv, "a/b"sv, "/abs"sv, "a\0b"sv}) {
        SCOPED_TRACE(std::string(bad));
        // Each bad name is refused whether it appears as the shader or as the preset, so neither
        // part can step out of the thumbs folder.
        EXPECT_FALSE(Catalog::thumbnailURL(bad, "calm", stage));
        EXPECT_FALSE(Catalog::thumbnailURL("sculpt-forms", bad, stage));
    }
}

}  // namespace
}  // namespace murel
