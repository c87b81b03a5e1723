#pragma once

#include "platform/MountTable.h"

#include <map>

namespace murel::testing {

// Mounts by path prefix: the longest listed prefix of a path gives its mount.
class FakeMountTable final : public MountTable {
public:
    std::optional<MountRecord> mountContaining(const std::filesystem::path& path) const override
    {
        std::optional<MountRecord> best;
        size_t bestLength = 0;
        for (const auto& [prefix, record] : mounts)
            if (path.string().starts_with(prefix) && prefix.size() >= bestLength) {
                best = record;
                bestLength = prefix.size();
            }
        return best;
    }

    std::map<std::string, MountRecord> mounts;
};

}  // namespace murel::testing
