/*
 * Checks that SettingsJSON::parse throws DecodingError for any text that is not exactly one JSON
 * value: a NUL byte after it or inside a string, trailing text, truncation, or nesting too deep.
 * White space around a single value is accepted.
 */
#include "support/SettingsJSON.h"

#include "support/DecodingError.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(SettingsJSON, ParseRefusesWhatIsNotOneJSONValue)
{
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"NUL byte then garbage", std::string("{}\0junk", 7)},
        {"NUL byte inside a text", std::string("{\"a\":\"x\0y\"}", 11)},
        {"garbage after the value", "{} x"},
        {"truncated", "{\"a\":"},
        {"nested too deep", std::string(513, '[') + std::string(513, ']')},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_THROW(SettingsJSON::parse(testCase.text), DecodingError);
    }
    EXPECT_EQ(SettingsJSON::parse(" {\"a\": 1}\n"), nlohmann::json({{"a", 1}}));
}

}  // namespace
}  // namespace murel
