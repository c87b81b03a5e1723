#pragma once

#include "platform/Scheduler.h"

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murel::testing {

// A program a test starts, in a process group of its own: when this goes, the program and
// everything it started in that group are killed; when the test process dies, the program is.
class ChildProcess {
public:
    enum class Environment { Inherited, Empty };
    struct Options {
        // Set over the base environment.
        std::map<std::string, std::string> environment {};
        Environment base = Environment::Inherited;
        // Standard output and error are appended to this file; left as this process's when empty.
        std::filesystem::path outputFile {};
        // Standard output into a pipe read with readLine, standard error discarded.
        bool pipeOutput = false;
        // A descriptor the program inherits; every other one above standard error is closed.
        int keepOpen = -1;
        // The signal the destructor stops the program with.
        int stopSignal = SIGTERM;
        // Called between polls in wait (a test with a main loop runs it there).
        std::function<void()> pause {};
    };

    ChildProcess() = default;
    ChildProcess(std::vector<std::string> arguments, Options options) { start(std::move(arguments), std::move(options)); }
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;

    // Starts arguments[0] (looked up on PATH); throws when it cannot fork. A program that cannot
    // be executed ends with status 127.
    void start(std::vector<std::string> arguments, Options options);
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The next line of standard output (piped), absent at its end or when limit passes first.
    std::optional<std::string> readLine(Duration limit = Duration(10));
    void signal(int number) const;
    // Waits for the exit; the status as waitpid gives it, absent when timeout passes first.
    std::optional<int> wait(Duration timeout = Duration(10));
    // Sends signal (none for 0) and waits up to timeout, then kills whatever is left of the process
    // group and waits until none of its threads runs; the exit code as a shell gives it (128 +
    // signal for a killed program), absent when it did not end in time.
    std::optional<int> stop(int signal = SIGTERM, Duration timeout = Duration(10));

private:
    std::optional<int> reap(Duration timeout, const std::function<void()>& pause);

    pid_t pid_ = -1;
    std::optional<int> status_;
    int output_ = -1;
    Options options_;
};

// The exit code of a waitpid status as a shell gives it: 128 + signal for a killed program.
int exitCodeOf(int waitStatus);

// Runs a program to its end (killed with its group when it outlasts timeout); its exit code as a
// shell gives it, absent when it did not end in time.
std::optional<int> runToEnd(std::vector<std::string> arguments, ChildProcess::Options options, Duration timeout = Duration(120));

}  // namespace murel::testing
