/*
 * Reads a command line against a table of options into the long-name values, operands and
 * help/version flags that Arguments holds, stopping at the first mistake with the one line that
 * names it. The same table, with the built-in options added, also lays out the help text.
 * usageError and failure print the program's error lines and hand back the exit statuses 2 and 1,
 * so each program answers alike.
 */
#include "CommandLine.h"

#include "murel/BuildConfig.h"

#include <algorithm>
#include <cstdio>


namespace murel::CommandLine {

namespace {

// An option with no short name is found only by its long name; the empty check keeps an empty
// shortName from being treated as a name.
const Option* find(const std::vector<Option>& options, const std::string& name)
{
    auto found = std::find_if(options.begin(), options.end(), [&](const Option& option) {
        return name == option.longName || (!option.shortName.empty() && name == option.shortName);
    });
    return found == options.end() ? nullptr : &*found;
}

// The built-ins go after the program's own options, so the help text lists them last.
std::vector<Option> withBuiltIns(std::vector<Option> options)
{
    options.push_back({ "-h", "--help", "", "print this help and exit" });
    options.push_back({ "", "--version", "", "print the version and exit" });
    return options;
}

}  // namespace

Parsed parse(int argc, char** argv, const std::vector<Option>& options)
{
    Arguments arguments;
    bool optionsEnded = false;
    for (int index = 1; index < argc; ++index) {
        std::string argument = argv[index];
        // A lone "-", any argument not starting with '-', and everything after "--" are operands.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            arguments.operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        std::optional<std::string> attached;
        std::string name = argument;
        // Only long options split at '='; "-s=64" is looked up whole and reported as unknown
        // option "-s".
        if (std::size_t equals = argument.find('='); argument.starts_with("--") && equals != std::string::npos) {
            name = argument.substr(0, equals);
            attached = argument.substr(equals + 1);
        }
        // Checked before the table, so a table entry named --help or --version is never reached.
        if (name == "--help" || name == "-h" || name == "--version") {
            if (attached)
                return { std::nullopt, "option " + name + " takes no value" };
            if (name == "--version")
                arguments.version = true;
            else
                arguments.help = true;
            continue;
        }
        const Option* option = find(options, name);
        if (!option)
            return { std::nullopt, "unknown option \"" + argument.substr(0, argument.find('=')) + "\"" };
        if (option->valueName.empty()) {
            if (attached)
                return { std::nullopt, "option " + name + " takes no value" };
            // An option without a value is stored as an empty string; being in the map is what
            // marks it given, and giving it twice changes nothing.
            arguments.values[option->longName] = "";
            continue;
        }
        if (!attached) {
            if (index + 1 >= argc)
                return { std::nullopt, "option " + name + " needs a value (" + option->valueName + ")" };
            // The next argument is taken as the value even if it starts with '-': "-s 64" stores
            // values["--size"] = "64" and skips past "64".
            attached = argv[++index];
        }
        arguments.values[option->longName] = *attached;
    }
    return { std::move(arguments), "" };
}

std::string helpText(const std::string& usage, const std::string& description, const std::vector<Option>& options, const std::string& exitStatuses)
{
    auto all = withBuiltIns(options);
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const Option& option : all) {
        // Four spaces stand in for "-s, " so long names line up: "-s, --size SIZE" and "
        // --help" start their long names in the same column.
        std::string name = option.shortName.empty() ? "    " + option.longName : option.shortName + ", " + option.longName;
        if (!option.valueName.empty())
            name += " " + option.valueName;
        width = std::max(width, name.size());
        names.push_back(name);
    }
    std::string text = "usage: " + usage + "\n" + description + "\n\noptions:\n";
    for (std::size_t index = 0; index < all.size(); ++index)
        text += "  " + names[index] + std::string(width - names[index].size() + 2, ' ') + all[index].help + "\n";
    return text + "\nexit status:\n" + exitStatuses;
}

std::string versionLine(const std::string& program)
{
    return program + " " + build::version;
}

int usageError(const std::string& program, const std::string& problem)
{
    std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", program.c_str(), problem.c_str(), program.c_str());
    return 2;
}

int failure(const std::string& program, const std::string& line)
{
    std::fprintf(stderr, "%s: %s\n", program.c_str(), line.c_str());
    return 1;
}

}  // namespace murel::CommandLine
