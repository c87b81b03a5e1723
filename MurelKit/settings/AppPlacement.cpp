/*
 * Reads the placement string and migrates the legacy Boolean; migrate removes the legacy key
 * whether or not it wrote, so a second call does nothing.
 */
#include "settings/AppPlacement.h"

namespace murel {

AppPlacement::Value AppPlacement::current(const DefaultsSuite& defaults)
{
    return defaults.string(key) == rawValue(dock) ? dock : menuBar;
}

void AppPlacement::migrate(DefaultsSuite& defaults)
{
    auto legacy = defaults.boolean(legacyKey);
    if (!legacy)
        return;
    if (!defaults.object(key))
        defaults.set(key, std::string(rawValue(*legacy ? menuBar : dock)));
    defaults.remove(legacyKey);
}

}  // namespace murel
