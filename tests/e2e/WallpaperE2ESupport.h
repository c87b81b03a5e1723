#pragma once

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murel::testing::wallpaper {

// An X server with the dummy video driver: unlike Xvfb it has real RandR outputs, so displays
// can be added and removed. It picks a free display number itself.
class WallpaperXorgServer {
public:
    WallpaperXorgServer() = default;
    ~WallpaperXorgServer() { stop(); }
    WallpaperXorgServer(const WallpaperXorgServer&) = delete;
    WallpaperXorgServer& operator=(const WallpaperXorgServer&) = delete;

    // Starts the server with `displays` outputs of 1920 x 1080 side by side; throws on failure.
    void start(const std::filesystem::path& folder, int displays);
    void stop();
    const std::string& display() const { return display_; }
    // Runs xrandr on this server; true when it succeeds.
    bool xrandr(const std::vector<std::string>& arguments) const;

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A child process whose output goes to a file; killed with the test process.
class WallpaperProcess {
public:
    WallpaperProcess() = default;
    ~WallpaperProcess() { stop(); }
    WallpaperProcess(const WallpaperProcess&) = delete;
    WallpaperProcess& operator=(const WallpaperProcess&) = delete;

    void start(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment, const std::filesystem::path& output);
    // Sends signal and waits up to timeout seconds, then kills whatever is left of its process
    // group; the exit status, or absent when it did not end in time.
    std::optional<int> stop(int signal = SIGTERM, double timeout = 10);
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Runs a command to its end with extra environment; its exit status.
int runCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment = {});
// Descendants of a process whose name (15 characters, as the kernel keeps it) starts with prefix.
std::vector<pid_t> descendantsNamed(pid_t ancestor, const std::string& prefix);
std::string readText(const std::filesystem::path& file);
// How often part stands in text, without overlaps.
size_t occurrences(const std::string& text, const std::string& part);
// Polls done every 50 ms until it holds or timeout runs out; whether it came to hold.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

}  // namespace murel::testing::wallpaper
