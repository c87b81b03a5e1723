/*
 * Checks InstallLocation's pure logic about where the running program lives and what to do about
 * it. isTranslocated and originalPath read a Mount that describes a mirrored copy.
 * isInApplications and isDeveloperBuild classify the path, and Version compares an installed copy
 * with this one. decide combines those judgements into a Decision. mount looks a path up in a
 * mount table and bounds and repairs the fields it returns.
 */
#include "services/InstallLocation.h"

#include "fakes/FakeMountTable.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using namespace InstallLocation;

// A nullfs mount whose mount point lies inside an AppTranslocation folder; from is the original
// location and on is the mirror's root.
const Mount translocation {"nullfs", "/Users/x/Downloads/Tool.app", "/private/var/folders/ab/T/AppTranslocation/1234"};

TEST(InstallLocation, TranslocationJudgements)
{
    struct Case {
        const char* name;
        const char* path;
        std::optional<Mount> mount;
        bool translocated;
    };
    // A path counts as translocated only when the mount is nullfs, its mount point holds an
    // AppTranslocation folder, and the path lies strictly below that mount point. A leading
    // /private on either side is ignored, and 12345 is not below 1234.
    const Case cases[] = {
        {"no mount", "/var/folders/ab/T/AppTranslocation/1234/d/Tool.app", std::nullopt, false},
        {"path without /private, mount with it", "/var/folders/ab/T/AppTranslocation/1234/d/Tool.app", translocation, true},
        {"path with /private, mount without it", "/private/var/x/AppTranslocation/9/d/Tool.app", Mount {"nullfs", "/a", "/var/x/AppTranslocation/9"}, true},
        {"nullfs without the folder", "/var/x/9/d/Tool.app", Mount {"nullfs", "/a", "/var/x/9"}, false},
        {"another type with the folder", "/var/x/AppTranslocation/9/d/Tool.app", Mount {"ext4", "/a", "/var/x/AppTranslocation/9"}, false},
        {"the mount point itself", "/var/folders/ab/T/AppTranslocation/1234", translocation, false},
        {"a sibling of the mount point", "/var/folders/ab/T/AppTranslocation/12345/Tool.app", translocation, false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(isTranslocated(testCase.path, testCase.mount), testCase.translocated) << testCase.name;
}

TEST(InstallLocation, OriginalPath)
{
    std::string mirrored = "/private/var/folders/ab/T/AppTranslocation/1234/d/Tool.app";
    // from may name the bundle itself or its containing folder, and both give the same original
    // path. A mount that is not a translocation, or no mount at all, leaves the path unchanged.
    EXPECT_EQ(originalPath(mirrored, translocation), "/Users/x/Downloads/Tool.app");
    Mount folderSource = translocation;
    folderSource.from = "/Users/x/Downloads";
    EXPECT_EQ(originalPath(mirrored, folderSource), "/Users/x/Downloads/Tool.app");
    EXPECT_EQ(originalPath("/usr/bin/murel", Mount {"ext4", "/dev/sda1", "/"}), "/usr/bin/murel");
    EXPECT_EQ(originalPath("/usr/bin/murel", std::nullopt), "/usr/bin/murel");
}

TEST(InstallLocation, ApplicationsFolders)
{
    struct Case {
        const char* path;
        std::vector<std::string> folders;
        bool inside;
    };
    // Folders match with or without a trailing slash, but only on whole path components, and a
    // folder does not count as inside itself. The applicationsFolders cases show which system and
    // home locations count and that /usr/binary is not under /usr/bin.
    const Case cases[] = {
        {"/Applications/Tool.app", {"/Applications/"}, true},
        {"/Applications/Tool.app", {"/Applications"}, true},
        {"/ApplicationsOld/Tool.app", {"/Applications"}, false},
        {"/Applications", {"/Applications"}, false},
        {"/Applications/Tool.app", {}, false},
        {"/usr/bin/murel", applicationsFolders("/home/abc"), true},
        {"/usr/local/share/murel/murel", applicationsFolders("/home/abc"), true},
        {"/opt/murel/bin/murel", applicationsFolders("/home/abc"), true},
        {"/home/abc/.local/bin/murel", applicationsFolders("/home/abc"), true},
        {"/home/abc/src/murel/build/bin/murel", applicationsFolders("/home/abc"), false},
        {"/usr/binary/murel", applicationsFolders("/home/abc"), false},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(isInApplications(testCase.path, testCase.folders), testCase.inside) << testCase.path;
}

TEST(InstallLocation, DeveloperBuildAndDiskImage)
{
    EXPECT_TRUE(isDeveloperBuild("/Users/x/Library/Developer/Xcode/DerivedData/Tool/Tool.app"));
    EXPECT_TRUE(isDeveloperBuild("/src/Build/Products/Debug/Tool.app"));
    EXPECT_FALSE(isDeveloperBuild("/usr/bin/murel"));
    // A volume is returned only when it is flagged as a disk image and is not the root.
    EXPECT_EQ(diskImageVolume("/Volumes/Tool", true), "/Volumes/Tool");
    EXPECT_EQ(diskImageVolume("/Volumes/Tool", false), std::nullopt);
    EXPECT_EQ(diskImageVolume("/", true), std::nullopt);
    EXPECT_EQ(diskImageVolume(std::nullopt, true), std::nullopt);
}

TEST(InstallLocationVersion, ReadFromTheInformationDictionary)
{
    // A missing dictionary gives no Version. In a present one, a missing key or a non-string value
    // leaves that field empty.
    EXPECT_EQ(Version::fromInfoPlist(std::nullopt), std::nullopt);
    std::optional<Version> empty = Version::fromInfoPlist(DefaultsValue::Dictionary {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->shortVersion, "");
    EXPECT_EQ(empty->build, "");
    std::optional<Version> mistyped = Version::fromInfoPlist(DefaultsValue::Dictionary {{"CFBundleShortVersionString", 12}, {"CFBundleVersion", "7"}});
    EXPECT_EQ(mistyped->shortVersion, "");
    EXPECT_EQ(mistyped->build, "7");
}

TEST(InstallLocationVersion, Order)
{
    struct Case {
        Version earlier;
        Version later;
    };
    // When both builds are set and differ, the builds decide even against the short versions.
    // Otherwise the short versions compare numerically, so 1.9 comes before 1.10 and 2 before 2.0.
    const Case cases[] = {
        {{"1.10", "100"}, {"1.9", "120"}},  // both builds set and different: builds decide
        {{"1.9", ""}, {"1.10", "100"}},     // a build missing: numeric short versions decide
        {{"1.2", "9"}, {"1.2", "10"}},
        {{"2", ""}, {"2.0", ""}},
    };
    for (const Case& testCase : cases) {
        EXPECT_TRUE(testCase.earlier.isBefore(testCase.later)) << testCase.earlier.shortVersion << " " << testCase.later.shortVersion;
        EXPECT_FALSE(testCase.later.isBefore(testCase.earlier));
        EXPECT_FALSE(testCase.earlier == testCase.later);
    }
    // Equality ignores the build when one side lacks it, so 1.4 with no build equals 1.4 build
    // 212.
    EXPECT_TRUE((Version {"1.4", ""} == Version {"1.4", "212"}));
    EXPECT_TRUE((Version {"1.4", "212"} == Version {"1.4", "212"}));
}

TEST(InstallLocation, Decide)
{
    Version current {"1.4", "200"};
    struct Case {
        const char* name;
        bool inApplications;
        bool developerBuild;
        std::optional<Version> installed;
        Decision expected;
    };
    // Being in an applications folder, or being a developer build, means stay. Otherwise no
    // installed copy offers a move, an older one offers a replacement, and an equal or newer one
    // is opened instead.
    const Case cases[] = {
        {"in applications, installed newer", true, false, Version {"2.0", "300"}, Decision::stay},
        {"developer build", false, true, std::nullopt, Decision::stay},
        {"nothing installed", false, false, std::nullopt, Decision::offerMove},
        {"installed older", false, false, Version {"1.3", "100"}, Decision::offerReplace},
        {"installed equal", false, false, Version {"1.4", "200"}, Decision::openInstalled},
        {"installed newer", false, false, Version {"1.5", "300"}, Decision::openInstalled},
    };
    for (const Case& testCase : cases)
        EXPECT_EQ(decide(testCase.inApplications, testCase.developerBuild, current, testCase.installed), testCase.expected) << testCase.name;
}

TEST(InstallLocation, MountFieldsAreBoundedAndRepaired)
{
    testing::FakeMountTable table;
    // The type is cut to 16 bytes, and the invalid byte in the device field is replaced with
    // repaired bytes; on passes through unchanged.
    table.mounts["/"] = MountRecord {"averyveryverylongtypename", std::string("/dev/sd\xFF") + std::string(2000, 'a'), "/"};
    std::optional<Mount> found = mount("/usr/bin/murel", table);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->type, "averyveryverylon");
    EXPECT_TRUE(found->from.starts_with("/dev/sd\xEF\xBF\xBD"));
    EXPECT_EQ(found->on, "/");
    // A relative path yields no mount, even from an empty table.
    EXPECT_EQ(mount("relative", testing::FakeMountTable {}), std::nullopt);
}

}  // namespace
}  // namespace murel
