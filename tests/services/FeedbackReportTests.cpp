/*
 * Checks how FeedbackReport cleans its input and writes JSON, and how FeedbackMail turns a report
 * into a mailto draft. The report trims its message and email, limits the message by UTF-16 units,
 * base64-encodes attachments, and writes keys in a fixed order with system facts sorted. The mail
 * carries the message and facts but never the email or the attachments, and it percent-encodes
 * every byte outside the unreserved set.
 */
#include "services/FeedbackMail.h"
#include "services/FeedbackReport.h"

#include "support/JSONValue.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using Kind = FeedbackReport::Kind;

TEST(FeedbackReport, TrimsTheMessageAndDropsAnEmptyEmail)
{
    // Trimming covers spaces, newlines, tabs and carriage returns. An email that trims to empty
    // becomes nullopt, while an empty message stays an empty string.
    FeedbackReport report(Kind::bug, " \n\t hello \r\n", "   \n");
    EXPECT_EQ(report.message, "hello");
    EXPECT_EQ(report.email, std::nullopt);
    EXPECT_EQ(report.app(), "murel");
    EXPECT_EQ(FeedbackReport(Kind::bug, " \n \n").message, "");
    EXPECT_EQ(FeedbackReport(Kind::bug, "m", "  a@b.de ").email, "a@b.de");
}

TEST(FeedbackReport, MessageLimitCountsUTF16UnitsAfterTrimming)
{
    std::string exactly(5000, 'x');
    // The limit is 5000 UTF-16 units counted after trimming, so surrounding whitespace is free and
    // an empty message passes.
    EXPECT_TRUE(FeedbackReport::isWithinMessageLimit("  " + exactly + "\n "));
    EXPECT_FALSE(FeedbackReport::isWithinMessageLimit(exactly + "x"));
    EXPECT_TRUE(FeedbackReport::isWithinMessageLimit(""));
    // 2500 characters outside the basic plane are 5000 units; one more is over.
    std::string emoji;
    // Each four-byte UTF-8 character counts as two UTF-16 units, so 2500 of them reach exactly
    // 5000.
    for (int index = 0; index < 2500; ++index)
        emoji += "\xF0\x9F\x98\x80";
    EXPECT_TRUE(FeedbackReport::isWithinMessageLimit(emoji));
    EXPECT_FALSE(FeedbackReport::isWithinMessageLimit(emoji + "x"));
}

