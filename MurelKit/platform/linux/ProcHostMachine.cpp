/*
 * Gathers facts about the machine and its user from text files under root_ (os-release, the DMI
 * product name, cpuinfo, meminfo), from uname, from the environment and from the password
 * database. Parsing lives in static functions that take the file text, and the instance methods
 * fetch that text through read() and pass it on. A file that is missing or unreadable gives empty
 * text, which the parsers turn into nullopt, zero or a fallback value.
 */
#include "platform/linux/ProcHostMachine.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace murel::Linux {

namespace {

std::string trimmed(std::string_view text)
{
    // Empty or all-whitespace input gives an empty string. Otherwise end - start + 1 is the kept
    // length: for "  ab \n", start is 2 and end is 3, giving "ab".
    size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return {};
    size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(start, end - start + 1));
}

// Splits on '\n' only. A final newline adds no empty line, and a '\r' stays on its line for the
// callers' trimming to remove.
std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::istringstream stream {std::string(text)};
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

const passwd* account()
{
    // getpwuid returns static storage that a later call may overwrite, so each caller reads the
    // fields it needs at once.
    return getpwuid(getuid());
}

}  // namespace

std::string ProcHostMachine::read(std::string_view relative) const
{
    // The path is relative to root_. A missing file leaves the stream failed, so nothing is read
    // and the text comes back empty.
    std::ifstream stream(root_ / relative, std::ios::binary);
    std::string text;
    // These files are small; a bound keeps a strange one from costing much.
    text.resize(256 * 1024);
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    // gcount is the number of bytes actually read, so a shorter file shrinks the buffer to its own
    // length and a longer one is cut at 256 KiB.
    text.resize(static_cast<size_t>(std::max<std::streamsize>(stream.gcount(), 0)));
    return text;
}

std::optional<std::string> ProcHostMachine::osReleaseValue(std::string_view text, std::string_view key)
{
    for (const std::string& line : lines(text)) {
        // Only a line of the form KEY=... matches. With key "NAME", the line "NAMES=1" is skipped
        // because the character after the key is not '='.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string value = trimmed(std::string_view(line).substr(key.size() + 1));
        // One pair of matching outer quotes is removed, so "\"My OS 2\"" becomes My OS 2. A lone
        // or mismatched quote is kept, and the first matching line wins.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> ProcHostMachine::cpuInfoValue(std::string_view text, std::string_view key)
{
    for (const std::string& line : lines(text)) {
        size_t colon = line.find(':');
        // The name is trimmed before the comparison because cpuinfo pads names with tabs, as in
        // "model name\t: ...". Lines with an empty value are skipped, so the search goes on to
        // later entries.
        if (colon == std::string::npos || trimmed(std::string_view(line).substr(0, colon)) != key)
            continue;
        std::string value = trimmed(std::string_view(line).substr(colon + 1));
        if (!value.empty())
            return value;
    }
    return std::nullopt;
}

std::uint64_t ProcHostMachine::memoryTotal(std::string_view text)
{
    for (const std::string& line : lines(text)) {
        unsigned long long kilobytes = 0;
        // A space in the pattern matches any run of whitespace: "MemTotal:   16000 kB" gives 16000
        // × 1024 = 16384000 bytes. With no such line the result is 0.
        if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kilobytes) == 1)
            return static_cast<std::uint64_t>(kilobytes) * 1024;
    }
    return 0;
}

std::vector<std::string> ProcHostMachine::languages(std::string_view languageList, std::string_view locale)
{
    std::vector<std::string> result;
    auto add = [&](std::string_view name) {
        // The code is the text before the first '_', '.' or '@': "pt_BR.UTF-8" gives "pt". Empty
        // codes, C, POSIX and repeats are dropped.
        std::string code(name.substr(0, name.find_first_of("_.@")));
        if (code.empty() || code == "C" || code == "POSIX" || std::find(result.begin(), result.end(), code) != result.end())
            return;
        result.push_back(code);
    };
    // LANGUAGE only counts with a real locale, as gettext reads it.
    std::string_view localeCode = locale.substr(0, locale.find_first_of("_.@"));
    if (!locale.empty() && localeCode != "C" && localeCode != "POSIX") {
        size_t start = 0;
        // Because the test is <=, an empty list or a trailing ':' still yields one empty piece,
        // which add drops. For example "de:fr" adds "de" and then "fr".
        while (start <= languageList.size()) {
            size_t end = std::min(languageList.find(':', start), languageList.size());
            add(languageList.substr(start, end - start));
            start = end + 1;
        }
    }
    // The locale's own code comes last, after any LANGUAGE entries, and is skipped if one of them
    // already added it.
    add(locale);
    return result;
}

std::string ProcHostMachine::operatingSystemVersion() const
{
    // Falls back to "Linux" when there is no PRETTY_NAME, then appends the kernel name, release
    // and machine when uname succeeds.
    std::string name = osReleaseValue(read("etc/os-release"), "PRETTY_NAME").value_or("Linux");
    utsname system {};
    if (uname(&system) == 0)
        name += std::string(", ") + system.sysname + " " + system.release + " " + system.machine;
    return name;
}

std::optional<std::string> ProcHostMachine::modelName() const
{
    // The DMI file ends in a newline, which trimming removes. A missing file gives empty text and
    // so nullopt.
    std::string name = trimmed(read("sys/class/dmi/id/product_name"));
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> ProcHostMachine::processorName() const { return cpuInfoValue(read("proc/cpuinfo"), "model name"); }

std::uint64_t ProcHostMachine::physicalMemoryBytes() const { return memoryTotal(read("proc/meminfo")); }

std::vector<std::string> ProcHostMachine::preferredLanguages() const
{
    auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        return value && *value ? value : "";
    };
    // Looks in the order LC_ALL, LC_MESSAGES, LANG; the variable lambda treats a set but empty
    // value as unset.
    std::string_view locale = variable("LC_ALL");
    if (locale.empty())
        locale = variable("LC_MESSAGES");
    if (locale.empty())
        locale = variable("LANG");
    std::vector<std::string> result = languages(variable("LANGUAGE"), locale);
    // The program's own texts are English, which stands whenever nothing else is chosen.
    if (result.empty())
        result.push_back("en");
    return result;
}

std::filesystem::path ProcHostMachine::programPath() const
{
    std::error_code error;
    // With the error_code overload, a failure returns an empty path instead of throwing.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::filesystem::path ProcHostMachine::homeFolder() const
{
    // HOME counts only when it is an absolute path; otherwise the password entry's home is used,
    // and "" if there is none.
    if (const char* home = std::getenv("HOME"); home && *home == '/')
        return home;
    const passwd* entry = account();
    return entry && entry->pw_dir ? entry->pw_dir : "";
}

std::string ProcHostMachine::userName() const
{
    const passwd* entry = account();
    return entry && entry->pw_name ? entry->pw_name : "";
}

std::string ProcHostMachine::fullUserName() const
{
    const passwd* entry = account();
    if (!entry || !entry->pw_gecos)
        return "";
    std::string_view gecos(entry->pw_gecos);
    // The full name is the part of GECOS before the first comma.
    return std::string(gecos.substr(0, gecos.find(',')));
}

std::string ProcHostMachine::computerName() const
{
    char name[256] = {};
    // Passing one byte less than the buffer keeps a final zero byte, because gethostname may leave
    // a cut-off name unterminated.
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

}  // namespace murel::Linux
