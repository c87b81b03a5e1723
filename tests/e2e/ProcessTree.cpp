/*
 * Finds processes below an ancestor by name using the process table. One pass records every parent
 * link and every name match, then each match walks up through its parents looking for the
 * ancestor.
 */
#include "ProcessTree.h"

#include "linux/machine/ProcProcessTable.h"

#include <map>

namespace murel::testing {

std::vector<pid_t> descendantsNamed(pid_t ancestor, std::string_view prefix)
{
    constexpr size_t keptNameLength = 15;
    // For example, WebKitWebProcess has 16 characters and is cut to its first 15, so it still
    // matches the name the kernel keeps.
    prefix = prefix.substr(0, keptNameLength);
    Linux::ProcProcessTable table;
    std::map<pid_t, pid_t> parents;
    std::vector<pid_t> named;
    for (int32_t pid : table.processIDs().value_or(std::vector<int32_t> {})) {
        if (auto parent = table.parentProcessID(pid))
            parents[pid] = *parent;
        if (auto name = table.processName(pid); name && name->starts_with(prefix))
            named.push_back(pid);
    }
    std::vector<pid_t> found;
    for (pid_t pid : named) {
        for (auto up = parents.find(pid); up != parents.end() && up->second > 1; up = parents.find(up->second)) {
            if (up->second == ancestor) {
                found.push_back(pid);
                break;
            }
        }
    }
    return found;
}

}  // namespace murel::testing
