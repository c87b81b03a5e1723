/*
 * Reads the string values of a GLib key file's "Bundle" group into a sorted map once, at
 * construction, and finds that file beside the running program; lookups consult only the map, so
 * later edits to the file are not seen.
 */
#include "linux/base/KeyFileBundleInfo.h"

#include "linux/base/GLibOwnership.h"

#include <glib.h>

#include <system_error>

namespace murel::Linux {

KeyFileBundleInfo::KeyFileBundleInfo(const std::filesystem::path& file)
{
    GLibOwned<GKeyFile> keyFile(g_key_file_new());
    // A file that fails to load leaves values_ empty, so every lookup gives nothing.
    if (!g_key_file_load_from_file(keyFile.get(), file.c_str(), G_KEY_FILE_NONE, nullptr))
        return;
    GLibOwned<char*> keys(g_key_file_get_keys(keyFile.get(), group, nullptr, nullptr));
    if (!keys)
        return;
    for (gchar** key = keys.get(); *key; ++key) {
        // A value that is not valid UTF-8 is no string.
        if (auto value = takeString(g_key_file_get_string(keyFile.get(), group, *key, nullptr)))
            values_.emplace(*key, std::move(*value));
    }
}

std::shared_ptr<KeyFileBundleInfo> KeyFileBundleInfo::forRunningProgram()
{
    std::error_code error;
    // On failure an empty path is passed on; loading it fails, giving a suite of no values.
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::make_shared<KeyFileBundleInfo>(std::filesystem::path());
    return std::make_shared<KeyFileBundleInfo>(fileBeside(program));
}

std::filesystem::path KeyFileBundleInfo::fileBeside(const std::filesystem::path& program)
{
    // For example, /usr/bin/app gives /usr/bin/app.bundle-info.
    return program.parent_path() / (program.filename().string() + extension);
}

std::optional<std::string> KeyFileBundleInfo::stringValue(std::string_view key) const
{
    // The transparent std::less<> comparator lets a string_view key be found without building a
    // std::string.
    auto found = values_.find(key);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

}  // namespace murel::Linux
