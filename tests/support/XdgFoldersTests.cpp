/*
 * Tests how XdgFolders chooses the data and config folders and the home folder from the
 * environment. Each test first pins the variables it reads with ScopedEnvironment, then changes
 * them with setenv and unsetenv case by case. A folder setting is used only when it is absolute;
 * otherwise the default under home applies, and home itself falls back to the current user's
 * password entry when HOME is no usable absolute path.
 */
#include "support/XdgFolders.h"

#include "fakes/ScopedEnvironment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <string>

namespace murel {
namespace {

using testing::ScopedEnvironment;

// One XDG variable, the function that reads it, and the folder expected when HOME is /home/someone
// and the variable cannot be used.
struct Folder {
    const char* variable;
    std::filesystem::path (*find)();
    const char* homeDefault;
};

const Folder folders[] = {
    {"XDG_DATA_HOME", XdgFolders::dataHome, "/home/someone/.local/share"},
    {"XDG_CONFIG_HOME", XdgFolders::configHome, "/home/someone/.config"},
};

TEST(XdgFolders, FolderIsTheAbsoluteSettingOrTheHomeDefault)
{
    ScopedEnvironment home("HOME", "/home/someone");

    struct Case {
        const char* name;
        std::optional<const char*> setting;
        std::optional<const char*> expected;  // absent: the home default
    };
    const Case cases[] = {
        {"unset", std::nullopt, std::nullopt},
        {"empty", "", std::nullopt},
        {"relative", "data", std::nullopt},
        {"absolute", "/srv/data", "/srv/data"},
    };
    for (const Folder& folder : folders) {
        ScopedEnvironment setting(folder.variable, std::nullopt);
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(folder.variable) + " " + testCase.name);
            if (testCase.setting)
                setenv(folder.variable, *testCase.setting, 1);
            else
                unsetenv(folder.variable);
            // An absolute setting comes back as it is; unset, empty and relative settings all give
            // the default under home.
            EXPECT_EQ(folder.find(), testCase.expected.value_or(folder.homeDefault));
        }
    }
}

TEST(XdgFolders, HomeIsAnAbsoluteHomeOrThePasswordEntry)
{
    ScopedEnvironment home("HOME", std::nullopt);
    passwd* entry = getpwuid(getuid());
    ASSERT_TRUE(entry && entry->pw_dir);
    std::string account = entry->pw_dir;
    struct Case {
        std::optional<const char*> home;
        std::string expected;
    };
    const Case cases[] = {
        {"/home/someone", "/home/someone"},
        {"/home/someone//", "/home/someone"},
        {"home/someone", account},
        {".", account},
        {"", account},
        {std::nullopt, account},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.home.value_or("unset"));
        if (testCase.home)
            setenv("HOME", *testCase.home, 1);
        else
            unsetenv("HOME");
        EXPECT_EQ(XdgFolders::homeFolder(), testCase.expected);
        // Every folder under home follows it.
        ScopedEnvironment data("XDG_DATA_HOME", std::nullopt);
        // With its own variable unset, dataHome is built on whichever home was chosen, the
        // fallback included.
        EXPECT_EQ(XdgFolders::dataHome(), std::filesystem::path(testCase.expected) / ".local/share");
    }
}

TEST(XdgFolders, FolderFallsBackToThePasswordEntryWithoutHome)
{
    ScopedEnvironment home("HOME", std::nullopt);
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.variable);
        ScopedEnvironment setting(folder.variable, std::nullopt);
        std::filesystem::path found = folder.find();
        // Without HOME the folder still comes out absolute and ends in the same last component as
        // the default, share or .config.
        EXPECT_TRUE(found.is_absolute());
        EXPECT_EQ(found.filename(), std::filesystem::path(folder.homeDefault).filename());
    }
}

}  // namespace
}  // namespace murel
