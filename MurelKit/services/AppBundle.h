#pragma once

#include "platform/BundleInfo.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

// The host program as the services describe it: where it lies, its information and the
// localizations it is shown in.
struct AppBundle {
    std::filesystem::path path;
    std::shared_ptr<const BundleInfo> info;
    std::vector<std::string> preferredLocalizations;

    // The running program, from the installed bundle information and machine.
    static AppBundle main();

    // The information's string under key; absent without information or such a string.
    std::optional<std::string> string(std::string_view key) const;
    std::optional<std::string> identifier() const { return string("CFBundleIdentifier"); }
    std::optional<std::string> shortVersion() const { return string("CFBundleShortVersionString"); }
    std::optional<std::string> version() const { return string("CFBundleVersion"); }
};

}  // namespace murel
