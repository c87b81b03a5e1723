/*
 * End-to-end tests of the installed murel-thumbnailer and murel-preview programs. They check what
 * installation puts in place, that the MIME database types item files, and that a real tumbler
 * service runs the thumbnailer entry and caches the result. They also check the picture sizes each
 * program writes for wide, tall, small and other-version items. Broken inputs must fail with one
 * exact error line and leave no file behind. The last test requires the output to be written into
 * the same file a client already holds open.
 */
#include "ThumbnailE2ESupport.h"

#include "content/PictureSamples.h"
#include "content/PictureSupport.h"
#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;

// Wraps a JPEG of the given pixel size in a data URL and an item file; version stays 1 unless a
// case passes 2 to check that another item version is read alike.
std::string jpegItem(int width, int height, int version = 1)
{
    return itemFile(dataURL("jpeg", jpegPicture(width, height)), version);
}

// The thumbnailer entry must pass the size, input and output to the program through the
// thumbnailer placeholders %s, %i and %o, and must name the item MIME type.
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
    // gio runs in the session() environment; a non-zero status stops the test before the content
    // type is checked.
    auto info = runCommand({ "gio", "info", "--attributes=standard::content-type", item.string() }, session());
    ASSERT_EQ(info.exitStatus, 0) << info.errors;
    EXPECT_NE(info.output.find("standard::content-type: application/vnd.murel.shader+json"), std::string::npos) << info.output;
    // It is JSON underneath, so JSON tools still take it.
    std::string subclasses = readFile(prefix() / "share/mime/subclasses");
    // Each line of the subclasses file reads "child parent", so this line makes the item type a
    // subtype of application/json.
    EXPECT_NE(subclasses.find("application/vnd.murel.shader+json application/json\n"), std::string::npos) << subclasses;
}

TEST_F(ThumbnailE2ETest, RealThumbnailServiceRunsTheEntry)
{
    // The error_code form makes a missing /usr/lib end the loop instead of throwing; the assert
    // below reports the absent service.
    std::error_code missing;
    fs::path tumblerd;
    // Looks for tumbler-1/tumblerd under every /usr/lib subfolder; if several match, the last one
    // found is used.
    for (const auto& entry : fs::directory_iterator("/usr/lib", missing)) {
        if (fs::exists(entry.path() / "tumbler-1/tumblerd"))
            tumblerd = entry.path() / "tumbler-1/tumblerd";
    }
    ASSERT_FALSE(tumblerd.empty()) << "the thumbnail service (package tumbler) is not installed";
    fs::path item = writeItem("Sample.murel", jpegItem(1600, 900));
    auto environment = session();
    auto guess = runCommand({ "gio", "info", "--attributes=standard::content-type", item.string() }, environment);
    std::string mimeType = "application/vnd.murel.shader+json";
    // Failing here blames MIME detection rather than the service when the type is not recognised.
    ASSERT_NE(guess.output.find(mimeType), std::string::npos) << guess.output;

    // The cache name is the MD5 of the file's URI in hex plus ".png", so the URI must be built
    // exactly as the service builds it.
    gchar* uriText = g_filename_to_uri(item.c_str(), nullptr, nullptr);
    std::string uri = uriText;
    g_free(uriText);
    gchar* digest = g_compute_checksum_for_string(G_CHECKSUM_MD5, uri.c_str(), -1);
    fs::path thumbnail = folder_.path() / "home/cache/thumbnails/normal" / (std::string(digest) + ".png");
    g_free(digest);
    fs::path script = fs::path(MUREL_SOURCE_DIRECTORY) / "tests/e2e/ThumbnailClient.sh";
    // dbus-run-session gives the script a private message bus; the script gets the service binary,
    // URI, MIME type and the path where the thumbnail must appear.
    auto client = runCommand({ "dbus-run-session", "--", "sh", script.string(), tumblerd.string(), uri, mimeType, thumbnail.string() }, environment);
    ASSERT_EQ(client.exitStatus, 0) << client.output << client.errors;

    // A "normal" thumbnail is at most 128 x 128: the 16:9 picture with rounded corners.
    auto picture = readPNGFile(thumbnail);
    ASSERT_TRUE(picture);
    // 1600 x 900 fitted into 128: the width becomes 128 and the height 900 * 128 / 1600 = 72.
    EXPECT_EQ(picture->width, 128);
    EXPECT_EQ(picture->height, 72);
    // Both corner pixels must be fully transparent, while the centre pixel is fully opaque.
    EXPECT_EQ(alphaOf(picture->pixel(0, 0)), 0);
    EXPECT_EQ(alphaOf(picture->pixel(127, 71)), 0);
    EXPECT_EQ(alphaOf(picture->pixel(64, 36)), 255);
    // A point near the left edge, clear of the rounded corner, must still carry the picture's
    // strong green.
    EXPECT_GT(greenOf(picture->pixel(4, 60)), 200);
    // The service stored it as a cache entry of that file.
    EXPECT_NE(readFile(thumbnail).find(uri), std::string::npos);
}

// murel-preview prints a size and writes twice that many pixels, e.g. 1600 x 900 prints 640x360
// and writes 1280 x 720; murel-thumbnailer prints nothing and fits the longer side to -s, e.g. 300
// x 600 at 256 gives 128 x 256, and 64 x 40 is enlarged to 256 x 160.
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
        // Each case overwrites the same item; removing out.png first keeps a picture left by an
        // earlier case from passing this one.
        fs::path item = writeItem("Sample.murel", testCase.item);
        fs::path output = file("out.png");
        fs::remove(output);
        std::vector<std::string> argv = testCase.arguments;
        // Only the program name is swapped for its installed path; the item and output always go
        // last, after any options.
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
        // The corner at (0, 0) must be transparent and the centre opaque at every size.
        EXPECT_EQ(alphaOf(picture->pixel(0, 0)), 0) << testCase.name;
        EXPECT_EQ(alphaOf(picture->pixel(testCase.width / 2, testCase.height / 2)), 255) << testCase.name;
    }
}

