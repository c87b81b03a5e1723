/*
 * Gathers every record an earlier version left into one Reading, and later removes only those that
 * reading actually read. read merges the per-display record first with try_emplace, then the
 * backend's and the defaults record with insert_or_assign, so the defaults record wins over the
 * backend, which wins over per-display. Any source that is present but unreadable sets the reason,
 * the last such one being kept, and reading still goes on with the rest.
 */
#include "wallpaper/LockScreenEarlierRecords.h"

namespace murel {

LockScreenEarlierRecords::Reading LockScreenEarlierRecords::read() const
{
    Reading reading;
    const std::string location = defaults_->location();
    // Names the suite in messages about a single key.
    const std::string in = location.empty() ? "the settings" : location;
    // A suite that does not read may hold either record.
    if (auto why = defaults_->whyUnreadable())
        reading.unreadable = (location.empty() ? "the settings that may hold it" : location) + " " + *why;
    // A missing value counts as unreadable only when the suite gives a reason for that key;
    // otherwise it is simply absent.
    auto stored = [&](const char* key) {
        std::optional<DefaultsValue> value = defaults_->object(key);
        if (!value)
            if (auto why = defaults_->unreadable(key))
                reading.unreadable = "\"" + std::string(key) + "\" in " + in + ": " + *why;
        return value;
    };
    auto damaged = [&](const char* key) { reading.unreadable = "\"" + std::string(key) + "\" in " + in + " is no record of desktop pictures"; };

    // The per-display record gave each display's places the picture it named.
    if (auto value = stored(PerDisplayPictures::key)) {
        if (auto perDisplay = PerDisplayPictures::from(*value)) {
            reading.read.push_back(Source::perDisplay);
            for (const auto& [id, path] : perDisplay->paths) {
                // A display whose path cannot be turned into a value is skipped alone; the others
                // still fill their places.
                try {
                    std::string named = desktop_->valueNaming(path);
                    for (const std::string& place : desktop_->placesFor(id))
                        reading.record.values.try_emplace(place, named);
                } catch (const std::exception&) {
                }
            }
        } else {
            damaged(PerDisplayPictures::key);
        }
    }
    // A backend that throws marks the reading unreadable but leaves the defaults records to be
    // read.
    try {
        auto backend = desktop_->earlierRecord();
        // The backend counts as read only when it holds something, so forget never clears an empty
        // one.
        if (!backend.empty())
            reading.read.push_back(Source::backend);
        for (auto& [place, value] : backend)
            reading.record.values.insert_or_assign(place, std::move(value));
    } catch (const std::exception& error) {
        reading.unreadable = error.what();
    }
    if (auto value = stored(LockScreenRecord::key)) {
        if (auto record = LockScreenRecord::from(*value)) {
            reading.read.push_back(Source::defaultsRecord);
            for (auto& [place, entry] : record->values)
                reading.record.values.insert_or_assign(place, std::move(entry));
        } else {
            damaged(LockScreenRecord::key);
        }
    }
    return reading;
}

void LockScreenEarlierRecords::forget(const Reading& reading)
{
    for (Source source : reading.read) {
        // A settings file that does not read is never written for this: what it holds is the user's.
        const char* key = source == Source::defaultsRecord ? LockScreenRecord::key : source == Source::perDisplay ? PerDisplayPictures::key : nullptr;
        // A key is removed only when the suite still gives back its value.
        if (!key)
            desktop_->forgetEarlierRecord();
        else if (defaults_->object(key))
            defaults_->removeLeavingNothing(key);
    }
}

}  // namespace murel
