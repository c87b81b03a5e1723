#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace murel {

// One mounted file system as the machine describes it.
struct MountRecord {
    std::string type;  // the file system's type name
    std::string from;  // the mounted device or source path
    std::string on;    // where it is mounted

    bool operator==(const MountRecord&) const = default;
};

// The machine's table of mounted file systems.
class MountTable {
public:
    virtual ~MountTable() = default;

    // The mount that holds path; absent when the file system cannot be asked about it.
    virtual std::optional<MountRecord> mountContaining(const std::filesystem::path& path) const = 0;
};

// The machine's table, installed once by each program at start-up; nullptr until then.
std::shared_ptr<const MountTable> installedMountTable();
void installMountTable(std::shared_ptr<const MountTable> table);

}  // namespace murel
