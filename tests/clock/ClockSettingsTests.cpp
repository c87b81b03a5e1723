/*
 * Checks how clock settings are read from JSON and written back. When decoding, each key is taken
 * on its own: a wrong type, null or an unknown word keeps that key's default, and numbers are
 * clamped into their ranges. Each key that cannot be taken as written is noted as a mistake, and
 * only a value that is not an object fails as a whole. The file also covers derived values such as
 * position, stacking, size range and font axes, and locale-aware time and date text.
 */
#include "clock/ClockSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace murel {
namespace {

using Json = nlohmann::json;
using Settings = ClockSettings;

// Parses the text first, so a malformed literal would fail in the parser, not in decode.
ClockSettings decoded(std::string_view text) { return ClockSettings::decode(Json::parse(text)); }

// Builds the expected settings by changing a default instance, so each case names only the keys it
// expects to differ.
ClockSettings with(const std::function<void(ClockSettings&)>& change)
{
    ClockSettings settings;
    change(settings);
    return settings;
}

TEST(ClockSettings, DecodesEachKeyOnItsOwnWithDefaultsAndClamps)
{
    struct Case {
        const char* name;
        const char* json;
        ClockSettings expected;
    };
    // Each case expects the defaults except where it says otherwise, which proves that one bad key
    // never spoils the keys around it.
    const Case cases[] = {
        {"empty object", "{}", {}},
        {"every value of the wrong type",
            R"({"isEnabled":"no","surface":1,"layout":true,"largePosition":[],"compactPosition":{},"typeface":3,
                "weight":"1","width":false,"height":"0.5","size":"90","tint":0,"customColor":7,"glass":"0.5",
                "opacity":null,"grainBehindGlass":1,"showDate":"false","datePosition":2,"showSeconds":"true","timeFormat":24})",
            {}},
        {"null keeps the default", R"({"isEnabled":null,"showDate":null,"size":null})", {}},
        {"unknown words keep the defaults", R"({"surface":"glass","layout":"Large","tint":"red","datePosition":"below","timeFormat":"24h"})", {}},
        {"every key read", R"({"isEnabled":false,"surface":"solid","layout":"compact","largePosition":"bottom","compactPosition":"topTrailing",
                "typeface":"mono","weight":0.3,"width":0.2,"height":0.9,"size":150,"tint":"custom","customColor":"#12ab3C","glass":0.4,
                "opacity":0.5,"grainBehindGlass":true,"showDate":false,"datePosition":"above","showSeconds":true,"timeFormat":"twelveHour"})",
            with([](ClockSettings& s) {
                // Assigns in member order. If a field is added or reordered, this aggregate must
                // change with it.
                s = {false, Settings::Surface::solid, Settings::Layout::compact, Settings::Position::bottom, Settings::Position::topTrailing,
                    Settings::Typeface::mono, 0.3, 0.2, 0.9, 150, Settings::Tint::custom, "#12ab3C", 0.4, 0.5, true, false,
                    Settings::DatePosition::above, true, Settings::TimeFormat::twelveHour};
            })},
        {"large position holding a corner", R"({"largePosition":"topLeading"})", {}},
        {"compact position holding a large position", R"({"compactPosition":"bottom"})", {}},
        {"compact position holding a corner", R"({"compactPosition":"bottomTrailing"})",
            with([](ClockSettings& s) { s.compactPosition = Settings::Position::bottomTrailing; })},
        {"size below the range", R"({"size":12})", with([](ClockSettings& s) { s.size = 60; })},
        {"size above the range", R"({"size":500})", with([](ClockSettings& s) { s.size = 320; })},
        {"small size in the compact layout", R"({"size":12,"layout":"compact"})",
            with([](ClockSettings& s) { s.size = 60, s.layout = Settings::Layout::compact; })},
        {"axes clamped", R"({"weight":-0.2,"width":1.7,"height":0})", with([](ClockSettings& s) { s.weight = 0, s.width = 1, s.height = 0; })},
        {"opacity of 0", R"({"opacity":0})", with([](ClockSettings& s) { s.opacity = 0.3; })},
        {"opacity above 1", R"({"opacity":4})", with([](ClockSettings& s) { s.opacity = 1; })},
        {"glass above 1", R"({"glass":2})", with([](ClockSettings& s) { s.glass = 1; })},
        {"glass below 0", R"({"glass":-1})", with([](ClockSettings& s) { s.glass = 0; })},
        {"glass null", R"({"glass":null})", {}},
        {"older typeface word", R"({"typeface":"adaptiveSoft"})", {}},
        {"name of another font", R"({"typeface":"Helvetica"})", {}},
        {"typeface word in the wrong case", R"({"typeface":"NewYork"})", {}},
        {"keys not named are ignored", R"({"colour":"red","size":100})", with([](ClockSettings& s) { s.size = 100; })},
    };
    // Compares whole settings, so an unexpected change to any other field fails the case too.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        EXPECT_EQ(decoded(test.json), test.expected);
    }
}

