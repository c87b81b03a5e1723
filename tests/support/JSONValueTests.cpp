/*
 * Checks JSONValue's reading, writing, equality and conversion to and from nlohmann values. Most
 * cases give text to JSONValue::parse, which returns an empty optional on any rejection. The
 * result is then compared either with a value built from Array and Object initialisers or with
 * nlohmann's own reading of the same text. Writing goes through serialized, which also returns an
 * optional, so the checks cover both the exact text produced and the values that must give no text
 * at all. Limits on value count and nesting depth are probed with texts built by nested.
 */
#include "support/JSONValue.h"

#include "fakes/ScopedNumericLocale.h"

#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>

namespace murel {
namespace {

// Builds depth copies of open, then inner, then depth copies of close; for example nested(2, "[",
// "]", "1") gives [[1]].
std::string nested(size_t depth, std::string_view open, std::string_view close, std::string_view inner = "")
{
    std::string text;
    for (size_t level = 0; level < depth; ++level)
        text += open;
    text += inner;
    for (size_t level = 0; level < depth; ++level)
        text += close;
    return text;
}

TEST(JSONValue, ReadsEveryCaseAndWritesTheSameValueBack)
{
    // The array holds one value of each JSON case, so the round trip below passes through every
    // kind.
    auto value = JSONValue::parse(R"([1, "a", null, true, {"e": []}])");
    ASSERT_TRUE(value);
    // Numbers are built from doubles, so the literal 1 in the text must equal 1.0 here.
    JSONValue expected = JSONValue::Array {1.0, "a", nullptr, true, JSONValue::Object {{"e", JSONValue::Array {}}}};
    EXPECT_EQ(*value, expected);
    const auto& elements = *value->arrayValue();
    EXPECT_EQ(elements[0].kind(), JSONValue::Kind::number);
    EXPECT_EQ(elements[1].kind(), JSONValue::Kind::string);
    EXPECT_EQ(elements[2].kind(), JSONValue::Kind::null);
    EXPECT_EQ(elements[3].kind(), JSONValue::Kind::boolean);
    EXPECT_EQ(elements[4].kind(), JSONValue::Kind::object);

    // Only the round trip is checked here: reading the written text back must give an equal value,
    // whatever the exact text is.
    auto written = value->serialized();
    ASSERT_TRUE(written);
    EXPECT_EQ(JSONValue::parse(*written), value);
}

TEST(JSONValue, MemberIsPresentOnlyForObjectsHoldingTheKey)
{
    // Arrays and scalars, including a string whose content equals the key, have no members, so
    // member returns a null pointer instead of failing.
    for (const char* text : {"[1]", "\"key\"", "null", "1", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(JSONValue::parse(text)->member("key"), nullptr);
    }
    // A key whose value is null is still present: member points at a null value, unlike the null
    // pointer given for a missing key.
    auto object = JSONValue::parse(R"({"key": null, "other": 2})");
    ASSERT_NE(object->member("key"), nullptr);
    EXPECT_TRUE(object->member("key")->isNull());
    EXPECT_EQ(object->member("missing"), nullptr);
}

TEST(JSONValue, EqualityFollowsCasesAndPayloads)
{
    // Numbers compare by value and objects by their set of members whatever the order, while
    // arrays compare in order and values of different cases never match.
    EXPECT_EQ(*JSONValue::parse("1"), *JSONValue::parse("1.0"));
    EXPECT_EQ(*JSONValue::parse(R"({"a": 1, "b": [true]})"), *JSONValue::parse(R"({"b": [true], "a": 1})"));
    EXPECT_NE(*JSONValue::parse("true"), *JSONValue::parse("1"));
    EXPECT_NE(*JSONValue::parse("[1, 2]"), *JSONValue::parse("[2, 1]"));
    EXPECT_NE(*JSONValue::parse(R"({"a": 1})"), *JSONValue::parse(R"({"a": 1, "b": 1})"));
    EXPECT_NE(*JSONValue::parse("null"), *JSONValue::parse("\"\""));
}

TEST(JSONValue, ReadingRejectsWhatIsNotOneValidJSONValue)
{
    struct Case {
        const char* name;
        std::string text;
    };
    // Each case must make parse return nothing. The NUL cases are built with explicit lengths so
    // the bytes after the NUL stay in the string; a reader that stopped at the first NUL would see
    // only a valid "[1]".
    const Case cases[] = {
        {"empty text", ""},
        {"two values", "1 2"},
        {"trailing comma", "[1,]"},
        {"comment", "/* note */ 1"},
        {"single quotes", "'a'"},
        {"NaN literal", "NaN"},
        {"number too large for a double", "1e400"},
        {"invalid UTF-8 in a string", "\"\xff\""},
        {"invalid UTF-8 in a key", "{\"\xc3\x28\": 1}"},
        {"overlong encoding of a slash", "\"\xc0\xaf\""},
        {"lone high surrogate", R"("\ud800")"},
        {"lone low surrogate", R"("\udc00")"},
        {"high surrogate before a plain escape", R"("\ud800\u0041")"},
        {"unescaped control character", "\"a\nb\""},
        {"NUL byte then garbage after the value", std::string("[1]\0junk", 8)},
        {"NUL byte then white space", std::string("[1]\0 ", 5)},
        {"NUL byte inside an array", std::string("[1,\0 2]", 7)},
        {"NUL byte inside a string", std::string("\"a\0b\"", 5)},
        {"only a NUL byte", std::string(1, '\0')},
        {"garbage after the value", "[1] x"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(JSONValue::parse(testCase.text));
    }
}

// Long plain texts take a shortcut around the library's reader: whatever the documents around
// them hold, the outcome must be the library's own.
TEST(JSONValue, LongTextsReadAsTheLibraryReadsThem)
{
    const std::string longText(5000, 'A');
    const std::string otherLongText = std::string(4999, 'b') + "c";
    struct Case {
        const char* name;
        std::string text;
    };
    // Each document puts a long text next to something the shortcut could mishandle: escapes
    // beside or inside it, raw bytes, broken syntax around it, or a repeated key. Some of these
    // documents are valid and some are not.
    const Case cases[] = {
        {"long texts among short ones and escapes", R"({"k":")" + longText + R"(","a":["x\"y",")" + otherLongText + R"(","\\"],")" + longText + R"(":"v"})"},
        {"a long key then its value", R"({")" + otherLongText + R"(":")" + longText + R"("})"},
        {"a long text alone", '"' + longText + '"'},
        {"an escaped quote just before a long text", R"(["a\"",")" + longText + R"("])"},
        {"an escaped backslash ending a long text", R"([")" + longText + R"(\\","z"])"},
        {"an escape inside a long text", R"([")" + longText + R"(\u00e9"])"},
        {"UTF-8 inside a long text", "[\"" + longText + "\xc3\xa9\"]"},
        {"invalid UTF-8 inside a long text", "[\"" + longText + "\xff\"]"},
        {"a raw line break inside a long text", "[\"" + longText + "\n\"]"},
        {"an unterminated long text", "[\"" + longText},
        {"long texts without a comma", "[\"" + longText + "\" \"" + longText + "\"]"},
        {"a broken literal before a long text", "[tru\"" + longText + "\"]"},
        {"a long text after an unterminated short one", "[\"a, \"" + longText + "\"]"},
        {"a repeated long key", R"({")" + longText + R"(":1,")" + longText + R"(":2})"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto value = JSONValue::parse(testCase.text);
        // Acceptance must match nlohmann::json::accept exactly. An accepted value must also
        // convert to what nlohmann::json::parse gives, so for a repeated key JSONValue keeps
        // whichever value the library keeps.
        ASSERT_EQ(value.has_value(), nlohmann::json::accept(testCase.text));
        if (value) {
            EXPECT_EQ(value->toJSON(), nlohmann::json::parse(testCase.text));
        }
    }
}

TEST(JSONValue, WhiteSpaceAroundTheValueIsAccepted)
{
    // Space, tab, carriage return and newline are skipped on both sides of the value.
    EXPECT_EQ(JSONValue::parse(" \t\r\n[1] \n"), JSONValue(JSONValue::Array {1}));
}

TEST(JSONValue, IntegerLiteralsKeepTheirExactValue)
{
    // An empty optional means the literal has no exact int64 value.
    constexpr auto absent = std::optional<std::int64_t>();
    struct Case {
        const char* literal;
        std::optional<std::int64_t> integer;
    };
    // 9007199254740993 is 2^53 + 1, which no double holds, yet integerValue returns it exactly.
    // Literals past either end of the int64 range give no integer but still read as numbers.
    // -9.223372036854775808e18 is exactly -2^63 as a double, so it maps to the int64 minimum.
    const Case cases[] = {
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9007199254740993", 9007199254740993},
        {"-0", 0},
        {"9223372036854775808", absent},
        {"18446744073709551615", absent},
        {"-9223372036854775809", absent},
        {"100000000000000000000000", absent},
        // A fraction or an exponent is judged through its double.
        {"3.0", 3},
        {"1e3", 1000},
        {"-9.223372036854775808e18", std::numeric_limits<std::int64_t>::min()},
        {"1.5", absent},
        {"1e300", absent},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.literal);
        auto value = JSONValue::parse(testCase.literal);
        ASSERT_TRUE(value);
        EXPECT_EQ(value->integerValue(), testCase.integer);
        EXPECT_EQ(value->kind(), JSONValue::Kind::number);
    }
    // A string holding digits is not a number, so it has no integer value.
    EXPECT_FALSE(JSONValue("7").integerValue());
    // These two integers share one double, because 2^53 + 1 rounds to 2^53. Equality must
    // therefore compare the exact integers.
    EXPECT_NE(*JSONValue::parse("9007199254740993"), *JSONValue::parse("9007199254740992"));
}

TEST(JSONValue, WritesIntegersExactly)
{
    // The int64 extremes and 2^53 + 1 must be written digit for digit, with no rounding through a
    // double and no exponent.
    const std::string text = "[-9223372036854775808,9007199254740993,9223372036854775807]";
    EXPECT_EQ(JSONValue::parse(text)->serialized(), text);
    EXPECT_EQ(JSONValue(std::int64_t(9223372036854775807)).serialized(), "9223372036854775807");
    // An nlohmann integer keeps its exact value through fromJSON as well.
    EXPECT_EQ(JSONValue::fromJSON(nlohmann::json(std::int64_t(9007199254740993)))->integerValue(), 9007199254740993);
}

TEST(JSONValue, ReadingStopsPastTheValueLimit)
{
    // Containers count as values: [[0,0]] holds four.
    EXPECT_TRUE(JSONValue::parse("[[0,0]]", 4));
    EXPECT_FALSE(JSONValue::parse("[[0,0]]", 3));
    // An object counts itself and each member value but not its keys, so {"a":1,"b":"x"} holds
    // three values.
    EXPECT_TRUE(JSONValue::parse(R"({"a":1,"b":"x"})", 3));
    EXPECT_FALSE(JSONValue::parse(R"({"a":1,"b":"x"})", 2));
}

TEST(JSONValue, ReadsASurrogatePairAsOneCharacter)
{
    // The two escapes join into one four-byte UTF-8 character rather than two separate halves; the
    // slash after them is kept as it is.
    auto value = JSONValue::parse(R"("\ud83d\ude00/")");
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->stringValue(), "\xf0\x9f\x98\x80/");
}

