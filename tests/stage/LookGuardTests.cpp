/*
 * Checks LookGuard, which writes a mark file under marks/ when a look begins and removes it when
 * the look ends. A later sweep moves marks left by dead processes or earlier boots into
 * quarantine/ entries. Tests drive liveness through the alive set, which the guard's predicate
 * reads on every call, and build mark files by hand to see how names, sizes, links and contents
 * are judged. quarantined() and isQuarantined() sweep as well, and a guard whose folder cannot be
 * made yields no marks and no quarantine. The last two tests use the real process check and
 * boot-session reader.
 */
#include "stage/LookGuard.h"

#include "fakes/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace murel {
namespace {

// The pid and boot that every guard in this fixture claims unless a test passes others; this pid
// starts out in alive.
constexpr std::int32_t ownPid = 4242;
constexpr const char* ownBoot = "boot-now";

class LookGuardTests : public ::testing::Test {
protected:
    LookGuard makeGuard(std::int32_t pid = ownPid, std::string boot = ownBoot)
    {
        // The predicate captures this, so changes to alive made after a guard exists still reach
        // that guard.
        return LookGuard(folder.path() / "LookGuard", pid, std::move(boot), [this](std::int32_t pid) { return alive.contains(pid); });
    }

    std::filesystem::path markPath(std::string_view look, std::string_view middle) const
    {
        // Follows the mark naming <name(look)>.<middle>.json, where middle is normally the pid and
        // an eight-digit hex suffix.
        return folder.path() / "LookGuard/marks" / (LookGuard::name(look) + "." + std::string(middle) + ".json");
    }
    std::filesystem::path writeMark(std::string_view look, std::string_view middle, std::string_view contents) const
    {
        auto file = markPath(look, middle);
        // write is given the path relative to the folder's root.
        folder.write(std::filesystem::relative(file, folder.path()), contents);
        return file;
    }
    std::filesystem::path writeQuarantineFile(std::string_view fileName, std::string_view contents) const
    {
        return folder.write(std::filesystem::path("LookGuard/quarantine") / fileName, contents);
    }

    testing::TemporaryFolder folder;
    std::set<std::int32_t> alive {ownPid};
};

TEST_F(LookGuardTests, NameIsTheFirstHalfOfTheDigest)
{
    // name() yields 32 lowercase hex characters, which begin every mark and quarantine file of
    // that look.
    EXPECT_EQ(LookGuard::name("abc"), "ba7816bf8f01cfea414140de5dae2223");
}

TEST_F(LookGuardTests, EachBeginWritesItsOwnMarkAndEndRemovesOnlyThatOne)
{
    LookGuard guard = makeGuard();
    auto first = guard.begin("look-a");
    auto second = guard.begin("look-a");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->file.parent_path(), folder.path() / "LookGuard/marks");
    // The file name carries the look's name, this guard's pid 4242 and eight uppercase hex digits
    // that keep two marks of one look apart.
    EXPECT_TRUE(std::regex_match(first->file.filename().string(), std::regex(LookGuard::name("look-a") + "\\.4242\\.[0-9A-F]{8}\\.json")));

    guard.end(*first);
    EXPECT_FALSE(std::filesystem::exists(first->file));
    EXPECT_TRUE(std::filesystem::exists(second->file));
    guard.end(*first);  // already gone: ignored
}

TEST_F(LookGuardTests, MarkOfThisProcessRoundTripsThroughSweepUntouched)
{
    LookGuard guard = makeGuard();
    auto mark = guard.begin("look-a");
    ASSERT_TRUE(mark);
    // A mark from a living process of the same boot stays in place, and sweep returns only
    // quarantined looks, here none.
    EXPECT_TRUE(guard.sweep().empty());
    EXPECT_TRUE(std::filesystem::exists(mark->file));

    // The same mark seen by a later process, once this one is gone.
    alive.clear();
    // A guard with pid 7 now finds pid 4242 dead, so it quarantines look-a and deletes the mark.
    EXPECT_EQ(makeGuard(7).sweep(), std::set<std::string> {"look-a"});
    EXPECT_FALSE(std::filesystem::exists(mark->file));
}

