/*
 * Tests how SharedFolders picks the app group ID and the base folder for shared data. appGroupID
 * takes the bundle information's MurelAppGroup entry when it is a string, and otherwise the
 * build's team prefix and bundle identifier. base takes the group container the containers port
 * gives, or else a murel folder under the data folder. The later tests go through the process-wide
 * ports, so their fixture puts the ports and XDG_DATA_HOME back after each test.
 */
#include "content/SharedFolders.h"

#include "fakes/FakeBundleInfo.h"
#include "fakes/FakeGroupContainers.h"
#include "fakes/ScopedEnvironment.h"
#include "murel/BuildConfig.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace murel {
namespace {

using testing::FakeBundleInfo;
using testing::FakeGroupContainers;

const std::string defaultGroupID = std::string(build::teamPrefix) + "." + build::appBundleIdentifier;

TEST(SharedFolders, AppGroupIDComesFromTheBundleInformationWhenItIsAString)
{
    struct Case {
        const char* name;
        JSONValue::Object values;
        std::string expected;
    };
    // Any string is taken as it is, including the empty one and one that is no file name; the
    // default is used only when the entry is missing or not a string.
    const Case cases[] = {
        {"no entry", {}, defaultGroupID},
        {"a number", {{"MurelAppGroup", 42.0}}, defaultGroupID},
        {"null", {{"MurelAppGroup", nullptr}}, defaultGroupID},
        {"the empty string", {{"MurelAppGroup", ""}}, ""},
        {"a group", {{"MurelAppGroup", "T.group.x"}}, "T.group.x"},
        {"a text that is no file name", {{"MurelAppGroup", "../up"}}, "../up"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(SharedFolders::appGroupID(FakeBundleInfo(testCase.values)), testCase.expected);
    }
}

TEST(SharedFolders, BaseIsTheGroupContainerWhenTheSystemGivesOne)
{
    FakeGroupContainers containers(FakeGroupContainers::Folders {{"T.group", "/containers/T.group"}});
    EXPECT_EQ(SharedFolders::base("T.group", containers, "/data"), "/containers/T.group");
}

TEST(SharedFolders, BaseFallsBackToApplicationSupportWithoutAContainer)
{
    FakeGroupContainers none;
    std::filesystem::path base = SharedFolders::base("T.group", none, "/home/u/.local/share");
    EXPECT_EQ(base, "/home/u/.local/share/murel");
    EXPECT_EQ(base / SharedFolders::libraryItemsPath, "/home/u/.local/share/murel/Library/Items");
}

TEST(SharedFolders, AGroupIDThatIsNoFileNameHasNoContainer)
{
    // Each of these falls back to the data folder without the containers port being asked at all,
    // so the container mapped for it is never used.
    for (const char* groupID : {"", ".", "..", "../other", "a/b", "a..b"}) {
        SCOPED_TRACE(groupID);
        FakeGroupContainers containers(FakeGroupContainers::Folders {{groupID, "/containers/escape"}});
        EXPECT_EQ(SharedFolders::base(groupID, containers, "/data"), "/data/murel");
        EXPECT_TRUE(containers.requests().empty());
    }
}

// The process-wide rules read the installed ports, which tests must restore.
class InstalledSharedFolders : public ::testing::Test {
protected:
    void TearDown() override
    {
        installGroupContainers(nullptr);
        installBundleInfo(nullptr);
    }

    // Tests set their own; the runner's value comes back after each.
    testing::ScopedEnvironment dataHome {"XDG_DATA_HOME"};
};

TEST_F(InstalledSharedFolders, AppGroupIDIsFixedAtItsFirstUse)
{
    // Eight threads make their first calls at once, and all of them must see the same ID.
    std::vector<std::string> seen(8);
    std::vector<std::thread> threads;
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = SharedFolders::appGroupID(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& identifier : seen)
        EXPECT_EQ(identifier, seen.front());

    const std::string first = SharedFolders::appGroupID();
    // Bundle information installed after the first call leaves the ID as it was.
    installBundleInfo(std::make_shared<FakeBundleInfo>(JSONValue::Object {{"MurelAppGroup", first + ".changed"}}));
    EXPECT_EQ(SharedFolders::appGroupID(), first);
}

TEST_F(InstalledSharedFolders, BaseUsesTheInstalledContainersAndTheDataFolder)
{
    setenv("XDG_DATA_HOME", "/xdg/data", 1);
    EXPECT_EQ(SharedFolders::base(), "/xdg/data/murel");

    installGroupContainers(std::make_shared<FakeGroupContainers>(FakeGroupContainers::Folders {{SharedFolders::appGroupID(), "/containers/group"}}));
    // An empty group ID has no container, as the earlier test shows for the empty ID, so in that
    // case the data folder stays.
    EXPECT_EQ(SharedFolders::base(), SharedFolders::appGroupID().empty() ? "/xdg/data/murel" : "/containers/group");
}

}  // namespace
}  // namespace murel