TEST(JSONValue, NestingStopsAtTheDepthLimit)
{
    // maximumDepth levels are accepted and one more is refused, for arrays and for objects alike.
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maximumDepth, "[", "]")));
    EXPECT_FALSE(JSONValue::parse(nested(JSONValue::maximumDepth + 1, "[", "]")));
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maximumDepth, "{\"a\":", "}", "1")));
    EXPECT_FALSE(JSONValue::parse(nested(JSONValue::maximumDepth + 1, "{\"a\":", "}", "1")));
    // Each repetition opens two containers, so maximumDepth / 2 repetitions reach the limit with 1
    // inside, and an inner [] goes one level past it.
    EXPECT_TRUE(JSONValue::parse(nested(JSONValue::maximumDepth / 2, "{\"a\":[", "]}", "1")));
    EXPECT_FALSE(JSONValue::parse(nested(JSONValue::maximumDepth / 2, "{\"a\":[", "]}", "[]")));
}

TEST(JSONValue, RejectsAHundredThousandLevelsWithoutExhaustingTheStack)
{
    // These depths are far past maximumDepth, so this passes only if reading gives up at the
    // limit. It must do so even for unclosed input that never reaches a closing bracket.
    EXPECT_FALSE(JSONValue::parse(nested(100000, "[", "]")));
    EXPECT_FALSE(JSONValue::parse(nested(100000, "{\"a\":", "}", "1")));
    // Unclosed, as a truncated hostile file would be.
    EXPECT_FALSE(JSONValue::parse(std::string(100000, '[')));
}

