/*
 * Reads a GSettings key and turns its changes into accessibility events sent through relay_.
 * isReduced reads the key again on every call. When the schema or key is missing, settings_ stays
 * null, no signal is connected and every call reports motion as not reduced.
 */
#include "platform/linux/ReduceMotionSetting.h"

namespace murel::Linux {

namespace {
constexpr const char* schemaID = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";
}  // namespace

// Uses the default schema source; a null backend means GSettings' default backend.
ReduceMotionSetting::ReduceMotionSetting() : ReduceMotionSetting(g_settings_schema_source_get_default(), nullptr) {}

ReduceMotionSetting::ReduceMotionSetting(GSettingsSchemaSource* source, GSettingsBackend* backend)
{
    // g_settings_new() aborts the process for a schema that is not installed, so look first.
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
    if (!schema)
        return;
    // settings_ is created only when the key exists, so every later use checks settings_ instead
    // of the schema.
    if (g_settings_schema_has_key(schema, animationsKey))
        settings_ = g_settings_new_full(schema, backend, nullptr);
    // The lookup's reference is dropped here; the GSettings object holds its own reference to the
    // schema.
    g_settings_schema_unref(schema);
    if (!settings_)
        return;
    // The detailed signal name limits the callback to this key. This object is the user data,
    // which is why the destructor disconnects by data before releasing settings_.
    g_signal_connect(settings_, "changed::enable-animations", G_CALLBACK(+[](GSettings*, const gchar*, gpointer self) {
        static_cast<ReduceMotionSetting*>(self)->relay_->raise(SystemEvent::accessibilityDisplayOptionsDidChange);
    }),
        this);
    // GSettings tells of changes only of keys that were read since.
    isReduced();
}

ReduceMotionSetting::~ReduceMotionSetting()
{
    if (!settings_)
        return;
    g_signal_handlers_disconnect_by_data(settings_, this);
    g_object_unref(settings_);
}

Subscription ReduceMotionSetting::observe(SystemEvent event, std::function<void()> callback) { return relay_->observe(event, std::move(callback)); }

// Animations turned off means motion is reduced; with no settings it is never reduced.
bool ReduceMotionSetting::isReduced() const { return settings_ && !g_settings_get_boolean(settings_, animationsKey); }

}  // namespace murel::Linux
