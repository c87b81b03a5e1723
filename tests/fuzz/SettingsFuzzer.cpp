// Stored settings text, through every settings decoder and back out through its encoder.
#include "FuzzInput.h"
#include "clock/ClockSettings.h"
#include "settings/ScreensaverSettings.h"
#include "settings/WallpaperSettings.h"
#include "support/DecodingError.h"
#include "support/SettingsJSON.h"

using namespace murel;

namespace {

// Swallows DecodingError only, so a rejected text ends one decode quietly while any other
// exception or crash is still a finding.
template<typename Decode>
void attempt(Decode decode)
{
    try {
        decode();
    } catch (const DecodingError&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::textOf(data, size);
    // These two decoders take the raw text themselves, so they run before the parse below and even
    // when it fails.
    attempt([&] { (void)SettingsJSON::serialized(WallpaperSettings::decodeData(text).encoded()); });
    attempt([&] { (void)SettingsJSON::serialized(ScreensaverSettings::decodeData(text).encoded()); });
    nlohmann::json json;
    try {
        // The clock decoders and key readers need parsed JSON; text that does not parse ends the
        // run here.
        json = SettingsJSON::parse(text);
    } catch (const DecodingError&) {
        return 0;
    }
    attempt([&] { (void)SettingsJSON::serialized(ClockSettings::decode(json).encoded()); });
    attempt([&] { (void)ClockSettings::decodeTypeface(json); });
    if (json.is_object()) {
        // Each member of an object meets both the integer and the number reader, whatever its
        // type.
        for (const auto& [key, value] : json.items()) {
            (void)SettingsJSON::integer(json, key);
            (void)SettingsJSON::number(json, key);
        }
    }
    return 0;
}
