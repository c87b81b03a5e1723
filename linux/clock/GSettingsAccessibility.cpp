/*
 * Reads GNOME's reduce-motion and high-contrast settings through GSettings and reports when they
 * change. Sources holds one settings object per schema, along with the change handler and the
 * signal connections, and either settings object may be null. The constructor connects each key's
 * detailed changed signal, and every change calls the one handler. current() reads both keys again
 * on each call. Sources lives on the heap, so its address, passed as signal data, stays the same
 * for the object's life.
 */
#include "linux/clock/GSettingsAccessibility.h"

#include "linux/base/GSettingsSchemas.h"

#include <gio/gio.h>

#include <string>
#include <utility>
#include <vector>

namespace murel::Linux {

struct GSettingsAccessibility::Sources {
    Sources(GSettingsSchemaSource* source, GSettingsBackend* backend)
        : interface(settingsIfInstalled(source, backend, "org.gnome.desktop.interface", "enable-animations"))
        , a11y(settingsIfInstalled(source, backend, "org.gnome.desktop.a11y.interface", "high-contrast"))
    {
    }

    GObjectRef<GSettings> interface;
    GObjectRef<GSettings> a11y;
    std::function<void()> handler;
    std::vector<std::pair<GSettings*, gulong>> connections;

    ~Sources()
    {
        // Disconnected in the body while interface and a11y are still held, so no signal can reach
        // this object after it is freed.
        for (auto [settings, id] : connections)
            g_signal_handler_disconnect(settings, id);
    }

    static void changed(GSettings*, const char*, gpointer data)
    {
        auto* sources = static_cast<Sources*>(data);
        // With no handler set, changes are ignored.
        if (sources->handler)
            sources->handler();
    }

    void connect(GSettings* settings, const char* key)
    {
        // A schema that is not installed leaves its settings null, and that key is never watched.
        if (!settings)
            return;
        // The detailed signal name fires only for this key.
        std::string signal = std::string("changed::") + key;
        connections.emplace_back(settings, g_signal_connect(settings, signal.c_str(), G_CALLBACK(changed), this));
        // GSettings only reports changes of keys that were read once.
        g_settings_get_boolean(settings, key);
    }
};

// Uses the default schema source, and a null backend means the desktop's own.
GSettingsAccessibility::GSettingsAccessibility() : GSettingsAccessibility(g_settings_schema_source_get_default(), nullptr) {}

GSettingsAccessibility::GSettingsAccessibility(GSettingsSchemaSource* source, GSettingsBackend* backend)
    : sources_(std::make_unique<Sources>(source, backend))
{
    sources_->connect(sources_->interface.get(), "enable-animations");
    sources_->connect(sources_->a11y.get(), "high-contrast");
}

GSettingsAccessibility::~GSettingsAccessibility() = default;

AccessibilityPreferences::Values GSettingsAccessibility::current() const
{
    Values values;
    // A missing schema leaves the field as Values sets it.
    if (sources_->interface)
        values.reduceMotion = !g_settings_get_boolean(sources_->interface.get(), "enable-animations");
    if (sources_->a11y)
        values.increasedContrast = g_settings_get_boolean(sources_->a11y.get(), "high-contrast");
    return values;
}

// Replaces any earlier handler; passing nullptr stops change reports.
void GSettingsAccessibility::setChangeHandler(std::function<void()> handler) { sources_->handler = std::move(handler); }

}  // namespace murel::Linux
