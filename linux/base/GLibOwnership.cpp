/*
 * Frees a settings schema here, where GIO's header is included.
 */
#include "linux/base/GLibOwnership.h"

#include <gio/gio.h>

namespace murel::Linux {

void GLibFree<GSettingsSchema>::operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }

}  // namespace murel::Linux
