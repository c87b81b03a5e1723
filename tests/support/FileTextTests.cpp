/*
 * Tests FileText::prefix, which reads up to a byte limit, and FileText::firstLine.
 */
#include "support/FileText.h"

#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace murel {
namespace {

// A missing path, a folder and a FIFO give nullopt. The FIFO row passes only if prefix returns
// without blocking on the open.
TEST(FileText, PrefixReadsToTheEndOrTheLimit)
{
    testing::TemporaryFolder folder;
    auto file = folder.write("text", "first\nsecond\n");
    EXPECT_EQ(FileText::prefix(file, 100), "first\nsecond\n");
    EXPECT_EQ(FileText::prefix(file, 5), "first");
    EXPECT_EQ(FileText::prefix(folder.path() / "missing", 100), std::nullopt);
    EXPECT_EQ(FileText::prefix(folder.path(), 100), std::nullopt) << "a folder is no text";
    // A pipe with no writer would block a plain open.
    ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(FileText::prefix(folder.path() / "pipe", 100), std::nullopt);
    // /proc reports no size: the read must not trust it.
    auto status = FileText::prefix("/proc/self/status", 1 << 20);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->starts_with("Name:"));
}

// The text before the first newline is returned, "" when the file starts with one. A last line
// without a newline counts, while an empty or missing file gives nullopt.
TEST(FileText, FirstLine)
{
    testing::TemporaryFolder folder;
    struct Case {
        const char* contents;
        std::optional<std::string> expected;
    } cases[] = {
        {"Mains\n", "Mains"},
        {"42", "42"},
        {"\nsecond\n", ""},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileText::firstLine(folder.write("line", c.contents)), c.expected) << c.contents;
    EXPECT_EQ(FileText::firstLine(folder.path() / "missing"), std::nullopt);
}

}  // namespace
}  // namespace murel
