/*
 * Reads and writes GNOME's desktop picture through GSettings. Settings looks up a schema first and
 * creates GSettings only when the schema exists and has picture-uri, so a missing schema leaves
 * settings null. url answers only for a connected display. set writes the background, its dark
 * variant when the schema has one, and the lock screen, then syncs and throws if any write failed.
 * referenced collects the file paths from those same keys.
 */
#include "platform/linux/GSettingsDesktopPictures.h"

#include "platform/Screens.h"

#include <gio/gio.h>

#include <algorithm>
#include <stdexcept>

namespace murel::Linux {

namespace {

struct Settings {
    explicit Settings(const char* schemaID)
    {
        GSettingsSchemaSource* source = g_settings_schema_source_get_default();
        // The lookup goes first because creating GSettings for a schema that is not installed
        // aborts the process.
        GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
        if (!schema)
            return;
        if (g_settings_schema_has_key(schema, "picture-uri"))
            settings = g_settings_new_full(schema, nullptr, nullptr);
        // hasDark is set even when picture-uri is missing, but with settings null, path still
        // answers nothing.
        hasDark = g_settings_schema_has_key(schema, "picture-uri-dark");
        g_settings_schema_unref(schema);
    }
    ~Settings()
    {
        if (settings)
            g_object_unref(settings);
    }
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    std::optional<std::filesystem::path> path(const char* key) const
    {
        if (!settings)
            return std::nullopt;
        gchar* uri = g_settings_get_string(settings, key);
        // A URI that is not a local file gives no path. Paths are normalised so that equal files
        // compare as equal strings.
        gchar* file = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
        std::optional<std::filesystem::path> result;
        if (file)
            result = std::filesystem::path(file).lexically_normal();
        g_free(file);
        g_free(uri);
        return result;
    }

    GSettings* settings = nullptr;
    bool hasDark = false;
};

bool isConnected(std::uint32_t displayID)
{
    auto screens = screenList().screens();
    return std::any_of(screens.begin(), screens.end(), [&](const Screen& screen) { return screen.number == displayID; });
}

}  // namespace

std::optional<std::filesystem::path> GSettingsDesktopPictures::url(std::uint32_t displayID) const
{
    // A display that is not in the screen list gets no picture.
    if (!isConnected(displayID))
        return std::nullopt;
    return Settings(backgroundSchema).path("picture-uri");
}

void GSettingsDesktopPictures::set(const std::filesystem::path& file, std::uint32_t displayID)
{
    Settings background(backgroundSchema);
    // A missing schema throws even when the display is not connected.
    if (!background.settings)
        throw std::runtime_error(std::string("the desktop picture settings (") + backgroundSchema + ") are not installed");
    if (!isConnected(displayID))
        return;
    // File URIs need an absolute path, so a relative one is resolved against the current folder.
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, nullptr);
    if (!uri)
        throw std::runtime_error("not a file path: " + file.string());
    bool written = g_settings_set_string(background.settings, "picture-uri", uri);
    // With the set call first, each key is still written after an earlier write failed.
    if (background.hasDark)
        written = g_settings_set_string(background.settings, "picture-uri-dark", uri) && written;
    Settings lockScreen(screensaverSchema);
    if (lockScreen.settings)
        written = g_settings_set_string(lockScreen.settings, "picture-uri", uri) && written;
    g_free(uri);
    // Flushes pending writes before the method returns.
    g_settings_sync();
    if (!written)
        throw std::runtime_error("the desktop picture settings are not writable");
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
    // Without the screensaver schema, the lock screen adds no path.
    add(Settings(screensaverSchema), "picture-uri");
    return paths;
}

}  // namespace murel::Linux
