/*
 * Checks DesignerLink's pure helpers. cameRecently decides whether a hand-over time falls within a
 * window ending at now. url and urlFromBase build the designer address with a single mac query
 * item, which replaces any existing query and keeps a fragment. Each table-driven test tags a
 * failure with its case.
 */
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
    // These cases pin a window of 3600 seconds that is closed at both ends. Now minus 3600 counts,
    // now minus 3600.001 does not, and a time after now is never recent.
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
    // Existing query items, including an old mac, are dropped rather than merged; the next check
    // shows a fragment is carried after the new query.
    EXPECT_EQ(DesignerLink::urlFromBase("https://x.test/designer?a=1&mac=old"), std::string("https://x.test/designer?mac=") + DesignerLink::clientValue);
    EXPECT_EQ(DesignerLink::urlFromBase("https://x.test/designer?a=1#top"), std::string("https://x.test/designer?mac=") + DesignerLink::clientValue + "#top");
}

TEST(DesignerLink, TheClientValueIsEncodedAsAQueryValue)
{
    struct Case {
        const char* client;
        const char* expected;
    };
    const Case cases[] = {
        {"murel-1.4_linux~x", "https://x.test/designer?mac=murel-1.4_linux~x"},
        {"a&b=c", "https://x.test/designer?mac=a%26b%3Dc"},
        {"a#b", "https://x.test/designer?mac=a%23b"},
        {"a?b/c", "https://x.test/designer?mac=a%3Fb%2Fc"},
        {"a b+c%", "https://x.test/designer?mac=a%20b%2Bc%25"},
        {"\xC3\xA9", "https://x.test/designer?mac=%C3%A9"},
        {"", "https://x.test/designer?mac="},
    };
    // Reserved and non-ASCII bytes of the client value are percent-encoded with uppercase hex,
    // while '-', '.', '_' and '~' pass through. An empty client still yields an empty mac item.
    for (const Case& testCase : cases)
        EXPECT_EQ(DesignerLink::urlFromBase("https://x.test/designer?old=1", testCase.client), testCase.expected) << testCase.client;
}

}  // namespace
}  // namespace murel
