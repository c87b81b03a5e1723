/*
 * Tests ScreensaverSettings decoding, mistake reporting, encoding and following the wallpaper.
 * decodeData reads each key on its own, so a wrong-typed or null value keeps that key's default
 * without spoiling the others, and speed is clamped to 0.1–2. Only top-level text that is not an
 * object throws DecodingError. The screensaver's own shaderID and speed are optional and are
 * encoded only when set. While the settings follow the wallpaper, or when no own value is set, the
 * wallpaper's values are used.
 */
#include "settings/ScreensaverSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace murel {
namespace {

TEST(ScreensaverSettings, DecodesEachKeyOnItsOwn)
{
    struct Case {
        const char* name;
        const char* json;
        ScreensaverSettings expected;
    };
    // The expected nested clock for "every key read", where only the layout differs from the
    // defaults.
    ClockSettings compact;
    compact.layout = ClockSettings::Layout::compact;
    // Expected values list clock, followsWallpaper, shaderID and speed in that order; {} keeps a
    // member's default. Speed 3 is clamped to 2.0 and speed 0 to 0.1. An empty shaderID is kept as
    // an own value, which is not the same as unset.
    const Case cases[] = {
        {"empty object", "{}", ScreensaverSettings::defaultValue()},
        {"every key read", R"({"clock":{"layout":"compact"},"followsWallpaper":false,"shaderID":"item:x","speed":0.5})",
            {compact, false, "item:x", 0.5}},
        {"clock that is not an object keeps the other keys", R"({"clock":5,"followsWallpaper":false})", {{}, false, {}, {}}},
        {"every value of the wrong type", R"({"clock":[],"followsWallpaper":"no","shaderID":3,"speed":"fast"})", {}},
        {"every value null", R"({"clock":null,"followsWallpaper":null,"shaderID":null,"speed":null})", {}},
        {"speed above the range", R"({"speed":3})", {{}, true, {}, 2.0}},
        {"speed below the range", R"({"speed":0})", {{}, true, {}, 0.1}},
        {"empty own shader", R"({"shaderID":""})", {{}, true, "", {}}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(ScreensaverSettings::decodeData(test.json), test.expected);
    }
}

TEST(ScreensaverSettings, NotesMistakesOfItsOwnKeysAndOfTheClocksByTheirPath)
{
    struct Case {
        const char* json;
        // The used column is empty when the key is left unset instead of given a replacement.
        std::vector<std::string> mistakes;  // "key | found | expected | used"
    };
    // Null values are not mistakes. A non-object clock gives one mistake for the whole clock,
    // while mistakes inside the clock carry a "clock." prefix: size 12 is replaced by 60 and an
    // unknown tint by "auto".
    const Case cases[] = {
        {R"({"clock":null,"shaderID":null,"speed":null})", {}},
        {R"({"clock":5,"followsWallpaper":false})", {"clock | the number 5 | an object | the clock's defaults"}},
        {R"({"clock":{"size":12,"tint":"red"}})",
            {"clock.size | the number 12 | a number from 60 to 320 | 60",
                R"(clock.tint | the string "red" | one of "auto", "white", "cyan", "blue", "lavender", "pink" or "custom" | "auto")"}},
        // An own value that cannot be read is left unset: the wallpaper's plays.
        {R"({"shaderID":3,"speed":"fast"})", {"shaderID | the number 3 | a string | ", R"(speed | the string "fast" | a number from 0.1 to 2 | )"}},
        {R"({"speed":3})", {"speed | the number 3 | a number from 0.1 to 2 | 2"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.json);
        SettingsJSON::Mistakes mistakes;
        ScreensaverSettings::decodeData(test.json, &mistakes);
        std::vector<std::string> lines;
        for (const auto& mistake : mistakes)
            lines.push_back(mistake.key + " | " + mistake.found + " | " + mistake.expected + " | " + mistake.used);
        EXPECT_EQ(lines, test.mistakes);
    }
}

TEST(ScreensaverSettings, FailsAsAWholeOnlyWhenNotAnObject)
{
    // An array, a string and a Boolean at the top level each throw; every other failure is handled
    // per key.
    for (const char* text : {"[]", "\"screensaver\"", "true"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(ScreensaverSettings::decodeData(text), DecodingError);
    }
}

TEST(ScreensaverSettings, EncodesOwnValuesOnlyWhenPresent)
{
    // Default settings encode only clock and followsWallpaper, because the unset own shaderID and
    // speed are omitted.
    nlohmann::json json = ScreensaverSettings().encoded();
    EXPECT_EQ(json.size(), 2u);
    EXPECT_TRUE(json["clock"].is_object());
    EXPECT_EQ(json["followsWallpaper"], true);

    ScreensaverSettings own;
    own.followsWallpaper = false;
    own.shaderID = "prism";
    own.speed = 0.75;
    own.clock.glass = 0.5;
    EXPECT_EQ(own.encoded()["shaderID"], "prism");
    // The round trip must keep every member, including the nested clock's glass.
    EXPECT_EQ(ScreensaverSettings::decode(own.encoded()), own);
}

TEST(ScreensaverSettings, FollowingTheWallpaper)
{
    WallpaperSettings wallpaper;
    wallpaper.shaderID = "A";
    wallpaper.speed = 1.5;

    // Following wins even though own values are set.
    ScreensaverSettings following;
    following.shaderID = "own";
    following.speed = 0.5;
    EXPECT_EQ(following.shaderIDWallpaper(wallpaper), "A");
    EXPECT_EQ(following.speedWallpaper(wallpaper), 1.5);

    // Not following, but with no own values, still falls back to the wallpaper.
    ScreensaverSettings withoutOwnValues;
    withoutOwnValues.followsWallpaper = false;
    EXPECT_EQ(withoutOwnValues.shaderIDWallpaper(wallpaper), "A");
    EXPECT_EQ(withoutOwnValues.speedWallpaper(wallpaper), 1.5);

    ScreensaverSettings switched;
    // Switching off copies the wallpaper's current values into the own ones, so later wallpaper
    // changes no longer reach the screensaver.
    switched.setFollowsWallpaper(false, wallpaper);
    EXPECT_FALSE(switched.followsWallpaper);
    EXPECT_EQ(switched.shaderID, "A");
    EXPECT_EQ(switched.speed, 1.5);
    wallpaper.shaderID = "B";
    wallpaper.speed = 0.5;
    EXPECT_EQ(switched.shaderIDWallpaper(wallpaper), "A");
    EXPECT_EQ(switched.speedWallpaper(wallpaper), 1.5);

    // On and off again keeps the own values chosen before, not the wallpaper's current ones.
    switched.setFollowsWallpaper(true, wallpaper);
    EXPECT_EQ(switched.shaderID, "A");
    EXPECT_EQ(switched.shaderIDWallpaper(wallpaper), "B");
    switched.setFollowsWallpaper(false, wallpaper);
    EXPECT_EQ(switched.shaderIDWallpaper(wallpaper), "A");
    EXPECT_EQ(switched.speedWallpaper(wallpaper), 1.5);
}

}  // namespace
}  // namespace murel
