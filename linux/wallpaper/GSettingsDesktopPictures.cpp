#include "linux/wallpaper/GSettingsDesktopPictures.h"

#include "linux/base/GSettingsSchemas.h"
#include "platform/Screens.h"
#include "support/AtomicFile.h"
#include "support/FileText.h"
#include "support/JSONValue.h"
#include "support/XdgFolders.h"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>

namespace murel::Linux {

namespace {

struct Settings {
    explicit Settings(const char* schemaID)
        : settings(settingsIfInstalled(g_settings_schema_source_get_default(), nullptr, schemaID, "picture-uri"))
        , hasDark(settings && hasKey(settings.get(), "picture-uri-dark"))
    {
    }

    std::optional<std::string> uri(const char* key) const
    {
        if (!settings)
            return std::nullopt;
        return takeString(g_settings_get_string(settings.get(), key));
    }

    std::optional<std::filesystem::path> path(const char* key) const
    {
        auto value = uri(key);
        return value ? pathOf(*value) : std::nullopt;
    }

    static std::optional<std::filesystem::path> pathOf(const std::string& uri)
    {
        auto file = takeString(g_filename_from_uri(uri.c_str(), nullptr, nullptr));
        return file ? std::optional(std::filesystem::path(*file).lexically_normal()) : std::nullopt;
    }

    GObjectRef<GSettings> settings;
    bool hasDark = false;
};

bool isConnected(std::uint32_t displayID)
{
    auto screens = screenList().screens();
    return std::any_of(screens.begin(), screens.end(), [&](const Screen& screen) { return screen.number == displayID; });
}

// The user's own pictures a set replaced, one per key, and the URI the set wrote over them. A key
// that still holds written is ours, and its kept picture is the user's. dark and lock may be left
// out (older files did when they equalled picture).
struct Kept {
    std::string picture;
    std::string written;
    std::optional<std::string> dark;
    std::optional<std::string> lock;
};

std::optional<Kept> readKept(const std::filesystem::path& file)
{
    auto text = FileText::prefix(file, 1024 * 1024);
    if (!text)
        return std::nullopt;
    auto json = JSONValue::parse(*text);
    auto string = [&](const char* key) -> std::optional<std::string> {
        const JSONValue* value = json ? json->member(key) : nullptr;
        const std::string* result = value ? value->stringValue() : nullptr;
        return result ? std::optional(*result) : std::nullopt;
    };
    auto picture = string("picture");
    auto written = string("written");
    if (!picture || !written)
        return std::nullopt;
    return Kept {*picture, *written, string("dark").value_or(*picture), string("lock").value_or(*picture)};
}

void writeKept(const std::filesystem::path& file, const Kept& kept)
{
    JSONValue::Object object {{"picture", kept.picture}, {"written", kept.written}};
    if (kept.dark)
        object.emplace("dark", *kept.dark);
    if (kept.lock)
        object.emplace("lock", *kept.lock);
    std::filesystem::create_directories(file.parent_path());
    AtomicFile::write(file, JSONValue(object).serialized().value_or("{}"), std::filesystem::perms(0600));
}

void removeKept(const std::filesystem::path& file)
{
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
}

}  // namespace

GSettingsDesktopPictures::GSettingsDesktopPictures() : GSettingsDesktopPictures(XdgFolders::dataHome() / "murel" / "kept-desktop-pictures.json") {}

GSettingsDesktopPictures::GSettingsDesktopPictures(std::filesystem::path keptFile) : keptFile_(std::move(keptFile)) {}

std::optional<std::filesystem::path> GSettingsDesktopPictures::url(std::uint32_t displayID) const
{
    if (!isConnected(displayID))
        return std::nullopt;
    Settings background(backgroundSchema);
    auto uri = background.uri("picture-uri");
    if (uri && uri->empty())
        return std::filesystem::path();
    return uri ? Settings::pathOf(*uri) : std::nullopt;
}

void GSettingsDesktopPictures::set(const std::filesystem::path& file, std::uint32_t displayID)
{
    Settings background(backgroundSchema);
    if (!background.settings)
        throw std::runtime_error(std::string("the desktop picture settings (") + backgroundSchema + ") are not installed");
    if (!isConnected(displayID))
        return;
    // An empty file is no picture, which GNOME keeps as an empty URI.
    std::string uri;
    std::optional<std::filesystem::path> target;
    if (!file.empty()) {
        target = std::filesystem::absolute(file).lexically_normal();
        auto converted = takeString(g_filename_to_uri(target->c_str(), nullptr, nullptr));
        if (!converted)
            throw std::runtime_error("not a file path: " + file.string());
        uri = std::move(*converted);
    }
    Settings lockScreen(screensaverSchema);
    const Kept now {background.uri("picture-uri").value_or(""), uri, background.hasDark ? background.uri("picture-uri-dark") : std::nullopt,
        lockScreen.uri("picture-uri")};

    // The user's pictures: the kept one of each key that still holds ours, else what it holds now,
    // which the user chose since.
    auto kept = readKept(keptFile_);
    Kept users = now;
    if (kept) {
        auto own = [&](const std::optional<std::string>& current, const std::optional<std::string>& keptValue) {
            return current && *current == kept->written ? keptValue : current;
        };
        users.picture = *own(now.picture, kept->picture);
        users.dark = own(now.dark, kept->dark);
        users.lock = own(now.lock, kept->lock);
    }
    const bool restoring = target ? Settings::pathOf(users.picture) == target : users.picture.empty();
    Kept result = restoring ? users : Kept {uri, uri, now.dark ? std::optional(uri) : std::nullopt, now.lock ? std::optional(uri) : std::nullopt};

    // Kept before anything is overwritten, so a failure here loses nothing. One picture in every key
    // needs no keeping: setting it back sets all three.
    if (!restoring && (kept || users.dark.value_or(users.picture) != users.picture || users.lock.value_or(users.picture) != users.picture))
        writeKept(keptFile_, users);

    bool written = g_settings_set_string(background.settings.get(), "picture-uri", result.picture.c_str());
    if (result.dark)
        written = g_settings_set_string(background.settings.get(), "picture-uri-dark", result.dark->c_str()) && written;
    if (result.lock && lockScreen.settings)
        written = g_settings_set_string(lockScreen.settings.get(), "picture-uri", result.lock->c_str()) && written;
    g_settings_sync();
    if (!written)
        throw std::runtime_error("the desktop picture settings are not writable");
    if (restoring)
        removeKept(keptFile_);
}

std::optional<std::set<std::string>> GSettingsDesktopPictures::referenced() const
{
    Settings background(backgroundSchema);
    if (!background.settings)
        return std::nullopt;
    std::set<std::string> paths;
    auto add = [&](const Settings& settings, const char* key) {
        if (auto path = settings.path(key))
            paths.insert(path->string());
    };
    add(background, "picture-uri");
    if (background.hasDark)
        add(background, "picture-uri-dark");
    add(Settings(screensaverSchema), "picture-uri");
    // The kept pictures come back with the restore: their files must stay until then.
    if (auto kept = readKept(keptFile_)) {
        for (const auto& uri : {std::optional(kept->picture), kept->dark, kept->lock})
            if (auto path = uri ? Settings::pathOf(*uri) : std::nullopt)
                paths.insert(path->string());
    }
    return paths;
}

}  // namespace murel::Linux
