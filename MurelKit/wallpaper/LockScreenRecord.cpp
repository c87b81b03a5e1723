/*
 * Converts a LockScreenRecord to and from its dictionary in the user defaults, and reads the
 * earlier per-display record; an entry of an unknown form makes the whole record unreadable rather
 * than partly read.
 */
#include "wallpaper/LockScreenRecord.h"

#include <charconv>

namespace murel {

namespace {

constexpr const char* valueKey = "value";
constexpr const char* unsetKey = "unset";

// Decimal only: "12a" fails the end check, "4294967296" overflows, and a sign or a space is
// rejected.
std::optional<std::uint32_t> displayNumber(const std::string& text)
{
    std::uint32_t number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

}  // namespace

std::optional<LockScreenRecord> LockScreenRecord::from(const DefaultsValue& stored)
{
    const DefaultsValue::Dictionary* places = stored.dictionaryValue();
    if (!places)
        return std::nullopt;
    LockScreenRecord record;
    for (const auto& [place, entry] : *places) {
        const DefaultsValue::Dictionary* fields = entry.dictionaryValue();
        if (!fields)
            return std::nullopt;
        // A string value wins over unset; an entry with neither a string value nor unset set to
        // true fails the whole record.
        auto value = fields->find(valueKey);
        auto unset = fields->find(unsetKey);
        if (value != fields->end() && value->second.stringValue())
            record.values.emplace(place, *value->second.stringValue());
        else if (unset != fields->end() && unset->second.boolValue() && *unset->second.boolValue())
            record.values.emplace(place, std::nullopt);
        else
            return std::nullopt;
    }
    return record;
}

DefaultsValue LockScreenRecord::encoded() const
{
    DefaultsValue::Dictionary places;
    for (const auto& [place, value] : values) {
        // Writes back exactly the two forms that from accepts.
        if (value)
            places.emplace(place, DefaultsValue::Dictionary {{valueKey, *value}});
        else
            places.emplace(place, DefaultsValue::Dictionary {{unsetKey, true}});
    }
    return places;
}

std::optional<PerDisplayPictures> PerDisplayPictures::from(const DefaultsValue& stored)
{
    const DefaultsValue::Dictionary* entries = stored.dictionaryValue();
    if (!entries)
        return std::nullopt;
    PerDisplayPictures record;
    // Any value that is no string fails the whole record; keys that are no display number are
    // skipped, and two keys naming one number, such as "1" and "01", keep the first one met.
    for (const auto& [key, path] : *entries) {
        if (!path.stringValue())
            return std::nullopt;
        if (auto id = displayNumber(key))
            record.paths.emplace(*id, *path.stringValue());
    }
    return record;
}

}  // namespace murel