TEST_F(LookGuardTests, SweepJudgesEachMarkByItsProcessAndBoot)
{
    struct Case {
        const char* name;
        const char* contents;
        bool quarantines;
    };
    // A mark is quarantined when its pid is dead or its boot differs from the guard's; an empty or
    // missing boot is judged by the pid alone. Pids of 0 or below count as dead even though alive
    // lists them. A mark with a wrongly typed field, a missing, fractional or over-32-bit pid, or
    // text that is not JSON is left alone. Every file name says pid 100, so the dead-process case
    // shows that the pid is read from the contents.
    const Case cases[] = {
        {"living process of this boot", R"({"look":"x","pid":100,"boot":"boot-now"})", false},
        {"dead process", R"({"look":"x","pid":101,"boot":"boot-now"})", true},
        {"living id from an earlier boot", R"({"look":"x","pid":100,"boot":"boot-before"})", true},
        {"empty boot, living process", R"({"look":"x","pid":100,"boot":""})", false},
        {"empty boot, dead process", R"({"look":"x","pid":101,"boot":""})", true},
        {"no boot, living process", R"({"look":"x","pid":100})", false},
        {"no pid", R"({"look":"x","boot":"boot-before"})", false},
        {"pid 0 names a process group", R"({"look":"x","pid":0,"boot":"boot-now"})", true},
        {"negative pid", R"({"look":"x","pid":-1,"boot":"boot-now"})", true},
        {"pid as text", R"({"look":"x","pid":"101","boot":"boot-now"})", false},
        {"fractional pid", R"({"look":"x","pid":101.5,"boot":"boot-now"})", false},
        {"pid beyond 32 bits", R"({"look":"x","pid":3000000000,"boot":"boot-now"})", false},
        {"boot that is no string", R"({"look":"x","pid":101,"boot":7})", false},
        {"look that is no string", R"({"look":1,"pid":101})", false},
        {"not JSON", "{", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the guard folder so that no case sees the files or quarantine entries of the case
        // before it.
        std::filesystem::remove_all(folder.path() / "LookGuard");
        // Every pid is alive for the guard except 101; pid 0 and -1 must not count as alive.
        alive = {100, 0, -1, ownPid};
        auto file = writeMark("x", "100.ABCDEF01", testCase.contents);
        auto swept = makeGuard().sweep();
        EXPECT_EQ(swept.contains("x"), testCase.quarantines);
        EXPECT_EQ(std::filesystem::exists(file), !testCase.quarantines);
    }
}

TEST_F(LookGuardTests, ADeadMarkStaysUntilItsQuarantineIsWritten)
{
    auto mark = writeMark("x", "101.ABCDEF01", R"({"look":"x","pid":101,"boot":"boot-now"})");
    folder.write("LookGuard/quarantine", "a file where the folder belongs");
    // The quarantine path is a file, so the entry cannot be written, and the mark is kept instead
    // of being lost.
    EXPECT_TRUE(makeGuard().sweep().empty());
    EXPECT_TRUE(std::filesystem::exists(mark));

    std::filesystem::remove(folder.path() / "LookGuard/quarantine");
    // Once the path is free, the same mark is quarantined and only then removed.
    EXPECT_EQ(makeGuard().sweep(), std::set<std::string> {"x"});
    EXPECT_FALSE(std::filesystem::exists(mark));
}

TEST_F(LookGuardTests, QuarantineListingSkipsWhatIsNotAnEntryOfItsOwnName)
{
    LookGuard guard = makeGuard();
    guard.quarantine("kept");
    // sweep returns every quarantined look, including those put there directly, not only the ones
    // it just moved.
    EXPECT_EQ(guard.sweep(), std::set<std::string> {"kept"});

    std::string padded = R"({"look":"big","padding":")" + std::string(4096, 'p') + "\"}";
    writeQuarantineFile(LookGuard::name("big") + ".json", padded);
    std::string almost = R"({"look":"edge","padding":")";
    // Pads the entry to exactly 4095 bytes, against the padded entry above 4096, so the size limit
    // is pinned between the two.
    almost += std::string(4095 - almost.size() - 2, 'p') + "\"}";
    ASSERT_EQ(almost.size(), 4095u);
    writeQuarantineFile(LookGuard::name("edge") + ".json", almost);
    // Entries are skipped when name() of the look inside does not match the file name, when the
    // extension is not a lowercase .json, or when the entry is a symbolic link or a directory.
    writeQuarantineFile(LookGuard::name("other") + ".json", R"({"look":"wrong-name"})");
    writeQuarantineFile(LookGuard::name("capital") + ".JSON", R"({"look":"capital"})");
    auto target = folder.write("elsewhere.json", R"({"look":"linked"})");
    std::filesystem::create_symlink(target, folder.path() / "LookGuard/quarantine" / (LookGuard::name("linked") + ".json"));
    std::filesystem::create_directory(folder.path() / "LookGuard/quarantine" / (LookGuard::name("folder") + ".json"));

    EXPECT_EQ(guard.sweep(), (std::set<std::string> {"edge", "kept"}));
    // quarantined() lists the same set as sweep.
    EXPECT_EQ(guard.quarantined(), (std::set<std::string> {"edge", "kept"}));
}

