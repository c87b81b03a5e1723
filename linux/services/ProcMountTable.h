#pragma once

#include "platform/MountTable.h"

#include <string_view>
#include <sys/types.h>

namespace murel::Linux {

// The mount table from statfs and the kernel's list of this process's mounts.
class ProcMountTable final : public MountTable {
public:
    explicit ProcMountTable(std::filesystem::path mountInfo = "/proc/self/mountinfo") : mountInfo_(std::move(mountInfo)) {}

    std::optional<MountRecord> mountContaining(const std::filesystem::path& path) const override;

    // The record in mountinfo text of the file system whose device is device and whose mount
    // point holds path; the innermost such mount wins.
    static std::optional<MountRecord> find(std::string_view mountInfo, dev_t device, const std::filesystem::path& path);

private:
    std::filesystem::path mountInfo_;
};

}  // namespace murel::Linux
