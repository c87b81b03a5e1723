#pragma once

#include "platform/GroupContainers.h"

#include <map>
#include <string>
#include <vector>

namespace murel::testing {

// Containers for the group ids it was given; records every id asked for.
class FakeGroupContainers final : public GroupContainers {
public:
    using Folders = std::map<std::string, std::filesystem::path, std::less<>>;

    FakeGroupContainers() = default;
    explicit FakeGroupContainers(Folders folders) : folders_(std::move(folders)) {}

    std::optional<std::filesystem::path> containerFolder(std::string_view groupID) const override;
    const std::vector<std::string>& requests() const { return requests_; }

private:
    Folders folders_;
    mutable std::vector<std::string> requests_;
};

}  // namespace murel::testing
