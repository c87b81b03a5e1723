/*
 * Runs the installed picture programs for end-to-end tests and reads their results. runCommand
 * starts a process with a changed copy of this process's environment, waits for it and collects
 * its exit status and both output streams; readPNGFile decodes a written file. Each
 * ThumbnailE2ETest installs the build into a prefix inside its own temporary folder and builds the
 * MIME database there in SetUp, before any test body runs; items go under "files" there and
 * session() points a desktop session's paths into the same folder.
 */
#include "ThumbnailE2ESupport.h"

#include "content/PictureSupport.h"

#include <glib.h>

#include <fstream>
#include <sstream>

namespace murel::testing {

namespace fs = std::filesystem;

// The argument pointers refer to the strings in `argv`, which outlive the spawn; the child's PATH
// lookup uses the PATH in `variables`, so a PATH in `environment` applies to it.
CommandResult runCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment)
{
    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);
    char** variables = g_get_environ();
    for (const auto& [name, value] : environment)
        variables = g_environ_setenv(variables, name.c_str(), value.c_str(), TRUE);
    gchar* output = nullptr;
    gchar* errors = nullptr;
    gint status = 0;
    GError* error = nullptr;
    CommandResult result;
    if (g_spawn_sync(nullptr, arguments.data(), variables, G_SPAWN_SEARCH_PATH_FROM_ENVP, nullptr, nullptr, &output, &errors, &status, &error)) {
        // A normal exit gives its code; a child ended by a signal gives 128 plus the signal
        // number, e.g. 137 for signal 9.
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        result.output = output ? output : "";
        result.errors = errors ? errors : "";
    } else {
        // When the spawn fails, exitStatus stays -1 and `errors` holds the reason GLib gives.
        result.errors = error->message;
        g_error_free(error);
    }
    g_free(output);
    g_free(errors);
    g_strfreev(variables);
    return result;
}

std::optional<PictureBitmap> readPNGFile(const fs::path& path)
{
    return readPNG(bytesOf(readFile(path)));
}

void ThumbnailE2ETest::SetUp()
{
    // The build directory is taken as the parent of the program directory, and `cmake --install`
    // copies the build into this test's prefix.
    fs::path buildDirectory = fs::path(MUREL_PROGRAM_DIRECTORY).parent_path();
    auto install = runCommand({ "cmake", "--install", buildDirectory.string(), "--prefix", prefix().string() });
    ASSERT_EQ(install.exitStatus, 0) << install.output << install.errors;
    // Builds the MIME database of the installed data, so the prefix holds it as an install would.
    auto mime = runCommand({ "update-mime-database", (prefix() / "share/mime").string() });
    ASSERT_EQ(mime.exitStatus, 0) << mime.errors;
}

fs::path ThumbnailE2ETest::writeItem(const std::string& name, const std::string& contents) const
{
    // Writes under "files", the same folder that `file()` names, so `writeItem("x", ...)` returns
    // `file("x")`.
    return folder_.write(fs::path("files") / name, contents);
}

std::map<std::string, std::string> ThumbnailE2ETest::session() const
{
    // The installed programs come first on PATH and the installed data first in XDG_DATA_DIRS;
    // home, data, config and cache all lie in this test's folder.
    return {
        { "PATH", (prefix() / "bin").string() + ":/usr/bin:/bin" },
        { "HOME", (folder_.path() / "home").string() },
        { "XDG_DATA_HOME", (folder_.path() / "home/data").string() },
        { "XDG_CONFIG_HOME", (folder_.path() / "home/config").string() },
        { "XDG_CACHE_HOME", (folder_.path() / "home/cache").string() },
        { "XDG_DATA_DIRS", (prefix() / "share").string() + ":/usr/share" },
    };
}

}  // namespace murel::testing
