#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace murel {

// The process that hosts a screen saver view: its id and, when it could be read, its program.
struct SaverHost {
    std::int32_t pid = 0;
    std::optional<std::string> path;

    bool operator==(const SaverHost&) const = default;
};

}  // namespace murel
