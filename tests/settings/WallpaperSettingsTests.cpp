/*
 * Checks how WallpaperSettings reads its ten keys from JSON text, falling back to a default key by
 * key instead of failing, and how it writes them back. The older pauseOnBattery and reduceMotion
 * keys stand in only when batteryMode or speed is missing or unusable. Each value that could not
 * be taken as written is reported as a mistake, together with the value used in its place. A whole
 * read fails only when the text is not a JSON object or nests too deep, and playing() turns the
 * stored tier and frame cap into what plays on battery or on mains.
 */
#include "settings/WallpaperSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace murel {
namespace {

// Starts from a default-constructed value and applies one change, so each expectation names only
// the field that differs from the defaults.
WallpaperSettings with(const std::function<void(WallpaperSettings&)>& change)
{
    WallpaperSettings settings;
    change(settings);
    return settings;
}

TEST(WallpaperSettings, DecodesEachKeyOnItsOwn)
{
    struct Case {
        const char* name;
        const char* json;
        WallpaperSettings expected;
    };
    // Keys are judged one at a time: a wrong type, a null or an unknown enum word leaves that key
    // at its default and leaves the other keys alone. Enum words are case-sensitive, as "MAX"
    // shows. Because the default cap is 60, the 60.0 case alone cannot tell acceptance from
    // fallback; 120.0 becoming 120 shows that a whole double is taken. The values 2^63 and 1e300
    // do not fit a 64-bit integer and fall back, while 240 and -5 are kept, so maxFps has no range
    // on read.
    const Case cases[] = {
        {"empty object", "{}", WallpaperSettings::defaultValue()},
        {"every key read", R"({"isEnabled":true,"shaderID":"item:abc","tier":"max","maxFps":120,"batteryMode":"full",
                "isManuallyPaused":true,"cursorEffects":false,"speed":1.5,"showOnLockScreen":true,"pauseWhenCovered":false})",
            {true, "item:abc", QualityTier::max, 120, BatteryMode::full, true, false, 1.5, true, false}},
        {"every value of the wrong type", R"({"isEnabled":"yes","shaderID":5,"tier":1,"maxFps":"60","batteryMode":true,
                "isManuallyPaused":0,"cursorEffects":"false","speed":"fast","showOnLockScreen":[],"pauseWhenCovered":{}})",
            WallpaperSettings::defaultValue()},
        {"every value null", R"({"isEnabled":null,"shaderID":null,"tier":null,"maxFps":null,"batteryMode":null,
                "isManuallyPaused":null,"cursorEffects":null,"speed":null,"showOnLockScreen":null,"pauseWhenCovered":null})",
            WallpaperSettings::defaultValue()},
        {"tier that is no quality tier", R"({"tier":"ultra"})", {}},
        {"tier in capitals", R"({"tier":"MAX"})", {}},
        {"battery tier", R"({"tier":"battery"})", with([](auto& s) { s.tier = QualityTier::battery; })},
        {"maxFps of 240 is not clamped", R"({"maxFps":240})", with([](auto& s) { s.maxFps = 240; })},
        {"maxFps written as a whole double", R"({"maxFps":60.0})", {}},
        {"maxFps of 120.0", R"({"maxFps":120.0})", with([](auto& s) { s.maxFps = 120; })},
        {"maxFps fractional", R"({"maxFps":59.5})", {}},
        {"maxFps negative", R"({"maxFps":-5})", with([](auto& s) { s.maxFps = -5; })},
        {"maxFps beyond 64 bits", R"({"maxFps":9223372036854775808})", {}},
        {"maxFps as a huge double", R"({"maxFps":1e300})", {}},
        {"empty shader id is taken", R"({"shaderID":""})", with([](auto& s) { s.shaderID = ""; })},
        {"unknown keys ignored", R"({"theme":"dark","isEnabled":true})", with([](auto& s) { s.isEnabled = true; })},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Compares whole values, so a case also fails if a key it did not mention drifts from its
        // default.
        EXPECT_EQ(WallpaperSettings::decodeData(test.json), test.expected);
    }
}

