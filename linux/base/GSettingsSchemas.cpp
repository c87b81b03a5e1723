#include "linux/base/GSettingsSchemas.h"

namespace murel::Linux {

GSettings* settingsIfInstalled(GSettingsSchemaSource* source, GSettingsBackend* backend, const char* schemaID, const char* key)
{
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
    if (!schema)
        return nullptr;
    GSettings* settings = g_settings_schema_has_key(schema, key) ? g_settings_new_full(schema, backend, nullptr) : nullptr;
    g_settings_schema_unref(schema);
    return settings;
}

bool isSchemaInstalled(const char* schemaID)
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    GSettingsSchema* schema = source ? g_settings_schema_source_lookup(source, schemaID, TRUE) : nullptr;
    if (schema)
        g_settings_schema_unref(schema);
    return schema != nullptr;
}

bool hasKey(GSettings* settings, const char* key)
{
    GSettingsSchema* schema = nullptr;
    g_object_get(settings, "settings-schema", &schema, nullptr);
    bool has = schema && g_settings_schema_has_key(schema, key);
    if (schema)
        g_settings_schema_unref(schema);
    return has;
}

}  // namespace murel::Linux
