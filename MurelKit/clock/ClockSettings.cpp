/*
 * Decodes, encodes and queries the clock's settings. decode reads each key through SettingsJSON's
 * Reader with a default and a range or word set. Positions, the typeface and the custom colour are
 * read by hand and note mistakes the same way. The time text takes hour, minute and second from an
 * ICU Gregorian calendar in the calendar's zone or the host's. It picks the hour cycle from the
 * locale when the format is system. The date text formats a locale's best pattern for a skeleton.
 * ICU failures give midnight or an empty date.
 */
#include "clock/ClockSettings.h"

#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unicode/calendar.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <memory>

namespace murel {

namespace {

using Json = nlohmann::json;

constexpr ClosedRange unitRange = {0, 1};

bool isLarge(ClockSettings::Position position)
{
    // setPosition uses this to decide which of the two position fields to write.
    return std::ranges::find(ClockSettings::largePositions, position) != ClockSettings::largePositions.end();
}

// A position the layout of the key accepts; a word of the other layout, or none, is a mistake.
template<size_t count>
ClockSettings::Position readPosition(const SettingsJSON::Reader& read, std::string_view key, const std::array<ClockSettings::Position, count>& accepted,
    ClockSettings::Position fallback)
{
    const Json* value = read.present(key);
    // A missing key gives the fallback without a note. A non-string value, an unknown word, or a
    // word from the other layout's set is noted along with the fallback used.
    if (!value)
        return fallback;
    if (value->is_string())
        if (auto position = fromRaw<ClockSettings::Position>(value->get_ref<const std::string&>()); position && std::ranges::find(accepted, *position) != accepted.end())
            return *position;
    read.note(key, *value, SettingsJSON::Reader::oneOf<ClockSettings::Position>(accepted), SettingsJSON::usedText(std::string(rawValue(fallback))));
    return fallback;
}

icu::Locale icuLocale(std::string_view locale) { return icu::Locale(std::string(locale).c_str()); }

std::unique_ptr<icu::TimeZone> timeZone(const Calendar& calendar)
{
    // Looked up afresh, so a change of the system's zone shows at the next call.
    if (calendar.timeZone.empty())
        return std::unique_ptr<icu::TimeZone>(icu::TimeZone::detectHostTimeZone());
    return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(calendar.timeZone)));
}

struct TimeOfDay {
    int hour = 0;
    int minute = 0;
    int second = 0;
};

TimeOfDay timeOfDay(Date date, const Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    // release hands the zone to the calendar, which adopts it.
    icu::GregorianCalendar gregorian(timeZone(calendar).release(), status);
    if (U_FAILURE(status))
        return {};
    // ICU counts time in milliseconds since 1970.
    gregorian.setTime(date.unixTime() * 1000.0, status);
    TimeOfDay time;
    time.hour = gregorian.get(UCAL_HOUR_OF_DAY, status);
    time.minute = gregorian.get(UCAL_MINUTE, status);
    time.second = gregorian.get(UCAL_SECOND, status);
    // Any failure while reading the fields gives 00:00:00.
    return U_FAILURE(status) ? TimeOfDay {} : time;
}

bool localeUses24Hour(std::string_view locale)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(icuLocale(locale), status));
    if (U_FAILURE(status))
        return false;
    UDateFormatHourCycle cycle = generator->getDefaultHourCycle(status);
    if (U_FAILURE(status))
        return false;
    // Cycle 23 runs 0–23 and cycle 24 runs 1–24, and both count as 24-hour. Any ICU failure above
    // gives 12-hour.
    return cycle == UDAT_HOUR_CYCLE_23 || cycle == UDAT_HOUR_CYCLE_24;
}

}  // namespace

std::set<ClockSettings::FontAxis> ClockSettings::axes(Typeface typeface)
{
    // Only adaptive and newYork have width and height axes. Every other typeface offers weight
    // alone.
    if (typeface == Typeface::adaptive || typeface == Typeface::newYork)
        return {FontAxis::weight, FontAxis::width, FontAxis::height};
    return {FontAxis::weight};
}

bool ClockSettings::supports(Typeface typeface, FontAxis axis) { return axes(typeface).contains(axis); }

ClockSettings::Typeface ClockSettings::decodeTypeface(const Json& json)
{
    if (!json.is_string())
        throw DecodingError("Expected a typeface word");
    const auto& word = json.get_ref<const std::string&>();
    // The word "adaptiveSoft" is read as adaptive before the raw-value lookup.
    if (word == "adaptiveSoft")
        return Typeface::adaptive;
    if (auto typeface = fromRaw<Typeface>(word))
        return *typeface;
    throw DecodingError("Unknown typeface " + word);
}

