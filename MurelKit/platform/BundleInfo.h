#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace murel {

// The information file of the running program.
class BundleInfo {
public:
    virtual ~BundleInfo() = default;

    // The string stored under key; absent when the key is missing or holds something else.
    virtual std::optional<std::string> stringValue(std::string_view key) const = 0;
};

// The running program's information, installed once by each program at start-up before
// anything reads it. Until then (and in tests that install nothing) there is none.
std::shared_ptr<const BundleInfo> installedBundleInfo();
// Installing nullptr brings back "no information".
void installBundleInfo(std::shared_ptr<const BundleInfo> bundleInfo);

}  // namespace murel
