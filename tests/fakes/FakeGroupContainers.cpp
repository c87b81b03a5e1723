/*
 * Answers container lookups from the map given at construction and records each requested id,
 * found or not.
 */
#include "fakes/FakeGroupContainers.h"

namespace murel::testing {

// The id is recorded before the lookup, so requests() also lists ids that returned nullopt.
std::optional<std::filesystem::path> FakeGroupContainers::containerFolder(std::string_view groupID) const
{
    requests_.emplace_back(groupID);
    auto found = folders_.find(groupID);
    if (found == folders_.end())
        return std::nullopt;
    return found->second;
}

}  // namespace murel::testing
