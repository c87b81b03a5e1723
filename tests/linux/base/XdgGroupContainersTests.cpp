/*
 * Tests how a group-container root is chosen from a setting string, and that each group's
 * container is a folder directly under that root. The fixture sets XDG_DATA_HOME to /xdg/data and
 * clears MUREL_GROUP_CONTAINER_ROOT, so the "xdg" setting resolves to a known path. The last test
 * changes the variable between calls and checks that configured() follows it.
 */
#include "linux/base/XdgGroupContainers.h"

#include "fakes/ScopedEnvironment.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace murel {
namespace {

class XdgGroupContainersTests : public ::testing::Test {
protected:
    testing::ScopedEnvironment dataHome {"XDG_DATA_HOME", "/xdg/data"};
    testing::ScopedEnvironment containerRoot {"MUREL_GROUP_CONTAINER_ROOT", std::nullopt};
};

TEST_F(XdgGroupContainersTests, RootFollowsTheSetting)
{
    struct Case {
        const char* setting;
        std::optional<std::filesystem::path> root;
    };
    // Only the exact lowercase "xdg" selects the data home plus murel/group. An absolute path is
    // taken as is. Empty, relative and upper-case settings give no root.
    const Case cases[] = {
        {"xdg", "/xdg/data/murel/group"},
        {"/srv/groups", "/srv/groups"},
        {"", std::nullopt},
        {"groups", std::nullopt},
        {"XDG", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.setting);
        EXPECT_EQ(Linux::XdgGroupContainers::rootFromSetting(testCase.setting), testCase.root);
    }
}

TEST_F(XdgGroupContainersTests, ContainerIsTheGroupFolderUnderTheRoot)
{
    Linux::XdgGroupContainers containers("/xdg/data/murel/group");
    EXPECT_EQ(containers.containerFolder("T.app.murel.Murel"), "/xdg/data/murel/group/T.app.murel.Murel");
    // A group ID that is empty, is "..", or holds a slash could leave the root, so each gives no
    // folder.
    for (const char* groupID : {"", "..", "../x", "a/b"}) {
        SCOPED_TRACE(groupID);
        EXPECT_EQ(containers.containerFolder(groupID), std::nullopt);
    }
    // With no root at all, even a well-formed ID gives no folder.
    EXPECT_EQ(Linux::XdgGroupContainers(std::nullopt).containerFolder("T.app.murel.Murel"), std::nullopt);
}

TEST_F(XdgGroupContainersTests, TheEnvironmentOverridesTheBuildValue)
{
    setenv("MUREL_GROUP_CONTAINER_ROOT", "xdg", 1);
    EXPECT_EQ(Linux::XdgGroupContainers::configured()->containerFolder("g"), "/xdg/data/murel/group/g");
    // An empty variable yields no root, so the folder lookup fails even for "g".
    setenv("MUREL_GROUP_CONTAINER_ROOT", "", 1);
    EXPECT_EQ(Linux::XdgGroupContainers::configured()->containerFolder("g"), std::nullopt);
}

}  // namespace
}  // namespace murel
