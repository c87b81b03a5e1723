#include "fakes/ScopedEnvironment.h"
#include "linux/stage/WebKitEngine.h"
#include "support/MurelKit.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

// The rule lists' folder must be the cache folder the uninstaller clears, whatever the
// environment says.
TEST(WebKitEngineFolders, RuleListsLieInTheCacheFolderARelativeSettingCannotMove)
{
    testing::ScopedEnvironment home("HOME", "/home/someone");
    testing::ScopedEnvironment cache("XDG_CACHE_HOME", std::nullopt);

    struct Case {
        const char* cacheHome;
        std::filesystem::path folder;
    };
    const Case cases[] = {
        {"/xdg/cache", "/xdg/cache"},
        {"relative/cache", "/home/someone/.cache"},
    };
    for (const Case& test : cases) {
        setenv("XDG_CACHE_HOME", test.cacheHome, 1);
        EXPECT_EQ(Linux::WebKitEngine::defaultRuleListFolder(), test.folder / MurelKit::subsystem() / "ContentRuleLists") << test.cacheHome;
    }
}

}  // namespace
}  // namespace murel
