#pragma once

#include "platform/DefaultsSuite.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace murel::Linux {

// A user-defaults suite kept as one JSON file, <folder>/<name>.json, that people may edit.
// Every read reads the file afresh; every change takes an exclusive lock on <name>.json.lock,
// reads, changes one key and replaces the file atomically, so two processes never lose each
// other's keys. Data that holds JSON text is written as that JSON. A file that is not JSON is
// moved aside before the first write over it, never overwritten.
class JsonFileDefaultsSuite final : public DefaultsSuite {
public:
    // The identity of one version of a file: a file rewritten or replaced has another.
    struct FileState {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t size = 0;
        std::int64_t modifiedSeconds = 0;
        std::int64_t modifiedNanoseconds = 0;
        bool operator==(const FileState&) const = default;
    };

    ~JsonFileDefaultsSuite() override;

    // nullptr when the name is refused (see isValidName).
    static std::shared_ptr<JsonFileDefaultsSuite> open(std::string_view name, std::filesystem::path folder = defaultFolder());
    // A name is one safe file name: not empty, not ".", without "/", "..", or a NUL character.
    static bool isValidName(std::string_view name);
    // $XDG_CONFIG_HOME/murel when that is an absolute path, otherwise ~/.config/murel.
    static std::filesystem::path defaultFolder();

    std::optional<DefaultsValue> object(std::string_view key) const override;
    std::optional<std::string> unreadable(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    bool trySet(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    // Removes the suite file and its lock file.
    void removePersistentDomain(std::string_view name) override;
    // Changes to the file that this handle did not make; through the calling thread's GLib
    // main context.
    Subscription watchChanges(std::function<void()> changed) override;

    const std::string& name() const { return name_; }
    std::filesystem::path file() const;

private:
    struct Memory;

    JsonFileDefaultsSuite(std::string name, std::filesystem::path folder);
    // Runs change on the stored members under the lock; false when nothing could be stored.
    bool modify(const std::function<bool(nlohmann::json&)>& change);
    void moveAside() const;

    std::string name_;
    std::filesystem::path folder_;
    std::shared_ptr<Memory> memory_;  // shared with the watches, which may outlive this handle
};

// The user's defaults as one JSON file per suite in one folder; the standard suite is named
// by the app bundle identifier.
class JsonFileUserDefaults final : public UserDefaults {
public:
    explicit JsonFileUserDefaults(std::filesystem::path folder = JsonFileDefaultsSuite::defaultFolder());

    std::shared_ptr<DefaultsSuite> suite(std::string_view name) const override;
    std::shared_ptr<DefaultsSuite> standard() const override;

private:
    std::filesystem::path folder_;
};

}  // namespace murel::Linux
