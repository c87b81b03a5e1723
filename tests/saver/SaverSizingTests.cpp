/*
 * Checks SaverSizing, which holds the host-given size, whether a start is wanted and whether the
 * fallback wait ran out, and from these decides whether and at what frame to start. It also checks
 * static predicates that judge a host size's range, match a size against display sizes within a
 * point, and recognise a settings-pane host from its executable path and OS major version.
 */
#include "saver/SaverSizing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace murel {
namespace {

TEST(SaverSizing, HostSizedKeepsOnlyNewPositiveSizes)
{
    SaverSizing sizing;
    // The first size seeds the state. The rows then run in order on the same object, so each row's
    // result depends on the one before: zero or negative sizes and an unchanged size are refused,
    // and any changed dimension is stored.
    EXPECT_TRUE(sizing.hostSized({800, 600}));
    struct Case {
        Size size;
        bool stored;
        Size after;
    };
    const Case cases[] = {
        {{0, 600}, false, {800, 600}},
        {{800, -1}, false, {800, 600}},
        {{800, 600}, false, {800, 600}},
        {{800, 601}, true, {800, 601}},
        {{1024, 601}, true, {1024, 601}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(sizing.hostSized(c.size), c.stored);
        EXPECT_EQ(sizing.size, c.after);
    }
}

TEST(SaverSizing, NoteHostSizeIgnoresEmptySizes)
{
    SaverSizing sizing;
    // Observed here: noting with false sets hostSizesThumbnail, and empty or negative sizes are
    // skipped even with true. Only a positive size noted with true clears the flag.
    sizing.noteHostSize({400, 300}, false);
    EXPECT_TRUE(sizing.hostSizesThumbnail);
    sizing.noteHostSize({0, 0}, true);
    sizing.noteHostSize({-5, 300}, true);
    EXPECT_TRUE(sizing.hostSizesThumbnail);
    sizing.noteHostSize({1920, 1080}, true);
    EXPECT_FALSE(sizing.hostSizesThumbnail);
}

TEST(SaverSizing, IsUsableHostSize)
{
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        Size size;
        bool usable;
    };
    // Unlike hostSized, zero and negative sizes pass here. The limit is a magnitude of
    // largestHostDimension on each axis and either sign, so one beyond fails. Infinities, NaN and
    // 1e300 also fail.
    const Case cases[] = {
        {{1920, 1080}, true},
        {{0, 0}, true},
        {{-5, 300}, true},
        {{SaverSizing::largestHostDimension, SaverSizing::largestHostDimension}, true},
        {{SaverSizing::largestHostDimension + 1, 1080}, false},
        {{1920, -SaverSizing::largestHostDimension - 1}, false},
        {{infinity, 1080}, false},
        {{1920, -infinity}, false},
        {{std::nan(""), 1080}, false},
        {{1920, std::nan("")}, false},
        {{1e300, 1e300}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(SaverSizing::isUsableHostSize(c.size), c.usable);
    }
}

TEST(SaverSizing, FrameForStart)
{
    struct Case {
        const char* name;
        std::optional<Size> size;
        bool thumbnail;
        std::optional<Size> screen;
        std::optional<Size> frame;
    };
    // A stored host size beats the screen, and the screen is used only without one. Having neither
    // gives no frame. A thumbnail-sized host yields no frame even when both sizes are present.
    const Case cases[] = {
        {"host size wins", Size {800, 600}, false, Size {1920, 1080}, Size {800, 600}},
        {"screen without host size", std::nullopt, false, Size {1920, 1080}, Size {1920, 1080}},
        {"neither", std::nullopt, false, std::nullopt, std::nullopt},
        {"thumbnail keeps its frame", Size {800, 600}, true, Size {1920, 1080}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaverSizing sizing;
        sizing.size = c.size;
        sizing.hostSizesThumbnail = c.thumbnail;
        EXPECT_EQ(sizing.frameForStart(c.screen), c.frame);
    }
}

TEST(SaverSizing, CanStart)
{
    struct Case {
        const char* name;
        bool hasWindow, wanted, hasSize, elapsed, hidden, starts;
    };
    // Columns run hasWindow, wanted, hasSize, elapsed, hidden, expected. A start needs a window
    // and a wish to start. A size then suffices, even for a hidden instance. Without a size, a
    // start needs the fallback to have run out and a visible instance.
    const Case cases[] = {
        {"no window", false, true, true, true, false, false},
        {"not wanted", true, false, true, true, false, false},
        {"waiting for a size", true, true, false, false, false, false},
        {"fallback ran out", true, true, false, true, false, true},
        {"hidden instance never by fallback", true, true, false, true, true, false},
        {"size without fallback", true, true, true, false, false, true},
        {"hidden instance with a size", true, true, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SaverSizing sizing;
        if (c.wanted)
            sizing.wantStart();
        if (c.hasSize)
            sizing.size = Size {640, 480};
        if (c.elapsed)
            sizing.fallbackRanOut();
        EXPECT_EQ(sizing.canStart(SaverSizing::HasWindow {c.hasWindow}, SaverSizing::IsHiddenInstance {c.hidden}), c.starts);
    }
    // stopped after wantStart withdraws the wish, so even a window and a size do not start.
    SaverSizing sizing;
    sizing.wantStart();
    sizing.stopped();
    sizing.size = Size {1, 1};
    EXPECT_FALSE(sizing.canStart(SaverSizing::HasWindow::yes, SaverSizing::IsHiddenInstance::no));
}

TEST(SaverSizing, IsDisplaySize)
{
    const std::vector<Size> displays = {{1920, 1080}, {2560, 1440}};
    struct Case {
        Size size;
        bool display;
    };
    // A match allows up to one point off on each axis: 1919x1081 matches 1920x1080, but 1918.9 is
    // 1.1 off and fails. An empty display list never matches.
    const Case cases[] = {
        {{1920, 1080}, true}, {{1919, 1081}, true}, {{1921, 1079}, true}, {{1918.9, 1080}, false},
        {{2560, 1441}, true}, {{400, 300}, false}, {{0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size.width << "x" << c.size.height);
        EXPECT_EQ(SaverSizing::isDisplaySize(c.size, displays), c.display);
    }
    EXPECT_FALSE(SaverSizing::isDisplaySize({1920, 1080}, {}));
}

TEST(SaverSizing, IsSettingsPaneOnly)
{
    struct Case {
        std::optional<std::string> path;
        int osMajor;
        bool paneOnly;
    };
    // Only the full executable paths of System Settings or the Wallpaper extension count, and only
    // at OS major 26 or later. A bundle path without the executable, a lowercased path, another
    // binary and a missing path are all false, so matching is case-sensitive.
    const Case cases[] = {
        {"/System/Applications/System Settings.app/Contents/MacOS/System Settings", 25, false},
        {"/System/Library/ExtensionKit/Extensions/Wallpaper.appex/Contents/MacOS/Wallpaper", 25, false},
        {"/System/Applications/System Settings.app/Contents/MacOS/System Settings", 26, true},
        {"/System/Library/ExtensionKit/Extensions/Wallpaper.appex/Contents/MacOS/Wallpaper", 27, true},
        {"/System/Applications/System Settings.app", 26, false},
        {"/system/applications/system settings.app/x", 26, false},
        {"/usr/bin/xscreensaver-settings", 26, false},
        {std::nullopt, 26, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.path.value_or("(none)") << " " << c.osMajor);
        EXPECT_EQ(SaverSizing::isSettingsPaneOnly(c.path, c.osMajor), c.paneOnly);
    }
}

}  // namespace
}  // namespace murel