TEST(ClockSettings, TakesACustomColourExactlyAsWrittenOnlyWhenItParses)
{
    struct Case {
        const char* written;
        const char* expected;
    };
    // Six hexadecimal digits are taken exactly as written, with or without the leading '#' and in
    // any case. Anything else, including a short form or trailing space, falls back to "#FFFFFF".
    const Case cases[] = {
        {"#a1b2c3", "#a1b2c3"},
        {"A1B2C3", "A1B2C3"},
        {"#aB12Cd", "#aB12Cd"},
        {"#FFF", "#FFFFFF"},
        {"red", "#FFFFFF"},
        {"#12345G", "#FFFFFF"},
        {"#123456 ", "#FFFFFF"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.written);
        EXPECT_EQ(ClockSettings::decode(Json {{"customColor", test.written}}).customColor, test.expected);
    }
}

TEST(ClockSettings, NotesEachKeyItCouldNotTakeAsWrittenWithTheValueUsedInstead)
{
    struct Case {
        const char* json;
        std::vector<std::string> mistakes;  // "key | found | expected | used"
    };
    // The first case holds only accepted values: an older typeface word, a size at the top of the
    // range and a null glass note nothing. For glass the used column is empty because its default
    // is to have no glass.
    const Case cases[] = {
        {R"({"typeface":"adaptiveSoft","largePosition":"bottom","compactPosition":"bottomTrailing","size":320,"glass":null})", {}},
        {R"({"showSeconds":"yes"})", {R"(showSeconds | the string "yes" | true or false | false)"}},
        {R"({"surface":"frosted"})", {R"(surface | the string "frosted" | one of "panel", "glyphs" or "solid" | "panel")"}},
        {R"({"largePosition":"topLeading"})", {R"(largePosition | the string "topLeading" | one of "top", "middle" or "bottom" | "middle")"}},
        {R"({"compactPosition":"bottom"})",
            {R"(compactPosition | the string "bottom" | one of "topLeading", "topTrailing", "bottomLeading" or "bottomTrailing" | "topLeading")"}},
        {R"({"typeface":"Helvetica"})",
            {R"(typeface | the string "Helvetica" | one of "adaptive", "newYork", "slab", "stencil", "rail" or "mono" | "adaptive")"}},
        {R"({"size":500})", {"size | the number 500 | a number from 60 to 320 | 320"}},
        {R"({"weight":-0.2,"opacity":0})",
            {"weight | the number -0.2 | a number from 0 to 1 | 0", "opacity | the number 0 | a number from 0.3 to 1 | 0.3"}},
        {R"({"glass":"clear"})", {R"(glass | the string "clear" | a number from 0 to 1 | )"}},
        {R"({"customColor":"#FFF"})", {R"(customColor | the string "#FFF" | a colour of six hexadecimal digits such as "#FFFFFF" | "#FFFFFF")"}},
    };
    // Each mistake is flattened to "key | found | expected | used", and the order of the list is
    // checked as well.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.json);
        SettingsJSON::Mistakes mistakes;
        ClockSettings::decode(Json::parse(test.json), &mistakes);
        std::vector<std::string> lines;
        for (const auto& mistake : mistakes)
            lines.push_back(mistake.key + " | " + mistake.found + " | " + mistake.expected + " | " + mistake.used);
        EXPECT_EQ(lines, test.mistakes);
    }
}

