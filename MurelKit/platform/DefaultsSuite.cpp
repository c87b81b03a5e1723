/*
 * Gives DefaultsSuite its typed reads on top of object(), and holds the process-wide UserDefaults
 * port. Each read returns the value only when it holds exactly the asked kind.
 */
#include "platform/DefaultsSuite.h"

#include "platform/InstalledPort.h"

namespace murel {

std::optional<bool> DefaultsSuite::boolean(std::string_view key) const
{
    // Calls object() once, because the suite reads afresh each time. Example: a key stored as
    // integer 1 gives absent here, since boolValue() finds no bool.
    auto value = object(key);
    if (!value || !value->boolValue())
        return std::nullopt;
    return *value->boolValue();
}

std::optional<std::string> DefaultsSuite::string(std::string_view key) const
{
    auto value = object(key);
    if (!value || !value->stringValue())
        return std::nullopt;
    return *value->stringValue();
}

std::optional<Bytes> DefaultsSuite::data(std::string_view key) const
{
    auto value = object(key);
    if (!value || !value->dataValue())
        return std::nullopt;
    return *value->dataValue();
}

namespace {
// The user's defaults are process-wide by nature.
InstalledPort<const UserDefaults> installed;
}  // namespace

std::shared_ptr<const UserDefaults> installedUserDefaults() { return installed.get(); }

void installUserDefaults(std::shared_ptr<const UserDefaults> userDefaults) { installed.set(std::move(userDefaults)); }

}  // namespace murel
