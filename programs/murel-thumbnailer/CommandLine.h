#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

// The command lines of the picture programs: a few options, some taking a value, then the
// operands. Kept apart from the programs so both answer --help, --version and mistakes alike.
namespace murel::CommandLine {

struct Option {
    std::string shortName;  // "-s", or empty
    std::string longName;   // "--size"
    std::string valueName;  // "SIZE" for an option that takes a value, else empty
    std::string help;       // one line
};

struct Arguments {
    std::map<std::string, std::string> values;  // by long name, for options that take one
    std::vector<std::string> operands;
    bool help = false;
    bool version = false;
};

// The arguments, or the line that says what is wrong ("option -s needs a value").
struct Parsed {
    std::optional<Arguments> arguments;
    std::string error;
};

// --help, -h and --version are always known. "--" ends the options; a long option may carry
// its value after "=".
Parsed parse(int argc, char** argv, const std::vector<Option>& options);

// The help text: the usage line, what the program does, one line per option (the built-in
// ones included) and the meaning of the exit statuses.
std::string helpText(const std::string& usage, const std::string& description, const std::vector<Option>& options, const std::string& exitStatuses);

// "PROGRAM VERSION".
std::string versionLine(const std::string& program);

// Prints "PROGRAM: PROBLEM" and "Try 'PROGRAM --help' for more information." on standard
// error, as the other programs do; the exit status of a wrong command line (2).
int usageError(const std::string& program, const std::string& problem);

// Prints "PROGRAM: LINE" on standard error; the exit status of a failure (1).
int failure(const std::string& program, const std::string& line);

}  // namespace murel::CommandLine
