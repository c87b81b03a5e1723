/*
 * Checks SelectionPlay::resolve, which turns a selection into the command to play, the selection
 * that really plays and, when the two differ, a reason. Shaders and presets are looked up in the
 * given Catalog. Items are looked up in the library, which resolve reads through the factory only
 * when it lacks the item. A selection that cannot play falls back to sculpt-forms, except a
 * missing preset, which keeps its shader.
 */
#include "stage/SelectionPlay.h"

#include "LookItemTest.h"

#include "content/Catalog.h"
#include "content/Library.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace murel {
namespace {

using ::testing::HasSubstr;

class SelectionPlayTests : public testing::LookItemTest {
protected:
    // Adding look-1 through a throwaway library puts it in the items folder, while the member
    // library stays null, so the first item lookup reads the folder through the factory.
    void SetUp() override { Library(items()).add(lookItem()); }

    SelectionPlay resolve(std::string_view selection)
    {
        // The library is passed as a modifiable unique_ptr, so a read through the factory replaces
        // the fixture's library for later calls; the guard and a 400 transition are the same for
        // every call.
        return SelectionPlay::resolve(selection, catalog, library, [&] { return std::make_unique<Library>(items()); }, &guard, 400);
    }

    // Aurora has the presets dawn and dusk; sculpt-forms is the shader every failing case falls
    // back to.
    Catalog catalog {1, "c", {{"liquid", "Liquid"}},
        {{"aurora-veil", "liquid", "Aurora", {{"dawn", "Dawn"}, {"dusk", "Dusk"}}, false}, {"sculpt-forms", "liquid", "Sculpture", {}, false}}};
    std::unique_ptr<Library> library;
};

TEST_F(SelectionPlayTests, SelectionsThatCannotPlayFallBackAndSayWhy)
{
    // Unparsable text is written under the file name the library uses for "broken", so the item is
    // found but cannot be read.
    folder.write("Items/" + Library::fileName("broken"), "{ not an item");
    struct Case {
        const char* selection;
        StageCommand command;
        const char* reason;  // a part of it; null when the selection plays as chosen
    };
    const std::string itemsFolder = items().string();
    const Case cases[] = {
        {"aurora-veil/dusk", StageCommand::play("aurora-veil", "dusk", 400), nullptr},
        {"aurora-veil", StageCommand::play("aurora-veil", std::nullopt, 400), nullptr},
        {"item:look-1", StageCommand::playItem("void main() {}", JSONValue::Object {{"hue", 0.5}}, 400, "look-1"), nullptr},
        {"nope", StageCommand::play("sculpt-forms", std::nullopt, 400), "there is no built-in shader \"nope\""},
        {"nope/dawn", StageCommand::play("sculpt-forms", std::nullopt, 400), "there is no built-in shader \"nope\""},
        {"", StageCommand::play("sculpt-forms", std::nullopt, 400), "there is no built-in shader \"\""},
        {"aurora-veil/noon", StageCommand::play("aurora-veil", std::nullopt, 400), "shader \"aurora-veil\" has no preset \"noon\""},
        {"Item:look-1", StageCommand::play("sculpt-forms", std::nullopt, 400), "no built-in shader \"Item:look-1\""},
        {"item:gone", StageCommand::play("sculpt-forms", std::nullopt, 400), "item \"gone\" is not in the library folder"},
        {"item:broken", StageCommand::play("sculpt-forms", std::nullopt, 400), "item \"broken\" cannot be read from"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.selection);
        SelectionPlay play = resolve(testCase.selection);
        EXPECT_EQ(play.command, testCase.command);
        if (testCase.reason) {
            ASSERT_TRUE(play.reason);
            EXPECT_THAT(*play.reason, HasSubstr(testCase.reason));
        } else {
            // The streamed reason is evaluated only when the expectation fails, that is when a
            // reason is present, so it is never dereferenced while empty.
            EXPECT_EQ(play.reason, std::nullopt) << *play.reason;
            EXPECT_EQ(play.selection, testCase.selection);
        }
    }
    // The reported selection is what actually plays: sculpt-forms for a missing item, and the bare
    // shader for a missing preset.
    EXPECT_EQ(resolve("item:gone").selection, "sculpt-forms");
    EXPECT_EQ(resolve("aurora-veil/noon").selection, "aurora-veil");
    // The reason given for a missing item includes the items folder's path.
    EXPECT_THAT(*resolve("item:gone").reason, HasSubstr(itemsFolder));
}

TEST_F(SelectionPlayTests, ALibraryFolderThatCannotBeListedIsNamed)
{
    std::filesystem::remove_all(items());
    // With the folder deleted, the reason says there is no library folder and gives its path.
    EXPECT_THAT(*resolve("item:look-1").reason, HasSubstr("there is no library folder " + items().string()));

    // A plain file where the folder belongs, with the library dropped so the next resolve reads
    // again, gives a folder path that exists but cannot be read.
    folder.write("Items", "a file where the folder belongs");
    library.reset();
    SelectionPlay play = resolve("item:look-1");
    EXPECT_EQ(play.command, StageCommand::play("sculpt-forms", std::nullopt, 400));
    EXPECT_THAT(*play.reason, HasSubstr("the library folder " + items().string() + " cannot be read"));
}

TEST_F(SelectionPlayTests, AQuarantinedItemPlaysTheFallbackShader)
{
    // Quarantine outranks presence: the item is in the library, yet the play falls back and the
    // reason names the quarantine.
    guard.quarantine("look-1");
    SelectionPlay play = resolve("item:look-1");
    EXPECT_EQ(play.command, StageCommand::play("sculpt-forms", std::nullopt, 400));
    EXPECT_EQ(play.selection, "sculpt-forms");
    EXPECT_THAT(*play.reason, HasSubstr("item \"look-1\" is quarantined"));
}

TEST_F(SelectionPlayTests, TheLibraryIsReadAgainOnlyForAnItemItLacks)
{
    int reads = 0;
    auto read = [&] {
        reads += 1;
        return std::make_unique<Library>(items());
    };
    // A library over an empty folder lacks look-1, so the first item resolve reads once and keeps
    // the result. The same item and a shader selection then need no read, while a missing item
    // reads again, bringing the count to 2.
    library = std::make_unique<Library>(folder.path() / "Elsewhere");
    // No guard and no transition here, so only when the library is read is being checked.
    EXPECT_TRUE(SelectionPlay::resolve("item:look-1", catalog, library, read, nullptr, std::nullopt).command.is<StageCommand::PlayItem>());
    EXPECT_EQ(reads, 1);
    SelectionPlay::resolve("item:look-1", catalog, library, read, nullptr, std::nullopt);
    SelectionPlay::resolve("aurora-veil", catalog, library, read, nullptr, std::nullopt);
    EXPECT_EQ(reads, 1);
    SelectionPlay::resolve("item:gone", catalog, library, read, nullptr, std::nullopt);
    EXPECT_EQ(reads, 2);
}

TEST_F(SelectionPlayTests, WithTheFallbackCatalogEverythingUnknownPlaysSculptForms)
{
    for (const char* selection : {"nope", "aurora-veil/dusk", "item:gone"}) {
        SCOPED_TRACE(selection);
        // The fallback catalog has no aurora-veil, as the fallback for "aurora-veil/dusk" shows,
        // and a transition of 0 is still carried through.
        SelectionPlay play = SelectionPlay::resolve(selection, Catalog::fallback(), library, [&] { return std::make_unique<Library>(items()); }, nullptr, 0);
        EXPECT_EQ(play.command, StageCommand::play("sculpt-forms", std::nullopt, 0));
        EXPECT_TRUE(play.reason);
    }
}

}  // namespace
}  // namespace murel