TEST_F(LookGuardTests, SweepNeverReadsOrRemovesLinkedOrLargeMarks)
{
    alive.clear();
    auto target = folder.write("elsewhere.json", R"({"look":"linked","pid":101})");
    std::filesystem::create_directories(folder.path() / "LookGuard/marks");
    auto link = markPath("linked", "101.ABCDEF01");
    std::filesystem::create_symlink(target, link);
    auto large = writeMark("large", "101.ABCDEF01", R"({"look":"large","pid":101,"x":")" + std::string(4096, 'x') + "\"}");

    // Both marks carry the dead pid 101, yet neither is quarantined: links and files over the size
    // limit are neither read nor removed.
    EXPECT_TRUE(makeGuard().sweep().empty());
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_TRUE(std::filesystem::exists(large));
}

TEST_F(LookGuardTests, EndAllRemovesOnlyMarksNamedForThisProcessAndBoot)
{
    struct Case {
        const char* name;
        std::string middle;
        const char* contents;
        bool removed;
    };
    // endAll splits the file name on dots and drops empty pieces. It then needs exactly four
    // pieces, with the second parsing as this guard's pid; a leading plus sign is accepted. The
    // contents must also decode, and their boot must equal this guard's or be empty or missing.
    const Case cases[] = {
        {"own mark", "4242.ABCDEF01", R"({"look":"x","pid":4242,"boot":"boot-now"})", true},
        {"own pid with a plus sign", "+4242.ABCDEF01", R"({"look":"x","pid":4242,"boot":"boot-now"})", true},
        {"own pid, empty boot", "4242.ABCDEF01", R"({"look":"x","pid":4242,"boot":""})", true},
        {"own pid, no boot", "4242.ABCDEF01", R"({"look":"x","pid":4242})", true},
        {"empty pieces are dropped", "4242..ABCDEF01", R"({"look":"x","pid":4242})", true},
        {"own pid from an earlier boot", "4242.ABCDEF01", R"({"look":"x","pid":4242,"boot":"boot-before"})", false},
        {"another process", "4243.ABCDEF01", R"({"look":"x","pid":4243,"boot":"boot-now"})", false},
        {"three pieces", "4242", R"({"look":"x","pid":4242,"boot":"boot-now"})", false},
        {"five pieces", "4242.ABCDEF01.extra", R"({"look":"x","pid":4242,"boot":"boot-now"})", false},
        {"pid that is not a number", "42x2.ABCDEF01", R"({"look":"x","pid":4242,"boot":"boot-now"})", false},
        {"undecodable contents", "4242.ABCDEF01", "not json", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        std::filesystem::remove_all(folder.path() / "LookGuard");
        auto file = writeMark("x", testCase.middle, testCase.contents);
        makeGuard().endAll();
        EXPECT_EQ(std::filesystem::exists(file), !testCase.removed);
    }
}

TEST_F(LookGuardTests, AskingAboutOneItemSweepsTheOthers)
{
    alive.clear();
    writeMark("a", "101.ABCDEF01", R"({"look":"a","pid":101,"boot":"boot-now"})");
    LookGuard guard = makeGuard();
    // Asking about b still sweeps, so the dead mark of a is moved into quarantine as a side
    // effect.
    EXPECT_FALSE(guard.isQuarantined("b"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "LookGuard/quarantine" / (LookGuard::name("a") + ".json")));
    EXPECT_TRUE(guard.isQuarantined("a"));
}

TEST_F(LookGuardTests, ReleaseEndsTheQuarantine)
{
    LookGuard guard = makeGuard();
    guard.release("never-quarantined");
    guard.quarantine("a");
    // Quarantining twice leaves one entry, and releasing a look that was never quarantined changes
    // nothing.
    guard.quarantine("a");
    guard.quarantine("b");
    EXPECT_EQ(guard.quarantined(), (std::set<std::string> {"a", "b"}));
    guard.release("a");
    EXPECT_EQ(guard.quarantined(), std::set<std::string> {"b"});

    alive.clear();
    writeMark("a", "101.ABCDEF01", R"({"look":"a","pid":101})");
    // quarantined() sweeps too, so the new dead mark brings a back after its release.
    EXPECT_EQ(guard.quarantined(), (std::set<std::string> {"a", "b"}));
}

TEST_F(LookGuardTests, AGuardWithoutItsFolderGuardsNothing)
{
    folder.write("blocked", "a file where the guard folder belongs");
    // The guard's folder would sit under a regular file, so it cannot be created.
    LookGuard guard(folder.path() / "blocked/LookGuard", ownPid, ownBoot, [](std::int32_t) { return false; });
    // begin reports failure, while quarantine, sweep and endAll carry on without throwing.
    EXPECT_FALSE(guard.begin("a"));
    guard.quarantine("a");
    EXPECT_TRUE(guard.sweep().empty());
    guard.endAll();
}

TEST(LookGuardSystem, ProcessLiveness)
{
    EXPECT_TRUE(LookGuard::processIsAlive(static_cast<std::int32_t>(getpid())));
    // Pid 1 exists on any running Unix system, while 0 and -1 name no single process and count as
    // dead.
    EXPECT_TRUE(LookGuard::processIsAlive(1));
    EXPECT_FALSE(LookGuard::processIsAlive(0));
    EXPECT_FALSE(LookGuard::processIsAlive(-1));

    pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    // waitpid reaps the exited child, so its pid no longer names a live process.
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(LookGuard::processIsAlive(child));
}

TEST(LookGuardSystem, BootSessionFromItsFile)
{
    testing::TemporaryFolder folder;
    // A trailing newline is trimmed, and the text stops at the first NUL byte. An invalid UTF-8
    // byte becomes the replacement character EF BF BD, and an empty or missing file gives an empty
    // session.
    EXPECT_EQ(LookGuard::systemBootSession(folder.write("id", "6a1c-77\n")), "6a1c-77");
    EXPECT_EQ(LookGuard::systemBootSession(folder.write("nul", std::string("6a1c\0tail", 9))), "6a1c");
    EXPECT_EQ(LookGuard::systemBootSession(folder.write("bad", "a\xff" "b")), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(LookGuard::systemBootSession(folder.write("empty", "")), "");
    EXPECT_EQ(LookGuard::systemBootSession(folder.path() / "missing"), "");
    // With no path, the machine's own source is read, which gives 36 characters, the length of a
    // hyphenated UUID.
    EXPECT_EQ(LookGuard::systemBootSession().size(), 36u);
}

}  // namespace
}  // namespace murel
