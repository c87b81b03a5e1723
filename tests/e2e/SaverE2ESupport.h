#pragma once

#include "fakes/ChildProcess.h"
#include "fakes/FileContents.h"
#include "fakes/TemporaryFolder.h"
#include "platform/Scheduler.h"

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace murel::testing {

// A home of its own for a program under test, owned by the user it runs as, with the XDG
// folders inside it.
struct SaverHome {
    explicit SaverHome(bool forNobody);
    std::map<std::string, std::string> environment() const;
    std::filesystem::path configHome() const { return folder.path() / ".config"; }
    std::filesystem::path dataHome() const { return folder.path() / ".local/share"; }
    // The crash-guard marks of the shared folders in this home.
    size_t markCount() const;
    // Gives the whole home to nobody when it is for nobody.
    void handOver() const;

    TemporaryFolder folder;
    bool forNobody;
};

enum class RunAs { ThisUser, Nobody };

// A program started with exactly the given environment (and DISPLAY of this process unless it
// names its own), as nobody when asked; its output goes to outputFile (nowhere when empty).
// Waiting for it runs the GLib main loop; when it goes, its process group is killed.
ChildProcess startChild(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment, RunAs runAs,
    const std::filesystem::path& outputFile);

// The build's programs as `cmake --install` lays them out, in a prefix that every user may
// enter: a program run as another user (a daemon's, as nobody) cannot be started from a
// checkout that only its owner may enter.
class InstalledPrograms {
public:
    InstalledPrograms();
    std::filesystem::path program(const std::string& name) const { return prefix() / "bin" / name; }
    std::filesystem::path prefix() const { return folder_.path() / "prefix"; }

private:
    TemporaryFolder folder_;
};

// Runs a command to its end (as nobody when asked) and gives its exit status.
int runAsCommand(std::vector<std::string> arguments, const std::map<std::string, std::string>& environment, RunAs runAs);

// Waits (running the GLib main loop) until the file contains text.
bool waitForText(const std::filesystem::path& file, const std::string& text, Duration timeout = Duration(30));

// The processes whose executable is the given program and that descend from ancestor.
std::vector<pid_t> processesOf(const std::filesystem::path& program, pid_t ancestor);
// One variable of a process's environment.
std::optional<std::string> environmentOf(pid_t pid, const std::string& name);

// The distinct colours of a window's pixels (at most limit are counted).
struct WindowPicture {
    size_t distinctColours = 0;
    // Whether some pixel lies within tolerance of rgb (0xRRGGBB) in every channel.
    std::vector<unsigned> pixels;
    bool holds(unsigned rgb, int tolerance) const;
};
WindowPicture pictureOf(unsigned long window);
unsigned long rootWindowID();
// The children of an X window, as the X server lists them.
std::vector<unsigned long> childWindows(unsigned long window);
// The process a top-level X window names in _NET_WM_PID; absent without one.
std::optional<pid_t> windowPID(unsigned long window);

}  // namespace murel::testing
