/*
 * Describes the host machine by reading small text files under root_ (os-release, DMI, cpuinfo,
 * meminfo), plus uname, the password database, the locale variables and the host name. The static
 * parsers work on plain text, and the instance methods feed them what read returns, so they can be
 * driven with text directly. read gives an empty string for a missing or unreadable file, which
 * each parser turns into no value or 0.
 */
#include "linux/services/ProcHostMachine.h"

#include "support/FileText.h"
#include "support/Unicode.h"
#include "support/XdgFolders.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sstream>
#include <sys/utsname.h>
#include <unistd.h>
#include <vector>

namespace murel::Linux {

namespace {

// This splits on newlines. A last line without a newline is still kept, and a trailing newline
// adds no empty line.
std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::istringstream stream {std::string(text)};
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// The user's account entry, copied out: getpwuid's shared buffer is not safe on the threads the
// log export may run on.
struct Account {
    std::string name;
    std::string home;
    std::string gecos;
};

Account account()
{
    // sysconf may answer -1 when it has no suggestion; a 16384-byte buffer is used then.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<size_t>(suggested) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    // On ERANGE the buffer doubles and the lookup runs again, stopping once it reaches 1 MiB. Any
    // other failure, or no entry, leaves found null.
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < 1024 * 1024)
        buffer.resize(buffer.size() * 2);
    // With no entry for the user, the name, home and gecos are all empty.
    if (!found)
        return {};
    auto text = [](const char* value) { return value ? std::string(value) : std::string(); };
    return {text(found->pw_name), text(found->pw_dir), text(found->pw_gecos)};
}

}  // namespace

std::string ProcHostMachine::read(std::string_view relative) const
{
    // These files are small; a bound keeps a strange one from costing much.
    return FileText::prefix(root_ / relative, 256 * 1024).value_or("");
}

