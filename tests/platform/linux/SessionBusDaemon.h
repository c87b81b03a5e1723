/*
 * Starts a private dbus-daemon for a test and stops it when the object goes. The constructor
 * spawns the daemon with its stdout on a pipe and its stderr sent to /dev/null, then reads the
 * first line it prints as the bus address, waiting at most ten seconds. Without an address, the
 * daemon is killed and available() stays false. iterateMainContextUntil spins GLib's default main
 * context so bus callbacks run while a test waits on a condition.
 */
#pragma once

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

// The spawned daemon inherits this process's environment through environ.
extern char** environ;

namespace murel::testing {

// A private D-Bus session bus for one test: dbus-daemon is started here and killed when this
// goes. available() is false when the machine has no dbus-daemon.
class SessionBusDaemon {
public:
    SessionBusDaemon()
    {
        int output[2];
        // Both ends are close-on-exec. Only the dup2 copy on the child's stdout survives the exec,
        // because dup2 does not carry that flag.
        if (pipe2(output, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        char* arguments[] = {const_cast<char*>("dbus-daemon"), const_cast<char*>("--session"), const_cast<char*>("--nofork"),
            const_cast<char*>("--print-address=1"), nullptr};
        bool spawned = posix_spawnp(&pid_, "dbus-daemon", &actions, nullptr, arguments, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end must be closed before reading, or a daemon that exits without
        // printing would never produce end-of-file.
        close(output[1]);
        if (spawned)
            address_ = readLine(output[0]);
        close(output[0]);
        // A daemon that started but gave no address is terminated, so none is left running.
        if (spawned && !address_)
            stop();
    }
    ~SessionBusDaemon() { stop(); }
    SessionBusDaemon(const SessionBusDaemon&) = delete;
    SessionBusDaemon& operator=(const SessionBusDaemon&) = delete;

    bool available() const { return address_.has_value(); }
    // Only valid when available() is true.
    const std::string& address() const { return *address_; }

private:
    // The daemon prints its address once it listens; a daemon that cannot start prints none.
    static std::optional<std::string> readLine(int descriptor)
    {
        std::string line;
        // The ten-second limit is checked between 100 ms polls, so a silent daemon costs at most a
        // little over ten seconds.
        gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
        while (g_get_monotonic_time() < deadline) {
            pollfd entry {descriptor, POLLIN, 0};
            if (poll(&entry, 1, 100) <= 0)
                continue;
            char character = 0;
            // Reading one byte at a time consumes nothing beyond the address line.
            ssize_t count = read(descriptor, &character, 1);
            if (count < 0 && errno == EINTR)
                continue;
            // End of file or a read error means the daemon went away before printing.
            if (count <= 0)
                return std::nullopt;
            if (character == '\n')
                return line.empty() ? std::nullopt : std::optional(line);
            line += character;
        }
        return std::nullopt;
    }

    // SIGTERM is followed by waitpid to reap the child. Zeroing pid_ makes later calls, such as
    // the destructor after a failed start, do nothing.
    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

    pid_t pid_ = 0;
    std::optional<std::string> address_;
};

// Iterates GLib's default main context until done() or a real-time limit passes.
template<typename Done>
bool iterateMainContextUntil(Done done, double limitSeconds = 5)
{
    // Each pass dispatches at most one pending source without blocking, and sleeps 1 ms when none
    // was ready. The final done() tells the caller whether the condition held or the limit ran
    // out.
    gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(limitSeconds * G_USEC_PER_SEC);
    while (!done() && g_get_monotonic_time() < deadline)
        if (!g_main_context_iteration(nullptr, FALSE))
            g_usleep(1000);
    return done();
}

}  // namespace murel::testing
