/*
 * Drives the screen-saver options sheet controller with a FakeURLOpener and a manual scheduler.
 * The end-request callback increments endRequests, and the shared LogStore is searched for exact
 * messages. The tests cover what happens after the sheet is presented and appears: how often it is
 * asked to end, when the editor is opened, and how each presentation's number tags its log lines.
 * A second presentation takes over from the first, and a destroyed controller runs none of its
 * queued work.
 */
#include "saver/MurelSaverConfigurationViewController.h"

#include "fakes/FakeURLOpener.h"
#include "fakes/ManualScheduler.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace murel {
namespace {

class OptionsSheetTests : public ::testing::Test {
protected:
    // LogStore is shared by all tests, so it is cleared before each one to make the counts exact.
    void SetUp() override { LogStore::shared().clear(); }

    std::unique_ptr<MurelSaverConfigurationViewController> makeSheet(bool quiet = false)
    {
        // With quiet set, the controller does not log its creation.
        return std::make_unique<MurelSaverConfigurationViewController>(opener, [this] { ++endRequests; }, quiet);
    }

    static size_t count(const std::string& message)
    {
        auto entries = LogStore::shared().entries();
        return std::count_if(entries.begin(), entries.end(), [&](const LogEntry& entry) { return entry.message == message; });
    }

    testing::ScopedManualScheduler scheduler;
    testing::FakeURLOpener opener;
    int endRequests = 0;
};

TEST_F(OptionsSheetTests, ASheetGoneAfterAFifthOfASecondOpensTheEditorOnce)
{
    auto sheet = makeSheet();
    // The opener reports the URL as not handled, yet the test still expects exactly one open, with
    // no retry.
    opener.handled = false;
    sheet->configureSheetWillPresent();
    sheet->viewDidAppear();
    scheduler->runUntilIdle();
    scheduler->advance(Duration(0.2));
    sheet->viewDidDisappear();
    scheduler->advance(Duration(2));
    // The "(1)" suffix numbers the presentation that produced each line.
    EXPECT_EQ(count("options sheet ends (1)"), 1u);
    EXPECT_EQ(count("options sheet gone (1)"), 1u);
    EXPECT_EQ(count("options open Murel's editor (1)"), 1u);
    EXPECT_EQ(opener.opened, (std::vector<std::string> {"murel://clock"}));
    EXPECT_EQ(endRequests, 1);
}

// A sheet still showing after 0.9 s has been asked to end three times. The editor opens only
// between 0.9 and 1.1 s, and the sheet disappearing later does not open it a second time.
TEST_F(OptionsSheetTests, ASheetThatStaysIsAskedToEndThreeTimes)
{
    auto sheet = makeSheet();
    sheet->configureSheetWillPresent();
    sheet->viewDidAppear();
    scheduler->runUntilIdle();
    scheduler->advance(Duration(0.9));
    EXPECT_EQ(endRequests, 3);
    EXPECT_TRUE(opener.opened.empty());
    scheduler->advance(Duration(0.2));
    EXPECT_EQ(opener.opened.size(), 1u);
    sheet->viewDidDisappear();
    EXPECT_EQ(count("options sheet gone (1)"), 1u);
    EXPECT_EQ(opener.opened.size(), 1u);
}

// Presenting again at 0.1 s leaves only the second presentation to open the editor.
TEST_F(OptionsSheetTests, ASecondPresentationSilencesTheFirst)
{
    auto sheet = makeSheet();
    sheet->configureSheetWillPresent();
    scheduler->advance(Duration(0.1));
    sheet->configureSheetWillPresent();
    scheduler->advance(Duration(3));
    EXPECT_EQ(count("options open Murel's editor (1)"), 0u);
    EXPECT_EQ(count("options open Murel's editor (2)"), 1u);
    EXPECT_EQ(opener.opened.size(), 1u);
}

TEST_F(OptionsSheetTests, CreationLogsUnlessQuietAndAReleasedSheetRunsNothing)
{
    // The temporary is destroyed at once, and only its quietness is checked.
    makeSheet(true);
    EXPECT_EQ(count("options sheet created"), 0u);
    auto sheet = makeSheet();
    EXPECT_EQ(count("options sheet created"), 1u);
    sheet->configureSheetWillPresent();
    sheet->viewDidAppear();
    // Releasing the controller before its timers fire means no end request and no open.
    sheet.reset();
    scheduler->advance(Duration(2));
    EXPECT_EQ(endRequests, 0);
    EXPECT_TRUE(opener.opened.empty());
}

}  // namespace
}  // namespace murel
