#pragma once

#include "platform/DefaultsSuite.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace murel::Linux {

// A user-defaults suite kept as one JSON file, <folder>/<name>.json. Every read reads the file
// afresh; every change takes an exclusive lock on <name>.json.lock, reads, changes one key and
// replaces the file atomically, so two processes never lose each other's keys.
class JsonFileDefaultsSuite final : public DefaultsSuite {
public:
    // nullptr when the name is refused (see isValidName).
    static std::shared_ptr<JsonFileDefaultsSuite> open(std::string_view name, std::filesystem::path folder = defaultFolder());
    // A name is one safe file name: not empty, not ".", without "/", "..", or a NUL character.
    static bool isValidName(std::string_view name);
    // $XDG_CONFIG_HOME/murel when that is an absolute path, otherwise ~/.config/murel.
    static std::filesystem::path defaultFolder();

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    bool trySet(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    void removePersistentDomain(std::string_view name) override;

    const std::string& name() const { return name_; }
    std::filesystem::path file() const;

private:
    JsonFileDefaultsSuite(std::string name, std::filesystem::path folder);

    std::string name_;
    std::filesystem::path folder_;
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
