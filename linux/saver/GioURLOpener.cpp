/*
 * Launches the default application for a URL's scheme with no launch context, logging under Saver
 * why when none opens it.
 */
#include "linux/saver/GioURLOpener.h"

#include "linux/base/GLibOwnership.h"
#include "support/MurelKit.h"

#include <gio/gio.h>

namespace murel::Linux {

bool GioURLOpener::open(const std::string& url)
{
    GLibOwned<GError> error;
    bool opened = g_app_info_launch_default_for_uri(url.c_str(), nullptr, outParameter(error));
    if (!opened)
        MurelKit::logger("Saver").info("no application opens {}: {}", url, error ? error->message : "unknown error");
    return opened;
}

}  // namespace murel::Linux
