#include "support/XdgFolders.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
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

TEST(XdgFolders, DataHomeIsTheAbsoluteSettingOrTheHomeDefault)
{
    SavedVariable home("HOME");
    SavedVariable dataHome("XDG_DATA_HOME");
    setenv("HOME", "/home/someone", 1);

    struct Case {
        const char* name;
        std::optional<const char*> setting;
        const char* expected;
    };
    const Case cases[] = {
        {"unset", std::nullopt, "/home/someone/.local/share"},
        {"empty", "", "/home/someone/.local/share"},
        {"relative", "data", "/home/someone/.local/share"},
        {"absolute", "/srv/data", "/srv/data"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        if (testCase.setting)
            setenv("XDG_DATA_HOME", *testCase.setting, 1);
        else
            unsetenv("XDG_DATA_HOME");
        EXPECT_EQ(XdgFolders::dataHome(), testCase.expected);
    }
}

TEST(XdgFolders, DataHomeFallsBackToThePasswordEntryWithoutHome)
{
    SavedVariable home("HOME");
    SavedVariable dataHome("XDG_DATA_HOME");
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    std::filesystem::path folder = XdgFolders::dataHome();
    EXPECT_TRUE(folder.is_absolute());
    EXPECT_EQ(folder.filename(), "share");
}

}  // namespace
}  // namespace murel
