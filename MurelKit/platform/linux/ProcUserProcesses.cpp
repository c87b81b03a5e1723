/*
 * Finds when a process started and sends SIGTERM to processes. startTime adds the boot time in
 * seconds, taken from the system-wide stat file, to the process's start, given in clock ticks
 * since boot in its own stat file, after dividing the ticks by the tick rate. The parsers are
 * static and take the file text.
 */
#include "platform/linux/ProcUserProcesses.h"

#include <charconv>
#include <csignal>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace murel::Linux {

namespace {

// A file that cannot be opened yields an empty string, which both parsers turn into nullopt.
std::string readFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

}  // namespace

unsigned ProcUserProcesses::currentUserID() const { return static_cast<unsigned>(getuid()); }

std::optional<std::uint64_t> ProcUserProcesses::startTicks(std::string_view stat)
{
    // The command name may hold spaces and brackets: fields are counted after its last ")".
    size_t close = stat.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::istringstream fields {std::string(stat.substr(close + 1))};
    std::string field;
    // state is field 3 and starttime field 22: the 20th after the name.
    for (int index = 0; index < 20; ++index)
        if (!(fields >> field))
            return std::nullopt;
    std::uint64_t ticks = 0;
    // The whole field must be digits; trailing text or an overflowing value gives nullopt.
    auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), ticks);
    if (error != std::errc() || end != field.data() + field.size())
        return std::nullopt;
    return ticks;
}

std::optional<std::int64_t> ProcUserProcesses::bootTime(std::string_view stat)
{
    std::istringstream lines {std::string(stat)};
    for (std::string line; std::getline(lines, line);) {
        long long seconds = 0;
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
    // Sub-second ticks are dropped. For example, btime 1000 and 250 ticks at 100 per second give
    // 1000 + 2 = 1002.
    return *boot + static_cast<std::int64_t>(*ticks / static_cast<std::uint64_t>(perSecond));
}

// A pid of zero or below would signal a process group under kill(), so such pids are refused and
// return false.
bool ProcUserProcesses::terminate(int processID) const { return processID > 0 && ::kill(processID, SIGTERM) == 0; }

}  // namespace murel::Linux
