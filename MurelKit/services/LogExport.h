#pragma once

#include "support/Date.h"
#include "support/Logger.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The process's recent kit log lines as one plain text, cut to a size and without personal data.
namespace murel::LogExport {

// Who the text must not name.
struct Identity {
    std::filesystem::path homeFolder;
    std::string userName;
    std::string fullUserName;
    std::string computerName;

    // From the installed machine; empty when none is installed.
    static Identity current();
};

// The kit subsystem's messages of the last minutes before now from the process's log store.
std::string recent(std::int64_t minutes, std::int64_t maxBytes, Date now);
std::string recent(const std::vector<LogEntry>& entries, std::int64_t minutes, std::int64_t maxBytes, Date now, const Identity& identity);

// "2026-03-01T08:05:09Z [Stage] error message".
std::string line(const LogEntry& entry);
// The last maxBytes bytes, starting at a line when a line break is kept. Never splits a UTF-8
// sequence: its leading continuation bytes are dropped.
std::string cut(std::string_view text, std::int64_t maxBytes);
std::string anonymised(std::string_view text, const Identity& identity);

}  // namespace murel::LogExport
