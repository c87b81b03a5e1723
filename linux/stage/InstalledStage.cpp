/*
 * Finds the stage folder from the running executable's path: its grandparent folder, then
 * share/murel/stage.
 */
#include "linux/stage/InstalledStage.h"

namespace murel::Linux {

std::filesystem::path installedStageDirectory()
{
    std::error_code error;
    auto program = std::filesystem::read_symlink("/proc/self/exe", error);
    return program.parent_path().parent_path() / "share" / "murel" / "stage";
}

}  // namespace murel::Linux
