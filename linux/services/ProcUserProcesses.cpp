/*
 * Answers questions about processes from /proc. startTime combines a process's start tick count
 * from its stat file with the boot time from /proc/stat and the clock tick rate, and terminate
 * sends SIGTERM. The parsers are static so that text can be fed to them directly.
 */
#include "linux/services/ProcUserProcesses.h"

#include "linux/machine/ProcessStatLine.h"
#include "support/FileText.h"

#include <charconv>
#include <csignal>
#include <sstream>
#include <unistd.h>

namespace murel::Linux {

namespace {

// /proc/stat's interrupt lines grow with the machine; the btime line follows them.
std::string readFile(const std::filesystem::path& file) { return FileText::prefix(file, 16 * 1024 * 1024).value_or(""); }

}  // namespace

unsigned ProcUserProcesses::currentUserID() const { return static_cast<unsigned>(getuid()); }

std::optional<std::uint64_t> ProcUserProcesses::startTicks(std::string_view stat)
{
    auto line = ProcessStatLine::parse(stat);
    // Stat text that does not parse gives no ticks.
    return line ? std::optional(line->startTime) : std::nullopt;
}

std::optional<std::int64_t> ProcUserProcesses::bootTime(std::string_view stat)
{
    std::istringstream lines {std::string(stat)};
    for (std::string line; std::getline(lines, line);) {
        long long seconds = 0;
        // Only a line that reads "btime" and a number counts, so "btime 1000" gives 1000.
        if (std::sscanf(line.c_str(), "btime %lld", &seconds) == 1)
            return seconds;
    }
    return std::nullopt;
}

std::optional<std::int64_t> ProcUserProcesses::startTime(int processID) const
{
    if (processID <= 0)
        return std::nullopt;
    std::optional<std::uint64_t> ticks = startTicks(readFile(proc_ / std::to_string(processID) / "stat"));
    std::optional<std::int64_t> boot = bootTime(readFile(proc_ / "stat"));
    long perSecond = sysconf(_SC_CLK_TCK);
    if (!ticks || !boot || perSecond <= 0)
        return std::nullopt;
    // Ticks are cut to whole seconds: 12,345 ticks at 100 per second add 123 to the boot time.
    return *boot + static_cast<std::int64_t>(*ticks / static_cast<std::uint64_t>(perSecond));
}

// Ids of 0 or below are refused, because kill would then signal a whole process group or every
// process.
bool ProcUserProcesses::terminate(int processID) const { return processID > 0 && ::kill(processID, SIGTERM) == 0; }

}  // namespace murel::Linux
