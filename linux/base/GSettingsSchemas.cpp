/*
 * Looks up GSettings schemas and keys before any GSettings object is made from them, so a missing
 * schema or key gives an empty result.
 */
#include "linux/base/GSettingsSchemas.h"

namespace murel::Linux {

GObjectRef<GSettings> settingsIfInstalled(GSettingsSchemaSource* source, GSettingsBackend* backend, const char* schemaID, const char* key)
{
    // TRUE also searches the source's parent sources.
    GLibOwned<GSettingsSchema> schema(source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr);
    if (!schema || !g_settings_schema_has_key(schema.get(), key))
        return {};
    return GObjectRef<GSettings>::adopt(g_settings_new_full(schema.get(), backend, nullptr));
}

bool isSchemaInstalled(const char* schemaID)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // The schema is looked up and freed straight away; only its presence matters.
    return source && GLibOwned<GSettingsSchema>(g_settings_schema_source_lookup(source, schemaID, TRUE));
}

bool hasKey(GSettings* settings, const char* key)
{
    GSettingsSchema* schema = nullptr;
    // g_object_get hands over a reference of its own, which owned frees; with no schema the result
    // is false.
    g_object_get(settings, "settings-schema", &schema, nullptr);
    GLibOwned<GSettingsSchema> owned(schema);
    return owned && g_settings_schema_has_key(owned.get(), key);
}

}  // namespace murel::Linux
