/*
 * Checks that the content rule list folder follows XDG_CACHE_HOME only when it is absolute. A
 * relative value falls back to .cache under HOME, and the subsystem name and ContentRuleLists are
 * appended in both cases. The environment is saved first and restored at the end.
 */
#include "platform/linux/WebKitEngine.h"
#include "support/MurelKit.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace murel {
namespace {

// The rule lists' folder must be the cache folder the uninstaller clears, whatever the
// environment says.
TEST(WebKitEngineFolders, RuleListsLieInTheCacheFolderARelativeSettingCannotMove)
{
    // The optional separates an unset variable from a set one, so restoring can unset it again.
    std::pair<const char*, std::optional<std::string>> saved[] = {{"HOME", {}}, {"XDG_CACHE_HOME", {}}};
    for (auto& [name, value] : saved)
        if (const char* current = std::getenv(name))
            value = current;
    setenv("HOME", "/home/someone", 1);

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

    for (auto& [name, value] : saved)
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
}

}  // namespace
}  // namespace murel
