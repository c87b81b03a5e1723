/*
 * Table tests of ShaderSelection's string forms: catalogParts splits a selection into a shader ID
 * and an optional preset ID, itemID reads the ID after an item prefix, and the two builders must
 * make strings that these readers take back apart unchanged.
 */
#include "content/ShaderSelection.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using ShaderSelection::CatalogParts;

TEST(ShaderSelection, CatalogParts)
{
    struct Case {
        const char* selection;
        std::optional<CatalogParts> parts;
    };
    // Only the first slash splits, so later slashes stay in the preset and a trailing slash gives
    // an empty preset rather than none; a selection starting with the exact lowercase item:
    // prefix, even with nothing after it, has no catalog parts.
    const Case cases[] = {
        {"nebula", CatalogParts {"nebula", std::nullopt}},
        {"nebula/calm", CatalogParts {"nebula", "calm"}},
        {"nebula/calm/extra", CatalogParts {"nebula", "calm/extra"}},
        {"nebula/", CatalogParts {"nebula", ""}},
        {"/calm", CatalogParts {"", "calm"}},
        {"", CatalogParts {"", std::nullopt}},
        {"Item:abc", CatalogParts {"Item:abc", std::nullopt}},
        {"item:abc", std::nullopt},
        {"item:", std::nullopt},
        {"item:a/b", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.selection);
        EXPECT_EQ(ShaderSelection::catalogParts(test.selection), test.parts);
    }
}

TEST(ShaderSelection, ItemID)
{
    struct Case {
        const char* selection;
        std::optional<std::string> id;
    };
    // Only one leading prefix is taken off, so item:item:x gives item:x; the prefix must match in
    // case and start the string, with no space before it.
    const Case cases[] = {
        {"item:abc", "abc"},
        {"item:", ""},
        {"item:a/b", "a/b"},
        {"item:item:x", "item:x"},
        {"Item:abc", std::nullopt},
        {"ITEM:abc", std::nullopt},
        {" item:abc", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.selection);
        EXPECT_EQ(ShaderSelection::itemID(test.selection), test.id);
    }
}

TEST(ShaderSelection, BuildingSelectionsReadsBack)
{
    EXPECT_EQ(ShaderSelection::selectionItemID("abc"), "item:abc");
    EXPECT_EQ(ShaderSelection::selectionItemID(""), "item:");
    // An item ID holding a slash survives building and reading back, unlike a catalog selection,
    // where the slash would split it.
    EXPECT_EQ(ShaderSelection::itemID(ShaderSelection::selectionItemID("a/b")), "a/b");

    struct Case {
        const char* shaderID;
        std::optional<std::string_view> presetID;
        const char* selection;
    };
    const Case cases[] = {
        {"nebula", std::nullopt, "nebula"},
        {"nebula", "calm", "nebula/calm"},
        {"nebula", "", "nebula/"},
        {"nebula", "a/b", "nebula/a/b"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.selection);
        const std::string selection = ShaderSelection::selectionShaderID(test.shaderID, test.presetID);
        EXPECT_EQ(selection, test.selection);
        const auto parts = ShaderSelection::catalogParts(selection);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->shaderID, test.shaderID);
        // presetID is a string view here, so it is turned into an owning optional string to
        // compare with what catalogParts returns.
        EXPECT_EQ(parts->presetID, test.presetID ? std::optional<std::string>(*test.presetID) : std::nullopt);
    }
}

}  // namespace
}  // namespace murel
