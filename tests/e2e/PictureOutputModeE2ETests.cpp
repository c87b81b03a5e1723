// The picture programs' outputs keep to the user's umask: a new picture is as private as the
// umask asks, and a picture that is already there keeps its permissions.
#include "ThumbnailE2ESupport.h"

#include "content/PictureSamples.h"
#include "content/PictureSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;

// Masking with perms::all compares only the nine rwx bits, dropping set-id and sticky bits.
fs::perms permissionsOf(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST_F(ThumbnailE2ETest, UnderUmask077OutputsAreMadePrivateAndExistingOnesKeepTheirPermissions)
{
    fs::path item = writeItem("Sample.murel", itemFile(dataURL("jpeg", jpegPicture(160, 90))));
    fs::path output = file("out.png");
    struct Case {
        const char* name;
        std::optional<fs::perms> existing;  // of an output already there
        fs::perms expected;
    } cases[] = {
        {"a new output", std::nullopt, fs::perms(0600)},
        {"a private output", fs::perms(0600), fs::perms(0600)},
        {"a readable output", fs::perms(0644), fs::perms(0644)},
    };
    // Both programs get the same item and output path; the thumbnailer also gets a size of 128.
    const std::vector<std::vector<std::string>> programs = {
        {program("murel-preview").string()},
        {program("murel-thumbnailer").string(), "-s", "128"},
    };
    for (const Case& testCase : cases) {
        // argv is taken by value so that the wrapper and paths added below do not pile up in
        // programs from one case to the next.
        for (std::vector<std::string> argv : programs) {
            std::string name = fs::path(argv[0]).filename().string();
            // Removing the output first gives the new-output case an empty spot, and gives the
            // other cases a freshly written file.
            fs::remove(output);
            if (testCase.existing) {
                writeItem("out.png", "old contents");
                fs::permissions(output, *testCase.existing);
            }
            // The word sh becomes $0 of the inline script, so $@ is the program with its
            // arguments, which exec runs under umask 077. That umask is why a new output is
            // expected to be 0600.
            argv.insert(argv.begin(), {"sh", "-c", "umask 077 && exec \"$@\"", "sh"});
            argv.push_back(item.string());
            argv.push_back(output.string());
            auto result = runCommand(argv);
            ASSERT_EQ(result.exitStatus, 0) << testCase.name << ": " << name << ": " << result.errors;
            // A readable PNG shows that the old contents were replaced, not merely left with their
            // mode.
            EXPECT_TRUE(readPNGFile(output)) << testCase.name << ": " << name;
            // On failure the mode is printed in octal, for example 644.
            EXPECT_EQ(permissionsOf(output), testCase.expected)
                << testCase.name << ": " << name << " left " << std::oct << static_cast<unsigned>(permissionsOf(output));
        }
    }
}

}  // namespace
}  // namespace murel::testing
