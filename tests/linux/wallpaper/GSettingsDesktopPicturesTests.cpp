#include "linux/wallpaper/GSettingsDesktopPictures.h"

#include "fakes/FakeScreenList.h"
#include "fakes/TemporaryFolder.h"
#include "linux/base/GSettingsSchemas.h"

#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstdlib>

namespace murel {
namespace {

// The three picture keys in the memory backend, and one connected display.
class WallpaperDesktopPictures : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("GSETTINGS_BACKEND", "memory", 1);
        if (!Linux::isSchemaInstalled(Linux::GSettingsDesktopPictures::backgroundSchema) || !Linux::isSchemaInstalled(Linux::GSettingsDesktopPictures::screensaverSchema))
            GTEST_SKIP() << "gsettings-desktop-schemas is not installed";
        background = g_settings_new(Linux::GSettingsDesktopPictures::backgroundSchema);
        screensaver = g_settings_new(Linux::GSettingsDesktopPictures::screensaverSchema);
        auto screens = std::make_shared<testing::FakeScreenList>();
        screens->list = {{1, {0, 0, 1280, 800}, {0, 0, 1280, 800}, 60}};
        installScreenList(screens);
    }
    void TearDown() override
    {
        installScreenList(nullptr);
        if (background)
            g_settings_reset(background, "picture-uri-dark");
        for (GSettings* settings : {background, screensaver}) {
            if (!settings)
                continue;
            g_settings_reset(settings, "picture-uri");
            g_object_unref(settings);
        }
    }

    std::string uri(const char* name) const { return "file://" + (folder.path() / name).string(); }
    void userHas(const char* light, const char* dark, const char* lock)
    {
        g_settings_set_string(background, "picture-uri", uri(light).c_str());
        g_settings_set_string(background, "picture-uri-dark", uri(dark).c_str());
        g_settings_set_string(screensaver, "picture-uri", uri(lock).c_str());
    }
    std::vector<std::string> pictures() const
    {
        std::vector<std::string> result;
        for (auto [settings, key] : {std::pair {background, "picture-uri"}, {background, "picture-uri-dark"}, {screensaver, "picture-uri"}}) {
            gchar* value = g_settings_get_string(settings, key);
            result.push_back(value);
            g_free(value);
        }
        return result;
    }

    testing::TemporaryFolder folder;
    GSettings* background = nullptr;
    GSettings* screensaver = nullptr;
};

TEST_F(WallpaperDesktopPictures, SettingTheUsersPictureBackRestoresTheirDarkAndLockPictures)
{
    Linux::GSettingsDesktopPictures pictures(folder.path() / "kept.json");
    userHas("light.png", "dark.png", "lock.png");

    pictures.set(folder.path() / "frame.png", 1);
    EXPECT_EQ(this->pictures(), (std::vector {uri("frame.png"), uri("frame.png"), uri("frame.png")}));
    // The files of the kept pictures are still in use.
    auto referenced = pictures.referenced();
    ASSERT_TRUE(referenced);
    EXPECT_TRUE(referenced->contains((folder.path() / "dark.png").string()));
    EXPECT_TRUE(referenced->contains((folder.path() / "lock.png").string()));
    // A second picture over the first keeps the user's, not the first one.
    pictures.set(folder.path() / "other.png", 1);
    EXPECT_EQ(pictures.url(1), folder.path() / "other.png");

    pictures.set(folder.path() / "light.png", 1);
    EXPECT_EQ(this->pictures(), (std::vector {uri("light.png"), uri("dark.png"), uri("lock.png")}));
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "kept.json"));
}

TEST_F(WallpaperDesktopPictures, PicturesTheUserChoseSinceAreNotReplacedByKeptOnes)
{
    Linux::GSettingsDesktopPictures pictures(folder.path() / "kept.json");
    userHas("light.png", "dark.png", "lock.png");
    pictures.set(folder.path() / "frame.png", 1);

    userHas("new.png", "new-dark.png", "new-lock.png");
    pictures.set(folder.path() / "frame.png", 1);
    pictures.set(folder.path() / "light.png", 1);
    EXPECT_EQ(this->pictures(), (std::vector {uri("light.png"), uri("light.png"), uri("light.png")}));

    // The newer choice was kept in its turn and comes back with its own picture.
    pictures.set(folder.path() / "new.png", 1);
    EXPECT_EQ(this->pictures(), (std::vector {uri("new.png"), uri("new-dark.png"), uri("new-lock.png")}));
}

