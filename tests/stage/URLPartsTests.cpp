/*
 * Tests URLParts::parse, which splits text into scheme, host, port and path, and decodedPath,
 * which percent-decodes that path.
 */
#include "stage/URLParts.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// User info, query and fragment are dropped, and "stage:" gives no port. Brackets stay on an IPv6
// host. Without "//", as in "blob:", there is no host and the rest is the path. A non-digit port,
// an unclosed bracket, a missing scheme or a scheme starting with a digit give nullopt.
TEST(URLParts, Parse)
{
    struct Case {
        const char* text;
        std::optional<URLParts> parts;
    };
    const Case cases[] = {
        {"murel-stage://stage/index.html", URLParts {"murel-stage", "stage", std::nullopt, "/index.html"}},
        {"murel-stage://user@stage:8080/a?b#c", URLParts {"murel-stage", "stage", "8080", "/a"}},
        {"murel-stage://stage:/a", URLParts {"murel-stage", "stage", std::nullopt, "/a"}},
        {"murel-stage://[::1]:9/a", URLParts {"murel-stage", "[::1]", "9", "/a"}},
        {"blob:murel-stage://stage/1", URLParts {"blob", std::nullopt, std::nullopt, "murel-stage://stage/1"}},
        {"murel-stage://stage:x/a", std::nullopt},
        {"murel-stage://[::1/a", std::nullopt},
        {"/index.html", std::nullopt},
        {"1a://stage/", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(URLParts::parse(testCase.text), testCase.parts);
    }
}

// Hex digits decode in either case, and "%00" becomes a real NUL byte left for the caller to
// reject. A "%" followed by fewer than two hex digits makes the whole result nullopt.
TEST(URLParts, DecodedPath)
{
    struct Case {
        const char* path;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"/a%20b/%2E%2e", "/a b/.."},
        {"/plain", "/plain"},
        {"/nul%00", std::string("/nul\0", 5)},
        {"/bad%2", std::nullopt},
        {"/bad%zz", std::nullopt},
        {"/bad%", std::nullopt},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.path);
        EXPECT_EQ((URLParts {"murel-stage", "stage", std::nullopt, testCase.path}).decodedPath(), testCase.decoded);
    }
}

}  // namespace
}  // namespace murel
