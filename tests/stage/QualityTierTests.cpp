/*
 * Checks that each QualityTier's raw word reads back as that tier, in the order allCases gives,
 * and that any other word, even one differing only in case or spacing, reads as no tier.
 */
#include "stage/QualityTier.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(QualityTier, ReadsAndWritesItsWordsInOrder)
{
    constexpr auto cases = allCases<QualityTier>();
    std::vector<std::string_view> words;
    for (QualityTier tier : cases) {
        words.push_back(rawValue(tier));
        EXPECT_EQ(fromRaw<QualityTier>(rawValue(tier)), tier);
    }
    EXPECT_EQ(words, (std::vector<std::string_view> {"battery", "balanced", "max", "auto"}));
}

TEST(QualityTier, AnyOtherWordIsNoTier)
{
    for (std::string_view word : {"", "Auto", "AUTO", " max", "max ", "efficient", "full"}) {
        SCOPED_TRACE(word);
        EXPECT_EQ(fromRaw<QualityTier>(word), std::nullopt);
    }
}

}  // namespace
}  // namespace murel
