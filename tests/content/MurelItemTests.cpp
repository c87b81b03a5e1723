/*
 * Tests how MurelItem converts to and from JSONValue, plus its contentHash and isInteractive.
 * Three helpers build the inputs: read parses text and then converts it, withMember changes or
 * removes one key of a known-good item, and itemWith builds an item holding only the fields the
 * hash and interaction checks use. The reading tests cover required keys, wrong types, null
 * optionals and the range of the version number. The hash tests pin exact digests and list which
 * fields are left out. The interaction tests cover settings flags and "@mouse" markers in line
 * comments.
 */
#include "content/MurelItem.h"

#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

// A valid item with every field set, plus an unknown "extra" key that reading must ignore and
// writing must drop; the failure cases are built by editing one member of it.
constexpr const char* completeItem = R"({
    "v": 1, "id": "abc", "name": "Waves",
    "shader": {"baseId": "sculpt-forms", "name": "Sculpt", "frag": "void main() {}"},
    "settings": {"speed": 0.5}, "thumbnail": "data:image/png;base64,AAAA", "extra": [1]
})";

// Returns nullopt both for text that is not JSON and for JSON that fromJSON rejects, so callers
// cannot tell the two apart.
std::optional<MurelItem> read(std::string_view text)
{
    auto json = JSONValue::parse(text);
    return json ? MurelItem::fromJSON(*json) : std::nullopt;
}

// The complete item with one member replaced (or removed when value is absent).
JSONValue withMember(std::initializer_list<std::string_view> path, std::optional<JSONValue> value)
{
    JSONValue json = *JSONValue::parse(completeItem);
    JSONValue* container = &json;
    // The path must hold at least one key; the last key is the one replaced or removed. For
    // example {"shader", "baseId"} first steps into "shader" and then edits "baseId".
    auto last = path.end() - 1;
    // Each key before the last must already exist in completeItem and hold an object.
    for (auto step = path.begin(); step != last; ++step)
        container = &container->objectValue()->find(*step)->second;
    auto& object = *container->objectValue();
    // Passing nullptr stores a JSON null, while passing std::nullopt removes the key; the tests
    // treat these as two different inputs.
    if (value)
        object.insert_or_assign(std::string(*last), *value);
    else
        object.erase(std::string(*last));
    return json;
}

// Sets only id, name, shader name, frag and settings; v, thumbnail and baseId keep their defaults.
MurelItem itemWith(std::string frag, JSONValue settings)
{
    MurelItem item;
    item.id = "id";
    item.name = "name";
    item.shader.name = "shader";
    item.shader.frag = std::move(frag);
    item.settings = std::move(settings);
    return item;
}

TEST(MurelItem, ReadsEveryFieldAndIgnoresUnknownKeys)
{
    auto item = read(completeItem);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->v, 1);
    EXPECT_EQ(item->id, "abc");
    EXPECT_EQ(item->name, "Waves");
    EXPECT_EQ(item->shader.baseId, "sculpt-forms");
    EXPECT_EQ(item->shader.name, "Sculpt");
    EXPECT_EQ(item->shader.frag, "void main() {}");
    EXPECT_EQ(item->settings, (JSONValue(JSONValue::Object {{"speed", 0.5}})));
    EXPECT_EQ(item->thumbnail, "data:image/png;base64,AAAA");
}

TEST(MurelItem, WritesEveryFieldAndReadsBackEqual)
{
    MurelItem item = *read(completeItem);
    JSONValue written = item.toJSON();
    EXPECT_EQ(MurelItem::fromJSON(written), item);
    // Six members are written: v, id, name, shader, settings and thumbnail; "extra" is not kept.
    EXPECT_EQ(written.objectValue()->size(), 6u);
    EXPECT_EQ(written.member("extra"), nullptr);
    // v is written as a JSON number, so version 1 compares equal to JSONValue(1.0).
    EXPECT_EQ(*written.member("v"), JSONValue(1.0));
}

