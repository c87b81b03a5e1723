/*
 * Parses murel-saver's arguments into options, a request for help or the version, or a usage error
 * prefixed with the program name. An option may be written with one dash or two and may carry a
 * value after "=". Only --window-id takes a value, which can also come from the next argument. A
 * window from XSCREENSAVER_WINDOW overrides --window-id and --root, and those two may not be given
 * together. With none of them, host keeps its default.
 */
#include "SaverOptions.h"

#include "linux/saver/SaverHostWindow.h"

#include <string_view>

namespace murel {

const char* const saverUsage = "usage: murel-saver [--root | --window-id ID | --configure | --help | --version]\n";

const char* const saverHelp = "Plays the selected Murel shader with the clock, as a screen saver.\n"
                              "\n"
                              "  --root           draw into the window in $XSCREENSAVER_WINDOW, else the root window\n"
                              "  --window-id ID   draw into the X window ID (decimal, or hexadecimal after 0x)\n"
                              "  --configure      open the clock settings with the application that opens murel: links\n"
                              "  --help           show this help and exit\n"
                              "  --version        show the version and exit\n"
                              "\n"
                              "Without --root or --window-id it plays in a window of its own; Escape closes it.\n"
                              "A window in $XSCREENSAVER_WINDOW, set by a screen saver daemon, is always the one used.\n"
                              "\n"
                              "Exit status: 0 when it ended as asked (or its host window went away), 1 when it could not run\n"
                              "or do what was asked, 2 for a command line it cannot use.\n";

namespace {

SaverUsageError usageError(std::string message) { return {"murel-saver: " + std::move(message)}; }

}  // namespace

SaverCommandLine parseSaverCommandLine(int argc, const char* const* argv, std::optional<std::string> environmentWindow)
{
    SaverOptions options;
    bool root = false;
    std::optional<unsigned long> windowID;
    for (int index = 1; index < argc; ++index) {
        std::string_view argument = argv[index];
        // Daemons of this family write options with one dash or two.
        std::string_view name = argument.starts_with("--") ? argument.substr(1) : argument;
        std::optional<std::string_view> attached;
        if (auto equals = name.find('='); equals != std::string_view::npos) {
            attached = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "-window-id") {
            // "--window-id" as the last argument with no "=" fails here. With "--window-id=", the
            // empty value goes to parseWindowID instead.
            if (!attached && index + 1 >= argc)
                return usageError("--window-id needs a window number");
            std::string_view value = attached ? *attached : std::string_view(argv[++index]);
            windowID = Linux::SaverHostWindow::parseWindowID(value);
            options.windowIDText = value;
            if (!windowID)
                return usageError("--window-id needs a window number, not \"" + std::string(value) + "\"");
            continue;
        }
        // "-h" stands for help in either dash form, because "--h" is reduced to "-h".
        if (name != "-root" && name != "-configure" && name != "-help" && name != "-h" && name != "-version")
            return usageError("unknown option \"" + std::string(argument.substr(0, argument.find('='))) + "\"");
        if (attached)
            return usageError("--" + std::string(name.substr(1)) + " takes no value");
        if (name == "-root")
            root = true;
        else if (name == "-configure")
            options.configure = true;
        else if (name == "-version")
            return SaverInformation::version;
        else
            return SaverInformation::help;
    }
    // Checked after the loop, so the order of the two options does not matter. It is also checked
    // before the environment, so this conflict is an error even when XSCREENSAVER_WINDOW would
    // replace both.
    if (root && windowID)
        return usageError("--root and --window-id name different windows; give one of them");
    // The environment window wins even over a valid --window-id, and its text replaces the one
    // from the command line. A malformed variable is a usage error even when the options
    // themselves are fine.
    if (environmentWindow) {
        auto parsed = Linux::SaverHostWindow::parseWindowID(*environmentWindow);
        if (!parsed)
            return usageError("XSCREENSAVER_WINDOW is not a window number: \"" + *environmentWindow + "\"");
        options.host = HostKind::environment;
        options.windowID = *parsed;
        options.windowIDText = *environmentWindow;
    } else if (windowID) {
        options.host = HostKind::windowID;
        options.windowID = *windowID;
    } else if (root) {
        options.host = HostKind::root;
    }
    return options;
}

}  // namespace murel
