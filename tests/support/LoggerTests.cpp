/*
 * Checks Logger and the process-wide LogStore it writes into. Messages are formatted from {}
 * placeholders, tagged with MurelKit's subsystem, a category and the process ID, and kept oldest
 * first in a ring of fixed capacity. Because the store outlives any single test, the fixture
 * clears it and silences stderr before each test, then restores the earlier stderr level
 * afterwards.
 */
#include "support/Logger.h"
#include "support/MurelKit.h"

#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>

namespace murel {
namespace {

// The store is process-wide: each test starts empty and quiet on stderr.
class LoggerTests : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The earlier level is saved so TearDown can put back whatever was set before this test.
        saved = LogStore::shared().stderrLevel();
        LogStore::shared().setStderrLevel(std::nullopt);
        LogStore::shared().clear();
    }
    void TearDown() override
    {
        LogStore::shared().clear();
        LogStore::shared().setStderrLevel(saved);
    }

    std::optional<LogLevel> saved;
};

TEST_F(LoggerTests, LoggersOfOneCategoryWriteUnderTheKitSubsystem)
{
    Logger first = MurelKit::logger("Library");
    Logger second = MurelKit::logger("Library");
    EXPECT_EQ(first, second);
    first.info("skipped {}", "a.json");
    second.error("cannot read {} items", 3);

    // Entries from both loggers land in one store, in call order.
    auto entries = LogStore::shared().entries();
    ASSERT_EQ(entries.size(), 2u);
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.subsystem, MurelKit::subsystem());
        EXPECT_EQ(entry.category, "Library");
        EXPECT_EQ(entry.processID, getpid());
    }
    EXPECT_EQ(entries[0].message, "skipped a.json");
    EXPECT_EQ(entries[0].level, LogLevel::info);
    EXPECT_EQ(entries[1].message, "cannot read 3 items");
    EXPECT_EQ(entries[1].level, LogLevel::error);
    EXPECT_FALSE(MurelKit::subsystem().empty());
}

TEST_F(LoggerTests, PrivateArgumentsAreStoredAsPrivate)
{
    std::string path = "/home/someone/secret.json";
    // privately wraps an argument so the stored message shows <private> in its place, while
    // ordinary arguments such as 12 are formatted as usual.
    MurelKit::logger("Stage").notice("loaded {} in {} ms", privately(path), 12);
    MurelKit::logger("Stage").fault("{}", privately(std::string("token")));

    auto entries = LogStore::shared().entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "loaded <private> in 12 ms");
    EXPECT_EQ(entries[1].message, "<private>");
}

TEST_F(LoggerTests, RingKeepsTheNewestEntriesInOrderPastCapacity)
{
    Logger logger = MurelKit::logger("App");
    // Logging capacity + 5 messages drops the first five. The oldest message kept is "5", and each
    // later one is one higher.
    const size_t extra = 5;
    for (size_t index = 0; index < LogStore::capacity + extra; ++index)
        logger.debug("{}", index);

    auto entries = LogStore::shared().entries();
    ASSERT_EQ(entries.size(), LogStore::capacity);
    EXPECT_EQ(entries.front().message, std::to_string(extra));
    EXPECT_EQ(entries.back().message, std::to_string(LogStore::capacity + extra - 1));
    for (size_t index = 1; index < entries.size(); ++index)
        ASSERT_EQ(entries[index].message, std::to_string(index + extra));
}

TEST_F(LoggerTests, ThreadsLogWithoutLosingEntries)
{
    std::vector<std::thread> threads;
    // Four threads of 250 messages give 1000 entries. The count holds only if LogStore::capacity
    // is at least 1000 and no concurrent write is lost.
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([thread] {
            for (int index = 0; index < 250; ++index)
                MurelKit::logger("CPULoad").info("{} {}", thread, index);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(LogStore::shared().entries().size(), 1000u);
}

}  // namespace
}  // namespace murel