TEST(MurelItem, OptionalKeysMayBeMissingOrNullAndAreNotWrittenWhenAbsent)
{
    struct Case {
        const char* name;
        std::initializer_list<std::string_view> path;
        std::optional<JSONValue> value;
    };
    const Case cases[] = {
        {"thumbnail missing", {"thumbnail"}, std::nullopt},
        {"thumbnail null", {"thumbnail"}, nullptr},
        {"baseId missing", {"shader", "baseId"}, std::nullopt},
        {"baseId null", {"shader", "baseId"}, nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto item = MurelItem::fromJSON(withMember(testCase.path, testCase.value));
        ASSERT_TRUE(item);
        JSONValue written = item->toJSON();
        // In this table a one-key path is always thumbnail and a two-key path is always
        // shader.baseId, so the path length chooses which field to check.
        if (testCase.path.size() == 1) {
            EXPECT_FALSE(item->thumbnail);
            EXPECT_EQ(written.member("thumbnail"), nullptr);
        } else {
            EXPECT_FALSE(item->shader.baseId);
            EXPECT_EQ(written.member("shader")->member("baseId"), nullptr);
        }
    }
}

TEST(MurelItem, SettingsMayHoldAnyJSONValueButMustBePresent)
{
    // A null for settings is kept as a null value, unlike thumbnail and baseId, where null means
    // absent; only a missing settings key fails.
    EXPECT_EQ(MurelItem::fromJSON(withMember({"settings"}, nullptr))->settings, JSONValue(nullptr));
    EXPECT_EQ(MurelItem::fromJSON(withMember({"settings"}, 3.0))->settings, JSONValue(3.0));
    EXPECT_FALSE(MurelItem::fromJSON(withMember({"settings"}, std::nullopt)));
}

TEST(MurelItem, ReadingFailsOnAMissingKeyOrAWrongType)
{
    struct Case {
        const char* name;
        std::initializer_list<std::string_view> path;
        std::optional<JSONValue> value;
    };
    const Case cases[] = {
        {"v missing", {"v"}, std::nullopt},
        {"v a string", {"v"}, "1"},
        {"v a Boolean", {"v"}, true},
        {"v a fraction", {"v"}, 1.5},
        {"v past 64 bits", {"v"}, 9223372036854775808.0},
        {"v infinite", {"v"}, std::numeric_limits<double>::infinity()},
        {"id missing", {"id"}, std::nullopt},
        {"id null", {"id"}, nullptr},
        {"name a number", {"name"}, 2.0},
        {"shader missing", {"shader"}, std::nullopt},
        {"shader a string", {"shader"}, "void main() {}"},
        {"shader name missing", {"shader", "name"}, std::nullopt},
        {"frag missing", {"shader", "frag"}, std::nullopt},
        {"frag an array", {"shader", "frag"}, JSONValue::Array {"a"}},
        {"baseId a number", {"shader", "baseId"}, 1.0},
        {"thumbnail an object", {"thumbnail"}, JSONValue::Object {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(MurelItem::fromJSON(withMember(testCase.path, testCase.value)));
    }
    // A top-level value that is not an object is rejected too.
    EXPECT_FALSE(MurelItem::fromJSON(JSONValue::Array {}));
}

TEST(MurelItem, VersionTakesAnyIntegralNumberThatFitsSixtyFourBits)
{
    EXPECT_EQ(MurelItem::fromJSON(withMember({"v"}, 2.0))->v, 2);
    EXPECT_EQ(MurelItem::fromJSON(withMember({"v"}, -9223372036854775808.0))->v, std::numeric_limits<std::int64_t>::min());
    // Rewrites the six characters "v": 1 as "v": 1.0, so the version has a zero fractional part in
    // the text and must still read as 1.
    EXPECT_EQ(read(std::string(completeItem).replace(std::string(completeItem).find("\"v\": 1"), 6, "\"v\": 1.0"))->v, 1);
}

TEST(MurelItem, ContentHashCoversOnlySourceAndSettings)
{
    // Pins the exact digest for source "x" with empty settings, so any change to the bytes being
    // hashed breaks this line.
    EXPECT_EQ(itemWith("x", JSONValue::Object {}).contentHash(), "4719339d5da5568413ffdcbcd9872ceca7a573f3004764cffe947a728997be3d");

    // Every field except frag and settings is changed below, and the hash must stay the same.
    MurelItem original = *read(completeItem);
    MurelItem renamed = original;
    renamed.id = "other";
    renamed.name = "Other";
    renamed.thumbnail.reset();
    renamed.v = 7;
    renamed.shader.baseId.reset();
    renamed.shader.name = "Renamed";
    EXPECT_EQ(renamed.contentHash(), original.contentHash());

    // The same settings with keys in a different order at both levels must hash the same, so key
    // order does not affect how settings are hashed.
    auto forward = itemWith("x", *JSONValue::parse(R"({"a": 1, "b": {"c": "/", "d": 2}})"));
    auto backward = itemWith("x", *JSONValue::parse(R"({"b": {"d": 2, "c": "/"}, "a": 1})"));
    EXPECT_EQ(forward.contentHash(), backward.contentHash());

    // Changing only the source, or only the settings, must change the hash.
    EXPECT_NE(itemWith("y", JSONValue::Object {}).contentHash(), itemWith("x", JSONValue::Object {}).contentHash());
    EXPECT_NE(itemWith("x", JSONValue::Object {{"a", 1.0}}).contentHash(), itemWith("x", JSONValue::Object {}).contentHash());
    // The separator keeps source and settings apart.
    EXPECT_NE(itemWith("x\"\"", JSONValue::Object {}).contentHash(), itemWith("x", "\"\"{}").contentHash());
}

TEST(MurelItem, ContentHashOfUnwritableSettingsStopsAtTheSeparator)
{
    // NaN cannot be written as JSON, so these settings cannot be written, and the expected digest
    // covers only the source and the separator.
    auto unwritable = itemWith("x", JSONValue::Object {{"a", std::numeric_limits<double>::quiet_NaN()}});
    // SHA-256 of "x" and one zero byte.
    EXPECT_EQ(unwritable.contentHash(), "14f825b2bbc32dd8d196367fa8776873069c12a8954d8da7513aa7704ddd09eb");
}

TEST(MurelItem, IsInteractiveFollowsSettingsThenTheSource)
{
    struct Case {
        const char* name;
        const char* settings;
        const char* frag;
        bool expected;
    };
    // Settings are checked first. "mouse" counts only as the Boolean true. "interaction" counts
    // when its "mode" is a string other than exactly "none", and the match is case-sensitive, so
    // "None" and "" both count. Settings of a wrong type or shape never count.
    const Case cases[] = {
        {"mouse true", R"({"mouse": true})", "", true},
        {"mouse 1", R"({"mouse": 1})", "", false},
        {"mouse \"true\"", R"({"mouse": "true"})", "", false},
        {"mouse false", R"({"mouse": false})", "", false},
        {"interaction mode none", R"({"interaction": {"mode": "none"}})", "", false},
        {"interaction mode drag", R"({"interaction": {"mode": "drag"}})", "", true},
        {"interaction mode None", R"({"interaction": {"mode": "None"}})", "", true},
        {"interaction mode empty", R"({"interaction": {"mode": ""}})", "", true},
        {"interaction mode a number", R"({"interaction": {"mode": 1}})", "", false},
        {"interaction not an object", R"({"interaction": "drag"})", "", false},
        {"settings not an object", R"([{"mouse": true}])", "", false},
        {"marker in capitals, no blank after the slashes", "{}", "float a;\n//@MOUSE TRUE\n", true},
        {"marker with tabs", "{}", "//\t@mouse\ton", true},
        {"marker an", "{}", "// @mouse an", true},
        {"marker 1", "{}", "x = 1; // @mouse 1", true},
        {"marker 10 matches by its start", "{}", "// @mouse 10", true},
        {"marker onward matches by its start", "{}", "// @Mouse onward", true},
        {"marker without a blank before the value", "{}", "// @mouseon", false},
        {"marker in a block comment", "{}", "/* @mouse on */", false},
        {"marker off", "{}", "// @mouse off", false},
        {"marker with a line break before the value", "{}", "// @mouse\non", false},
        {"marker after a non-ASCII source", "{}", "// \xc3\xa9t\xc3\xa9\n// @mouse true", true},
        {"nothing", "{}", "void main() {}", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The source is searched for "@mouse" inside a // comment. The tag matches in any case and
        // must be followed by spaces or tabs and then a value on the same line. In the table,
        // "on", "true", "an" and "1" count, as do "10" and "onward" by their start, while "off"
        // does not; block comments are skipped.
        EXPECT_EQ(itemWith(testCase.frag, *JSONValue::parse(testCase.settings)).isInteractive(), testCase.expected);
    }
}

TEST(MurelItem, IsInteractiveCopesWithLongAndInvalidSources)
{
    // 200000 spaces between the slashes and the marker must still be handled, so the search is not
    // limited to a short window after "//".
    std::string blanks = "//" + std::string(200000, ' ') + "@mouse on";
    EXPECT_TRUE(itemWith(blanks, JSONValue::Object {}).isInteractive());
    // A long run of slashes with no marker must give false.
    EXPECT_FALSE(itemWith(std::string(200000, '/'), JSONValue::Object {}).isInteractive());
    // The bytes before the comment are not valid UTF-8, and the marker after them must still be
    // found.
    EXPECT_TRUE(itemWith("\xff\xfe// @mouse on", JSONValue::Object {}).isInteractive());
}

}  // namespace
}  // namespace murel
