/*
 * Checks how StageCommand::play turns a selection string into a command, given a Library and an
 * optional LookGuard. An "item:" selection that names a present item becomes a playItem carrying
 * the item's code, settings and id. If the guard has that look quarantined, sculpt-forms plays
 * instead, with the same transition. Any other string is split at its first slash into shader and
 * preset.
 */
#include "stage/StageCommand.h"

#include "LookItemTest.h"

#include "content/Library.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

class PlaySelectionTests : public testing::LookItemTest {
protected:
    void SetUp() override
    {
        // Each test starts from a library over the fixture's items folder that already holds
        // "look-1".
        library = std::make_unique<Library>(items());
        library->add(lookItem());
    }

    std::unique_ptr<Library> library;
};

TEST_F(PlaySelectionTests, ImportedItemPlaysItsCodeUnlessQuarantined)
{
    StageCommand expected = StageCommand::playItem("void main() {}", JSONValue::Object {{"hue", 0.5}}, std::nullopt, "look-1");
    EXPECT_EQ(StageCommand::play("item:look-1", *library, &guard, std::nullopt), expected);
    EXPECT_EQ(StageCommand::play("item:look-1", *library, &guard, 800),
        StageCommand::playItem("void main() {}", JSONValue::Object {{"hue", 0.5}}, 800, "look-1"));

    guard.quarantine("look-1");
    EXPECT_EQ(StageCommand::play("item:look-1", *library, &guard, 800), StageCommand::play("sculpt-forms", std::nullopt, 800));
    // With no guard there is no quarantine check, so the quarantined item still plays.
    EXPECT_EQ(StageCommand::play("item:look-1", *library, nullptr, std::nullopt), expected);
}

TEST_F(PlaySelectionTests, BuildingAnItemPlaySweepsDeadMarks)
{
    // A mark left for "other" is swept as dead while the item play is built, which leaves that
    // look quarantined.
    folder.write("LookGuard/marks/" + LookGuard::name("other") + ".77.ABCDEF01.json", R"({"look":"other","pid":77,"boot":"boot"})");
    StageCommand::play("item:look-1", *library, &guard, std::nullopt);
    EXPECT_TRUE(guard.isQuarantined("other"));

    folder.write("LookGuard/marks/" + LookGuard::name("look-1") + ".77.ABCDEF01.json", R"({"look":"look-1","pid":77,"boot":"boot"})");
    // A mark for the item itself is swept the same way before the lookup, so the item falls back
    // to sculpt-forms, here with no transition.
    EXPECT_EQ(StageCommand::play("item:look-1", *library, &guard, std::nullopt), StageCommand::play("sculpt-forms"));
}

TEST_F(PlaySelectionTests, OtherSelectionsNameCatalogShaders)
{
    struct Case {
        const char* selection;
        StageCommand expected;
    };
    // Only the first slash splits, so "waves/calm/deep" keeps "calm/deep" and "waves/" has an
    // empty preset. A missing item, an empty id and the capitalised prefix pass through whole as
    // shader names.
    const Case cases[] = {
        {"item:missing", StageCommand::play("item:missing", std::nullopt, 250)},
        {"item:", StageCommand::play("item:", std::nullopt, 250)},
        {"waves", StageCommand::play("waves", std::nullopt, 250)},
        {"waves/calm", StageCommand::play("waves", "calm", 250)},
        {"waves/calm/deep", StageCommand::play("waves", "calm/deep", 250)},
        {"waves/", StageCommand::play("waves", "", 250)},
        {"no-such-shader", StageCommand::play("no-such-shader", std::nullopt, 250)},
        {"Item:look-1", StageCommand::play("Item:look-1", std::nullopt, 250)},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.selection);
        EXPECT_EQ(StageCommand::play(testCase.selection, *library, &guard, 250), testCase.expected);
    }
}

}  // namespace
}  // namespace murel
