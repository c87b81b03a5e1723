#pragma once

#include "support/Date.h"
#include "support/RawValue.h"

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel {

enum class LogLevel { debug, info, notice, error, fault };
template<>
struct RawValues<LogLevel> {
    static constexpr std::pair<LogLevel, std::string_view> table[] = {
        {LogLevel::debug, "debug"}, {LogLevel::info, "info"}, {LogLevel::notice, "notice"}, {LogLevel::error, "error"}, {LogLevel::fault, "fault"}};
};

struct LogEntry {
    Date date;
    LogLevel level = LogLevel::info;
    std::string subsystem;
    std::string category;
    std::string message;
    int processID = 0;

    bool operator==(const LogEntry&) const = default;
};

// An argument that must not reach the log: it is stored and printed as "<private>".
template<typename Value>
struct PrivateArgument {
    const Value& value;
};
template<typename Value>
PrivateArgument<Value> privately(const Value& value)
{
    return {value};
}

// Where every logger of the process writes: stderr and a ring buffer that the log export
// reads back. Process-wide, like the platform log it stands in for.
class LogStore {
public:
    static LogStore& shared();

    void append(LogEntry entry);
    std::vector<LogEntry> entries() const;
    void clear();
    // Lines at this level or above also go to stderr (MUREL_LOG_STDERR sets it: "off", "debug", ...;
    // notice when unset).
    void setStderrLevel(std::optional<LogLevel> level);
    std::optional<LogLevel> stderrLevel() const;

    static constexpr size_t capacity = 20000;

private:
    LogStore();
    mutable std::mutex lock_;
    std::vector<LogEntry> ring_;
    size_t next_ = 0;
    std::optional<LogLevel> stderrLevel_;
};

// A logger of one subsystem and category. Plain value: two loggers with the same category
// write to the same place.
class Logger {
public:
    Logger(std::string subsystem, std::string category) : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    template<typename... Arguments>
    void debug(fmt::format_string<Arguments...> format, Arguments&&... arguments) const
    {
        write(LogLevel::debug, fmt::format(format, std::forward<Arguments>(arguments)...));
    }
    template<typename... Arguments>
    void info(fmt::format_string<Arguments...> format, Arguments&&... arguments) const
    {
        write(LogLevel::info, fmt::format(format, std::forward<Arguments>(arguments)...));
    }
    template<typename... Arguments>
    void notice(fmt::format_string<Arguments...> format, Arguments&&... arguments) const
    {
        write(LogLevel::notice, fmt::format(format, std::forward<Arguments>(arguments)...));
    }
    template<typename... Arguments>
    void error(fmt::format_string<Arguments...> format, Arguments&&... arguments) const
    {
        write(LogLevel::error, fmt::format(format, std::forward<Arguments>(arguments)...));
    }
    template<typename... Arguments>
    void fault(fmt::format_string<Arguments...> format, Arguments&&... arguments) const
    {
        write(LogLevel::fault, fmt::format(format, std::forward<Arguments>(arguments)...));
    }

    bool operator==(const Logger&) const = default;

private:
    void write(LogLevel level, std::string message) const;

    std::string subsystem_;
    std::string category_;
};

}  // namespace murel

template<typename Value>
struct fmt::formatter<murel::PrivateArgument<Value>> : fmt::formatter<std::string_view> {
    template<typename Context>
    auto format(const murel::PrivateArgument<Value>&, Context& context) const
    {
        return fmt::formatter<std::string_view>::format("<private>", context);
    }
};
