#pragma once

// Stand-in: Linux programs have no bundle information file, so a key file beside the program plays its part.

#include "platform/BundleInfo.h"

#include <filesystem>
#include <map>
#include <memory>

namespace murel::Linux {

// The information file of a program as a GLib key file installed beside it
// ("<program>.bundle-info", group "Bundle"). Read once, when made.
class KeyFileBundleInfo final : public BundleInfo {
public:
    // A missing or unreadable file gives no information.
    explicit KeyFileBundleInfo(const std::filesystem::path& file);
    // The file beside the running program (/proc/self/exe).
    static std::shared_ptr<KeyFileBundleInfo> forRunningProgram();
    static std::filesystem::path fileBeside(const std::filesystem::path& program);

    std::optional<std::string> stringValue(std::string_view key) const override;

    static constexpr const char* group = "Bundle";
    static constexpr const char* extension = ".bundle-info";

private:
    std::map<std::string, std::string, std::less<>> values_;
};

}  // namespace murel::Linux
