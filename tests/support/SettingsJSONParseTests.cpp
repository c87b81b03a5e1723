/*
 * Tests SettingsJSON::parse in two forms: one fills a ParseFailure with a reason, a message and a
 * byte offset and returns nothing, the other throws DecodingError. The helper nested builds arrays
 * and objects that alternate down to a chosen depth, so the limit can be checked exactly at that
 * depth and one level past it.
 */
#include "support/SettingsJSON.h"

#include "support/DecodingError.h"
#include "support/JSONValue.h"

#include <gtest/gtest.h>

#include <string>

namespace murel {
namespace {

using Reason = SettingsJSON::ParseFailure::Reason;

// Even levels open [ and odd levels open {"k":, and they are closed in reverse, so nested(3) gives
// [{"k":[0]}].
std::string nested(int depth, const std::string& inside = "0")
{
    std::string text;
    for (int level = 0; level < depth; ++level)
        text += level % 2 ? "{\"k\":" : "[";
    text += inside;
    for (int level = depth - 1; level >= 0; --level)
        text += level % 2 ? "}" : "]";
    return text;
}

TEST(SettingsJSONParse, RefusesContainersBeyondTheDepthAskedForAndSaysWhereReadingStopped)
{
    struct Case {
        const char* name;
        std::string text;
        int maximumDepth;
        std::optional<Reason> refused;  // absent: read
        // The byte offset where reading stopped; it is compared for every refusal except tooDeep.
        std::size_t offset = 0;
    };
    // Worked offsets: 8 is the end of the 8-byte truncated text, 9 is the } right after tru, 3 is
    // the x after {}, and 8 is the NUL byte that follows the 8-byte object.
    const Case cases[] = {
        {"arrays and objects as deep as allowed", nested(JSONValue::maximumDepth, "1"), JSONValue::maximumDepth, std::nullopt},
        {"one level more", nested(JSONValue::maximumDepth + 1), JSONValue::maximumDepth, Reason::tooDeep},
        {"two levels allowed", nested(2, "true"), 2, std::nullopt},
        {"three levels where two are allowed", nested(3), 2, Reason::tooDeep},
        {"scalars nest nothing", "\"text\"", 0, std::nullopt},
        {"empty text", "", 2, Reason::malformed, 0},
        {"truncated after a member", "{\"a\": 1,", 2, Reason::malformed, 8},
        {"a word it does not know", "{\"a\": tru}", 2, Reason::malformed, 9},
        {"text after the value", "{} x", 2, Reason::malformed, 3},
        {"a NUL byte", std::string("{\"a\": 1}\0junk", 13), 2, Reason::nulByte, 8},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SettingsJSON::ParseFailure failure;
        std::optional<nlohmann::json> json = SettingsJSON::parse(test.text, failure, test.maximumDepth);
        EXPECT_EQ(json.has_value(), !test.refused);
        if (!test.refused)
            continue;
        EXPECT_EQ(failure.reason, *test.refused);
        EXPECT_FALSE(failure.message.empty());
        if (failure.reason != Reason::tooDeep) {
            EXPECT_EQ(failure.offset, test.offset);
        }
    }
    // Without a depth argument the limit is JSONValue::maximumDepth, and one level past it throws.
    EXPECT_NO_THROW(SettingsJSON::parse(nested(JSONValue::maximumDepth)));
    EXPECT_THROW(SettingsJSON::parse(nested(JSONValue::maximumDepth + 1)), DecodingError);
}

// A long array of empty objects once took a time that grew with the square of its length.
TEST(SettingsJSONParse, ALongArrayOfObjectsReadsWhole)
{
    std::string text = "{\"isEnabled\":true,\"x\":[";
    // 64000 empty objects; the size check shows none were dropped, and the key before the array
    // must still read.
    for (int index = 0; index < 64000; ++index)
        text += index ? ",{}" : "{}";
    text += "]}";
    nlohmann::json json = SettingsJSON::parse(text);
    EXPECT_EQ(json["x"].size(), 64000u);
    EXPECT_EQ(SettingsJSON::boolean(json, "isEnabled"), true);
}

}  // namespace
}  // namespace murel
