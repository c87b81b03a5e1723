#include "support/Ascii.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(Ascii, HexValue)
{
    struct Case {
        char character;
        int value;
    };
    const Case cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'\xC3', -1}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.character);
        EXPECT_EQ(Ascii::hexValue(testCase.character), testCase.value);
    }
}

TEST(Ascii, LoweredChangesOnlyCapitalLetters)
{
    EXPECT_EQ(Ascii::lowered("MUREL-Stage.HTML"), "murel-stage.html");
    // "É" in UTF-8 and the bytes around the capital range stay as they are.
    EXPECT_EQ(Ascii::lowered("\xC3\x89@[Z"), "\xC3\x89@[z");
}

}  // namespace
}  // namespace murel
