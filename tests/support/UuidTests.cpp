/*
 * Generates 100 version 4 UUIDs and checks each against the upper-case text form, with the version
 * digit 4 and the variant digit 8, 9, A or B, and checks that no two repeat.
 */
#include "support/Uuid.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>

namespace murel {
namespace {

TEST(Uuid, IsUpperCaseVersionFourTextAndDiffersEachTime)
{
    const std::regex format("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int index = 0; index < 100; ++index) {
        std::string uuid = Uuid::v4();
        EXPECT_TRUE(std::regex_match(uuid, format)) << uuid;
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace murel