TEST(ClockSettings, FailsAsAWholeOnlyWhenNotAnObject)
{
    // A number, an array, a string and null each throw DecodingError instead of yielding defaults.
    for (const char* text : {"5", "[]", "\"clock\"", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(decoded(text), DecodingError);
    }
}

TEST(ClockSettings, TypefaceWordsAndTheirError)
{
    // The older word "adaptiveSoft" is read as adaptive.
    EXPECT_EQ(ClockSettings::decodeTypeface("adaptiveSoft"), Settings::Typeface::adaptive);
    EXPECT_EQ(ClockSettings::decodeTypeface("rail"), Settings::Typeface::rail);
    try {
        ClockSettings::decodeTypeface("Helvetica");
        FAIL() << "an unknown typeface was accepted";
    } catch (const DecodingError& error) {
        // The message quotes the rejected word.
        EXPECT_STREQ(error.what(), "Unknown typeface Helvetica");
    }
    // The older word is written back in its current form.
    EXPECT_EQ(decoded(R"({"typeface":"adaptiveSoft"})").encoded()["typeface"], "adaptive");
}

TEST(ClockSettings, EncodesEveryKeyAndGlassOnlyWhenPresent)
{
    Json json = ClockSettings().encoded();
    // A default encodes 18 keys; glass is left out while it has no value.
    EXPECT_EQ(json.size(), 18u);
    EXPECT_FALSE(json.contains("glass"));
    EXPECT_EQ(json["tint"], "auto");
    EXPECT_EQ(json["compactPosition"], "topLeading");

    // Uses a size that is not a whole number and a colour without '#', so the round trip below
    // shows both come back unchanged.
    ClockSettings settings = decoded(R"({"layout":"compact","tint":"pink","weight":0.25,"customColor":"abcdef","size":93.5})");
    settings.glass = 0.4;
    Json written = settings.encoded();
    EXPECT_EQ(written.size(), 19u);
    EXPECT_EQ(written["glass"], 0.4);
    // Decoding what was encoded gives back equal settings.
    EXPECT_EQ(ClockSettings::decode(written), settings);
}

TEST(ClockSettings, PositionFollowsTheLayoutAndWritesWhereItBelongs)
{
    ClockSettings settings;
    // A corner is written to compactPosition whatever the layout, while position() still reads the
    // large position, middle, because the layout is large.
    settings.setPosition(Settings::Position::bottomTrailing);
    EXPECT_EQ(settings.compactPosition, Settings::Position::bottomTrailing);
    EXPECT_EQ(settings.largePosition, Settings::Position::middle);
    EXPECT_EQ(settings.position(), Settings::Position::middle);
    EXPECT_EQ(settings.layout, Settings::Layout::large);

    settings.layout = Settings::Layout::compact;
    // Likewise a top, middle or bottom value goes to largePosition, and the current layout is not
    // changed.
    settings.setPosition(Settings::Position::top);
    EXPECT_EQ(settings.largePosition, Settings::Position::top);
    EXPECT_EQ(settings.position(), Settings::Position::bottomTrailing);
    EXPECT_EQ(settings.layout, Settings::Layout::compact);
}

TEST(ClockSettings, DerivedValues)
{
    struct Case {
        Settings::Layout layout;
        Settings::DatePosition datePosition;
        bool stacked;
        double lowestSize;
    };
    // The large layout is always stacked; the compact one only when the date is above. Their
    // lowest sizes are 60 and 28 / 0.3, and both go up to 320.
    const Case cases[] = {
        {Settings::Layout::large, Settings::DatePosition::beside, true, 60},
        {Settings::Layout::compact, Settings::DatePosition::beside, false, 93.33333333333334},
        {Settings::Layout::compact, Settings::DatePosition::above, true, 93.33333333333334},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(rawValue(test.layout)) + " " + std::string(rawValue(test.datePosition)));
        ClockSettings settings;
        settings.layout = test.layout;
        settings.datePosition = test.datePosition;
        EXPECT_EQ(settings.isStacked(), test.stacked);
        EXPECT_EQ(settings.sizeRange().lowerBound, test.lowestSize);
        EXPECT_EQ(settings.sizeRange().upperBound, 320);
    }
    // Checks the compact lower bound as the exact quotient, so the cases above compare doubles bit
    // for bit.
    EXPECT_EQ(ClockSettings::compactSizeRange.lowerBound, 28 / 0.3);
}

TEST(ClockSettings, AnimatedChoicesIgnoreOnlyContinuousValues)
{
    ClockSettings first;
    ClockSettings second;
    // Size, colour, weight, glass and opacity all change, yet animatedChoices stays equal, so
    // these values never start a choice animation.
    second.size = 90;
    second.customColor = "#000000";
    second.weight = 0.1;
    second.glass = 0.7;
    second.opacity = 0.4;
    EXPECT_NE(first, second);
    EXPECT_EQ(first.animatedChoices(), second.animatedChoices());

    // Tint is a discrete choice, so changing it makes the two differ.
    second.tint = Settings::Tint::pink;
    EXPECT_NE(first.animatedChoices(), second.animatedChoices());
    // animatedChoices clears the ignored fields: the colour becomes empty and the size zero.
    EXPECT_EQ(first.animatedChoices().customColor, "");
    EXPECT_EQ(first.animatedChoices().size, 0);
}

TEST(ClockSettings, TypefaceAxes)
{
    // Every typeface supports weight; only adaptive and newYork also support width and height.
    for (auto typeface : allCases<Settings::Typeface>()) {
        SCOPED_TRACE(std::string(rawValue(typeface)));
        bool variable = typeface == Settings::Typeface::adaptive || typeface == Settings::Typeface::newYork;
        EXPECT_TRUE(ClockSettings::supports(typeface, Settings::FontAxis::weight));
        EXPECT_EQ(ClockSettings::supports(typeface, Settings::FontAxis::width), variable);
        EXPECT_EQ(ClockSettings::supports(typeface, Settings::FontAxis::height), variable);
    }
}

