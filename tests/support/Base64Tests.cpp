/*
 * Tests Base64 in the standard alphabet with padding and the URL alphabet without it.
 */
#include "support/Base64.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// Lengths 0, 1 and 2 modulo 3 give no "=", two and one in standard form, and none in URL form.
// Every row must decode back to its bytes. The three-byte row hits the last two symbols, "+/"
// versus "-_".
TEST(Base64, EncodesEveryRemainderLength)
{
    struct Case {
        std::string bytes;
        const char* standard;
        const char* url;
    };
    const Case cases[] = {
        {"", "", ""},
        {"f", "Zg==", "Zg"},
        {"fo", "Zm8=", "Zm8"},
        {"foo", "Zm9v", "Zm9v"},
        {"foob", "Zm9vYg==", "Zm9vYg"},
        {std::string("\xfb\xff\xbf", 3), "+/+/", "-_-_"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.standard);
        EXPECT_EQ(Base64::encode(testCase.bytes), testCase.standard);
        EXPECT_EQ(Base64::encodeURL(testCase.bytes), testCase.url);
        EXPECT_EQ(Base64::decode(testCase.standard), bytesOf(testCase.bytes));
        EXPECT_EQ(Base64::decodeURL(testCase.url), bytesOf(testCase.bytes));
    }
}

// Standard decoding rejects rather than skipping: padding must be complete and only at the end,
// and the length must be a multiple of four. No whitespace, URL symbols or bytes above ASCII are
// allowed.
TEST(Base64, StandardDecodingIsStrict)
{
    struct Case {
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {"padding missing", "Zg"},
        {"one of two padding characters", "Zg="},
        {"padding inside", "Zg==Zm8="},
        {"three padding characters", "Z==="},
        {"only padding", "===="},
        {"line break", "Zm9v\nYg=="},
        {"space", "Zm9v Yg=="},
        {"trailing new line", "Zm9v\n"},
        {"URL alphabet", "-_-_"},
        {"length of five", "Zm9vY"},
        {"byte above ASCII in a whole group", "Zm9\xc3Zm9v"},
        {"byte above ASCII in the last group", "Zm9vZ\x80=="},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(Base64::decode(testCase.text));
    }
}

// Full padding or none is accepted. Partial padding, a length of 1 modulo 4, standard symbols,
// whitespace or "=" mid-text fail.
TEST(Base64, URLDecodingTakesPaddingOrNoneButNothingElse)
{
    EXPECT_EQ(Base64::decodeURL("Zg=="), bytesOf("f"));
    EXPECT_EQ(Base64::decodeURL("Zm8="), bytesOf("fo"));
    for (const char* text : {"Zg=", "Z", "Zm9vY", "+/+/", "Zm 8", "Zm8=\n", "Zm==8"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Base64::decodeURL(text));
    }
}

}  // namespace
}  // namespace murel
