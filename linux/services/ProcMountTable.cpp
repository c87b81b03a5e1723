/*
 * Finds the mount that holds a path. mountContaining stats the path for its device and resolves it
 * to a canonical path, then hands both, with the mountinfo text, to find. find scans each line for
 * a mount of that device whose mount point contains the path. Escapes are undone before comparing,
 * and the deepest matching mount point is returned with its type, source and mount point.
 */
#include "linux/services/ProcMountTable.h"

#include "services/ServiceText.h"
#include "support/FileText.h"

#include <cstdio>
#include <sstream>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <vector>

namespace murel::Linux {

namespace {

// mountinfo writes space, tab, newline and backslash as three octal digits after a backslash.
std::string unescaped(std::string_view field)
{
    std::string result;
    for (size_t index = 0; index < field.size(); ++index) {
        // A backslash is decoded only when three more characters follow it, so "/mnt/a\040b" gives
        // "/mnt/a b". A backslash not followed by three octal digits is copied as it stands.
        if (field[index] == '\\' && index + 3 < field.size()) {
            std::string_view digits = field.substr(index + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string_view::npos) {
                // The digits 0, 4, 0 give 0×64 + 4×8 + 0 = 32, a space.
                result += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                index += 3;
                continue;
            }
        }
        result += field[index];
    }
    return result;
}

bool holds(const std::string& mountPoint, const std::string& path)
{
    if (mountPoint == "/")
        return true;
    // The character after the prefix must be '/', so /home holds /home/a but not /homework.
    return path == mountPoint || (path.size() > mountPoint.size() && path.compare(0, mountPoint.size(), mountPoint) == 0 && path[mountPoint.size()] == '/');
}

}  // namespace

std::optional<MountRecord> ProcMountTable::find(std::string_view mountInfo, dev_t device, const std::filesystem::path& path)
{
    std::optional<MountRecord> best;
    std::string target = path.string();
    std::istringstream lines {std::string(mountInfo)};
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string_view> parts = ServiceText::splitDroppingEmpty(line, ' ');
        // id, parent, major:minor, root, mount point, options, optional fields..., "-", type, source, ...
        size_t separator = 6;
        while (separator < parts.size() && parts[separator] != "-")
            ++separator;
        // A line that is too short, or that has no type and source after "-", is skipped.
        if (parts.size() < 6 || separator + 2 >= parts.size())
            continue;
        unsigned major = 0;
        unsigned minor = 0;
        // major:minor is rebuilt into a dev_t to compare with stat's device. One device may be
        // mounted at several points, and the mount point check below picks among them.
        if (std::sscanf(std::string(parts[2]).c_str(), "%u:%u", &major, &minor) != 2 || makedev(major, minor) != device)
            continue;
        std::string mountPoint = unescaped(parts[4]);
        if (!holds(mountPoint, target))
            continue;
        // A longer mount point is deeper and wins. With >=, a later line on an equally long mount
        // point replaces an earlier one.
        if (!best || mountPoint.size() >= best->on.size())
            best = MountRecord {unescaped(parts[separator + 1]), unescaped(parts[separator + 2]), mountPoint};
    }
    return best;
}

std::optional<MountRecord> ProcMountTable::mountContaining(const std::filesystem::path& path) const
{
    struct statfs fileSystem {};
    struct stat status {};
    // A path that cannot be stat'ed yields no mount. The canonical form resolves symbolic links,
    // so the prefix test compares the real location.
    if (statfs(path.c_str(), &fileSystem) != 0 || stat(path.c_str(), &status) != 0)
        return std::nullopt;
    std::error_code error;
    std::filesystem::path resolved = std::filesystem::canonical(path, error);
    if (error)
        return std::nullopt;
    // Machines with many mounts (containers, snaps) have long tables; none reaches this.
    return find(FileText::prefix(mountInfo_, 16 * 1024 * 1024).value_or(""), status.st_dev, resolved);
}

}  // namespace murel::Linux
