/*
 * Gives a key's value only when it is stored as a JSON string; a missing key or any other type
 * gives nothing.
 */
#include "fakes/FakeBundleInfo.h"

namespace murel::testing {

std::optional<std::string> FakeBundleInfo::stringValue(std::string_view key) const
{
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    if (const std::string* text = found->second.stringValue())
        return *text;
    return std::nullopt;
}

}  // namespace murel::testing
