/*
 * Reads and writes the desktop picture keys through GSettings, each named by a place of the form
 * "schema key", and converts between file paths and the file URIs the keys hold. A place whose
 * schema or key is not installed is left out of places(), and value() and setValue() throw for it.
 * It also reads a kept JSON record of earlier values from the user's data folder, and deletes that
 * file only when it reads as a valid record.
 */
#include "linux/wallpaper/GSettingsDesktopPictures.h"

#include "linux/base/GSettingsSchemas.h"
#include "support/ErrorWords.h"
#include "support/FileText.h"
#include "support/JSONValue.h"
#include "support/XdgFolders.h"

#include <gio/gio.h>

#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace murel::Linux {

namespace {

// This order is the order places() returns.
constexpr const char* allPlaces[] = {GSettingsDesktopPictures::picturePlace, GSettingsDesktopPictures::darkPlace, GSettingsDesktopPictures::lockPlace};

// The settings of a place and its key; no settings when the key is not installed.
struct Key {
    // The schema is before the first space and the key after it, so "a.b.c some-key" names key
    // some-key of a.b.c; a place with no space has no settings and counts as not installed.
    explicit Key(const std::string& place)
    {
        auto space = place.find(' ');
        if (space == std::string::npos)
            return;
        name = place.substr(space + 1);
        settings = settingsIfInstalled(g_settings_schema_source_get_default(), nullptr, place.substr(0, space).c_str(), name.c_str());
    }

    GObjectRef<GSettings> settings;
    std::string name;
};

Key installedKey(const std::string& place)
{
    Key key(place);
    if (!key.settings)
        throw std::runtime_error("the desktop picture setting " + place + " is not installed");
    return key;
}

}  // namespace

GSettingsDesktopPictures::GSettingsDesktopPictures() : GSettingsDesktopPictures(XdgFolders::dataHome() / "murel" / "kept-desktop-pictures.json") {}

GSettingsDesktopPictures::GSettingsDesktopPictures(std::filesystem::path keptFile) : keptFile_(std::move(keptFile)) {}

std::vector<std::string> GSettingsDesktopPictures::places() const
{
    std::vector<std::string> result;
    for (const char* place : allPlaces)
        if (Key(place).settings)
            result.emplace_back(place);
    return result;
}

std::vector<std::string> GSettingsDesktopPictures::placesFor(std::uint32_t) const
{
    // Every screen gets the same places; the main picture key must exist even when the others do
    // not.
    if (!Key(picturePlace).settings)
        throw std::runtime_error(std::string("the desktop picture settings (") + backgroundSchema + ") are not installed");
    return places();
}

std::optional<std::string> GSettingsDesktopPictures::value(const std::string& place) const
{
    Key key = installedKey(place);
    // Only a value the user set is read, so a key left at its default gives no value.
    GLibOwned<GVariant> stored(g_settings_get_user_value(key.settings.get(), key.name.c_str()));
    if (!stored)
        return std::nullopt;
    if (!g_variant_is_of_type(stored.get(), G_VARIANT_TYPE_STRING))
        throw std::runtime_error("the desktop picture setting " + place + " holds no text");
    return std::string(g_variant_get_string(stored.get(), nullptr));
}

void GSettingsDesktopPictures::setValue(const std::string& place, const std::optional<std::string>& value)
{
    Key key = installedKey(place);
    // Writability is checked first, since a write to a locked key would not take.
    if (!g_settings_is_writable(key.settings.get(), key.name.c_str()))
        throw std::runtime_error("the desktop picture setting " + place + " is not writable");
    if (value)
        g_settings_set_string(key.settings.get(), key.name.c_str(), value->c_str());
    else
        g_settings_reset(key.settings.get(), key.name.c_str());
    // Flushes pending writes before returning.
    g_settings_sync();
}

std::string GSettingsDesktopPictures::valueNaming(const std::filesystem::path& file) const
{
    // An empty path names nothing, so gives empty text.
    if (file.empty())
        return {};
    // The URI needs an absolute path; a relative one is made absolute against the working folder
    // and normalised, so "x/../a.png" from /srv gives the URI of /srv/a.png.
    auto uri = takeString(g_filename_to_uri(std::filesystem::absolute(file).lexically_normal().c_str(), nullptr, nullptr));
    if (!uri)
        throw std::runtime_error("not a file path: " + file.string());
    return *uri;
}

std::optional<std::filesystem::path> GSettingsDesktopPictures::fileNamedBy(const std::string& value) const
{
    // Text that is not a file URI names no file.
    auto file = takeString(g_filename_from_uri(value.c_str(), nullptr, nullptr));
    return file ? std::optional(std::filesystem::path(*file).lexically_normal()) : std::nullopt;
}

// {"picture": ..., "written": ..., "dark": ..., "lock": ...}: the user's values of the three keys;
// files before dark and lock were kept held one picture for all three.
std::map<std::string, std::optional<std::string>> GSettingsDesktopPictures::earlierRecord() const
{
    auto unreadable = [&](const std::string& why) { return std::runtime_error(keptFile_.string() + " " + why); };
    struct stat status {};
    if (::stat(keptFile_.c_str(), &status) != 0) {
        // A missing file, or a missing folder on its path, means no record was kept.
        if (errno == ENOENT || errno == ENOTDIR)
            return {};
        throw unreadable("cannot be read: " + ErrorWords::of(errno));
    }
    if (!S_ISREG(status.st_mode))
        throw unreadable("is " + ErrorWords::fileKind(status.st_mode) + ", not a regular file");
    // The file is a few short values; one far larger is not it.
    constexpr std::size_t largest = 1024 * 1024;
    // One byte past the limit is read, so a file over it is told apart from one exactly at it.
    auto text = FileText::prefix(keptFile_, largest + 1);
    if (!text)
        throw unreadable("cannot be read");
    auto json = text->size() <= largest ? JSONValue::parse(*text) : std::nullopt;
    if (!json || !json->objectValue())
        throw unreadable("is damaged");
    auto string = [&](const char* key) -> std::optional<std::string> {
        const JSONValue* value = json->member(key);
        if (!value)
            return std::nullopt;
        // A present key whose value is not text makes the whole file damaged.
        if (!value->stringValue())
            throw unreadable("is damaged");
        return *value->stringValue();
    };
    auto picture = string("picture");
    // Both picture and written must be present for the file to count as a record.
    if (!picture || !string("written"))
        throw unreadable("is damaged");
    std::map<std::string, std::optional<std::string>> record {
        {picturePlace, *picture}, {darkPlace, string("dark").value_or(*picture)}, {lockPlace, string("lock").value_or(*picture)}};
    // Places whose keys are not installed now cannot be restored, so they are dropped.
    std::erase_if(record, [](const auto& entry) { return !Key(entry.first).settings; });
    return record;
}

void GSettingsDesktopPictures::forgetEarlierRecord()
{
    // One that does not read may hold what still has to come back.
    try {
        // Read only as a check: a file that fails to read is kept, and only a valid record is
        // removed.
        earlierRecord();
    } catch (const std::runtime_error&) {
        return;
    }
    std::error_code ignored;
    // A failed removal is ignored, including a file that is already gone.
    std::filesystem::remove(keptFile_, ignored);
}

}  // namespace murel::Linux
