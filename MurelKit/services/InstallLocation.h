#pragma once

#include "platform/DefaultsValue.h"
#include "platform/MountTable.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the host program really lies and what to suggest about it. Everything but mount is a
// pure function of its arguments.
namespace murel::InstallLocation {

struct Mount {
    std::string type;
    std::string from;
    std::string on;

    bool operator==(const Mount&) const = default;
};

// A program's version. Its order is not a strict weak order (a missing build makes two versions
// equal that a third tells apart), so it offers isBefore and == only and must not be used to sort.
struct Version {
    std::string shortVersion;  // "CFBundleShortVersionString", empty when missing
    std::string build;         // "CFBundleVersion", empty when missing

    // Absent only when there is no information dictionary.
    static std::optional<Version> fromInfoPlist(const std::optional<DefaultsValue::Dictionary>& infoPlist);

    bool isBefore(const Version& other) const;
    // Neither is before the other.
    bool operator==(const Version& other) const { return !isBefore(other) && !other.isBefore(*this); }
};

enum class Decision { stay, openInstalled, offerMove, offerReplace };

// The mount that holds path, from the installed mount table; absent when it cannot be asked.
std::optional<Mount> mount(const std::filesystem::path& path);
std::optional<Mount> mount(const std::filesystem::path& path, const MountTable& table);

// Linux has no App Translocation: no mount is of type "nullfs" there, so these judge every real
// path as not translocated and give the path back unchanged. They keep the full rule for mounts
// that do qualify.
bool isTranslocated(std::string_view path, const std::optional<Mount>& mount);
std::string originalPath(std::string_view path, const std::optional<Mount>& mount);

// The folders programs are installed into on Linux: "bin" and "share" of the prefixes /usr,
// /usr/local and ~/.local, and everything under /opt.
std::vector<std::string> applicationsFolders(const std::filesystem::path& home);
bool isInApplications(std::string_view path, const std::vector<std::string>& folders);
bool isDeveloperBuild(std::string_view path);
std::optional<std::string> diskImageVolume(const std::optional<std::string>& volume, bool isReadOnly);

Decision decide(bool inApplications, bool developerBuild, const Version& thisVersion, const std::optional<Version>& installed);

// Compares runs of digits by their value and everything else by code unit.
int compareNumerically(std::string_view left, std::string_view right);

}  // namespace murel::InstallLocation
