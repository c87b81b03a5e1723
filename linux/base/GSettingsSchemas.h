#pragma once

#include "linux/base/GLibOwnership.h"

#include <gio/gio.h>

namespace murel::Linux {

// The settings of schemaID, only when source has that schema with key (none otherwise):
// g_settings_new() aborts the process for a schema that is not installed. backend nullptr
// means the desktop's own.
GObjectRef<GSettings> settingsIfInstalled(GSettingsSchemaSource* source, GSettingsBackend* backend, const char* schemaID, const char* key);

// Whether the desktop's schema source has schemaID.
bool isSchemaInstalled(const char* schemaID);

// Whether settings' schema has key.
bool hasKey(GSettings* settings, const char* key);

}  // namespace murel::Linux
