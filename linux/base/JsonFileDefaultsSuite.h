#pragma once

#include "platform/DefaultsSuite.h"
#include "support/FileIdentity.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace murel::Linux {

// A user-defaults suite kept as one JSON file, <folder>/<name>.json, that people may edit.
// Every read reads the file afresh (parsing it again only when its text changed); every change
// takes an exclusive lock on <name>.json.lock, reads, changes one key and replaces the file
// atomically, keeping the permissions the person gave it, so two processes never lose each
// other's keys. Data that holds JSON text is written as that JSON. A file that is not JSON is
// moved aside before the first write over it, never overwritten; what is no regular file (a
// named pipe, a folder, a device) is told, never waited on, read or written over.
class JsonFileDefaultsSuite final : public DefaultsSuite {
public:
    // The identity of one version of a file: a file rewritten or replaced has another.
    using FileState = FileIdentity;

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
    // A file left holding nothing goes, and its lock file with it.
    void removeLeavingNothing(std::string_view key) override;
    // Removes the suite file and its lock file.
    void removePersistentDomain(std::string_view name) override;
    // Changes to the file that this handle did not make; through the calling thread's GLib
    // main context, once the file has been quiet. A file that does not read is reported only
    // when it still does not once it has been quiet again: a save caught half done is not.
    Subscription watchChanges(std::function<void()> changed) override;

    // Why the file, which is there, cannot be read as a suite; absent when it reads or is missing.
    std::optional<std::string> whyUnreadable() const override;
    std::string location() const override { return file().string(); }

    const std::string& name() const { return name_; }
    std::filesystem::path file() const;

private:
    struct Memory;

    JsonFileDefaultsSuite(std::string name, std::filesystem::path folder);
    // What a change that leaves no member does with the file.
    enum class Emptied { keep, remove };
    // Runs change on the stored members under the lock; false when nothing could be stored.
    bool modify(const std::function<bool(nlohmann::json&)>& change, Emptied emptied = Emptied::keep);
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
