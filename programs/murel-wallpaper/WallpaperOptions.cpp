/*
 * Parses murel-wallpaper's arguments in one pass into WallpaperOptions or a one-line error, and
 * supplies the usage text. Every argument must start with '-'. Only --log-level takes a value,
 * given after '=' or as the next argument. -h, --help and --version set the action, and the last
 * of them given wins. The first bad argument stops parsing and becomes the error.
 */
#include "WallpaperOptions.h"

#include "support/RawValue.h"

namespace murel::wallpaper_program {

namespace {

constexpr std::string_view logLevelOption = "--log-level";
// Named in both --log-level error messages, so the accepted words are listed in one place.
constexpr std::string_view levelNames = "debug, info, notice, error, fault or off";

// False for a word that names no level.
bool readLogLevel(std::string_view name, std::optional<LogLevel>& level)
{
    // "off" is taken apart from fromRaw: it empties the level and still counts as a valid word.
    if (name == "off") {
        level.reset();
        return true;
    }
    // Any other word that fromRaw<LogLevel> cannot read leaves the level empty and returns false.
    level = fromRaw<LogLevel>(name);
    return level.has_value();
}

}  // namespace

ParsedOptions parseWallpaperOptions(const std::vector<std::string>& arguments)
{
    WallpaperOptions options;
    for (size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A lone "-" passes this check and is then refused as an unknown option.
        if (!argument.starts_with("-"))
            return {std::nullopt, "unexpected argument \"" + argument + "\""};
        // "--name=value": the option is the part before the sign.
        const std::string name = argument.substr(0, argument.find('='));
        // Any '=' makes the value attached, even with nothing after it: "--log-level=" gives an
        // empty value and the needs-a-value error.
        const bool attached = name.size() < argument.size();
        if (name == logLevelOption) {
            std::optional<std::string> value;
            if (attached)
                value = argument.substr(name.size() + 1);
            else if (index + 1 < arguments.size())
                value = arguments[++index];
            if (!value || value->empty())
                return {std::nullopt, "option --log-level needs a value: " + std::string(levelNames)};
            // Set before the word is checked. A bad word returns no options at all, so a caller
            // only sees this flag with a valid level or "off".
            options.setsLogLevel = true;
            if (!readLogLevel(*value, options.logLevel))
                return {std::nullopt, "option --log-level takes " + std::string(levelNames) + ", not \"" + *value + "\""};
            continue;
        }
        if (name != "-h" && name != "--help" && name != "--version")
            return {std::nullopt, "unknown option \"" + name + "\""};
        // "--help=x" and "--version=x" are refused here rather than ignoring the value.
        if (attached)
            return {std::nullopt, "option " + name + " takes no value"};
        options.action = name == "--version" ? WallpaperOptions::Action::version : WallpaperOptions::Action::help;
    }
    return {options, {}};
}

std::string wallpaperUsage()
{
    return "usage: murel-wallpaper [OPTION...]\n"
           "Plays the chosen shader behind the desktop on every display of this X session,\n"
           "until it is ended by SIGTERM, SIGINT or SIGHUP (SIGHUP only when it was not\n"
           "ignored at start, as nohup ignores it).\n"
           "\n"
           "  --log-level LEVEL  what to print on standard error: debug, info, notice\n"
           "                     (the default: problems and what to do about them),\n"
           "                     error, fault or off\n"
           "  -h, --help         show this help and exit\n"
           "  --version          show the version and exit\n"
           "\n"
           "Exit status: 0 when ended by a signal, 1 when the X display cannot be opened\n"
           "or is lost while it runs (your desktop pictures are put back first), 2 for a\n"
           "wrong command line, 3 when a wallpaper already runs on this display.\n";
}

}  // namespace murel::wallpaper_program
