/*
 * Helpers for deciding where the running program lies and whether to suggest moving or replacing
 * it; only the mount lookup reads system state. Version reads bundle information and orders by
 * build when both builds exist, else by short version, through compareNumerically. mount reduces a
 * MountTable record to bounded, UTF-8-repaired strings, which isTranslocated and originalPath use
 * to map a relocated path back to its source. decide combines the location checks and the
 * installed version into one Decision.
 */
#include "services/InstallLocation.h"

#include "services/ServiceText.h"

namespace murel::InstallLocation {

namespace {

// substr clamps at the end, so a text shorter than prefix compares unequal instead of throwing.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Strips "/private" only when a slash follows: "/private/var/x" becomes "/var/x", while
// "/privatefoo" is left as it is.
std::string_view withoutPrivatePrefix(std::string_view path)
{
    constexpr std::string_view privatePrefix = "/private";
    if (startsWith(path, "/private/"))
        path.remove_prefix(privatePrefix.size());
    return path;
}

// Drops trailing slashes but keeps a lone "/", then returns what follows the last slash:
// "/a/b.app/" gives "b.app", and a text without a slash comes back whole.
std::string lastComponent(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Lexically normalised, without a trailing slash.
std::string standardized(std::string_view folder)
{
    // lexically_normal resolves "." and ".." without touching the disk; the loop then trims
    // trailing slashes, so "/usr/./bin/" becomes "/usr/bin".
    std::string normal = std::filesystem::path(folder).lexically_normal().string();
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

// Absent both for a missing key and for a value that is not a string.
std::optional<std::string> textValue(const DefaultsValue::Dictionary& dictionary, std::string_view key)
{
    auto found = dictionary.find(key);
    if (found == dictionary.end() || !found->second.stringValue())
        return std::nullopt;
    return *found->second.stringValue();
}

bool isDigit(char character) { return character >= '0' && character <= '9'; }

}  // namespace

std::optional<Version> Version::fromInfoPlist(const std::optional<DefaultsValue::Dictionary>& infoPlist)
{
    if (!infoPlist)
        return std::nullopt;
    // Missing or non-string fields become empty strings, so any dictionary yields a Version.
    return Version {textValue(*infoPlist, "CFBundleShortVersionString").value_or(""), textValue(*infoPlist, "CFBundleVersion").value_or("")};
}

bool Version::isBefore(const Version& other) const
{
    // The build decides only when both are present and differ; otherwise the short versions do.
    // Example: builds "98" and "120" order by value, 98 first; with one build empty, "1.9" comes
    // before "1.10".
    if (!build.empty() && !other.build.empty() && build != other.build)
        return compareNumerically(build, other.build) < 0;
    return compareNumerically(shortVersion, other.shortVersion) < 0;
}

// Returns -1, 0 or 1. Where both sides have a digit, whole digit runs compare by value: leading
// zeros dropped, then shorter first, then lexically. Other bytes compare unsigned. Example: "1.10"
// against "1.9": 1 equals 1, '.' equals '.', then "10" is longer than "9", giving 1. Runs "007"
// and "7" are equal and both advance.
int compareNumerically(std::string_view left, std::string_view right)
{
    size_t leftIndex = 0;
    size_t rightIndex = 0;
    while (leftIndex < left.size() && rightIndex < right.size()) {
        if (isDigit(left[leftIndex]) && isDigit(right[rightIndex])) {
            size_t leftEnd = leftIndex;
            size_t rightEnd = rightIndex;
            while (leftEnd < left.size() && isDigit(left[leftEnd]))
                ++leftEnd;
            while (rightEnd < right.size() && isDigit(right[rightEnd]))
                ++rightEnd;
            std::string_view leftRun = left.substr(leftIndex, leftEnd - leftIndex);
            std::string_view rightRun = right.substr(rightIndex, rightEnd - rightIndex);
            leftRun.remove_prefix(std::min(leftRun.find_first_not_of('0'), leftRun.size()));
            rightRun.remove_prefix(std::min(rightRun.find_first_not_of('0'), rightRun.size()));
            if (leftRun.size() != rightRun.size())
                return leftRun.size() < rightRun.size() ? -1 : 1;
            if (int order = leftRun.compare(rightRun); order != 0)
                return order < 0 ? -1 : 1;
            leftIndex = leftEnd;
            rightIndex = rightEnd;
            continue;
        }
        auto leftCharacter = static_cast<unsigned char>(left[leftIndex]);
        auto rightCharacter = static_cast<unsigned char>(right[rightIndex]);
        if (leftCharacter != rightCharacter)
            return leftCharacter < rightCharacter ? -1 : 1;
        ++leftIndex;
        ++rightIndex;
    }
    // A text that ran out first while matching comes first: "1.2" before "1.2.1".
    bool leftDone = leftIndex >= left.size();
    bool rightDone = rightIndex >= right.size();
    if (leftDone && rightDone)
        return 0;
    return leftDone ? -1 : 1;
}

std::optional<Mount> mount(const std::filesystem::path& path)
{
    // Without an installed mount table there is no answer rather than a guess.
    std::shared_ptr<const MountTable> table = installedMountTable();
    if (!table)
        return std::nullopt;
    return mount(path, *table);
}

std::optional<Mount> mount(const std::filesystem::path& path, const MountTable& table)
{
    std::optional<MountRecord> record = table.mountContaining(path);
    if (!record)
        return std::nullopt;
    // Each field is cut at its first NUL or at limit bytes, whichever comes first, then repaired
    // to valid UTF-8.
    auto field = [](const std::string& text, size_t limit) {
        std::string_view bytes(text);
        bytes = bytes.substr(0, std::min(bytes.find('\0'), limit));
        return ServiceText::repairedUTF8(bytes);
    };
    return Mount {field(record->type, 16), field(record->from, 1024), field(record->on, 1024)};
}

bool isTranslocated(std::string_view path, const std::optional<Mount>& mount)
{
    // Only a nullfs mount whose mount point contains "/AppTranslocation/" qualifies; path must
    // then lie below that mount point, both compared without a leading "/private".
    if (!mount || mount->type != "nullfs" || mount->on.find("/AppTranslocation/") == std::string::npos)
        return false;
    // The added slash requires a component boundary, so a path under ".../abc" does not count as
    // inside a mount on ".../ab".
    std::string mountPoint = std::string(withoutPrivatePrefix(mount->on)) + "/";
    return startsWith(withoutPrivatePrefix(path), mountPoint);
}

std::string originalPath(std::string_view path, const std::optional<Mount>& mount)
{
    if (!isTranslocated(path, mount))
        return std::string(path);
    // When the mount's source already ends in the program's name, the source is the original path;
    // otherwise the name is appended to it.
    std::string name = lastComponent(path);
    if (lastComponent(mount->from) == name)
        return mount->from;
    return (std::filesystem::path(mount->from) / name).string();
}

std::vector<std::string> applicationsFolders(const std::filesystem::path& home)
{
    std::vector<std::string> folders {"/usr/bin", "/usr/share", "/usr/local/bin", "/usr/local/share", "/opt"};
    // An empty home adds no per-user folders instead of relative ".local" paths.
    if (!home.empty()) {
        folders.push_back((home / ".local/bin").string());
        folders.push_back((home / ".local/share").string());
    }
    return folders;
}

bool isInApplications(std::string_view path, const std::vector<std::string>& folders)
{
    // Each folder is normalised and given a trailing slash, so "/opt/x" is inside "/opt" but
    // "/optional/x" is not.
    for (const std::string& folder : folders)
        if (startsWith(path, standardized(folder) + "/"))
            return true;
    return false;
}

bool isDeveloperBuild(std::string_view path)
{
    for (std::string_view marker : {"/DerivedData/", "/mac/build/", "/Build/Products/"})
        if (path.find(marker) != std::string_view::npos)
            return true;
    return false;
}

std::optional<std::string> diskImageVolume(const std::optional<std::string>& volume, bool isReadOnly)
{
    // Only a read-only volume under "/Volumes/" is returned; anything else is absent.
    if (!volume || !isReadOnly || !startsWith(*volume, "/Volumes/"))
        return std::nullopt;
    return volume;
}

// Order matters: a program in an install folder or a developer build stays even when another copy
// is installed. Otherwise no installed copy offers a move, an older one offers replacement, and an
// equal or newer one is opened instead.
Decision decide(bool inApplications, bool developerBuild, const Version& thisVersion, const std::optional<Version>& installed)
{
    if (inApplications || developerBuild)
        return Decision::stay;
    if (!installed)
        return Decision::offerMove;
    if (installed->isBefore(thisVersion))
        return Decision::offerReplace;
    return Decision::openInstalled;
}

}  // namespace murel::InstallLocation