TEST(FeedbackReport, EmailCheck)
{
    struct Case {
        std::string text;
        bool valid;
    };
    std::string longLocal(250, 'a');
    // A valid address trims to a local part, a single @ and a dotted domain, with no spaces. It
    // may be at most 254 units long.
    const Case cases[] = {
        {"a@b.c", true},
        {"  a@b.c \n", true},
        {"a@bc", false},
        {"a b@c.d", false},
        {"a@@b.c", false},
        {"@b.c", false},
        {"a@b.", false},
        {"", false},
        {longLocal + "@b.c", true},          // 254 units
        {longLocal + "a@b.c", false},        // 255 units, matching the pattern
        {"\xC3\xA4@\xC3\xB6.de", true},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(FeedbackReport::isValidEmail(testCase.text), testCase.valid) << testCase.text;
}

TEST(FeedbackReport, AttachmentsAreBase64AndCountedTogether)
{
    FeedbackReport report(Kind::other, "m", std::nullopt, {},
        {FeedbackReport::Attachment("a", bytesOf("abc")), FeedbackReport::Attachment("b", bytesOf("abcdef"))});
    EXPECT_EQ(report.attachments[0].content(), "YWJj");
    EXPECT_EQ(report.attachments[1].content(), "YWJjZGVm");
    // The count is of base64 characters, not raw bytes: 4 for abc plus 8 for abcdef gives 12.
    EXPECT_EQ(report.attachmentCharacters(), 12u);
    EXPECT_EQ(FeedbackReport(Kind::other, "m").attachmentCharacters(), 0u);
}

TEST(FeedbackReport, KindsKeepTheirWordsAndOrder)
{
    // Both the order of allCases and the raw words are fixed, and fromRaw is case-sensitive.
    auto kinds = allCases<Kind>();
    ASSERT_EQ(kinds.size(), 3u);
    EXPECT_EQ(rawValue(kinds[0]), "bug");
    EXPECT_EQ(rawValue(kinds[1]), "idea");
    EXPECT_EQ(rawValue(kinds[2]), "other");
    EXPECT_EQ(fromRaw<Kind>("idea"), Kind::idea);
    EXPECT_EQ(fromRaw<Kind>("Idea"), std::nullopt);
}

TEST(FeedbackReportJSON, KeysInOrderAndNoEmailWhenAbsent)
{
    FeedbackReport report(Kind::bug, "hi", "  ", {{"b", "2"}, {"a", "1"}}, {FeedbackReport::Attachment("f.txt", bytesOf("x"))});
    // A blank email is omitted entirely, and system entries come out sorted by key whatever order
    // they were given in.
    EXPECT_EQ(report.json(),
        R"({"app":"murel","kind":"bug","message":"hi","system":{"a":"1","b":"2"},"attachments":[{"name":"f.txt","content":"eA=="}]})");
    report.email = "a@b.de";
    EXPECT_NE(report.json().find(R"("message":"hi","email":"a@b.de","system")"), std::string::npos);
}

TEST(FeedbackReportJSON, InvalidUTF8IsRepairedInsteadOfFailing)
{
    FeedbackReport report(Kind::bug, "bad \xC3 byte", std::nullopt, {{"key\xFF", "value\xFE"}});
    std::optional<JSONValue> parsed = JSONValue::parse(report.json());
    ASSERT_TRUE(parsed);
    // Invalid UTF-8 in the message and in system keys and values is replaced, so json still
    // produces parseable text.
    EXPECT_EQ(*parsed->member("message")->stringValue(), "bad \xEF\xBF\xBD byte");
    EXPECT_EQ(*parsed->member("system")->member("key\xEF\xBF\xBD")->stringValue(), "value\xEF\xBF\xBD");
}

TEST(FeedbackMail, BodyAndSubject)
{
    FeedbackReport bare(Kind::idea, "Just this");
    EXPECT_EQ(FeedbackMail::body(bare), "Just this");
    // The subject is a bracketed prefix plus a word for the kind. Both the subject and the body
    // are percent-encoded.
    EXPECT_EQ(FeedbackMail::draftURL(bare), "mailto:" + FeedbackMail::address() + "?subject=%5BMurel%5D%20Idee&body=Just%20this");

    FeedbackReport withFacts(Kind::bug, "m", "me@x.de", {{"b", "2"}, {"a", "1"}}, {FeedbackReport::Attachment("secret", bytesOf("s"))});
    // Facts follow the message after a blank line and a --- separator, one "key: value" per line,
    // sorted by key.
    EXPECT_EQ(FeedbackMail::body(withFacts), "m\n\n---\na: 1\nb: 2");
    std::string url = FeedbackMail::draftURL(withFacts);
    EXPECT_EQ(url.substr(url.find('?')), "?subject=%5BMurel%5D%20Problem&body=m%0A%0A---%0Aa%3A%201%0Ab%3A%202");
    // Neither the sender's email nor any attachment name or content reaches the draft.
    EXPECT_EQ(url.find("me%40x.de"), std::string::npos);
    EXPECT_EQ(url.find("secret"), std::string::npos);
}

TEST(FeedbackMail, EveryCharacterOutsideTheUnreservedSetIsEscaped)
{
    struct Case {
        const char* message;
        const char* encoded;
    };
    const Case cases[] = {
        {"a&cc=evil@x.de", "a%26cc%3Devil%40x.de"},
        {"50% + ?#", "50%25%20%2B%20%3F%23"},
        {"line\r\nBcc: x", "line%0D%0ABcc%3A%20x"},
        {"\xC3\xA4", "%C3%A4"},
        {"A-z_0.9~", "A-z_0.9~"},
    };
    for (const Case& testCase : cases) {
        std::string url = FeedbackMail::draftURL(FeedbackReport(Kind::other, testCase.message));
        EXPECT_EQ(url.substr(url.find("&body=") + 6), testCase.encoded) << testCase.message;
    }
}

}  // namespace
}  // namespace murel
