// Installing every program into a prefix and taking it out again as the README says, from a
// home whose path has a space in it.

#include "ThumbnailE2ESupport.h"

#include "fakes/FileContents.h"
#include "fakes/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;

const fs::path buildFolder = fs::path(MUREL_PROGRAM_DIRECTORY).parent_path();

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// The indented command block under the README's heading "Removing it".
std::string readmeRemovalCommands()
{
    std::vector<std::string> lines = linesOf(readFile(fs::path(MUREL_SOURCE_DIRECTORY) / "README.md"));
    auto heading = std::find(lines.begin(), lines.end(), "### Removing it");
    std::string block;
    for (auto line = heading; line != lines.end(); ++line) {
        if (line->starts_with("    "))
            block += line->substr(4) + "\n";
        else if (!block.empty())
            break;
    }
    return block;
}

// Installs into prefix; the manifest it wrote. Other tests install from the same build folder
// into prefixes of their own, so a manifest that is not all ours is read again after another try.
std::vector<std::string> installInto(const fs::path& prefix)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        CommandResult installed = runCommand({"cmake", "--install", buildFolder.string(), "--prefix", prefix.string()});
        EXPECT_EQ(installed.exitStatus, 0) << installed.output << installed.errors;
        std::vector<std::string> manifest = linesOf(readFile(buildFolder / "install_manifest.txt"));
        if (std::ranges::all_of(manifest, [&](const std::string& file) { return file.starts_with(prefix.string() + "/"); }))
            return manifest;
    }
    ADD_FAILURE() << "another install kept overwriting the manifest";
    return {};
}

// With the prefix ~/.local, <prefix>/share/murel is also where the user's library and other data
// live: the removal takes the folder away only when nothing of the user's is in it.
TEST(InstallRemovalE2E, EachFileIsInstalledOnceAndTheReadmesRemovalLeavesNothingAndSucceeds)
{
    struct Case {
        const char* name;
        std::string userFile;  // under <prefix>/share/murel, or empty
    };
    const Case cases[] = {
        {"nothing of the user's in the data folder", ""},
        {"the user's library in the data folder", "Library/Items/Mine.json"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        TemporaryFolder folder;
        const fs::path home = folder.path() / "a home";
        const fs::path prefix = home / ".local";
        const fs::path data = prefix / "share/murel";
        std::vector<std::string> manifest = installInto(prefix);
        ASSERT_FALSE(manifest.empty());
        std::set<std::string> distinct(manifest.begin(), manifest.end());
        EXPECT_EQ(distinct.size(), manifest.size()) << "a file is listed twice";
        for (const std::string& file : manifest)
            EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_TRUE(distinct.contains((data / "stage/index.html").string()));
        if (!testCase.userFile.empty())
            folder.write(fs::relative(data / testCase.userFile, folder.path()), "{}");

        const fs::path mime = prefix / "share/mime";
        ASSERT_EQ(runCommand({"update-mime-database", mime.string()}).exitStatus, 0);
        ASSERT_THAT(readFile(mime / "types"), ::testing::HasSubstr("application/vnd.murel.shader+json"));

        // Run where the README says, from the folder built in, with this test's manifest.
        const fs::path work = folder.path() / "checkout";
        std::string listed;
        for (const std::string& file : manifest)
            listed += (listed.empty() ? "" : "\n") + file;
        folder.write("checkout/build/install_manifest.txt", listed);
        const std::string commands = readmeRemovalCommands();
        ASSERT_THAT(commands, ::testing::HasSubstr("install_manifest.txt"));
        folder.write("checkout/remove.sh", commands);
        CommandResult removed = runCommand({"bash", "-c", "cd \"$0\" && bash -e remove.sh", work.string()}, {{"HOME", home.string()}});
        EXPECT_EQ(removed.exitStatus, 0) << commands << removed.errors;
        EXPECT_EQ(removed.errors, "");

        for (const std::string& file : manifest)
            EXPECT_FALSE(fs::exists(file)) << file;
        EXPECT_FALSE(fs::exists(data / "stage"));
        if (testCase.userFile.empty())
            EXPECT_FALSE(fs::exists(data)) << "the removal leaves an empty " << data;
        else
            EXPECT_TRUE(fs::is_regular_file(data / testCase.userFile)) << "the removal took the user's file";
        EXPECT_THAT(readFile(mime / "types"), ::testing::Not(::testing::HasSubstr("vnd.murel")));
        // What stays is the MIME database of the prefix, which holds nothing of ours, the user's
        // file and folders.
        for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
            if (!entry.is_directory() && entry.path() != data / testCase.userFile) {
                EXPECT_EQ(entry.path().parent_path(), mime) << entry.path();
            }
        }
    }
}

}  // namespace
}  // namespace murel::testing
