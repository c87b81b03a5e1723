#pragma once

#include "platform/GroupContainers.h"

#include <string_view>

namespace murel::Linux {

// App group containers as folders under one root on this machine: "<root>/<group id>". A
// machine without a configured root has no containers.
class XdgGroupContainers final : public GroupContainers {
public:
    explicit XdgGroupContainers(std::optional<std::filesystem::path> root);
    // The root that MUREL_GROUP_CONTAINER_ROOT or, when it is unset, the build configures.
    static std::shared_ptr<XdgGroupContainers> configured();

    // "xdg" is $XDG_DATA_HOME/murel/group; another absolute path is that folder; anything else
    // (empty included) is no root.
    static std::optional<std::filesystem::path> rootFromSetting(std::string_view setting);

    std::optional<std::filesystem::path> containerFolder(std::string_view groupID) const override;

    static constexpr const char* environmentVariable = "MUREL_GROUP_CONTAINER_ROOT";

private:
    std::optional<std::filesystem::path> root_;
};

}  // namespace murel::Linux
