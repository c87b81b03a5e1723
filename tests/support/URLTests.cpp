/*
 * Table tests for URL::parse, which splits a text into scheme, host, port, path, query and
 * fragment or refuses it, and for percentDecoded, which turns %XX escapes into bytes.
 */
#include "support/URL.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(URL, Parse)
{
    struct Case {
        const char* text;
        std::optional<URL> url;
    };
    // Expected values show the rules: user info is dropped up to the last @, an empty port counts
    // as no port, a text without // has no host and keeps the rest as its path, and an empty
    // authority gives an empty host rather than none.
    const Case cases[] = {
        {"murel-stage://stage/index.html", URL {"murel-stage", "stage", std::nullopt, "/index.html", std::nullopt, std::nullopt}},
        {"murel-stage://user@stage:8080/a?b#c", URL {"murel-stage", "stage", "8080", "/a", "b", "c"}},
        {"murel-stage://stage:/a", URL {"murel-stage", "stage", std::nullopt, "/a", std::nullopt, std::nullopt}},
        {"murel-stage://[::1]:9/a", URL {"murel-stage", "[::1]", "9", "/a", std::nullopt, std::nullopt}},
        {"blob:murel-stage://stage/1", URL {"blob", std::nullopt, std::nullopt, "murel-stage://stage/1", std::nullopt, std::nullopt}},
        {"murel://import?d=a%2B&e#top", URL {"murel", "import", std::nullopt, "", "d=a%2B&e", "top"}},
        {"Murel://a@b@Import/p?#", URL {"Murel", "Import", std::nullopt, "/p", "", ""}},
        {"murel:x#f?q", URL {"murel", std::nullopt, std::nullopt, "x", std::nullopt, "f?q"}},
        {"murel:///path", URL {"murel", "", std::nullopt, "/path", std::nullopt, std::nullopt}},
        {"murel-stage://stage:x/a", std::nullopt},
        {"murel-stage://stage:1:2/a", std::nullopt},
        {"murel-stage://[::1/a", std::nullopt},
        {"murel-stage://[::1]x/a", std::nullopt},
        {"/index.html", std::nullopt},
        {"1a://stage/", std::nullopt},
        {"a/b:c", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(URL::parse(testCase.text), testCase.url);
    }
}

TEST(URL, PercentDecoded)
{
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    // Hex digits may be either case, + is left as it is, a %00 yields a real NUL byte, and a %
    // that is not followed by two hex digits refuses the whole text.
    const Case cases[] = {
        {"/a%20b/%2E%2e", "/a b/.."},
        {"/plain", "/plain"},
        {"/nul%00", std::string("/nul\0", 5)},
        {"a+b%2B", "a+b+"},
        {"/bad%2", std::nullopt},
        {"/bad%zz", std::nullopt},
        {"/bad%", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(percentDecoded(testCase.text), testCase.decoded);
    }
}

}  // namespace
}  // namespace murel
