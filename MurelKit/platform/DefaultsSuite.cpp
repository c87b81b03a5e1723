#include "platform/DefaultsSuite.h"

#include <mutex>

namespace murel {

std::optional<bool> DefaultsSuite::boolean(std::string_view key) const
{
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
std::mutex installedLock;
std::shared_ptr<const UserDefaults> installed;
}  // namespace

std::shared_ptr<const UserDefaults> installedUserDefaults()
{
    std::lock_guard guard(installedLock);
    return installed;
}

void installUserDefaults(std::shared_ptr<const UserDefaults> userDefaults)
{
    std::lock_guard guard(installedLock);
    installed = std::move(userDefaults);
}

}  // namespace murel