TEST(WallpaperSettings, BatteryModeAndSpeedFallBackToTheOlderKeys)
{
    struct Case {
        const char* json;
        BatteryMode mode;
        double speed;
    };
    // A known batteryMode word always wins. Otherwise pauseOnBattery true gives pause, and
    // anything else, such as the string "true", gives the default, efficient. A usable speed
    // likewise wins over reduceMotion; reduceMotion true on its own gives 0.25, and a non-boolean
    // reduceMotion such as 1 is ignored. Speed is clamped to 0.1..2, so 0 and -1 become 0.1 and
    // 2.5 becomes 2, while 0.15 stays.
    const Case cases[] = {
        {R"({"pauseOnBattery":true})", BatteryMode::pause, 1},
        {R"({"pauseOnBattery":true,"batteryMode":"full"})", BatteryMode::full, 1},
        {R"({"pauseOnBattery":true,"batteryMode":"sleep"})", BatteryMode::pause, 1},
        {R"({"pauseOnBattery":"true"})", BatteryMode::efficient, 1},
        {R"({"pauseOnBattery":false})", BatteryMode::efficient, 1},
        {R"({"batteryMode":"Pause"})", BatteryMode::efficient, 1},
        {R"({"reduceMotion":true})", BatteryMode::efficient, 0.25},
        {R"({"reduceMotion":true,"speed":1.5})", BatteryMode::efficient, 1.5},
        {R"({"reduceMotion":true,"speed":"slow"})", BatteryMode::efficient, 0.25},
        {R"({"reduceMotion":1})", BatteryMode::efficient, 1},
        {R"({"speed":0})", BatteryMode::efficient, 0.1},
        {R"({"speed":-1})", BatteryMode::efficient, 0.1},
        {R"({"speed":0.1})", BatteryMode::efficient, 0.1},
        {R"({"speed":0.15})", BatteryMode::efficient, 0.15},
        {R"({"speed":2})", BatteryMode::efficient, 2},
        {R"({"speed":2.5})", BatteryMode::efficient, 2},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.json);
        WallpaperSettings settings = WallpaperSettings::decodeData(test.json);
        EXPECT_EQ(settings.batteryMode, test.mode);
        EXPECT_EQ(settings.speed, test.speed);
    }
}

// Each mistake as "key | found | expected | used", to read at a glance when a case fails.
std::vector<std::string> mistakesIn(const char* json)
{
    // Collects the mistakes through the optional out-parameter; the decoded settings are thrown
    // away.
    SettingsJSON::Mistakes mistakes;
    WallpaperSettings::decodeData(json, &mistakes);
    std::vector<std::string> lines;
    for (const auto& mistake : mistakes)
        lines.push_back(mistake.key + " | " + mistake.found + " | " + mistake.expected + " | " + mistake.used);
    return lines;
}

