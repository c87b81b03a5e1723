#pragma once

#include <filesystem>

namespace murel::Linux {

// <prefix>/share/murel/stage beside <prefix>/bin: where install puts the stage, and where the
// build tree links the repository's stage, so the current directory never matters.
std::filesystem::path installedStageDirectory();

}  // namespace murel::Linux
