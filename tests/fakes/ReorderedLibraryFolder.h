#pragma once

#include "content/LibraryFolder.h"

#include <set>
#include <string>
#include <vector>

namespace murel::testing {

// A library folder on disk whose listing comes in a chosen order (names not named come last,
// by name) and whose chosen files report no modification date.
class ReorderedLibraryFolder final : public LibraryFolder {
public:
    ReorderedLibraryFolder(std::filesystem::path directory, std::vector<std::string> order, std::set<std::string> undated = {})
        : LibraryFolder(std::move(directory)), order_(std::move(order)), undated_(std::move(undated))
    {
    }

    Listing list() const override;
    File read(const std::string& name) const override;

private:
    std::vector<std::string> order_;
    std::set<std::string> undated_;
};

}  // namespace murel::testing