TEST_F(WallpaperDesktopPictures, TheUsersDarkAndLockPicturesComeBackWhateverThePlainKeyHeld)
{
    const std::string none;
    struct Case {
        const char* name;
        // The user's picture-uri, picture-uri-dark and lock-screen picture-uri; empty is none.
        std::vector<std::string> users;
        // A kept file an earlier session left behind, or empty.
        std::string leftOver;
        // The lock picture the user chooses while a frame is shown, or empty.
        std::string chosenMeanwhile;
        // What the restore sets: the user's picture, or none.
        const char* restoreTo;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no desktop picture, an own lock picture", {none, none, uri("lock.png")}, "", "", "", {none, none, uri("lock.png")}},
        {"no pictures at all", {none, none, none}, "", "", "", {none, none, none}},
        {"no desktop picture and a stale kept file", {none, uri("mine-dark.png"), uri("lock.png")},
            R"({"picture":")" + uri("old.png") + R"(","written":")" + uri("old-frame.png") + R"("})", "", "", {none, uri("mine-dark.png"), uri("lock.png")}},
        {"a lock picture chosen while a frame shows", {uri("light.png"), uri("dark.png"), uri("lock.png")}, "", uri("new-lock.png"), "light.png",
            {uri("light.png"), uri("dark.png"), uri("new-lock.png")}},
        {"one picture everywhere", {uri("light.png"), uri("light.png"), uri("light.png")}, "", "", "light.png",
            {uri("light.png"), uri("light.png"), uri("light.png")}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove(folder.path() / "kept.json");
        if (!testCase.leftOver.empty())
            folder.write("kept.json", testCase.leftOver);
        Linux::GSettingsDesktopPictures pictures(folder.path() / "kept.json");
        g_settings_set_string(background, "picture-uri", testCase.users[0].c_str());
        g_settings_set_string(background, "picture-uri-dark", testCase.users[1].c_str());
        g_settings_set_string(screensaver, "picture-uri", testCase.users[2].c_str());
        if (testCase.users[0].empty()) {
            EXPECT_EQ(pictures.url(1), std::optional(std::filesystem::path())) << "no picture reads as an empty path";
        }

        pictures.set(folder.path() / "1-00000001.png", 1);
        if (!testCase.chosenMeanwhile.empty())
            g_settings_set_string(screensaver, "picture-uri", testCase.chosenMeanwhile.c_str());
        pictures.set(folder.path() / "1-00000002.png", 1);
        EXPECT_EQ(pictures.url(1), folder.path() / "1-00000002.png");

        pictures.set(*testCase.restoreTo ? folder.path() / testCase.restoreTo : std::filesystem::path(), 1);
        EXPECT_EQ(this->pictures(), testCase.expected);
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "kept.json"));
    }
}

TEST_F(WallpaperDesktopPictures, PicturesThatCannotBeKeptAreNotReplaced)
{
    // A kept file under a regular file cannot be written, even by root.
    folder.write("plain", "");
    Linux::GSettingsDesktopPictures pictures(folder.path() / "plain" / "kept.json");
    struct Case {
        const char* name;
        const char* dark;
        const char* lock;
        bool replaced;
    };
    const Case cases[] = {
        {"own dark and lock pictures need keeping", "dark.png", "lock.png", false},
        {"an own lock picture alone needs keeping", "light.png", "lock.png", false},
        {"one picture everywhere needs none", "light.png", "light.png", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        userHas("light.png", testCase.dark, testCase.lock);
        const auto before = this->pictures();
        if (testCase.replaced) {
            EXPECT_NO_THROW(pictures.set(folder.path() / "frame.png", 1));
            EXPECT_EQ(this->pictures(), (std::vector {uri("frame.png"), uri("frame.png"), uri("frame.png")}));
        } else {
            EXPECT_THROW(pictures.set(folder.path() / "frame.png", 1), std::exception);
            EXPECT_EQ(this->pictures(), before);
        }
    }
}

}  // namespace
}  // namespace murel
