#pragma once

#include "content/PictureBitmap.h"
#include "fakes/FileContents.h"
#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murel::testing {

struct CommandResult {
    int exitStatus = -1;
    std::string output;
    std::string errors;
};

// Runs argv (looked up on PATH) to its end with the environment of this process changed by
// `environment`; a failure to start gives exit status -1.
CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment = {});

std::optional<PictureBitmap> readPNGFile(const std::filesystem::path& path);

// The programs and data as `cmake --install` lays them out, with the MIME database built, in
// a folder of each test's own.
class ThumbnailE2ETest : public ::testing::Test {
protected:
    void SetUp() override;

    std::filesystem::path prefix() const { return folder_.path() / "prefix"; }
    std::filesystem::path program(const std::string& name) const { return prefix() / "bin" / name; }
    std::filesystem::path file(const std::string& name) const { return folder_.path() / "files" / name; }
    std::filesystem::path writeItem(const std::string& name, const std::string& contents) const;

    // A desktop session's view of the install: its data first, and a cache of its own.
    std::map<std::string, std::string> session() const;

    TemporaryFolder folder_;
};

}  // namespace murel::testing
