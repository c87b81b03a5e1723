/*
 * Removes the product's data through a fixed list of targets, each tied to a root folder it must
 * stay inside. run unregisters the login item and restores the desktop, then finishes at once or
 * after the host's wait. finish clears the empty lock-screen folders, writes out and removes the
 * defaults domains, removes the settings folder and each present target, and reports what stayed.
 * The list is empty unless the bundle identifier passes isOwnBundleID, so an odd identifier never
 * names a folder to delete.
 */
#include "services/Uninstaller.h"

#include "murel/BuildConfig.h"
#include "platform/BundleInfo.h"
#include "platform/GroupContainers.h"
#include "settings/SettingsStore.h"
#include "support/MurelKit.h"
#include "support/XdgFolders.h"
#include "wallpaper/LockScreenWallpaper.h"

#include <cerrno>
#include <system_error>
#include <unistd.h>

namespace murel {

namespace fs = std::filesystem;

namespace {

struct Target {
    fs::path root;  // a folder of the user's that the removal must not leave
    fs::path path;
};

std::vector<Target> targetsWithRoots(const Uninstaller::Locations& locations, bool keepingMyShaders)
{
    // Without this check an empty or foreign identifier would make cacheHome / bundleID the cache
    // folder itself or another program's folder.
    if (!Uninstaller::isOwnBundleID(locations.bundleID))
        return {};
    std::vector<Target> targets {{locations.cacheHome, locations.cacheHome / locations.bundleID}};
    // The group-container targets exist only when a container folder was found and the shaders are
    // not kept.
    if (!keepingMyShaders && locations.groupContainer) {
        targets.push_back({*locations.groupContainer, *locations.groupContainer / "Library/Items"});
        targets.push_back({*locations.groupContainer, *locations.groupContainer / "Library/LookGuard"});
    }
    return targets;
}

// Whether something, a dangling link included, lies at path.
bool isPresent(const fs::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a dangling link still reads as present; an error
    // yields not_found or none and counts as absent.
    fs::file_status status = fs::symlink_status(path, error);
    return status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Removes target with its contents. A link is removed as a link, and a folder between root and
// target that is a link stops the removal: following it would reach outside root.
std::error_code removeTarget(const Target& target)
{
    fs::path walked = target.root;
    // Checks each folder strictly between root and target: for root C and path C/Library/Items
    // only C/Library, for a direct child of root none; a missing or linked folder there returns an
    // error instead of removing.
    for (const fs::path& component : target.path.lexically_relative(target.root).parent_path()) {
        walked /= component;
        std::error_code error;
        if (fs::symlink_status(walked, error).type() != fs::file_type::directory)
            return std::make_error_code(std::errc::too_many_symbolic_link_levels);
    }
    std::error_code error;
    // A link to a folder reads as a symlink here, so remove takes away the link without touching
    // what it points to.
    if (fs::symlink_status(target.path, error).type() == fs::file_type::directory)
        fs::remove_all(target.path, error);
    else
        fs::remove(target.path, error);
    return error;
}

// path without a trailing separator, so its parent is the folder that holds it.
fs::path folderPath(const fs::path& path)
{
    // Example: "/a/b/" normalizes to "/a/b/" with an empty filename and becomes "/a/b"; "/" has no
    // relative path and stays as it is.
    fs::path folder = path.lexically_normal();
    if (folder.filename().empty() && folder.has_relative_path())
        folder = folder.parent_path();
    return folder;
}

bool isBundleIDCharacter(char character)
{
    return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') || (character >= '0' && character <= '9')
        || character == '.' || character == '-';
}

}  // namespace

Uninstaller::Locations Uninstaller::Locations::current()
{
    Locations locations;
    locations.cacheHome = XdgFolders::cacheHome();
    locations.configFolder = XdgFolders::configHome() / "murel";
    std::shared_ptr<const BundleInfo> info = installedBundleInfo();
    std::optional<std::string> identifier = info ? info->stringValue("CFBundleIdentifier") : std::nullopt;
    // The installed bundle's own identifier wins; the build's identifier is only the fallback when
    // none can be read.
    locations.bundleID = identifier.value_or(build::appBundleIdentifier);
    locations.appGroupID = SettingsStore::appGroupID();
    locations.groupContainer = installedGroupContainers()->containerFolder(locations.appGroupID);
    locations.lockScreenFolder = XdgFolders::dataHome() / "murel/LockScreen";
    return locations;
}

std::vector<fs::path> Uninstaller::Locations::targets(bool keepingMyShaders) const
{
    std::vector<fs::path> paths;
    for (const Target& target : targetsWithRoots(*this, keepingMyShaders))
        paths.push_back(target.path);
    return paths;
}

bool Uninstaller::isOwnBundleID(std::string_view bundleID)
{
    std::string_view own = build::appBundleIdentifier;
    if (bundleID == own)
        return true;
    // With own "x.y": "x.y.helper" passes, "x.y." is too short, "x.yz" fails at the separator and
    // "x.y..a" fails the final ".." check.
    if (bundleID.size() <= own.size() + 1 || bundleID.substr(0, own.size()) != own || bundleID[own.size()] != '.')
        return false;
    std::string_view rest = bundleID.substr(own.size() + 1);
    for (char character : rest)
        if (!isBundleIDCharacter(character))
            return false;
    return bundleID.find("..") == std::string_view::npos;
}

Uninstaller::Uninstaller(std::shared_ptr<SettingsStore> store, std::shared_ptr<DefaultsSuite> defaults, Locations locations, System system)
    : store_(std::move(store))
    , defaults_(std::move(defaults))
    , locations_(std::move(locations))
    , system_(std::move(system))
    , log_(MurelKit::logger("Uninstall"))
{
}

void Uninstaller::run(bool keepingMyShaders, std::function<void(Outcome)> completion) const
{
    system_.unregisterLoginItem();
    // The login item goes before the desktop is restored; with a wait, finish runs later from
    // sleep, otherwise before run returns.
    std::optional<Duration> wait = system_.restoreDesktop();
    if (!wait) {
        finish(keepingMyShaders, completion);
        return;
    }
    // The rest runs from copies, so the host may let go of the uninstaller while it waits.
    auto self = std::make_shared<Uninstaller>(store_, defaults_, locations_, system_);
    system_.sleep(*wait, [self, keepingMyShaders, completion = std::move(completion)] { self->finish(keepingMyShaders, completion); });
}

void Uninstaller::finish(bool keepingMyShaders, const std::function<void(Outcome)>& completion) const
{
    bool keep = system_.desktopKeepsOurPictures();
    if (!keep) {
        // Only empty folders go; pictures still inside keep theirs.
        fs::path lockScreenFolder = folderPath(locations_.lockScreenFolder);
        // Each X server's frames have a folder of their own inside it.
        std::error_code ignored;
        for (const fs::directory_entry& entry : fs::directory_iterator(lockScreenFolder, ignored))
            if (entry.path().filename().string().starts_with(LockScreenWallpaper::sessionFolderPrefix))
                ::rmdir(entry.path().c_str());
        ::rmdir(lockScreenFolder.c_str());
        ::rmdir(lockScreenFolder.parent_path().c_str());
    }
    // Pending settings are written now, before their domains are removed, not after.
    if (store_)
        store_->flush();
    removeDomains();

    Report report {keep, {}};
    // With the domains gone the settings folder holds nothing of ours; whatever keeps it is
    // reported like a target that stayed.
    fs::path configFolder = folderPath(locations_.configFolder);
    // ENOENT means the folder is already gone and is no failure; any other error, such as a folder
    // that is not empty, lists it as left behind.
    if (::rmdir(configFolder.c_str()) != 0 && errno != ENOENT) {
        log_.error("could not remove {}: {}", configFolder.string(), std::generic_category().message(errno));
        report.leftBehind.push_back(configFolder);
    }
    // Targets follow targetsWithRoots' order after the settings folder, and leftBehind keeps that
    // order.
    for (const Target& target : targetsWithRoots(locations_, keepingMyShaders)) {
        if (!isPresent(target.path))
            continue;
        if (std::error_code error = removeTarget(target)) {
            log_.error("could not remove {}: {}", target.path.string(), error.message());
            report.leftBehind.push_back(target.path);
        }
    }
    log_.info("uninstalled; other desktops keep pictures: {}, left behind: {}", keep, report.leftBehind.size());
    // completion is called here once, whichever path run took.
    completion(Outcome {report});
}

void Uninstaller::removeDomains() const
{
    if (!defaults_)
        return;
    defaults_->removePersistentDomain(locations_.appGroupID);
    defaults_->removePersistentDomain(locations_.bundleID);
}

void Uninstaller::removeRewritten() const
{
    removeDomains();
    // With keepingMyShaders true only the cache target is listed; removal errors are neither
    // logged nor reported here.
    for (const Target& target : targetsWithRoots(locations_, true))
        if (target.path == locations_.cacheHome / locations_.bundleID && isPresent(target.path))
            removeTarget(target);
}

}  // namespace murel
