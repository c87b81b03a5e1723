#include "ThumbnailE2ESupport.h"

#include "content/PictureSamples.h"
#include "content/PictureSupport.h"
#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    std::ostringstream contents;
    contents << stream.rdbuf();
    return contents.str();
}

std::optional<PictureBitmap> readPNGFile(const fs::path& path)
{
    return readPNG(bytesOf(readFile(path)));
}

// The programs and data as `cmake --install` lays them out, with the MIME database built, in
// a folder of each test's own.
class ThumbnailE2ETest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::path buildDirectory = fs::path(MUREL_PROGRAM_DIRECTORY).parent_path();
        auto install = runCommand({ "cmake", "--install", buildDirectory.string(), "--prefix", prefix().string() });
        ASSERT_EQ(install.exitStatus, 0) << install.output << install.errors;
        auto mime = runCommand({ "update-mime-database", (prefix() / "share/mime").string() });
        ASSERT_EQ(mime.exitStatus, 0) << mime.errors;
    }

    fs::path prefix() const { return folder_.path() / "prefix"; }
    fs::path program(const std::string& name) const { return prefix() / "bin" / name; }
    fs::path file(const std::string& name) const { return folder_.path() / "files" / name; }

    fs::path writeItem(const std::string& name, const std::string& contents) const
    {
        return folder_.write(fs::path("files") / name, contents);
    }

    // A desktop session's view of the install: its data first, and a cache of its own.
    std::map<std::string, std::string> session() const
    {
        return {
            { "PATH", (prefix() / "bin").string() + ":/usr/bin:/bin" },
            { "HOME", (folder_.path() / "home").string() },
            { "XDG_DATA_HOME", (folder_.path() / "home/data").string() },
            { "XDG_CONFIG_HOME", (folder_.path() / "home/config").string() },
            { "XDG_CACHE_HOME", (folder_.path() / "home/cache").string() },
            { "XDG_DATA_DIRS", (prefix() / "share").string() + ":/usr/share" },
        };
    }

    TemporaryFolder folder_;
};

std::string jpegItem(int width, int height, int version = 1)
{
    return itemFile(dataURL("jpeg", jpegPicture(width, height)), version);
}

TEST_F(ThumbnailE2ETest, InstallPutsProgramsEntryAndMimeTypeInPlace)
{
    EXPECT_TRUE(fs::exists(program("murel-thumbnailer")));
    EXPECT_TRUE(fs::exists(program("murel-preview")));
    std::string entry = readFile(prefix() / "share/thumbnailers/murel.thumbnailer");
    EXPECT_NE(entry.find("Exec=murel-thumbnailer -s %s %i %o\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("MimeType=application/vnd.murel.shader+json;"), std::string::npos) << entry;
    EXPECT_TRUE(fs::exists(prefix() / "share/mime/packages/murel.xml"));
}

TEST_F(ThumbnailE2ETest, MimeDatabaseKnowsItemFiles)
{
    fs::path item = writeItem("Sample.murel", jpegItem(64, 40));
    auto info = runCommand({ "gio", "info", "--attributes=standard::content-type", item.string() }, session());
    ASSERT_EQ(info.exitStatus, 0) << info.errors;
    EXPECT_NE(info.output.find("standard::content-type: application/vnd.murel.shader+json"), std::string::npos) << info.output;
    // It is JSON underneath, so JSON tools still take it.
    std::string subclasses = readFile(prefix() / "share/mime/subclasses");
    EXPECT_NE(subclasses.find("application/vnd.murel.shader+json application/json\n"), std::string::npos) << subclasses;
}

TEST_F(ThumbnailE2ETest, RealThumbnailServiceRunsTheEntry)
{
    std::error_code missing;
    fs::path tumblerd;
    for (const auto& entry : fs::directory_iterator("/usr/lib", missing)) {
        if (fs::exists(entry.path() / "tumbler-1/tumblerd"))
            tumblerd = entry.path() / "tumbler-1/tumblerd";
    }
    ASSERT_FALSE(tumblerd.empty()) << "the thumbnail service (package tumbler) is not installed";
    fs::path item = writeItem("Sample.murel", jpegItem(1600, 900));
    auto environment = session();
    auto guess = runCommand({ "gio", "info", "--attributes=standard::content-type", item.string() }, environment);
    std::string mimeType = "application/vnd.murel.shader+json";
    ASSERT_NE(guess.output.find(mimeType), std::string::npos) << guess.output;

    gchar* uriText = g_filename_to_uri(item.c_str(), nullptr, nullptr);
    std::string uri = uriText;
    g_free(uriText);
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    fs::path thumbnail = folder_.path() / "home/cache/thumbnails/normal" / (std::string(digest) + ".png");
    g_free(digest);
    fs::path script = fs::path(MUREL_SOURCE_DIRECTORY) / "tests/e2e/ThumbnailClient.sh";
    auto client = runCommand({ "dbus-run-session", "--", "sh", script.string(), tumblerd.string(), uri, mimeType, thumbnail.string() }, environment);
    ASSERT_EQ(client.exitStatus, 0) << client.output << client.errors;

    // A "normal" thumbnail is at most 128 x 128: the 16:9 picture with rounded corners.
    auto picture = readPNGFile(thumbnail);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 128);
    EXPECT_EQ(picture->height, 72);
    EXPECT_EQ(alphaOf(picture->pixel(0, 0)), 0);
    EXPECT_EQ(alphaOf(picture->pixel(127, 71)), 0);
    EXPECT_EQ(alphaOf(picture->pixel(64, 36)), 255);
    EXPECT_GT(greenOf(picture->pixel(4, 60)), 200);
    // The service stored it as a cache entry of that file.
    EXPECT_NE(readFile(thumbnail).find(uri), std::string::npos);
}

TEST_F(ThumbnailE2ETest, ProgramsFitThePicture)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;  // the input file and the output go last
        std::string item;
        std::string printed;
        int width;
        int height;
    } cases[] = {
        { "preview of a wide picture", { "murel-preview" }, jpegItem(1600, 900), "640x360\n", 1280, 720 },
        { "preview of a tall picture", { "murel-preview" }, jpegItem(300, 600), "200x400\n", 400, 800 },
        { "preview enlarges a small picture", { "murel-preview" }, jpegItem(64, 40), "640x400\n", 1280, 800 },
        { "preview of an item of another version", { "murel-preview" }, jpegItem(64, 40, 2), "640x400\n", 1280, 800 },
        { "thumbnail of a wide picture", { "murel-thumbnailer", "-s", "512" }, jpegItem(1600, 900), "", 512, 288 },
        { "thumbnail of a tall picture", { "murel-thumbnailer", "-s", "256" }, jpegItem(300, 600), "", 128, 256 },
        { "thumbnail of a small picture fills the size", { "murel-thumbnailer", "-s", "256" }, jpegItem(64, 40), "", 256, 160 },
        { "thumbnail of an item of another version", { "murel-thumbnailer", "-s", "128" }, jpegItem(300, 300, 2), "", 128, 128 },
    };
    for (const Case& testCase : cases) {
        fs::path item = writeItem("Sample.murel", testCase.item);
        fs::path output = file("out.png");
        fs::remove(output);
        std::vector<std::string> argv = testCase.arguments;
        argv[0] = program(argv[0]).string();
        argv.push_back(item.string());
        argv.push_back(output.string());
        auto result = runCommand(argv);
        ASSERT_EQ(result.exitStatus, 0) << testCase.name << ": " << result.errors;
        EXPECT_EQ(result.output, testCase.printed) << testCase.name;
        auto picture = readPNGFile(output);
        ASSERT_TRUE(picture) << testCase.name;
        EXPECT_EQ(picture->width, testCase.width) << testCase.name;
        EXPECT_EQ(picture->height, testCase.height) << testCase.name;
        EXPECT_EQ(alphaOf(picture->pixel(0, 0)), 0) << testCase.name;
        EXPECT_EQ(alphaOf(picture->pixel(testCase.width / 2, testCase.height / 2)), 255) << testCase.name;
    }
}