ClockSettings ClockSettings::decode(const Json& json, SettingsJSON::Mistakes* mistakes)
{
    if (!json.is_object())
        throw DecodingError("Expected the clock settings to be an object");
    SettingsJSON::Reader read(json, mistakes);
    ClockSettings settings;
    settings.isEnabled = read.boolean("isEnabled", true);
    settings.surface = read.word("surface", Surface::panel);
    settings.layout = read.word("layout", Layout::large);
    settings.largePosition = readPosition(read, "largePosition", largePositions, Position::middle);
    settings.compactPosition = readPosition(read, "compactPosition", compactPositions, Position::topLeading);
    // An unreadable typeface leaves the default in place and notes the mistake.
    if (const Json* typeface = read.present("typeface")) {
        try {
            settings.typeface = decodeTypeface(*typeface);
        } catch (const DecodingError&) {
            read.note("typeface", *typeface, SettingsJSON::Reader::oneOf<Typeface>(), SettingsJSON::usedText(std::string(rawValue(Typeface::adaptive))));
        }
    }
    settings.weight = read.number("weight", unitRange, 0.55);
    settings.width = read.number("width", unitRange, 1.0);
    settings.height = read.number("height", unitRange, 0.0);
    // Both layouts store the wide range; layout raises a compact clock when it fits it.
    settings.size = read.number("size", sizeRangeOfLargeLayout, 220.0);
    settings.tint = read.word("tint", Tint::auto_);
    if (const Json* color = read.present("customColor")) {
        // The colour is kept only when RGB::fromHex parses it. Otherwise the default stays and the
        // value is noted.
        if (color->is_string() && RGB::fromHex(color->get_ref<const std::string&>()))
            settings.customColor = color->get<std::string>();
        else
            read.note("customColor", *color, "a colour of six hexadecimal digits such as \"#FFFFFF\"", SettingsJSON::usedText(settings.customColor));
    }
    // An absent glass key leaves glass empty.
    settings.glass = read.optionalNumber("glass", unitRange);
    settings.opacity = read.number("opacity", opacityRange, 1.0);
    settings.grainBehindGlass = read.boolean("grainBehindGlass", false);
    settings.showDate = read.boolean("showDate", true);
    settings.datePosition = read.word("datePosition", DatePosition::beside);
    settings.showSeconds = read.boolean("showSeconds", false);
    settings.timeFormat = read.word("timeFormat", TimeFormat::system);
    return settings;
}

Json ClockSettings::encoded() const
{
    Json json = {
        {"isEnabled", isEnabled},
        {"surface", rawValue(surface)},
        {"layout", rawValue(layout)},
        {"largePosition", rawValue(largePosition)},
        {"compactPosition", rawValue(compactPosition)},
        {"typeface", rawValue(typeface)},
        {"weight", weight},
        {"width", width},
        {"height", height},
        {"size", size},
        {"tint", rawValue(tint)},
        {"customColor", customColor},
        {"opacity", opacity},
        {"grainBehindGlass", grainBehindGlass},
        {"showDate", showDate},
        {"datePosition", rawValue(datePosition)},
        {"showSeconds", showSeconds},
        {"timeFormat", rawValue(timeFormat)},
    };
    // The glass key is written only when set, matching decode's optional read.
    if (glass)
        json["glass"] = *glass;
    return json;
}

ClosedRange ClockSettings::sizeRange() const { return layout == Layout::compact ? compactSizeRange : sizeRangeOfLargeLayout; }

ClockSettings::Position ClockSettings::position() const { return layout == Layout::large ? largePosition : compactPosition; }

// Only the field that the position belongs to changes. The layout stays as it is.
void ClockSettings::setPosition(Position position)
{
    if (isLarge(position))
        largePosition = position;
    else
        compactPosition = position;
}

// A large clock always stacks its date. A compact one stacks it only when the date is above.
bool ClockSettings::isStacked() const { return layout == Layout::large || datePosition == DatePosition::above; }

ClockSettings ClockSettings::animatedChoices() const
{
    // Two settings that differ only in weight, width, height, size, opacity, custom colour or
    // glass give the same values in every field here.
    ClockSettings choices = *this;
    choices.weight = 0;
    choices.width = 0;
    choices.height = 0;
    choices.size = 0;
    choices.opacity = 0;
    choices.customColor.clear();
    choices.glass.reset();
    return choices;
}

bool ClockSettings::uses24Hour(std::string_view locale) const
{
    switch (timeFormat) {
    case TimeFormat::twelveHour: return false;
    case TimeFormat::twentyFourHour: return true;
    case TimeFormat::system: return localeUses24Hour(locale);
    }
    // Reached only for a value outside the enum's cases.
    return false;
}

std::string ClockSettings::timeText(Date date, const Calendar& calendar, std::string_view locale) const
{
    TimeOfDay time = timeOfDay(date, calendar);
    std::string text;
    // Examples: 24-hour 9:05 becomes "09:05". In 12-hour, 0:05 becomes "12:05" and 13:07 becomes
    // "1:07". Seconds add ":09"-style two digits.
    if (uses24Hour(locale)) {
        text = fmt::format("{:02d}:{:02d}", time.hour, time.minute);
    } else {
        int hour = time.hour % 12;
        text = fmt::format("{:d}:{:02d}", hour == 0 ? 12 : hour, time.minute);
    }
    if (showSeconds)
        text += fmt::format(":{:02d}", time.second);
    return text;
}

std::string ClockSettings::dateText(Date date, std::string_view locale) const
{
    // Weekday abbreviated and day; or weekday wide, day and month wide.
    const char* skeleton = layout == Layout::compact ? "EEEd" : "EEEEdMMMM";
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale formatLocale = icuLocale(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(icu::DateTimePatternGenerator::createInstance(formatLocale, status));
    if (U_FAILURE(status))
        return {};
    // The generator turns the skeleton into the locale's own field order and punctuation.
    icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    icu::SimpleDateFormat format(pattern, formatLocale, status);
    // The user's current calendar in the current zone, whatever calendar the locale prefers.
    icu::Calendar* current = icu::Calendar::createInstance(icu::TimeZone::detectHostTimeZone(), status);
    // status also holds failures from the pattern and the formatter. The calendar is not adopted
    // yet, so it is deleted here, and after adoptCalendar the formatter owns it.
    if (U_FAILURE(status)) {
        delete current;
        return {};
    }
    format.adoptCalendar(current);
    icu::UnicodeString formatted;
    format.format(date.unixTime() * 1000.0, formatted);
    std::string text;
    formatted.toUTF8String(text);
    return text;
}

}  // namespace murel
