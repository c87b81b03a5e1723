/*
 * Checks the Unicode helpers that count UTF-16 units and grapheme clusters, cut a text to a number
 * of graphemes, validate UTF-8, trim white space and compose to NFC. The texts mix emoji, flags,
 * combining marks and CR LF, the cases where code points, UTF-16 units and graphemes give
 * different counts.
 */
#include "support/Unicode.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// Test texts are written as UTF-8 escapes so the file's encoding cannot change them.
constexpr const char* grinning = "\xf0\x9f\x98\x80";              // U+1F600
// Each regional indicator lies above U+FFFF and takes 4 UTF-16 units' worth as a pair, so two
// flags give 8 units but only 2 graphemes.
constexpr const char* flagFR = "\xf0\x9f\x87\xab\xf0\x9f\x87\xb7";  // regional indicators F R
constexpr const char* eAcute = "e\xcc\x81";                        // e + U+0301
// Two emoji of 2 units each around a 1-unit joiner make 5 UTF-16 units that form one grapheme.
constexpr const char* family = "\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x91\xa7";  // woman ZWJ girl

TEST(Unicode, CountsUTF16UnitsAndGraphemes)
{
    struct Case {
        const char* name;
        std::string text;
        size_t utf16;
        size_t graphemes;
    };
    // CR LF counts as one grapheme, so a CR LF b is 4 units but 3 graphemes; a combining mark
    // joins the e before it; an invalid byte counts as one unit and one grapheme.
    const Case cases[] = {
        {"empty", "", 0, 0},
        {"ASCII", "abc", 3, 3},
        {"two-byte letter", "\xc3\xa9", 1, 1},
        {"emoji above U+FFFF", grinning, 2, 1},
        {"carriage return and line feed", "a\r\nb", 4, 3},
        {"flag", std::string(flagFR) + flagFR, 8, 2},
        {"combining mark", std::string(eAcute) + "x", 3, 2},
        {"joined emoji", family, 5, 1},
        {"invalid byte", "a\xff" "b", 3, 3},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(Unicode::utf16Length(testCase.text), testCase.utf16);
        EXPECT_EQ(Unicode::graphemeCount(testCase.text), testCase.graphemes);
    }
}

TEST(Unicode, PrefixNeverSplitsAGrapheme)
{
    // graphemePrefix(text, n) keeps the first n graphemes whole, so e with its mark, the flag
    // pair, CR LF and the emoji each count as one, and any n past the end gives back the whole
    // text.
    std::string text = std::string(eAcute) + flagFR + "\r\n" + grinning;
    EXPECT_EQ(Unicode::graphemePrefix(text, 0), "");
    EXPECT_EQ(Unicode::graphemePrefix(text, 1), eAcute);
    EXPECT_EQ(Unicode::graphemePrefix(text, 2), std::string(eAcute) + flagFR);
    EXPECT_EQ(Unicode::graphemePrefix(text, 3), std::string(eAcute) + flagFR + "\r\n");
    EXPECT_EQ(Unicode::graphemePrefix(text, 4), text);
    EXPECT_EQ(Unicode::graphemePrefix(text, 99), text);
}

TEST(Unicode, ValidatesUTF8)
{
    EXPECT_TRUE(Unicode::isValidUTF8(std::string("a") + grinning + eAcute));
    for (const char* text : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
        SCOPED_TRACE(::testing::PrintToString(text));
        EXPECT_FALSE(Unicode::isValidUTF8(text));
    }
}

TEST(Unicode, TrimsUnicodeWhiteSpaceAndNormalizes)
{
    // The multi-byte sequences before "a" are trimmed along with the ASCII space, tab and line
    // ends, while the space inside "a b" stays.
    EXPECT_EQ(Unicode::trimmingWhitespace(" \t\n\xc2\xa0\xe3\x80\x80 a b \r\n"), "a b");
    EXPECT_EQ(Unicode::trimmingWhitespace(" \xe2\x80\x83 "), "");
    // Composing turns e followed by U+0301 into one precomposed code point.
    EXPECT_EQ(Unicode::nfc(eAcute), "\xc3\xa9");
}

}  // namespace
}  // namespace murel
