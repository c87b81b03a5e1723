/*
 * Tests for StageEvent::from, which turns a parsed JSON body into an optional event and returns
 * nullopt when the body is rejected. Each test builds a table of Case rows from literal JSON or
 * helper builders and hands it to expectEvents, which compares every result with the expected
 * event under its own trace name. The tables pin down the accepted type strings, the numeric
 * bounds, the length limits, and which faults drop a whole message rather than just a field.
 */
#include "stage/StageEvent.h"

#include "support/Base64.h"

#include <gtest/gtest.h>
#include <limits>

namespace murel {
namespace {

// Parses a literal body and records a test failure naming the text if it fails to parse, then
// falls back to a default JSONValue so the table can still be built.
JSONValue body(std::string_view json)
{
    auto value = JSONValue::parse(json);
    EXPECT_TRUE(value.has_value()) << json;
    return value.value_or(JSONValue());
}

// Concatenates piece count times. For example, ("ab", 3) gives "ababab", and a count of 0 gives an
// empty string.
std::string repeated(std::string_view piece, size_t count)
{
    std::string text;
    for (size_t index = 0; index < count; ++index)
        text += piece;
    return text;
}

// A palette body of count strings, each element made by element(index).
template<typename Element>
JSONValue paletteOf(size_t count, Element element)
{
    // The array is sized up front and filled in order, so element(index) sees every index from 0
    // to count - 1 exactly once.
    JSONValue::Array colors(count);
    for (size_t index = 0; index < count; ++index)
        colors[index] = element(index);
    return JSONValue::Object {{"type", "palette"}, {"colors", std::move(colors)}};
}

// Gives a distinct seven-character string per index, for example index 5 gives "#100005". Its
// length stays well under the 64-character element limit until index 900000.
std::string colorAt(size_t index) { return "#" + std::to_string(100000 + index); }

// Builds the same strings that paletteOf with colorAt places at each index, so expected palettes
// can be compared position by position.
std::vector<std::string> numberedColors(size_t count)
{
    std::vector<std::string> colors;
    for (size_t index = 0; index < count; ++index)
        colors.push_back(colorAt(index));
    return colors;
}

// One table row. An expected value of nullopt means the body must be rejected.
struct Case {
    const char* name;
    JSONValue body;
    std::optional<StageEvent> expected;
};

void expectEvents(const std::vector<Case>& cases)
{
    for (const Case& testCase : cases) {
        // Attaches the row name to any failure in this iteration, so a failing row can be found
        // within its table.
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(StageEvent::from(testCase.body), testCase.expected);
    }
}

// Rows where the body is not an object, or its type is missing, not a string, or not one of the
// known names, must yield no event. The ready rows show that keys other than type are ignored.
TEST(StageEvent, BodiesWithoutAType)
{
    expectEvents({
        {"a list", body(R"([{"type": "ready"}])"), std::nullopt},
        {"a string", body(R"("ready")"), std::nullopt},
        {"null", body("null"), std::nullopt},
        {"a map without type", body(R"({"colors": []})"), std::nullopt},
        {"a type that is not a string", body(R"({"type": 1})"), std::nullopt},
        {"an unknown type", body(R"({"type": "hello"})"), std::nullopt},
        {"types compare case-sensitively", body(R"({"type": "Ready"})"), std::nullopt},
        {"ready", body(R"({"type": "ready"})"), StageEvent::ready()},
        {"other keys are ignored", body(R"({"type": "ready", "play": 3, "extra": [1]})"), StageEvent::ready()},
        {"glass ready", body(R"({"type": "glassReady"})"), StageEvent::glassReady()},
    });
}

TEST(StageEvent, Stats)
{
    // NaN has no JSON spelling, so the fps field is inserted as a double after parsing the rest of
    // the body.
    JSONValue notANumber = body(R"({"type": "stats", "maxFps": 60, "renderScale": 1})");
    notANumber.objectValue()->insert_or_assign("fps", std::numeric_limits<double>::quiet_NaN());
    // The "truncated cap" row expects maxFps 60.7 to become 60 while fps 59.9 is kept. The bounds
    // rows accept fps and maxFps from 0 to 1000 and renderScale from 0 to 8 inclusive. Any value
    // outside those bounds, any missing value, or any value of the wrong kind rejects the whole
    // event.
    expectEvents({
        {"truncated cap", body(R"({"type": "stats", "fps": 59.9, "maxFps": 60.7, "renderScale": 2})"),
            StageEvent::stats(59.9, 60, 2.0)},
        {"lowest bounds", body(R"({"type": "stats", "fps": 0, "maxFps": 0, "renderScale": 0})"),
            StageEvent::stats(0, 0, 0)},
        {"highest bounds", body(R"({"type": "stats", "fps": 1000, "maxFps": 1000, "renderScale": 8})"),
            StageEvent::stats(1000, 1000, 8)},
        {"render scale past 8", body(R"({"type": "stats", "fps": 60, "maxFps": 60, "renderScale": 8.01})"), std::nullopt},
        {"negative fps", body(R"({"type": "stats", "fps": -1, "maxFps": 60, "renderScale": 1})"), std::nullopt},
        {"fps past 1000", body(R"({"type": "stats", "fps": 1000.5, "maxFps": 60, "renderScale": 1})"), std::nullopt},
        {"cap past 1000", body(R"({"type": "stats", "fps": 60, "maxFps": 1000.1, "renderScale": 1})"), std::nullopt},
        {"negative cap", body(R"({"type": "stats", "fps": 60, "maxFps": -0.5, "renderScale": 1})"), std::nullopt},
        {"missing render scale", body(R"({"type": "stats", "fps": 60, "maxFps": 60})"), std::nullopt},
        {"a boolean is not a number", body(R"({"type": "stats", "fps": true, "maxFps": 60, "renderScale": 1})"), std::nullopt},
        {"a numeric string is not a number", body(R"({"type": "stats", "fps": "60", "maxFps": 60, "renderScale": 1})"), std::nullopt},
        {"not a number", notANumber, std::nullopt},
    });
}

TEST(StageEvent, Palette)
{
    // Builds elements from colorAt, so each row's expected palette can be rebuilt independently
    // with numberedColors.
    auto shortColor = [](size_t index) { return JSONValue(colorAt(index)); };
    // Twenty distinct colours, of which only the first sixteen are expected to survive in the
    // first row.
    std::vector<std::string> twenty = numberedColors(20);
    // "e" and a combining accent: two code points, three bytes, one character.
    const std::string accented = "e\xCC\x81";
    // Rows show that a palette keeps at most sixteen entries, yet the whole list is still checked.
    // 256 elements are accepted and 257 are rejected, and one bad element at position 200, beyond
    // the kept sixteen, still rejects the event. The element limit is 64 characters, not bytes: 64
    // accented characters span 192 bytes and pass.
    expectEvents({
        {"twenty colours keep the first sixteen", paletteOf(20, shortColor),
            StageEvent::palette(std::vector<std::string>(twenty.begin(), twenty.begin() + 16))},
        {"fewer than sixteen are all kept", body(R"({"type": "palette", "colors": ["#FFFFFF", "red"]})"),
            StageEvent::palette({"#FFFFFF", "red"})},
        {"empty list", body(R"({"type": "palette", "colors": []})"), StageEvent::palette({})},
        {"256 elements", paletteOf(256, shortColor), StageEvent::palette(numberedColors(16))},
        {"257 elements", paletteOf(257, shortColor), std::nullopt},
        {"a 64-character element", paletteOf(1, [](size_t) { return JSONValue(std::string(64, 'a')); }),
            StageEvent::palette({std::string(64, 'a')})},
        {"a 65-character element in position 200",
            paletteOf(201, [&](size_t index) { return index == 200 ? JSONValue(std::string(65, 'a')) : shortColor(index); }),
            std::nullopt},
        {"64 accented characters are 192 bytes", paletteOf(1, [&](size_t) { return JSONValue(repeated(accented, 64)); }),
            StageEvent::palette({repeated(accented, 64)})},
        {"65 accented characters", paletteOf(1, [&](size_t) { return JSONValue(repeated(accented, 65)); }), std::nullopt},
        {"a number in the list", body(R"({"type": "palette", "colors": ["#FFFFFF", 1]})"), std::nullopt},
        {"colours that are not a list", body(R"({"type": "palette", "colors": "#FFFFFF"})"), std::nullopt},
        {"no colours", body(R"({"type": "palette"})"), std::nullopt},
    });
}

TEST(StageEvent, Backdrop)
{
    // Each channel is its hex byte over 255, for example 0x1A is 26, and 26 / 255 is about 0.102.
    RGB expected {0x1A / 255.0, 0x2B / 255.0, 0x3C / 255.0};
    // Only a hash followed by exactly six hex digits of either case is accepted. Short, alpha and
    // hashless forms are rejected.
    expectEvents({
        {"mixed case", body(R"({"type": "backdrop", "color": "#1a2B3c"})"), StageEvent::backdrop(expected)},
        {"without the hash", body(R"({"type": "backdrop", "color": "1a2B3c"})"), std::nullopt},
        {"eight characters", body(R"({"type": "backdrop", "color": "#1a2B3c4"})"), std::nullopt},
        {"with alpha", body(R"({"type": "backdrop", "color": "#1a2B3c4d"})"), std::nullopt},
        {"not a hexadecimal digit", body(R"({"type": "backdrop", "color": "#1a2B3g"})"), std::nullopt},
        {"short form", body(R"({"type": "backdrop", "color": "#abc"})"), std::nullopt},
        {"not a string", body(R"({"type": "backdrop", "color": 1715004})"), std::nullopt},
        {"no colour", body(R"({"type": "backdrop"})"), std::nullopt},
    });
}

TEST(StageEvent, LockPicture)
{
    // The eight-byte PNG file signature, used as a small payload whose decoded bytes can be
    // compared exactly.
    const std::string png = "\x89PNG\r\n\x1A\n";
    // Eight bytes encode to twelve Base64 characters, the last of which is one padding character.
    const std::string encoded = Base64::encode(png);
    // Builds the body from a std::string so each row can append or splice the encoded text freely.
    auto picture = [](std::string data) { return JSONValue(JSONValue::Object {{"type", "lockPicture"}, {"data", std::move(data)}}); };
    // Only the lowercase "data:image/png;base64," prefix followed by non-empty standard padded
    // Base64 without whitespace is accepted. Every other row must be rejected.
    expectEvents({
        {"PNG data URL", picture("data:image/png;base64," + encoded), StageEvent::lockPicture(bytesOf(png))},
        {"JPEG data URL", picture("data:image/jpeg;base64," + encoded), std::nullopt},
        {"prefix in another case", picture("data:image/PNG;base64," + encoded), std::nullopt},
        {"prefix and nothing after it", picture("data:image/png;base64,"), std::nullopt},
        {"a line break in the Base64", picture("data:image/png;base64," + encoded.substr(0, 4) + "\n" + encoded.substr(4)),
            std::nullopt},
        {"Base64 without its padding", picture("data:image/png;base64,iVBORw"), std::nullopt},
        {"URL-safe Base64", picture("data:image/png;base64,-_-_"), std::nullopt},
        {"data that is not a string", body(R"({"type": "lockPicture", "data": ["data:image/png;base64,AAAA"]})"), std::nullopt},
        {"no data", body(R"({"type": "lockPicture"})"), std::nullopt},
    });
}

// The limit counts the whole text in bytes; valid Base64 on both sides shows that the length
// alone decides.
TEST(StageEvent, LockPictureSizeLimit)
{
    // The 22-byte prefix that each generated body begins with.
    constexpr std::string_view prefix = "data:image/png;base64,";
    constexpr size_t limit = 268'435'456;
    auto picture = [&](size_t totalBytes) {
        // The buffer is filled with 'A' and its start is overwritten with the prefix, so the rest
        // is valid Base64 that decodes to zero bytes.
        std::string data(totalBytes, 'A');
        data.replace(0, prefix.size(), prefix);
        JSONValue body = JSONValue::Object {{"type", "lockPicture"}};
        body.objectValue()->emplace("data", std::move(data));
        return body;
    };
    // The largest text at or under the limit whose Base64 part has a length divisible by four.
    size_t fitting = limit - (limit - prefix.size()) % 4;
    auto event = StageEvent::from(picture(fitting));
    ASSERT_TRUE(event.has_value());
    ASSERT_NE(event->as<StageEvent::LockPicture>(), nullptr);
    // The expected decoded size is 268435432 / 4 * 3 = 201326574 bytes, which shows the text at
    // the limit was fully decoded.
    EXPECT_EQ(event->as<StageEvent::LockPicture>()->png.size(), (fitting - prefix.size()) / 4 * 3);
    // fitting + 4 keeps the Base64 length divisible by four but goes 2 bytes past the limit, so
    // only the size can cause the rejection.
    EXPECT_EQ(StageEvent::from(picture(fitting + 4)), std::nullopt);
}

TEST(StageEvent, Error)
{
    // The message is optional, so a row can leave the key absent, which differs from supplying a
    // value that is not a string.
    auto errorWith = [](std::string code, std::optional<JSONValue> message) {
        JSONValue::Object object {{"type", "error"}, {"code", std::move(code)}};
        if (message)
            object.emplace("message", std::move(*message));
        return JSONValue(std::move(object));
    };
    const std::string accented = "e\xCC\x81";
    // The code must be a string of at most 64 ASCII letters, digits or hyphens, and may be empty.
    // Any other code rejects the event. A missing message or one that is not a string becomes
    // empty. Messages are cut to 2000 characters, and the last row shows that the cut counts the
    // accented character as one: 2001 of them keep 2000, not the first 2000 bytes.
    expectEvents({
        {"code without message", body(R"({"type": "error", "code": "load", "play": 2})"), StageEvent::error("load", "")},
        {"code and message", errorWith("compile", JSONValue("line 3")), StageEvent::error("compile", "line 3")},
        {"empty code", errorWith("", std::nullopt), StageEvent::error("", "")},
        {"letters, digits and hyphens", errorWith("webgl-2-Lost", std::nullopt), StageEvent::error("webgl-2-Lost", "")},
        {"64-character code", errorWith(std::string(64, 'x'), std::nullopt), StageEvent::error(std::string(64, 'x'), "")},
        {"65-character code", errorWith(std::string(65, 'x'), std::nullopt), std::nullopt},
        {"code with a space", errorWith("not found", std::nullopt), std::nullopt},
        {"code with a letter outside ASCII", errorWith("l\xC3\xB6st", std::nullopt), std::nullopt},
        {"code with an underscore", errorWith("not_found", std::nullopt), std::nullopt},
        {"code with CR LF", errorWith("a\r\nb", std::nullopt), std::nullopt},
        {"code that is not a string", body(R"({"type": "error", "code": 404})"), std::nullopt},
        {"no code", body(R"({"type": "error", "message": "lost"})"), std::nullopt},
        {"message that is not a string", errorWith("load", JSONValue(12.0)), StageEvent::error("load", "")},
        {"3000-character message", errorWith("load", JSONValue(std::string(3000, 'm'))),
            StageEvent::error("load", std::string(2000, 'm'))},
        {"2000-character message", errorWith("load", JSONValue(std::string(2000, 'm'))),
            StageEvent::error("load", std::string(2000, 'm'))},
        {"message cut by characters, not bytes", errorWith("load", JSONValue(repeated(accented, 2001))),
            StageEvent::error("load", repeated(accented, 2000))},
    });
}

// ok must be a boolean and ms a number from 0 to 60000. The optional budgetMs, within the same
// range, reference, as a boolean, and reason, one of slow, compile or webgl, each reject the event
// when present with a bad value. This includes a null budget.
TEST(StageEvent, Probe)
{
    expectEvents({
        {"only the required keys", body(R"({"type": "probe", "ok": true, "ms": 12.5})"), StageEvent::probe(true, 12.5)},
        {"every key", body(R"({"type": "probe", "ok": false, "ms": 60000, "budgetMs": 0, "reference": true, "reason": "slow"})"),
            StageEvent::probe(false, 60000, 0, true, StageFailure::slow)},
        {"budget at its highest", body(R"({"type": "probe", "ok": true, "ms": 0, "budgetMs": 60000})"),
            StageEvent::probe(true, 0, 60000)},
        {"reason compile", body(R"({"type": "probe", "ok": false, "ms": 1, "reason": "compile"})"),
            StageEvent::probe(false, 1, std::nullopt, std::nullopt, StageFailure::compile)},
        {"reason webgl", body(R"({"type": "probe", "ok": false, "ms": 1, "reason": "webgl"})"),
            StageEvent::probe(false, 1, std::nullopt, std::nullopt, StageFailure::webgl)},
        {"another reason", body(R"({"type": "probe", "ok": false, "ms": 1, "reason": "timeout"})"), std::nullopt},
        {"a reason that is not a string", body(R"({"type": "probe", "ok": false, "ms": 1, "reason": 1})"), std::nullopt},
        {"negative budget", body(R"({"type": "probe", "ok": true, "ms": 1, "budgetMs": -1})"), std::nullopt},
        {"budget past its bound", body(R"({"type": "probe", "ok": true, "ms": 1, "budgetMs": 60000.5})"), std::nullopt},
        {"a null budget is present and not a number", body(R"({"type": "probe", "ok": true, "ms": 1, "budgetMs": null})"),
            std::nullopt},
        {"reference that is a string", body(R"({"type": "probe", "ok": true, "ms": 1, "reference": "true"})"), std::nullopt},
        {"time past its bound", body(R"({"type": "probe", "ok": true, "ms": 60000.01})"), std::nullopt},
        {"negative time", body(R"({"type": "probe", "ok": true, "ms": -0.1})"), std::nullopt},
        {"no time", body(R"({"type": "probe", "ok": true})"), std::nullopt},
        {"no verdict", body(R"({"type": "probe", "ms": 1})"), std::nullopt},
        {"a number is not a boolean", body(R"({"type": "probe", "ok": 1, "ms": 1})"), std::nullopt},
    });
}

}  // namespace
}  // namespace murel
