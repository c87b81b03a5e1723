#include "services/DesignerLink.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

TEST(DesignerLink, CameRecentlyWithinTheWindowBothEndsIncluded)
{
    Date now {1'000'000};
    struct Case {
        const char* name;
        std::optional<Date> handedOver;
        bool recent;
    };
    const Case cases[] = {
        {"no hand-over", std::nullopt, false},
        {"at now", now, true},
        {"exactly the window ago", Date {now.secondsSinceReferenceDate - 3600}, true},
        {"just past the window", Date {now.secondsSinceReferenceDate - 3600.001}, false},
        {"a second in the future", Date {now.secondsSinceReferenceDate + 1}, false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(DesignerLink::cameRecently(testCase.handedOver, now), testCase.recent) << testCase.name;
}

TEST(DesignerLink, TheURLHasExactlyTheOneQueryItem)
{
    EXPECT_EQ(DesignerLink::base().substr(0, 8), "https://");
    EXPECT_TRUE(DesignerLink::base().ends_with("/designer"));
    EXPECT_EQ(DesignerLink::url(), DesignerLink::base() + "?mac=" + DesignerLink::clientValue);
    EXPECT_EQ(DesignerLink::urlFromBase("https://x.test/designer?a=1&mac=old"), std::string("https://x.test/designer?mac=") + DesignerLink::clientValue);
    EXPECT_EQ(DesignerLink::urlFromBase("https://x.test/designer?a=1#top"), std::string("https://x.test/designer?mac=") + DesignerLink::clientValue + "#top");
}

}  // namespace
}  // namespace murel
