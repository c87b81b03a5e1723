// The picture programs as a user meets them: their command lines and the outputs they will
// not write over.
#include "ThumbnailE2ESupport.h"

#include "content/PictureSamples.h"
#include "content/PictureSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace murel::testing {
namespace {

namespace fs = std::filesystem;

// Counts newline characters, so "a\n" gives 1 and "a" gives 0; a text ending in a newline counts
// its lines exactly.
int lineCount(const std::string& text)
{
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// A socket file at path, bound by a socket that is closed again: the file stays.
void makeSocketFile(const fs::path& path)
{
    // Binding a Unix-domain socket creates a node at the path; closing the descriptor leaves that
    // node in place.
    int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(descriptor, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in `sun_path` before the copy; a failed ASSERT
    // returns from this function early.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(descriptor);
}

// The two command prefixes the tests run: the previewer with no options, and the thumbnailer at
// size 128; callers append INPUT and OUTPUT.
std::vector<std::vector<std::string>> bothPrograms(const std::function<fs::path(const std::string&)>& program)
{
    return { { program("murel-preview").string() }, { program("murel-thumbnailer").string(), "-s", "128" } };
}

// For each kind of special file at OUTPUT, both programs must exit 1 with one error line, print
// nothing, and leave the node's type and the folder's contents unchanged.
TEST_F(ThumbnailE2ETest, AnOutputThatIsNoRegularFileIsLeftAlone)
{
    fs::path item = writeItem("Sample.murel", itemFile(dataURL("jpeg", jpegPicture(160, 90))));
    fs::path output = file("out.png");
    struct Case {
        const char* name;
        std::function<void()> make;  // makes `output`
        fs::file_type type;          // what it must still be afterwards
        std::string reason;
    } cases[] = {
        { "a pipe", [&] { ASSERT_EQ(mkfifo(output.c_str(), 0644), 0); }, fs::file_type::fifo, "it is a named pipe" },
        { "a socket", [&] { makeSocketFile(output); }, fs::file_type::socket, "it is a socket" },
        // The node of /dev/null: writing a PNG over a device must never replace the node.
        { "a device node", [&] { ASSERT_EQ(mknod(output.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0); }, fs::file_type::character, "it is a device" },
        { "a folder", [&] { fs::create_directory(output); }, fs::file_type::directory, "it is a folder" },
    };
    for (const Case& testCase : cases) {
        for (std::vector<std::string> argv : bothPrograms([&](const std::string& name) { return program(name); })) {
            // Clears whatever the previous round left at OUTPUT, a folder included, before making
            // this case's node.
            fs::remove_all(output);
            testCase.make();
            argv.push_back(item.string());
            argv.push_back(output.string());
            auto result = runCommand(argv);
            std::string name = fs::path(argv[0]).filename().string();
            EXPECT_EQ(result.exitStatus, 1) << testCase.name << ": " << name;
            // Every refusal has the form "<program file name>: cannot write <OUTPUT as given>:
            // <reason>" and a newline.
            EXPECT_EQ(result.errors, name + ": cannot write " + output.string() + ": " + testCase.reason + "\n") << testCase.name;
            EXPECT_TRUE(result.output.empty()) << testCase.name << ": " << result.output;
            // `symlink_status` reads the node itself, so the check sees its own type and follows
            // no link.
            EXPECT_EQ(fs::symlink_status(output).type(), testCase.type) << testCase.name << ": " << name;
            // Only the item and the untouched output are there: no temporary file was left.
            EXPECT_EQ(std::distance(fs::directory_iterator(file("")), fs::directory_iterator()), 2) << testCase.name;
        }
    }
}

// The item file given as OUTPUT four ways must be refused by both programs, with the item's bytes
// and every path to it unchanged.
TEST_F(ThumbnailE2ETest, AnOutputThatIsTheItemFileIsRefusedAndTheItemKept)
{
    const std::string contents = itemFile(dataURL("jpeg", jpegPicture(160, 90)));
    fs::path item = writeItem("Sample.murel", contents);
    fs::path hardLink = file("hard.png");
    fs::path symbolicLink = file("soft.png");
    // "another path to it" spells the item's path with an extra "." component, so the string
    // differs while the file is the same.
    struct Case {
        const char* name;
        fs::path output;
        std::function<void()> make;  // makes `output` when it is not the item's own path
        fs::file_type type;          // what `output` must still be afterwards
    } cases[] = {
        { "the same path", item, [] {}, fs::file_type::regular },
        { "another path to it", file("") / "." / "Sample.murel", [] {}, fs::file_type::regular },
        { "a hard link", hardLink, [&] { fs::create_hard_link(item, hardLink); }, fs::file_type::regular },
        { "a symbolic link", symbolicLink, [&] { fs::create_symlink(item, symbolicLink); }, fs::file_type::symlink },
    };
    for (const Case& testCase : cases) {
        for (std::vector<std::string> argv : bothPrograms([&](const std::string& name) { return program(name); })) {
            // Rewriting the item each round keeps a change by one program from carrying into the
            // next round.
            writeItem("Sample.murel", contents);
            // Links from the previous round are removed so `make` can create them again without
            // finding a path already there.
            fs::remove(hardLink);
            fs::remove(symbolicLink);
            testCase.make();
            argv.push_back(item.string());
            argv.push_back(testCase.output.string());
            auto result = runCommand(argv);
            std::string name = fs::path(argv[0]).filename().string();
            EXPECT_EQ(result.exitStatus, 1) << testCase.name << ": " << name;
            // The message names OUTPUT as it was given and then the item's own path.
            EXPECT_EQ(result.errors, name + ": cannot write " + testCase.output.string() + ": it is the item file " + item.string() + "\n") << testCase.name;
            EXPECT_TRUE(result.output.empty()) << testCase.name << ": " << result.output;
            EXPECT_TRUE(readFile(item) == contents) << testCase.name << ": " << name << " changed the item";
            EXPECT_EQ(fs::symlink_status(testCase.output).type(), testCase.type) << testCase.name << ": " << name;
            // OUTPUT must still resolve to the item file: a link was not replaced by a new file.
            EXPECT_TRUE(fs::equivalent(testCase.output, item)) << testCase.name << ": " << name;
        }
    }
}

// Names that cannot be written for reasons in the name itself must be refused before anything is
// made; `old` and `folder` are there only to prove nothing was touched.
TEST_F(ThumbnailE2ETest, AnOutputThatCannotBeMadeSaysWhatIsWrongWithItsName)
{
    fs::path item = writeItem("Sample.murel", itemFile(dataURL("jpeg", jpegPicture(160, 90))));
    fs::path old = writeItem("old.png", "old contents");
    fs::create_directory(file("folder"));
    struct Case {
        const char* name;
        std::string output;
        std::string reason;
    } cases[] = {
        { "a folder that does not exist", file("gone/out.png").string(), "its folder does not exist" },
        { "a new name with a slash after it", file("out.png").string() + "/", "it names a folder, not a file" },
        { "a file's name with a slash after it", old.string() + "/", "it names a folder, not a file" },
        { "a folder's name with a slash after it", file("folder").string() + "/", "it names a folder, not a file" },
        { "an empty name", "", "no file name given" },
    };
    // Nothing is cleaned between rounds because no case may create anything; the count of 3 and
    // the empty `folder` check that.
    for (const Case& testCase : cases) {
        for (std::vector<std::string> argv : bothPrograms([&](const std::string& name) { return program(name); })) {
            argv.push_back(item.string());
            argv.push_back(testCase.output);
            auto result = runCommand(argv);
            std::string name = fs::path(argv[0]).filename().string();
            EXPECT_EQ(result.exitStatus, 1) << testCase.name << ": " << name;
            EXPECT_EQ(result.errors, name + ": cannot write " + testCase.output + ": " + testCase.reason + "\n") << testCase.name;
            EXPECT_TRUE(readFile(old) == "old contents") << testCase.name << ": " << name;
            // The item, the old file and the folder: nothing was made.
            EXPECT_EQ(std::distance(fs::directory_iterator(file("")), fs::directory_iterator()), 3) << testCase.name << ": " << name;
            EXPECT_TRUE(fs::is_empty(file("folder"))) << testCase.name << ": " << name;
        }
    }
}

// Both programs must write the same PNG bytes whether OUTPUT is new, an existing file, a larger
// file or a link to a file.
TEST_F(ThumbnailE2ETest, RegularOutputsAndNewPathsAreWritten)
{
    fs::path item = writeItem("Sample.murel", itemFile(dataURL("jpeg", jpegPicture(160, 90))));
    fs::path output = file("out.png");
    fs::path target = file("target.png");
    struct Case {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        { "a new path", [] {} },  // first: what it writes is what every other case must hold
        { "an existing file", [&] { writeItem("out.png", "old contents"); } },
        // Filled in place, no byte of the old file may follow the picture.
        { "an existing larger file", [&] { writeItem("out.png", std::string(256 * 1024, 'x')); } },
        { "a link to a file", [&] {
            writeItem("target.png", "old contents");
            fs::create_symlink(target, output);
        } },
    };
    // `emplace` keeps the first entry per program, so the "a new path" case sets the reference
    // bytes; a later "an existing larger file" round with 'x' bytes left after the picture would
    // differ and fail.
    std::map<std::string, std::string> written;  // by program, from a new path
    for (const Case& testCase : cases) {
        for (std::vector<std::string> argv : bothPrograms([&](const std::string& name) { return program(name); })) {
            // `remove_all` on a link deletes the link, not its target, so the target is removed
            // separately.
            fs::remove_all(output);
            fs::remove_all(target);
            testCase.make();
            argv.push_back(item.string());
            argv.push_back(output.string());
            auto result = runCommand(argv);
            EXPECT_EQ(result.exitStatus, 0) << testCase.name << ": " << argv[0] << ": " << result.errors;
            EXPECT_TRUE(readPNGFile(output)) << testCase.name << ": " << argv[0];
            auto first = written.emplace(argv[0], readFile(output)).first;
            EXPECT_TRUE(readFile(output) == first->second) << testCase.name << ": " << argv[0] << " wrote other bytes than to a new path";
        }
    }
}

// Pictures that do not fit where they go. A file system that is full: a 4 KiB tmpfs in a mount
// namespace of the program's own, where an output already there takes its one page, so the new
// picture can never fit beside it. The session's limit on the size of files (ulimit -f), far
// below the size of the pictures.
TEST_F(ThumbnailE2ETest, APictureThatDoesNotFitLeavesTheOutputAsItWas)
{
    fs::path item = writeItem("Sample.murel", itemFile(dataURL("jpeg", jpegPicture(1600, 900, std::nullopt, true))));
    fs::path full = file("full");
    fs::create_directories(full);
    // Tries the mount in a mount namespace of its own; its exit status decides whether the
    // full-disk cases can run here.
    auto probe = runCommand({ "unshare", "--mount", "mount", "-t", "tmpfs", "-o", "size=4k", "tmpfs", full.string() });
    const bool canMount = probe.exitStatus == 0;
    const std::vector<std::string> preview = { program("murel-preview").string() };
    const std::vector<std::string> thumbnailer = { program("murel-thumbnailer").string(), "-s", "1024" };
    // Larger than either picture and than the limit: overwriting it in place would stop at the
    // limit with the old picture half gone.
    const std::string large(8 * 1024 * 1024, 'x');
    // Which limit the case runs into: the 4 KiB tmpfs or the session's limit on file size.
    enum class Room { fullDisk, fileSizeLimit };
    struct Case {
        const char* name;
        Room room;
        std::vector<std::string> argv;
        std::string existing;  // the contents of an OUTPUT already there; empty: none
    } cases[] = {
        { "preview", Room::fullDisk, preview, "" },
        { "thumbnail", Room::fullDisk, thumbnailer, "" },
        { "preview over an old picture", Room::fullDisk, preview, "the old picture" },
        { "thumbnail over an old picture", Room::fullDisk, thumbnailer, "the old picture" },
        { "preview past the limit", Room::fileSizeLimit, preview, "" },
        { "thumbnail past the limit", Room::fileSizeLimit, thumbnailer, "" },
        { "preview past the limit over an old picture", Room::fileSizeLimit, preview, "the old picture" },
        { "thumbnail past the limit over an old picture", Room::fileSizeLimit, thumbnailer, "the old picture" },
        { "preview past the limit over a larger old picture", Room::fileSizeLimit, preview, large },
        { "thumbnail past the limit over a larger old picture", Room::fileSizeLimit, thumbnailer, large },
    };
    for (const Case& testCase : cases) {
        // Without the mount the full-disk cases are skipped; the file-size-limit cases still run.
        if (testCase.room == Room::fullDisk && !canMount)
            continue;
        const bool fullDisk = testCase.room == Room::fullDisk;
        // Full-disk cases write into `full`, where each run mounts its own tmpfs; the others use
        // `limited`, emptied and made again each case.
        fs::path folder = fullDisk ? full : file("limited");
        fs::remove_all(file("limited"));
        fs::create_directories(file("limited"));
        // The old contents are written outside both folders, so they serve as the copy to compare
        // with; an empty `existing` gives an empty file.
        fs::path old = writeItem("old.png", testCase.existing);
        fs::path output = folder / "out.png";
        // After `sh -c command`, "$0" is the folder and "$@" the program's own argv appended
        // below; in full-disk cases the mount inside the namespace comes first, and the copy of
        // the old picture then takes the tmpfs's one page.
        std::string command = fullDisk ? "mount -t tmpfs -o size=4k tmpfs \"$0\" && cd \"$0\" && " : "cd \"$0\" && ";
        if (!testCase.existing.empty())
            command += "cp '" + old.string() + "' out.png && ";
        // After the program: what the folder holds, then whether the output is as it was.
        command += std::string(fullDisk ? "" : "prlimit --fsize=102400 ") + "\"$@\"; status=$?; ls -A; ";
        command += "cmp -s '" + old.string() + "' out.png && echo as it was; exit $status";
        std::vector<std::string> argv = { "sh", "-c", command, folder.string() };
        // `unshare --mount` makes the tmpfs exist only for this shell and its children; the folder
        // on disk stays empty.
        if (fullDisk)
            argv.insert(argv.begin(), { "unshare", "--mount" });
        argv.insert(argv.end(), testCase.argv.begin(), testCase.argv.end());
        argv.push_back(item.string());
        argv.push_back(output.string());
        auto result = runCommand(argv);
        std::string name = fs::path(testCase.argv[0]).filename().string();
        std::string reason = fullDisk ? "no space left on the device" : "the file would be larger than the limit this session sets on files";
        EXPECT_EQ(result.exitStatus, 1) << testCase.name;
        EXPECT_EQ(result.errors, name + ": cannot write " + output.string() + ": " + reason + "\n") << testCase.name;
        // No temporary file, and an old output byte for byte.
        EXPECT_EQ(result.output, testCase.existing.empty() ? "" : "out.png\nas it was\n") << testCase.name;
    }
    // Skips at the end, after the file-size-limit cases have run and been checked, to report that
    // the full-disk ones did not.
    if (!canMount)
        GTEST_SKIP() << "the full-disk cases did not run: cannot mount a small file system here: " << probe.errors;
}

// Each help or version request must exit 0 with nothing on standard error, and each expected text
// must appear somewhere in standard output.
TEST_F(ThumbnailE2ETest, HelpAndVersionAnswer)
{
    struct Case {
        std::string program;
        std::string argument;
        std::vector<std::string> expected;  // texts that standard output holds
    } cases[] = {
        { "murel-thumbnailer", "--help", { "usage: murel-thumbnailer -s SIZE INPUT OUTPUT\n", "\n  -s, --size SIZE  ", "pixels, 1 to 1280\n", "\n  -h, --help  ", "\n      --version  ", "\n  2  the command line is wrong\n" } },
        { "murel-thumbnailer", "-h", { "usage: murel-thumbnailer -s SIZE INPUT OUTPUT\n" } },
        { "murel-thumbnailer", "--version", { "murel-thumbnailer " } },
        { "murel-preview", "--help", { "usage: murel-preview INPUT OUTPUT.png\n", "\n  -h, --help  ", "\n      --version  ", "\n  1  no preview" } },
        { "murel-preview", "--version", { "murel-preview " } },
    };
    for (const Case& testCase : cases) {
        auto result = runCommand({ program(testCase.program).string(), testCase.argument });
        EXPECT_EQ(result.exitStatus, 0) << testCase.program << " " << testCase.argument << ": " << result.errors;
        EXPECT_TRUE(result.errors.empty()) << result.errors;
        for (const std::string& text : testCase.expected)
            EXPECT_NE(result.output.find(text), std::string::npos) << testCase.program << " " << testCase.argument << " lacks \"" << text << "\" in:\n" << result.output;
        // A version answer is exactly one line, the program's name followed by its version.
        if (testCase.argument == "--version") {
            EXPECT_EQ(lineCount(result.output), 1) << result.output;
        }
    }
}

// Each wrong command line must exit 2 with two lines on standard error: the problem, then the
// pointer to --help, and no OUTPUT made.
TEST_F(ThumbnailE2ETest, UsageErrorsSayWhatIsWrong)
{
    fs::path item = writeItem("Sample.murel", itemFile(dataURL("jpeg", jpegPicture(160, 90))));
    std::string out = file("out.png").string();
    struct Case {
        std::vector<std::string> argv;
        std::string said;  // the start of the first line on standard error
    } cases[] = {
        { { "murel-thumbnailer", "-s" }, "murel-thumbnailer: option -s needs a value" },
        { { "murel-thumbnailer", item.string(), out, "--size" }, "murel-thumbnailer: option --size needs a value" },
        { { "murel-thumbnailer", item.string(), out }, "murel-thumbnailer: option -s is needed" },
        { { "murel-thumbnailer", "-s", "0", item.string(), out }, "murel-thumbnailer: SIZE must be a whole number from 1 to 1280" },
        // Sizes the program cannot make are refused here, not after the work as a corrupt file.
        { { "murel-thumbnailer", "-s", "32768", item.string(), out }, "murel-thumbnailer: SIZE must be a whole number from 1 to 1280" },
        { { "murel-thumbnailer", "-s", "1281", item.string(), out }, "murel-thumbnailer: SIZE must be a whole number from 1 to 1280" },
        // Drawing and encoding that many pixels alone takes seconds and most of a gigabyte.
        { { "murel-thumbnailer", "-s", "10000", item.string(), out }, "murel-thumbnailer: SIZE must be a whole number from 1 to 1280" },
        { { "murel-thumbnailer", "-s", "12px", item.string(), out }, "murel-thumbnailer: SIZE must be a whole number from 1 to 1280" },
        { { "murel-thumbnailer", "-s", "64", item.string() }, "murel-thumbnailer: INPUT and OUTPUT are needed" },
        { { "murel-thumbnailer", "-x", "-s", "64", item.string(), out }, "murel-thumbnailer: unknown option \"-x\"\n" },
        { { "murel-preview", item.string() }, "murel-preview: INPUT and OUTPUT are needed" },
        { { "murel-preview", item.string(), out, "extra" }, "murel-preview: too many operands" },
        { { "murel-preview", "--size", "64", item.string(), out }, "murel-preview: unknown option \"--size\"\n" },
    };
    // `shown` is built from the short program name before argv[0] becomes the installed path, so
    // `name` below is the short name that the Try line uses.
    for (Case testCase : cases) {
        std::string shown = testCase.argv[0];
        for (std::size_t index = 1; index < testCase.argv.size(); ++index)
            shown += " " + testCase.argv[index];
        testCase.argv[0] = program(testCase.argv[0]).string();
        auto result = runCommand(testCase.argv);
        EXPECT_EQ(result.exitStatus, 2) << shown;
        EXPECT_TRUE(result.errors.starts_with(testCase.said)) << shown << ": " << result.errors;
        // The problem, then where to read more.
        EXPECT_EQ(lineCount(result.errors), 2) << shown << ": " << result.errors;
        // The text up to the first space is the short program name, e.g. "murel-preview" from
        // "murel-preview <INPUT>".
        const std::string name = shown.substr(0, shown.find(' '));
        EXPECT_TRUE(result.errors.ends_with("\nTry '" + name + " --help' for more information.\n")) << shown << ": " << result.errors;
        EXPECT_FALSE(fs::exists(out)) << shown;
    }
}

TEST_F(ThumbnailE2ETest, TheLargestSizeAcceptedIsMade)
{
    // A wide picture keeps the bitmap small while its longer side takes the whole size.
    fs::path item = writeItem("Wide.murel", itemFile(dataURL("jpeg", jpegPicture(200, 2))));
    fs::path output = file("out.png");
    auto result = runCommand({ program("murel-thumbnailer").string(), "-s", "1280", item.string(), output.string() });
    ASSERT_EQ(result.exitStatus, 0) << result.errors;
    auto picture = readPNGFile(output);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 1280);
    // The longer side takes the whole size, 1280 / 200 = 6.4 times, so the 2 pixels become 12.8,
    // expected here as 13.
    EXPECT_EQ(picture->height, 13);
}

}  // namespace
}  // namespace murel::testing