TEST(JSONValue, WritesCompactSortedUTF8WithoutEscapingSlashes)
{
    // Keys are given as b, a, c but must be written sorted. The non-ASCII bytes go out as raw
    // UTF-8, and the slashes in the URL stay unescaped.
    JSONValue value = JSONValue::Object {{"b", "http://x/y"}, {"a", "\xc3\xa9\xe2\x80\x99"}, {"c", JSONValue::Array {0.5, nullptr, false}}};
    EXPECT_EQ(value.serialized(), R"({"a":"é’","b":"http://x/y","c":[0.5,null,false]})");
    // Quote, backslash and newline are still escaped.
    EXPECT_EQ(JSONValue("quote \" and \\ and \n").serialized(), R"("quote \" and \\ and \n")");
}

TEST(JSONValue, WritesWholeNumbersAsIntegers)
{
    // Whole doubles print without a decimal point, 2^53 still in full digits, while 1e300 takes
    // exponent form.
    JSONValue value = JSONValue::Array {1.0, -3.0, 2.5, 1e300, 9007199254740992.0};
    EXPECT_EQ(value.serialized(), "[1,-3,2.5,1e+300,9007199254740992]");
}

TEST(JSONValue, WritingFailsRatherThanReplacingWhatJSONCannotHold)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        JSONValue value;
    };
    // NaN, an infinity at any depth, and invalid UTF-8 in a string or a key cannot be written.
    // serialized and checkedDump of the nlohmann conversion must both return nothing instead of
    // writing a substitute.
    const Case cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN()},
        {"infinity deep inside", JSONValue::Object {{"a", JSONValue::Array {1.0, JSONValue::Object {{"b", -infinity}}}}}},
        {"invalid UTF-8 in a string", JSONValue::Array {std::string("\xff")}},
        {"invalid UTF-8 in a key", JSONValue::Object {{std::string("\xc3"), 1.0}}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_FALSE(testCase.value.serialized());
        EXPECT_FALSE(checkedDump(testCase.value.toJSON()));
    }
}

