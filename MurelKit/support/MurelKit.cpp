/*
 * Builds kit loggers under the app bundle identifier, which is read once into a function-local
 * static on first use.
 */
#include "support/MurelKit.h"

#include "murel/BuildConfig.h"

namespace murel::MurelKit {

const std::string& subsystem()
{
    static const std::string identifier = build::appBundleIdentifier;
    return identifier;
}

Logger logger(std::string category) { return Logger(subsystem(), std::move(category)); }

}  // namespace murel::MurelKit
