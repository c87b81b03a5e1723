#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace murel {

// Crash guard of imported items: while an item plays, a mark file names it with this process
// and boot; a mark that outlives its process (or its boot) puts the item into quarantine at
// the next sweep. Several processes share the folder. No operation reports an error: a guard
// that cannot reach its files simply guards nothing. A plain value, usable from any thread.
class LookGuard {
public:
    // One mark file.
    struct Mark {
        std::filesystem::path file;

        bool operator==(const Mark&) const = default;
    };

    using IsAlive = std::function<bool(std::int32_t pid)>;

    LookGuard(std::filesystem::path directory, std::int32_t pid, std::string bootSession, IsAlive isAlive);

    // A guard on the shared folders for this process, this boot and the real process table.
    static LookGuard shared();

    // The kernel's id of the running boot, read from bootIDFile; empty when it cannot be read.
    static std::string systemBootSession(const std::filesystem::path& bootIDFile = "/proc/sys/kernel/random/boot_id");
    // Signal 0 reaches the process, or is refused because it belongs to someone else. A pid of
    // 0 or below names a process group, never one process, so it is not alive.
    static bool processIsAlive(std::int32_t pid);

    // The file name stem of an item: the first 16 bytes of the SHA-256 of its id, in hex.
    static std::string name(std::string_view look);

    const std::filesystem::path& directory() const { return directory_; }
    std::int32_t pid() const { return pid_; }
    const std::string& bootSession() const { return bootSession_; }

    // Writes a new mark for this process; absent when it could not be written.
    std::optional<Mark> begin(std::string_view look) const;
    void end(const Mark& mark) const;
    // Removes every mark of this process and boot.
    void endAll() const;
    // Quarantines the items of marks left by dead processes or earlier boots, and returns
    // every quarantined item.
    std::set<std::string> sweep() const;
    void quarantine(std::string_view look) const;
    bool isQuarantined(std::string_view look) const;
    std::set<std::string> quarantined() const;
    void release(std::string_view look) const;

private:
    bool writeQuarantine(std::string_view look) const;
    std::filesystem::path marksFolder() const;
    std::filesystem::path quarantineFolder() const;

    std::filesystem::path directory_;
    std::int32_t pid_;
    std::string bootSession_;
    IsAlive isAlive_;
};

}  // namespace murel

template<>
struct std::hash<murel::LookGuard::Mark> {
    size_t operator()(const murel::LookGuard::Mark& mark) const noexcept { return std::filesystem::hash_value(mark.file); }
};