// For each broken input, both programs must exit with 1 and print exactly "PROGRAM: message" on
// standard error. Standard output must stay empty, and nothing else may be left in the folder.
TEST_F(ThumbnailE2ETest, FilesWithoutAUsablePictureLeaveNoOutput)
{
    // Every case builds the thing under test at this one path; the "missing file" case builds
    // nothing.
    fs::path item = file("Broken.murel");
    struct Case {
        const char* name;
        std::function<void()> make;  // makes `item`
        std::string message;         // the line after "PROGRAM: "
    } cases[] = {
        { "no picture", [&] { writeItem("Broken.murel", itemFile(std::nullopt)); }, item.string() + " holds no JPEG or PNG picture" },
        { "WebP picture", [&] { writeItem("Broken.murel", itemFile(dataURL("webp", std::string("RIFF\x1a\x00\x00\x00WEBPVP8L", 16)))); },
            item.string() + " holds no JPEG or PNG picture" },
        { "malformed data URL", [&] { writeItem("Broken.murel", itemFile("data:image/jpeg,AAAA")); }, item.string() + " holds no JPEG or PNG picture" },
        { "truncated picture", [&] {
            std::string jpeg = jpegPicture(400, 300, std::nullopt, true);
            // Half of a whole JPEG must be reported as corrupt, not as holding no picture.
            writeItem("Broken.murel", itemFile(dataURL("jpeg", jpeg.substr(0, jpeg.size() / 2))));
        }, item.string() + ": the picture is corrupt" },
        { "PNG declared, JPEG bytes cut short", [&] {
            std::string jpeg = jpegPicture(400, 300, std::nullopt, true);
            // A PNG label over 200 bytes of JPEG still counts as a picture, reported as corrupt.
            writeItem("Broken.murel", itemFile(dataURL("png", jpeg.substr(0, 200))));
        }, item.string() + ": the picture is corrupt" },
        // A sound picture refused for its size says so, not that it is damaged.
        { "progressive full-colour picture over the bound", [&] {
            // 3000 x 3000 is 9.0 million pixels, over the limit the message states, so the program
            // must refuse the size rather than call the picture damaged.
            writeItem("Broken.murel", itemFile(dataURL("jpeg", jpegOfLastCoefficients(3000, 3000, { JCS_YCbCr, false, true }))));
        }, item.string() + ": the picture is too large: 3000x3000 pixels (9.0 million); stored the way it is, the limit is 6.8 million pixels" },
        { "not an item", [&] { writeItem("Broken.murel", "{}"); }, item.string() + " is not a shader item file" },
        { "missing file", [] {}, "cannot read " + item.string() + ": no such file" },
        { "a folder", [&] { fs::create_directories(item); }, "cannot read " + item.string() + ": it is a folder" },
        // A pipe with no writer would block a plain read for ever.
        { "a pipe", [&] { ASSERT_EQ(mkfifo(item.c_str(), 0644), 0); }, "cannot read " + item.string() + ": it is a named pipe" },
        { "a link loop", [&] { fs::create_symlink(item, item); }, "cannot read " + item.string() + ": too many levels of symbolic links" },
        { "larger than an item may be", [&] {
            writeItem("Broken.murel", "");
            // 16 * 1024 * 1024 + 1 bytes is one byte over the 16 MiB the message states.
            fs::resize_file(item, 16 * 1024 * 1024 + 1);
        }, "cannot read " + item.string() + ": it is larger than an item file may be (16 MiB)" },
    };
    for (const Case& testCase : cases) {
        // Wiping and recreating the folder removes the last case's folder, pipe or link, so the
        // entry count below sees only this case.
        fs::remove_all(file(""));
        fs::create_directories(file(""));
        testCase.make();
        // argv is taken by value, so each program starts from its own fresh list before the item
        // and output are appended.
        for (std::vector<std::string> argv : { std::vector<std::string> { program("murel-preview") }, { program("murel-thumbnailer"), "-s", "256" } }) {
            fs::path output = file("out.png");
            argv.push_back(item.string());
            argv.push_back(output.string());
            auto result = runCommand(argv);
            std::string name = fs::path(argv[0]).filename().string();
            EXPECT_EQ(result.exitStatus, 1) << testCase.name << ": " << name;
            EXPECT_EQ(result.errors, name + ": " + testCase.message + "\n") << testCase.name;
            EXPECT_TRUE(result.output.empty()) << result.output;
            // Nothing is left beside the output either.
            EXPECT_FALSE(fs::exists(output)) << testCase.name << ": " << name;
            // The folder must hold only the item: one entry, or none when the case made nothing;
            // symlink_status sees the looping link without following it.
            EXPECT_EQ(std::distance(fs::directory_iterator(file("")), fs::directory_iterator()), fs::symlink_status(item).type() == fs::file_type::not_found ? 0 : 1) << testCase.name;
        }
    }
}

// The output exists and is opened before the program runs. Reading through that descriptor only
// shows the PNG if the program writes into that same file; replacing it with a new file would
// leave the descriptor on the old empty one.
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
    // Reads until end of file or an error; 160 x 90 fitted into 128 must give 128 x 72.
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
