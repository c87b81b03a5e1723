/*
 * Keeps every log line of the process in one mutex-guarded store. A Logger stamps its message with
 * time, level, names and process id. The store echoes the line to stderr at or above the set level
 * and keeps the newest capacity entries in a ring.
 */
#include "support/Logger.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace murel {

namespace {

std::optional<LogLevel> stderrLevelFromEnvironment()
{
    // A normal run prints only what a person must act on; info and debug lines are asked for.
    const char* setting = std::getenv("MUREL_LOG_STDERR");
    if (!setting)
        return LogLevel::notice;
    std::string_view text(setting);
    if (text == "off" || text == "0")
        return std::nullopt;
    // An unrecognised setting falls back to notice, as when unset.
    return fromRaw<LogLevel>(text).value_or(LogLevel::notice);
}

}  // namespace

LogStore& LogStore::shared()
{
    static LogStore store;
    return store;
}

LogStore::LogStore() : stderrLevel_(stderrLevelFromEnvironment()) { ring_.reserve(1024); }

void LogStore::append(LogEntry entry)
{
    std::lock_guard guard(lock_);
    if (stderrLevel_ && entry.level >= *stderrLevel_)
        std::fprintf(stderr, "[%s:%s] %s: %s\n", entry.subsystem.c_str(), entry.category.c_str(),
            std::string(rawValue(entry.level)).c_str(), entry.message.c_str());
    if (ring_.size() < capacity) {
        ring_.push_back(std::move(entry));
        return;
    }
    // Once full, next_ marks the oldest entry, which is overwritten before next_ advances: with
    // capacity 3, the fourth entry replaces slot 0 and next_ becomes 1.
    ring_[next_] = std::move(entry);
    next_ = (next_ + 1) % capacity;
}

std::vector<LogEntry> LogStore::entries() const
{
    std::lock_guard guard(lock_);
    std::vector<LogEntry> ordered;
    ordered.reserve(ring_.size());
    // Starting at next_ gives oldest first; before the ring fills next_ stays 0, so this is
    // insertion order.
    for (size_t index = 0; index < ring_.size(); ++index)
        ordered.push_back(ring_[(next_ + index) % ring_.size()]);
    return ordered;
}

void LogStore::clear()
{
    std::lock_guard guard(lock_);
    ring_.clear();
    next_ = 0;
}

void LogStore::setStderrLevel(std::optional<LogLevel> level)
{
    std::lock_guard guard(lock_);
    stderrLevel_ = level;
}

std::optional<LogLevel> LogStore::stderrLevel() const
{
    std::lock_guard guard(lock_);
    return stderrLevel_;
}

void Logger::write(LogLevel level, std::string message) const
{
    LogStore::shared().append({Date::now(), level, subsystem_, category_, std::move(message), static_cast<int>(getpid())});
}

}  // namespace murel