std::optional<std::string> ProcHostMachine::osReleaseValue(std::string_view text, std::string_view key)
{
    for (const std::string& line : lines(text)) {
        // The key must be followed directly by '='. For key "NAME", the line "NAME_X=1" is skipped
        // because the character after the key is '_'.
        if (line.size() <= key.size() || line.compare(0, key.size(), key) != 0 || line[key.size()] != '=')
            continue;
        std::string value = Unicode::trimmingWhitespace(std::string_view(line).substr(key.size() + 1));
        // One matching pair of single or double quotes is stripped, so "\"My OS 1\"" gives My OS
        // 1. A lone or mismatched quote stays as it is.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first matching line wins; later duplicates are ignored.
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> ProcHostMachine::cpuInfoValue(std::string_view text, std::string_view key)
{
    for (const std::string& line : lines(text)) {
        size_t colon = line.find(':');
        // The key is compared after trimming, so "model name\t: X" matches the key "model name".
        if (colon == std::string::npos || Unicode::trimmingWhitespace(std::string_view(line).substr(0, colon)) != key)
            continue;
        std::string value = Unicode::trimmingWhitespace(std::string_view(line).substr(colon + 1));
        // A line with the key but an empty value is passed over, and the search goes on to later
        // lines.
        if (!value.empty())
            return value;
    }
    return std::nullopt;
}

std::uint64_t ProcHostMachine::memoryTotal(std::string_view text)
{
    for (const std::string& line : lines(text)) {
        unsigned long long kilobytes = 0;
        // The line "MemTotal: 16384 kB" gives 16384 × 1024 = 16,777,216 bytes.
        if (std::sscanf(line.c_str(), "MemTotal: %llu kB", &kilobytes) == 1)
            return static_cast<std::uint64_t>(kilobytes) * 1024;
    }
    return 0;
}

std::vector<std::string> ProcHostMachine::languages(std::string_view languageList, std::string_view locale)
{
    std::vector<std::string> result;
    auto add = [&](std::string_view name) {
        // The code is cut at the first '_', '.' or '@', so "sr@latin" gives "sr". Empty codes, C,
        // POSIX and repeats are dropped, which keeps the order of first appearance.
        std::string code(name.substr(0, name.find_first_of("_.@")));
        if (code.empty() || code == "C" || code == "POSIX" || std::find(result.begin(), result.end(), code) != result.end())
            return;
        result.push_back(code);
    };
    // LANGUAGE only counts with a real locale, as gettext reads it.
    std::string_view localeCode = locale.substr(0, locale.find_first_of("_.@"));
    // LANGUAGE "fr:de" with locale "en_US.UTF-8" gives fr, de, en. With locale "C", or no locale,
    // the list is ignored.
    if (!locale.empty() && localeCode != "C" && localeCode != "POSIX") {
        size_t start = 0;
        // The <= lets the item after the last colon be taken. An empty list yields one empty item,
        // which add drops.
        while (start <= languageList.size()) {
            size_t end = std::min(languageList.find(':', start), languageList.size());
            add(languageList.substr(start, end - start));
            start = end + 1;
        }
    }
    // The locale's own code comes after the LANGUAGE entries, and is dropped if it is already
    // among them.
    add(locale);
    return result;
}

std::string ProcHostMachine::operatingSystemVersion() const
{
    // Without os-release or PRETTY_NAME the name is just "Linux". When uname succeeds, the kernel
    // name, release and machine are appended after a comma.
    std::string name = osReleaseValue(read("etc/os-release"), "PRETTY_NAME").value_or("Linux");
    utsname system {};
    if (uname(&system) == 0)
        name += std::string(", ") + system.sysname + " " + system.release + " " + system.machine;
    // These files may hold any bytes; the report is text.
    return Unicode::repairedUTF8(name);
}

std::optional<std::string> ProcHostMachine::modelName() const
{
    // Firmware strings end at their first zero byte.
    std::string bytes = read("sys/class/dmi/id/product_name");
    // The text is cut at the zero byte, repaired, then trimmed, so "Model X\n" gives "Model X".
    // Blank or missing text gives no model.
    std::string name = Unicode::trimmingWhitespace(Unicode::repairedUTF8(bytes.substr(0, bytes.find('\0'))));
    if (name.empty())
        return std::nullopt;
    return name;
}

std::optional<std::string> ProcHostMachine::processorName() const
{
    std::optional<std::string> name = cpuInfoValue(read("proc/cpuinfo"), "model name");
    // Repair only runs on a value that was found; a missing key stays absent.
    return name ? std::optional(Unicode::repairedUTF8(*name)) : std::nullopt;
}

std::uint64_t ProcHostMachine::physicalMemoryBytes() const { return memoryTotal(read("proc/meminfo")); }

std::vector<std::string> ProcHostMachine::preferredLanguages() const
{
    auto variable = [](const char* name) -> std::string_view {
        const char* value = std::getenv(name);
        // An empty variable counts as unset, so the search falls through to the next one.
        return value && *value ? value : "";
    };
    // LC_ALL, then LC_MESSAGES, then LANG: the order in which the C library picks the message
    // locale.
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
    // An unreadable link gives an empty path through the error code, without throwing.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

std::filesystem::path ProcHostMachine::homeFolder() const
{
    return XdgFolders::homeFolder();
}

std::string ProcHostMachine::userName() const
{
    // Each call looks up the password database afresh; nothing is cached.
    return account().name;
}

std::string ProcHostMachine::fullUserName() const
{
    std::string gecos = account().gecos;
    // Only the first comma-separated GECOS field is the full name, so "Full Name,Room 1,," gives
    // "Full Name"; with no comma, the whole field is used.
    return gecos.substr(0, gecos.find(','));
}

std::string ProcHostMachine::computerName() const
{
    char name[256] = {};
    // One byte is held back, so the zeroed array still ends in a zero when gethostname truncates
    // the name. A failure gives an empty string.
    if (gethostname(name, sizeof name - 1) != 0)
        return "";
    return name;
}

}  // namespace murel::Linux
