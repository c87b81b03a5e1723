/*
 * Checks that Linux::KeyFileBundleInfo reads string values from the [Bundle] group of a key file,
 * unescaping them. It answers nullopt for keys in other groups, for missing keys, for absent or
 * unparsable files, and for a value holding a byte that is not valid UTF-8. Each test writes its
 * file into a fresh temporary folder through write.
 */
#include "linux/base/KeyFileBundleInfo.h"

#include "fakes/TemporaryFolder.h"

#include <fstream>
#include <gtest/gtest.h>

namespace murel {
namespace {

namespace fs = std::filesystem;

class KeyFileBundleInfoTests : public ::testing::Test {
protected:
    // Every call writes the same file name, so each object must be built before the next write
    // replaces the contents; binary mode keeps the newlines exactly as given.
    fs::path write(std::string_view contents)
    {
        fs::path file = folder / "murel-saver.bundle-info";
        std::ofstream(file, std::ios::binary) << contents;
        return file;
    }

    testing::TemporaryFolder temporary;
    // Members are built in declaration order, so temporary exists before its path is taken here;
    // swapping the two members would ask an unbuilt folder for its path.
    fs::path folder = temporary.path();
};

TEST_F(KeyFileBundleInfoTests, GivesTheStringsOfTheBundleGroup)
{
    // The comment line, the empty value and the escaped tab are key-file syntax the reader must
    // accept, and OnlyHere sits in another group, so it must stay invisible.
    Linux::KeyFileBundleInfo info(write("# installed with the program\n[Bundle]\nMurelAppGroup=T.group.x\nEmpty=\nEscaped=a\\tb\n"
                                        "[Other]\nOnlyHere=1\n"));
    EXPECT_EQ(info.stringValue("MurelAppGroup"), "T.group.x");
    EXPECT_EQ(info.stringValue("Empty"), "");
    EXPECT_EQ(info.stringValue("Escaped"), "a\tb");
    EXPECT_EQ(info.stringValue("OnlyHere"), std::nullopt);
    EXPECT_EQ(info.stringValue("Missing"), std::nullopt);
}

TEST_F(KeyFileBundleInfoTests, GivesNothingForAMissingOrBrokenFile)
{
    EXPECT_EQ(Linux::KeyFileBundleInfo(folder / "absent").stringValue("MurelAppGroup"), std::nullopt);
    EXPECT_EQ(Linux::KeyFileBundleInfo(write("not a key file")).stringValue("MurelAppGroup"), std::nullopt);
    EXPECT_EQ(Linux::KeyFileBundleInfo(write("[Bundle]\nMurelAppGroup=\xff\n")).stringValue("MurelAppGroup"), std::nullopt);
}

TEST_F(KeyFileBundleInfoTests, TheFileSitsBesideTheProgram)
{
    EXPECT_EQ(Linux::KeyFileBundleInfo::fileBeside("/usr/lib/murel/murel-saver"), "/usr/lib/murel/murel-saver.bundle-info");
    // The test program has no information file of its own.
    EXPECT_EQ(Linux::KeyFileBundleInfo::forRunningProgram()->stringValue("MurelAppGroup"), std::nullopt);
}

}  // namespace
}  // namespace murel
