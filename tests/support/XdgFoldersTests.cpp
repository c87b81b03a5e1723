#include "support/XdgFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <pwd.h>
#include <unistd.h>
#include <string>

namespace murel {
namespace {

// Restores one environment variable when it goes.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name)
    {
        if (const char* value = std::getenv(name))
            value_ = value;
    }
    ~SavedVariable()
    {
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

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
    SavedVariable home("HOME");
    setenv("HOME", "/home/someone", 1);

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
        SavedVariable setting(folder.variable);
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(folder.variable) + " " + testCase.name);
            if (testCase.setting)
                setenv(folder.variable, *testCase.setting, 1);
            else
                unsetenv(folder.variable);
            EXPECT_EQ(folder.find(), testCase.expected.value_or(folder.homeDefault));
        }
    }
}

TEST(XdgFolders, HomeIsAnAbsoluteHomeOrThePasswordEntry)
{
    SavedVariable home("HOME");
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
        SavedVariable data("XDG_DATA_HOME");
        unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(XdgFolders::dataHome(), std::filesystem::path(testCase.expected) / ".local/share");
    }
}

TEST(XdgFolders, FolderFallsBackToThePasswordEntryWithoutHome)
{
    SavedVariable home("HOME");
    unsetenv("HOME");
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.variable);
        SavedVariable setting(folder.variable);
        unsetenv(folder.variable);
        std::filesystem::path found = folder.find();
        EXPECT_TRUE(found.is_absolute());
        EXPECT_EQ(found.filename(), std::filesystem::path(folder.homeDefault).filename());
    }
}

}  // namespace
}  // namespace murel
