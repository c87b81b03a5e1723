/*
 * Describes the running program from the installed bundle information and host machine, and reads
 * string values from that information.
 */
#include "services/AppBundle.h"

#include "platform/HostMachine.h"

namespace murel {

AppBundle AppBundle::main()
{
    AppBundle bundle;
    bundle.info = installedBundleInfo();
    // Without an installed machine, path and localizations stay empty while info is still set.
    if (std::shared_ptr<const HostMachine> machine = installedHostMachine()) {
        bundle.path = machine->programPath();
        bundle.preferredLocalizations = machine->preferredLanguages();
    }
    return bundle;
}

std::optional<std::string> AppBundle::string(std::string_view key) const
{
    // Missing info yields absent rather than a dereference.
    if (!info)
        return std::nullopt;
    return info->stringValue(key);
}

}  // namespace murel
