#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace murel::Linux {

// The fields of a /proc/<pid>/stat line that the kit reads.
struct ProcessStatLine {
    std::int32_t parent = 0;
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    // Clock ticks after boot; tells a process from a later one that got the same pid.
    std::uint64_t startTime = 0;

    // Absent when the line is cut short or malformed. The name in parentheses may itself hold
    // spaces and parentheses, so fields are counted after its last ")".
    static std::optional<ProcessStatLine> parse(std::string_view text);
};

// Splits the next number off a line of space-separated /proc fields; absent when there is none.
std::optional<std::uint64_t> nextProcNumber(std::string_view& text);

}  // namespace murel::Linux