TEST(JSONValue, ConvertsToAndFromNlohmannValues)
{
    // Numbers stay floating point in the nlohmann value, and an empty object survives the round
    // trip through fromJSON.
    JSONValue value = JSONValue::Object {{"n", 2.5}, {"list", JSONValue::Array {true, "s", nullptr}}, {"empty", JSONValue::Object {}}};
    nlohmann::json converted = value.toJSON();
    EXPECT_TRUE(converted["n"].is_number_float());
    EXPECT_TRUE(converted["list"][0].is_boolean());
    EXPECT_TRUE(converted["list"][2].is_null());
    EXPECT_TRUE(converted["empty"].is_object());
    EXPECT_EQ(JSONValue::fromJSON(converted), value);

    // An nlohmann integer becomes a number equal to 7.0. NaN has no JSON form, so fromJSON returns
    // nothing for it.
    EXPECT_EQ(JSONValue::fromJSON(nlohmann::json(7)), JSONValue(7.0));
    EXPECT_FALSE(JSONValue::fromJSON(nlohmann::json(std::numeric_limits<double>::quiet_NaN())));
}

TEST(JSONValue, ReadsAndWritesNumbersTheSameWayInACommaLocale)
{
    // The results are declared outside the block so they survive it; the checks then run after the
    // locale switch has been undone.
    std::optional<JSONValue> value;
    std::optional<std::string> written;
    {
        testing::ScopedNumericLocale commaLocale;
        // switched is false when no decimal-comma locale could be set, and the case is skipped.
        if (!commaLocale.switched())
            GTEST_SKIP() << "no locale with a decimal comma is installed";
        value = JSONValue::parse("[0.5, 1e-3]");
        written = value ? value->serialized() : std::nullopt;
    }
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, (JSONValue(JSONValue::Array {0.5, 0.001})));
    // Both reading and writing must keep the dot form although the active locale uses a decimal
    // comma.
    EXPECT_EQ(written, "[0.5,0.001]");
}

}  // namespace
}  // namespace murel
