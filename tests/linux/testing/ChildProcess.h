/*
 * Runs one program as a child process with its standard output on a close-on-exec pipe and its
 * standard error sent to /dev/null, then reads that output line by line under a time limit. The
 * constructor spawns, readLine polls the pipe, and the destructor sends SIGTERM and reaps; copying
 * is deleted because the object owns both the PID and the read descriptor.
 */
#pragma once

#include "fakes/ScopedEnvironment.h"

#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so the child inherits this process's environment, including values set
// through ScopedEnvironment.
extern char** environ;

namespace murel::testing {

// A child process killed (SIGTERM, then reaped) when this goes.
class ChildProcess {
public:
    // Starts arguments[0] from PATH with stdout into a pipe (read with readLine) and stderr gone.
    explicit ChildProcess(std::vector<std::string> arguments)
    {
        // O_CLOEXEC keeps both ends out of the child apart from the dup2 onto stdout; if pipe2
        // fails, pid_ stays 0 and output_ stays -1, so started() is false.
        int output[2];
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        // posix_spawnp searches PATH for argv[0]; on failure pid_ is reset to 0 so the destructor
        // signals nothing, while the read end is still kept.
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        // Closing the parent's write end lets readLine see end of file once the child's copy
        // closes; otherwise read would never return 0.
        close(output[1]);
        output_ = output[0];
    }
    ~ChildProcess()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0)
            close(output_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }

    // Reads one byte at a time so nothing past the newline is consumed; gives nullopt at end of
    // file, on a read error, or when limitSeconds passes, dropping any partial line.
    std::optional<std::string> readLine(double limitSeconds = 10)
    {
        std::string line;
        gint64 deadline = g_get_monotonic_time() + gint64(limitSeconds * G_USEC_PER_SEC);
        while (g_get_monotonic_time() < deadline) {
            pollfd entry {output_, POLLIN, 0};
            // Each poll waits at most 100 ms so the deadline is rechecked; with output_ at -1 poll
            // reports no input and the call just runs out its time.
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char character = 0;
            ssize_t count = read(output_, &character, 1);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return std::nullopt;
            if (character == '\n')
                return line;
            line += character;
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = 0;
    int output_ = -1;
};

}  // namespace murel::testing
