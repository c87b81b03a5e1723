/*
 * Runs an external tool given by absolute path and collects its standard output, within a time
 * limit and a byte limit. run spawns the tool in its own process group, with standard input and
 * standard error on /dev/null and its output going to a pipe. readOutput then drains the pipe and
 * waitUntil reaps the process, both against one deadline. If time runs out, the group and the
 * process are killed and reaped, and whatever output was read is still returned.
 */
#include "linux/services/SpawnToolRunner.h"

#include "support/FileDescriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace murel::Linux {

namespace {

using Clock = std::chrono::steady_clock;

int millisecondsUntil(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // poll waits at most one second per round, so the deadline is rechecked often. With 2500 ms
    // left this gives 1000; a past deadline gives 0.
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000));
}

// Reads until end of file, the deadline or an error; keeps at most limit bytes.
bool readOutput(int descriptor, Clock::time_point deadline, size_t limit, std::string& output)
{
    char buffer[4096];
    while (true) {
        int timeout = millisecondsUntil(deadline);
        if (timeout == 0)
            return false;
        pollfd watched {descriptor, POLLIN, 0};
        int ready = ::poll(&watched, 1, timeout);
        if (ready < 0 && errno == EINTR)
            continue;
        // A timeout, or any poll error, loops back until the deadline ends reading with false.
        if (ready <= 0)
            continue;  // the deadline is checked at the top
        ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        // End of file, or a read error, ends reading with true.
        if (count <= 0)
            return true;
        size_t room = limit > output.size() ? limit - output.size() : 0;
        // Bytes past the limit are read and dropped, so the tool is never stuck on a full pipe.
        // With a limit of 10 and 6 bytes kept, a 4096-byte read keeps 4.
        output.append(buffer, std::min(room, static_cast<size_t>(count)));
    }
}

// Waits for the process to exit until the deadline; false when it is still running then.
bool waitUntil(pid_t process, Clock::time_point deadline)
{
    while (true) {
        pid_t result = ::waitpid(process, nullptr, WNOHANG);
        // A waitpid error other than EINTR also ends the wait as if the process had exited.
        if (result == process || (result < 0 && errno != EINTR))
            return true;
        if (Clock::now() >= deadline)
            return false;
        // waitpid has no timeout, so this polls every 5 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

std::optional<std::string> SpawnToolRunner::run(const std::string& executable, const std::vector<std::string>& arguments, Limits limits) const
{
    // Relative names are refused; posix_spawn, unlike posix_spawnp, does no PATH search.
    if (executable.empty() || executable.front() != '/')
        return std::nullopt;
    int pipeEnds[2];
    // O_CLOEXEC keeps both ends out of any spawned program. The dup2 onto descriptor 1 gives the
    // tool a copy without that flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::nullopt;
    FileDescriptor readEnd(pipeEnds[0]);
    FileDescriptor writeEnd(pipeEnds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so a tool's children end with it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    // An empty mask means no signal is blocked in the tool.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    sigaddset(&signals, SIGTERM);
    // SIGPIPE and SIGTERM go back to their defaults, so the tool stops on a closed pipe or a
    // terminate request even if this process ignores them.
    posix_spawnattr_setsigdefault(&attributes, &signals);

    std::vector<char*> argv;
    // argv points into words, so words must outlive posix_spawn. argv[0] is the executable path
    // itself.
    std::vector<std::string> words {executable};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    pid_t process = -1;
    int started = ::posix_spawn(&process, executable.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent's write end is closed before reading; otherwise the pipe would never reach end of
    // file after the tool exits.
    writeEnd.reset();
    if (started != 0)
        return std::nullopt;

    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(limits.time);
    std::string output;
    // waitUntil runs only when reading ended before the deadline, and both steps share that
    // deadline.
    bool finished = readOutput(readEnd.get(), deadline, limits.outputBytes, output) && waitUntil(process, deadline);
    // -process kills the whole group set up at spawn, then the process itself, and the blocking
    // waitpid reaps it so no zombie is left.
    if (!finished) {
        ::kill(-process, SIGKILL);
        ::kill(process, SIGKILL);
        ::waitpid(process, nullptr, 0);
    }
    // Output read so far comes back even after a timeout. The result is absent only for a refused
    // path, a failed pipe or a failed spawn.
    return output;
}

}  // namespace murel::Linux