TEST(WallpaperSettings, NotesEachKeyItCouldNotTakeAsWrittenWithTheValueUsedInstead)
{
    struct Case {
        const char* json;
        std::vector<std::string> mistakes;
    };
    // A null or an unknown key is no mistake. The last column is the value actually used, and it
    // reveals the defaults: isEnabled false, cursorEffects true, shaderID "sculpt-forms", tier
    // "auto", maxFps 60 and speed 1. For example, 59.5 decodes to the defaults yet reports 60,
    // while an out-of-range speed reports its clamped bound. In the long-string case the tier
    // value keeps 40 characters before the ellipsis, counting the newline as one.
    const Case cases[] = {
        {"{}", {}},
        {R"({"isEnabled":true,"shaderID":"item:abc","tier":"max","maxFps":120,"batteryMode":"full","speed":0.1})", {}},
        {R"({"isEnabled":null,"speed":null,"theme":5})", {}},
        {R"({"isEnabled":"true"})", {R"(isEnabled | the string "true" | true or false | false)"}},
        {R"({"cursorEffects":0})", {"cursorEffects | the number 0 | true or false | true"}},
        {R"({"shaderID":["a"]})", {R"(shaderID | an array | a string | "sculpt-forms")"}},
        {R"({"tier":"ultra"})", {R"(tier | the string "ultra" | one of "battery", "balanced", "max" or "auto" | "auto")"}},
        {R"({"maxFps":"60"})", {R"(maxFps | the string "60" | a whole number | 60)"}},
        {R"({"maxFps":59.5})", {"maxFps | the number 59.5 | a whole number | 60"}},
        {R"({"speed":2.5})", {"speed | the number 2.5 | a number from 0.1 to 2 | 2"}},
        {R"({"speed":0})", {"speed | the number 0 | a number from 0.1 to 2 | 0.1"}},
        {R"({"speed":{}})", {"speed | an object | a number from 0.1 to 2 | 1"}},
        // The older keys stand in, and say what they hold, only when the newer key is not usable.
        {R"({"reduceMotion":true,"speed":"slow"})", {R"(speed | the string "slow" | a number from 0.1 to 2 | 0.25)"}},
        {R"({"reduceMotion":"yes","speed":1.5})", {}},
        {R"({"reduceMotion":"yes"})", {R"(reduceMotion | the string "yes" | true or false | false)"}},
        {R"({"pauseOnBattery":true,"batteryMode":"sleep"})", {R"(batteryMode | the string "sleep" | one of "pause", "efficient" or "full" | "pause")"}},
        {R"({"pauseOnBattery":"true","batteryMode":"full"})", {}},
        // A long or unprintable string is cut and escaped, so the line stays one line.
        {R"({"shaderID":7,"tier":"a\nvery long word that goes on and on and on and on"})",
            {R"(shaderID | the number 7 | a string | "sculpt-forms")",
                R"(tier | the string "a\nvery long word that goes on and on and…" | one of "battery", "balanced", "max" or "auto" | "auto")"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.json);
        EXPECT_EQ(mistakesIn(test.json), test.mistakes);
    }
}

TEST(WallpaperSettings, FailsAsAWholeOnlyWhenNotAnObject)
{
    // Wrong types inside an object never throw. Only text that is not an object at all throws
    // DecodingError, and that includes a cut-off object and empty text.
    for (const char* text : {"[]", "\"wallpaper\"", "3", "null", "{", ""}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(WallpaperSettings::decodeData(text), DecodingError);
    }
}

TEST(WallpaperSettings, TextNestedDeeperThan512LevelsFailsTheRead)
{
    // The object is the first level; the arrays inside make up the rest.
    auto nested = [](int levels) {
        // nested(n) yields one object plus n-1 arrays, so n levels in all; nested(512) holds 511
        // arrays.
        return "{\"shaderID\":" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    // At the limit the read succeeds, and because the array is no string, shaderID keeps its
    // default.
    EXPECT_EQ(WallpaperSettings::decodeData(nested(512)), WallpaperSettings::defaultValue());
    EXPECT_THROW(WallpaperSettings::decodeData(nested(513)), DecodingError);
    // Far deeper text is refused in the same way instead of being decoded.
    EXPECT_THROW(WallpaperSettings::decodeData(nested(100000)), DecodingError);
    // A value inside the deepest level is not a level of its own.
    EXPECT_NO_THROW(WallpaperSettings::decodeData("{\"shaderID\":" + std::string(511, '[') + "1" + std::string(511, ']') + "}"));
}

TEST(WallpaperSettings, EncodesAllTenKeysAndReadsThemBack)
{
    WallpaperSettings settings {true, "aurora/dusk", QualityTier::balanced, 120, BatteryMode::pause, true, false, 0.35, true, false};
    nlohmann::json json = settings.encoded();
    // Exactly ten keys come out, so the older keys are never written back.
    EXPECT_EQ(json.size(), 10u);
    EXPECT_FALSE(json.contains("pauseOnBattery"));
    EXPECT_FALSE(json.contains("reduceMotion"));
    EXPECT_EQ(json["tier"], "balanced");
    EXPECT_EQ(json["batteryMode"], "pause");
    EXPECT_TRUE(json["maxFps"].is_number_integer());
    // nlohmann::json keeps object keys sorted, so maxFps is followed by pauseWhenCovered and a
    // comma. Finding "maxFps":120, in the dump shows that the number is written without a
    // fraction.
    EXPECT_NE(json.dump().find("\"maxFps\":120,"), std::string::npos);
    EXPECT_EQ(WallpaperSettings::decode(json), settings);
    // Round-tripping defaultValue() lands on a default-constructed value, which ties the two
    // together.
    EXPECT_EQ(WallpaperSettings::decode(WallpaperSettings::defaultValue().encoded()), WallpaperSettings());
}

TEST(WallpaperSettings, BatteryRule)
{
    struct Case {
        const char* name;
        bool onBattery;
        BatteryMode mode;
        std::int64_t maxFps;
        WallpaperSettings::Playing expected;
    };
    // On battery, efficient and pause both switch to the battery tier and cap frames at the lower
    // of maxFps and 30, so 120 becomes 30 and 24 stays 24. Full keeps the stored tier and cap. On
    // mains, every mode plays the stored max tier and maxFps unchanged.
    const Case cases[] = {
        {"efficient on battery", true, BatteryMode::efficient, 120, {QualityTier::battery, 30}},
        {"efficient keeps a lower cap", true, BatteryMode::efficient, 24, {QualityTier::battery, 24}},
        {"pause on battery plays like efficient", true, BatteryMode::pause, 120, {QualityTier::battery, 30}},
        {"full on battery", true, BatteryMode::full, 120, {QualityTier::max, 120}},
        {"efficient on mains", false, BatteryMode::efficient, 120, {QualityTier::max, 120}},
        {"pause on mains", false, BatteryMode::pause, 120, {QualityTier::max, 120}},
        {"full on mains", false, BatteryMode::full, 24, {QualityTier::max, 24}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        WallpaperSettings settings;
        settings.tier = QualityTier::max;
        settings.batteryMode = test.mode;
        settings.maxFps = test.maxFps;
        EXPECT_EQ(settings.playing(test.onBattery), test.expected);
    }
}

}  // namespace
}  // namespace murel
