/*
 * Checks SaverModule built from injected makers. The fixture hands the module a fake notification
 * center, its own SaverActivity, and a look-guard maker that counts how often it runs. LogStore is
 * a shared log, so SetUp clears it and each test reads only the messages its module wrote. The
 * tests cover three things: a stage folder whose catalog cannot be read, objects that are made
 * once and reused, and the log lines the activity's runs produce.
 */
#include "saver/SaverModule.h"

#include "fakes/FakeDistributedNotificationCenter.h"
#include "fakes/ManualScheduler.h"
#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

namespace murel {
namespace {

class SaverModuleTests : public ::testing::Test {
protected:
    void SetUp() override { LogStore::shared().clear(); }

    // The activity maker returns the fixture's object by reference, so identity can be checked by
    // address. The guard maker bumps guardsMade on every call.
    std::unique_ptr<SaverModule> makeModule(const std::filesystem::path& stage)
    {
        SaverModule::Makers makers;
        makers.center = center;
        makers.activity = [this]() -> SaverActivity& { return activity; };
        makers.lookGuard = [this] {
            ++guardsMade;
            return LookGuard(folder.path() / "guard", 1, "boot", [](std::int32_t) { return true; });
        };
        return std::make_unique<SaverModule>(stage, std::move(makers));
    }

    static std::vector<std::string> messages()
    {
        std::vector<std::string> result;
        for (const LogEntry& entry : LogStore::shared().entries())
            result.push_back(entry.message);
        return result;
    }

    testing::ScopedManualScheduler scheduler;
    testing::TemporaryFolder folder;
    std::shared_ptr<testing::FakeDistributedNotificationCenter> center = std::make_shared<testing::FakeDistributedNotificationCenter>();
    SaverActivity activity {center, "start", "stop"};
    int guardsMade = 0;
};

TEST_F(SaverModuleTests, AStageFolderWithoutAReadableCatalogGivesTheFallbackSilently)
{
    struct Case {
        const char* name;
        std::optional<std::string> catalog;
    };
    const Case cases[] = {{"missing", std::nullopt}, {"not JSON", "{"}, {"wrong types", R"({"version": "one", "shaders": 3})"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one test, so the log is cleared per case to keep "silently" checkable.
        LogStore::shared().clear();
        testing::TemporaryFolder stage;
        // The missing case writes no file; the others write the bad text as catalog.json.
        if (c.catalog)
            std::ofstream(stage.path() / "catalog.json") << *c.catalog;
        auto module = makeModule(stage.path());
        EXPECT_EQ(module->saverCatalog(), Catalog::fallback());
        EXPECT_TRUE(messages().empty());
    }
}

TEST_F(SaverModuleTests, ObjectsAreMadeOnceAndTheActivityLogsItsRuns)
{
    auto module = makeModule(folder.path());
    // Two requests but one maker call shows the guard is cached. rfind at 0 is a prefix test on
    // the first log line.
    module->saverLookGuard();
    module->saverLookGuard();
    EXPECT_EQ(guardsMade, 1);
    EXPECT_EQ(messages().front().rfind("look guard: boot session known=", 0), 0u);

    EXPECT_EQ(&module->saverActivity(), &activity);
    center->post("start");
    scheduler->runUntilIdle();
    EXPECT_EQ(messages().back(), "system screensaver running=true");
    // The liveness flag is handed out once and then reads false until set again.
    EXPECT_TRUE(module->takeHostLivenessLog());
    EXPECT_FALSE(module->takeHostLivenessLog());
}

}  // namespace
}  // namespace murel
