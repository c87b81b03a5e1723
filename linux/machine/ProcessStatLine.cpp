/*
 * Parses the numbers it needs from a /proc stat line by skipping fields separated by spaces.
 */
#include "linux/machine/ProcessStatLine.h"

#include <charconv>

namespace murel::Linux {

// Reads one unsigned decimal after any spaces and consumes it; the spaces are consumed even when
// no number follows.
std::optional<uint64_t> nextProcNumber(std::string_view& text)
{
    size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc())
        return std::nullopt;
    text.remove_prefix(size_t(end - text.data()));
    return value;
}

namespace {

bool skipFields(std::string_view& text, int count)
{
    for (int index = 0; index < count; ++index) {
        size_t start = text.find_first_not_of(' ');
        if (start == std::string_view::npos)
            return false;
        size_t end = text.find(' ', start);
        // A field with no space after it runs to the end and leaves text empty.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end);
    }
    return true;
}

}  // namespace

// Fields after the name: state (3), ppid (4), ..., utime (14), stime (15), ..., starttime (22).
std::optional<ProcessStatLine> ProcessStatLine::parse(std::string_view text)
{
    // The name in parentheses may hold spaces or ")" itself, so the last ")" marks where it ends.
    size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    std::string_view rest = text.substr(close + 1);
    std::optional<uint64_t> parent, user, system, start;
    // After ppid, nine fields (5 to 13) are skipped to reach utime, and six (16 to 21) to reach
    // starttime.
    if (!skipFields(rest, 1) || !(parent = nextProcNumber(rest)) || !skipFields(rest, 9) || !(user = nextProcNumber(rest))
        || !(system = nextProcNumber(rest)) || !skipFields(rest, 6) || !(start = nextProcNumber(rest)))
        return std::nullopt;
    return ProcessStatLine {int32_t(*parent), *user, *system, *start};
}

}  // namespace murel::Linux
