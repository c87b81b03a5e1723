/*
 * Starts a program with posix_spawn, passing on the test's own environment, and keeps its pid. The
 * test can then wait for the exit code, or let the object go out of scope to kill and reap the
 * child. waitForFile polls for a file the child creates, so the test can synchronise with it.
 */
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace murel::testing {

// A program the test starts and ends by its own pid.
class ServicesChildProcess {
public:
    // argv points into the moved-in strings, which outlive the spawn. argv[0] is used as the path,
    // with no PATH search.
    explicit ServicesChildProcess(std::vector<std::string> arguments)
    {
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // After a failed spawn pid_ stays at -1, so started() is false and the destructor does
        // nothing.
        if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
    }
    ~ServicesChildProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            // Reaping after SIGKILL keeps the child from lingering as a zombie.
            waitpid(pid_, nullptr, 0);
        }
    }
    ServicesChildProcess(const ServicesChildProcess&) = delete;
    ServicesChildProcess& operator=(const ServicesChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Exit status once it has ended, -1 while it still runs.
    int finish()
    {
        int status = 0;
        // Blocks until the child exits. A process never started, already reaped, or ended by a
        // signal gives -1.
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_)
            return -1;
        // Clearing pid_ stops the destructor from signalling a pid that may since have been
        // reused.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
};

// Waits up to limit for file to appear.
inline bool waitForFile(const std::filesystem::path& file, std::chrono::milliseconds limit = std::chrono::seconds(15))
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    // Checks every 20 ms; a file that is already present returns true even with a zero limit.
    while (!std::filesystem::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace murel::testing