// 2024-01-15 is a Monday.
const Date fivePastMidnightUTC = Date::fromUnixTime(1705276800 + 5 * 60 + 9);
// 13:07:00 UTC on the same day.
const Date sevenPastOnePMUTC = Date::fromUnixTime(1705276800 + 13 * 3600 + 7 * 60);
// Noon UTC on the same day.
const Date noonUTC = Date::fromUnixTime(1705276800 + 12 * 3600);
const Calendar utc {"UTC"};

TEST(ClockSettings, HourCycleFollowsTheLocaleOnlyForTheSystemFormat)
{
    struct Case {
        Settings::TimeFormat format;
        const char* locale;
        bool uses24Hour;
    };
    // The system format follows the locale, including an explicit hours keyword. A fixed twelve-
    // or twenty-four-hour format overrides the locale.
    const Case cases[] = {
        {Settings::TimeFormat::system, "en_US", false},
        {Settings::TimeFormat::system, "de_DE", true},
        {Settings::TimeFormat::system, "ja_JP", true},
        {Settings::TimeFormat::system, "en_US@hours=h23", true},
        {Settings::TimeFormat::twelveHour, "de_DE", false},
        {Settings::TimeFormat::twentyFourHour, "en_US", true},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(rawValue(test.format)) + " " + test.locale);
        ClockSettings settings;
        settings.timeFormat = test.format;
        EXPECT_EQ(settings.uses24Hour(test.locale), test.uses24Hour);
    }
}

TEST(ClockSettings, TimeText)
{
    struct Case {
        const char* name;
        Settings::TimeFormat format;
        bool seconds;
        Date date;
        Calendar calendar;
        const char* locale;
        const char* expected;
    };
    // Twelve-hour text shows midnight as 12 and has no leading zero or day-period mark.
    // Twenty-four-hour text pads the hour to two digits. The calendar's zone moves 00:05 UTC to
    // 09:05 in Tokyo, and digits stay ASCII even for a locale that asks for other numerals.
    const Case cases[] = {
        {"midnight, 24 hours", Settings::TimeFormat::twentyFourHour, false, fivePastMidnightUTC, utc, "en_US", "00:05"},
        {"midnight, 12 hours", Settings::TimeFormat::twelveHour, false, fivePastMidnightUTC, utc, "de_DE", "12:05"},
        {"midnight, 12 hours with seconds", Settings::TimeFormat::twelveHour, true, fivePastMidnightUTC, utc, "en_US", "12:05:09"},
        {"midnight, 24 hours with seconds", Settings::TimeFormat::twentyFourHour, true, fivePastMidnightUTC, utc, "en_US", "00:05:09"},
        {"afternoon in a 12-hour locale", Settings::TimeFormat::system, false, sevenPastOnePMUTC, utc, "en_US", "1:07"},
        {"afternoon in a 24-hour locale", Settings::TimeFormat::system, false, sevenPastOnePMUTC, utc, "de_DE", "13:07"},
        {"the calendar's time zone", Settings::TimeFormat::system, false, fivePastMidnightUTC, {"Asia/Tokyo"}, "de_DE", "09:05"},
        {"ASCII digits whatever the locale", Settings::TimeFormat::system, false, sevenPastOnePMUTC, utc, "ar_EG@numbers=arab", "1:07"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ClockSettings settings;
        settings.timeFormat = test.format;
        settings.showSeconds = test.seconds;
        EXPECT_EQ(settings.timeText(test.date, test.calendar, test.locale), test.expected);
    }
}

TEST(ClockSettings, DateTextUsesTheLocalesPatternForTheLayoutsFields)
{
    // Noon UTC is still Monday the 15th in every time zone the tests run in.
    struct Case {
        Settings::Layout layout;
        const char* locale;
        const char* expected;
    };
    // The large layout uses the weekday, month and day. The compact one uses the day and a short
    // weekday, each ordered by the locale's own pattern.
    const Case cases[] = {
        {Settings::Layout::large, "en_US", "Monday, January 15"},
        {Settings::Layout::large, "de_DE", "Montag, 15. Januar"},
        {Settings::Layout::compact, "en_US", "15 Mon"},
        {Settings::Layout::compact, "de_DE", "Mo., 15."},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(rawValue(test.layout)) + " " + test.locale);
        ClockSettings settings;
        settings.layout = test.layout;
        EXPECT_EQ(settings.dateText(noonUTC, test.locale), test.expected);
    }
}

}  // namespace
}  // namespace murel
