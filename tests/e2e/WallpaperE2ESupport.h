#pragma once

#include "ProcessTree.h"
#include "fakes/ChildProcess.h"
#include "fakes/FileContents.h"
#include "fakes/TemporaryFolder.h"
#include "fakes/WaitUntil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// As Xlib names it, so that this header need not bring in Xlib's macros.
typedef struct _XDisplay Display;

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
    ChildProcess server_;
    std::string display_;
};

// Runs a command to its end with extra environment; its exit status.
int runCommand(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment = {});
// How often part stands in text, without overlaps.
size_t occurrences(const std::string& text, const std::string& part);

// A user's session for the wallpaper program: a home with the settings folder, a private
// runtime folder, and, once a test starts it, a dummy-driver X server with a window manager.
class WallpaperSession : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The X server with `displays` displays side by side, and openbox on it.
    void startDisplays(int displays);
    // The same, connected to the server in `x`, once openbox has taken the screen on.
    void startDisplaysAndConnect(int displays);

    // The variables that put the program in this session, its log at info for the test to read.
    std::map<std::string, std::string> environment() const;
    // The same with the log level left as the test process has it.
    std::map<std::string, std::string> environmentWithoutLogLevel() const;
    std::filesystem::path settingsFile() const;
    // Stores the wallpaper's settings as the program itself writes them.
    void writeSettings(const nlohmann::json& settings) const;
    std::filesystem::path keyfile() const { return home / ".config" / "glib-2.0" / "settings" / "keyfile"; }
    std::filesystem::path log() const { return folder.path() / "wallpaper.log"; }
    // The program's tick counters (MUREL_HOST_STAT): they stand still, so the program sees an
    // idle machine whatever runs beside it, until a test moves them.
    std::filesystem::path hostStat() const { return folder.path() / "host-stat"; }
    // Moves those counters on by the time since the last call (or since the start), as a machine
    // of 64 processors would that others keep wholly busy, or that is wholly idle; call it often.
    void advanceHostTicks(bool busy);
    // A window property as a list of 32-bit items (Xlib hands them over as longs); window and
    // kind are the XIDs Xlib calls Window and Atom.
    std::vector<unsigned long> property(unsigned long window, const char* name, unsigned long kind) const;
    // A checksum of a block in the middle of a display, to tell whether it changes.
    unsigned long long pixels(int display) const;
    // Whether the display's picture changes within thirty seconds.
    bool plays(int display) const;
    static std::filesystem::path wallpaperProgram() { return std::filesystem::path(MUREL_PROGRAM_DIRECTORY) / "murel-wallpaper"; }

    TemporaryFolder folder;
    std::filesystem::path home = folder.path() / "home";
    WallpaperXorgServer xorg;
    ChildProcess windowManager;
    ChildProcess program;
    Display* x = nullptr;

private:
    void writeHostTicks() const;
    uint64_t busyTicks_ = 1000;
    uint64_t idleTicks_ = 8000;
    std::optional<std::chrono::steady_clock::time_point> ticksAdvanced_;
};

}  // namespace murel::testing::wallpaper
