#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace murel {

// The system's app group containers.
class GroupContainers {
public:
    virtual ~GroupContainers() = default;

    // The container folder of the app group; absent when the system gives none. Creates nothing.
    virtual std::optional<std::filesystem::path> containerFolder(std::string_view groupID) const = 0;
};

// The machine's containers, installed once by each program at start-up. Until then (and in
// tests that install nothing) there are none.
std::shared_ptr<const GroupContainers> installedGroupContainers();
// Installing nullptr brings back "no containers".
void installGroupContainers(std::shared_ptr<const GroupContainers> containers);

}  // namespace murel
