/*
 * Checks that CPULoadReader builds samples from a FakeProcessTable, whose counters record how
 * often the process list was scanned and whose parents were queried. A sample sums busy and total
 * ticks in 32-bit arithmetic and maps each counted pid to its nanoseconds. One list scan serves
 * readsPerScan reads, and a cached pid that no longer matches forces a rescan at once. Without
 * parent lookups or listing, only our own process is counted.
 */
#include "machine/CPULoadReader.h"

#include "fakes/FakeProcessTable.h"
#include "support/Logger.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using testing::FakeProcessTable;

constexpr int32_t own = 100;

// Our process, a web helper we started through a launcher, a helper of someone else and an
// unrelated process.
std::shared_ptr<FakeProcessTable> machine()
{
    auto table = std::make_shared<FakeProcessTable>();
    // All four counts give a total of 105, but 70 is left out of busy, which is 10 + 20 + 5.
    table->ticks = ProcessTable::HostTicks {10, 20, 70, 5};
    // Pid 201 is ours only through its parent 200, a child of our process, while 300 descends from
    // pid 1 and is left out.
    table->processes = {
        {own, {"murel-wallpaper", 1, {1000, 1}}},
        {200, {"bwrap", own, {0, 2}}},
        {201, {"WebKitWebProcess", 200, {5000, 3}}},  // cut or not, the prefix matches
        {300, {"WebKitNetworkPr", 1, {7000, 4}}},
        {400, {"stress", 1, {9000, 5}}},
    };
    return table;
}

TEST(CPULoadReader, SampleHoldsTheTicksAndOnlyOurOwnProcesses)
{
    auto table = machine();
    CPULoadReader reader(table);
    auto sample = reader.read();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->busyTicks, 35u);  // user + system + nice
    EXPECT_EQ(sample->totalTicks, 105u);
    EXPECT_EQ(sample->ownNanoseconds, (std::map<int32_t, uint64_t> {{own, 1000}, {201, 5000}}));
    // Ancestry is walked only for helper names.
    EXPECT_EQ(table->parentQueries.count(400), 0u);
}

TEST(CPULoadReader, TicksWrapModulo2To32)
{
    auto table = machine();
    // Busy keeps 5 of the first field below 2^32, giving 5 + 1 + 0 = 6, and the total 5 + 1 +
    // 0xFFFF'FFFF wraps to 5.
    table->ticks = ProcessTable::HostTicks {0x1'0000'0005, 1, 0xFFFF'FFFF, 0};
    auto sample = CPULoadReader(table).read();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->busyTicks, 6u);
    EXPECT_EQ(sample->totalTicks, 5u);
}

TEST(CPULoadReader, UnreadableTicksGiveNoSample)
{
    auto table = machine();
    // With no tick counts the reader gives no sample, even though the processes still list.
    table->ticks.reset();
    EXPECT_EQ(CPULoadReader(table).read(), std::nullopt);
}

TEST(CPULoadReader, ScansOnTheFifteenthReadAndAtOnceWhenACachedProcessFails)
{
    auto table = machine();
    CPULoadReader reader(table);
    reader.read();
    EXPECT_EQ(table->listings, 1);
    for (int read = 1; read < CPULoadReader::readsPerScan; ++read)
        reader.read();
    EXPECT_EQ(table->listings, 1);
    // One scan has now served readsPerScan reads, so this read lists again.
    reader.read();
    EXPECT_EQ(table->listings, 2);

    // The cached helper's lookup now fails, which forces a scan on this very read and drops the
    // pid from the sample.
    table->processes.erase(201);
    auto sample = reader.read();
    EXPECT_EQ(table->listings, 3);
    EXPECT_EQ(sample->ownNanoseconds, (std::map<int32_t, uint64_t> {{own, 1000}}));
}

TEST(CPULoadReader, APidTakenOverByAnotherProcessIsNotCountedAsOurs)
{
    auto table = machine();
    CPULoadReader reader(table);
    reader.read();
    // The pid now holds an unrelated process with other counters; the reader rescans and does not
    // count its 8000 ns as ours.
    table->processes[201] = {"stress", 1, {8000, 99}};
    auto sample = reader.read();
    EXPECT_EQ(table->listings, 2);
    EXPECT_EQ(sample->ownNanoseconds, (std::map<int32_t, uint64_t> {{own, 1000}}));
}

TEST(CPULoadReader, WithoutParentsOrListingOnlyOurOwnProcessCounts)
{
    struct Case {
        const char* name;
        bool knowsParents;
        bool listable;
        bool logsError;
    };
    const Case cases[] = {
        {"no parent lookup", false, true, true},
        {"no listing", true, false, false},
    };
    for (const auto& test : cases) {
        // Clearing the shared store per case keeps an entry from an earlier case from passing the
        // check.
        LogStore::shared().clear();
        auto table = machine();
        table->knowsParents = test.knowsParents;
        table->listable = test.listable;
        CPULoadReader reader(table);
        for (int read = 0; read < 3; ++read)
            EXPECT_EQ(reader.read()->ownNanoseconds, (std::map<int32_t, uint64_t> {{own, 1000}})) << test.name;
        auto entries = LogStore::shared().entries();
        bool logged = std::any_of(entries.begin(), entries.end(), [](const LogEntry& entry) {
            return entry.category == "CPULoad" && entry.level == LogLevel::error
                && entry.message == "responsibility_get_pid_responsible_for_pid is missing: only Murel's own process is left out of the load";
        });
        // Only the missing parent lookup logs an error, while an unlistable table falls back
        // without one.
        EXPECT_EQ(logged, test.logsError) << test.name;
    }
}

}  // namespace
}  // namespace murel