TEST_F(ThumbnailE2ETest, FilesWithoutAUsablePictureLeaveNoOutput)
{
    struct Case {
        const char* name;
        std::optional<std::string> contents;
    } cases[] = {
        { "no picture", itemFile(std::nullopt) },
        { "WebP picture", itemFile(dataURL("webp", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16))) },
        { "malformed data URL", itemFile("data:image/jpeg,AAAA") },
        { "truncated picture", [] {
            std::string jpeg = jpegPicture(400, 300, std::nullopt, true);
            return itemFile(dataURL("jpeg", jpeg.substr(0, jpeg.size() / 2)));
        }() },
        { "not an item", "{}" },
        { "missing file", std::nullopt },
    };
    for (const Case& testCase : cases) {
        fs::path item = file("Broken.murel");
        fs::remove(item);
        if (testCase.contents)
            writeItem("Broken.murel", *testCase.contents);
        for (std::vector<std::string> argv : { std::vector<std::string> { program("murel-preview") }, { program("murel-thumbnailer"), "-s", "256" } }) {
            fs::path output = file("out.png");
            fs::remove(output);
            argv.push_back(item.string());
            argv.push_back(output.string());
            auto result = runCommand(argv);
            EXPECT_EQ(result.exitStatus, 1) << testCase.name << ": " << argv[0];
            EXPECT_FALSE(fs::exists(output)) << testCase.name << ": " << argv[0];
            EXPECT_EQ(std::count(result.errors.begin(), result.errors.end(), '\n'), 1) << result.errors;
            EXPECT_TRUE(result.output.empty()) << result.output;
            // Nothing is left beside the output either.
            EXPECT_EQ(std::distance(fs::directory_iterator(file("")), fs::directory_iterator()), testCase.contents ? 1 : 0) << testCase.name;
        }
    }
    auto usage = runCommand({ program("murel-thumbnailer").string(), "-s", "0", file("a").string(), file("b").string() });
    EXPECT_EQ(usage.exitStatus, 2);
}

TEST_F(ThumbnailE2ETest, ThumbnailFillsTheOutputTheClientHoldsOpen)
{
    fs::path item = writeItem("Sample.murel", jpegItem(160, 90));
    fs::path output = folder_.write("files/client.png", "");
    // The client reads the result through the file it made, as the thumbnail service does.
    int descriptor = open(output.c_str(), O_RDONLY);
    ASSERT_GE(descriptor, 0);
    auto result = runCommand({ program("murel-thumbnailer").string(), "-s", "128", item.string(), output.string() });
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    std::string seen;
    char buffer[4096];
    for (ssize_t count; (count = read(descriptor, buffer, sizeof buffer)) > 0;)
        seen.append(buffer, static_cast<std::size_t>(count));
    close(descriptor);
    auto picture = readPNG(bytesOf(seen));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 128);
    EXPECT_EQ(picture->height, 72);
}

}  // namespace
}  // namespace murel::testing
