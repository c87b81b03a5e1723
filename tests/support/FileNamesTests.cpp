/*
 * Tests FileNames::isSafe, which decides whether a single name may be used inside a folder.
 */
#include "support/FileNames.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// Safe needs a non-empty name other than "." or "..", with no "/", no NUL and no ".", "." pair
// anywhere, so "a..b" fails. A leading dot is allowed.
TEST(FileNames, OnlyNamesThatStayInsideTheirFolderAreSafe)
{
    struct Case {
        std::string name;
        bool safe;
    };
    const Case cases[] = {
        {"M7R3L5H4D2.app.murel.Murel", true},
        {"group-1", true},
        {".hidden", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../other", false},
        {"a/b", false},
        {"/absolute", false},
        {"a..b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(FileNames::isSafe(testCase.name), testCase.safe);
    }
}

}  // namespace
}  // namespace murel
