#pragma once

#include <optional>
#include <string>
#include <variant>

namespace murel {

// Where the program draws: a daemon's window ($XSCREENSAVER_WINDOW), a window named on the
// command line, the root window, or a window of its own.
enum class HostKind { environment, windowID, root, ownWindow };

struct SaverOptions {
    HostKind host = HostKind::ownWindow;
    unsigned long windowID = 0;
    // The window as the user wrote it, for telling them about it.
    std::string windowIDText;
    bool configure = false;
};

// What the command line asks for: a run, the help or version text, or nothing it can use
// (with the one line that says why).
struct SaverUsageError {
    std::string message;
};
enum class SaverInformation { help, version };
using SaverCommandLine = std::variant<SaverOptions, SaverInformation, SaverUsageError>;

// Reads the arguments and the daemon's window variable (absent when unset or empty).
SaverCommandLine parseSaverCommandLine(int argc, const char* const* argv, std::optional<std::string> environmentWindow);

extern const char* const saverUsage;
extern const char* const saverHelp;

}  // namespace murel
