#pragma once

#include "platform/DefaultsValue.h"
#include "support/Observable.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace murel {

// One user-defaults suite: named values that every process of the user shares.
// Safe to use from any thread. Like the platform's defaults, set and remove report no failure
// to the caller (the backend logs it); trySet does, for callers that keep a value to retry.
class DefaultsSuite {
public:
    virtual ~DefaultsSuite() = default;

    // The value stored under key, read afresh from the suite; absent when there is none.
    virtual std::optional<DefaultsValue> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, DefaultsValue value) = 0;
    // Like set; false when the suite could not be written and still holds its older value.
    virtual bool trySet(std::string_view key, DefaultsValue value)
    {
        set(key, std::move(value));
        return true;
    }
    virtual void remove(std::string_view key) = 0;
    // Like remove; a suite left holding nothing goes whole, as if never written. For keys the
    // program kept for itself, so that it leaves nothing the user did not have.
    virtual void removeLeavingNothing(std::string_view key) { remove(key); }
    // Removes every value of the suite called name, this one or another of the same user.
    virtual void removePersistentDomain(std::string_view name) = 0;
    // Calls changed on the calling thread soon after someone changed the suite without a word
    // (a person editing it, a program that announces nothing); it may also call after changes
    // made through it. Until the subscription ends. A suite that cannot tell watches nothing.
    virtual Subscription watchChanges(std::function<void()> changed)
    {
        (void)changed;
        return {};
    }

    // Why key holds something the suite cannot read as any value, in words for the person who
    // wrote it; absent when the key is missing or reads. object() gives absent for such a key.
    virtual std::optional<std::string> unreadable(std::string_view key) const
    {
        (void)key;
        return std::nullopt;
    }
    // Why the suite, which is there, cannot be read at all, in words that follow its name ("is not
    // valid JSON (line 1, column 24)"); absent when it reads or is missing. object() gives absent
    // for every key meanwhile.
    virtual std::optional<std::string> whyUnreadable() const { return std::nullopt; }
    // Where the suite is kept, as a user would look for it (a file's path); empty when there is
    // nothing to name.
    virtual std::string location() const { return {}; }

    // Typed reads: absent when the key is missing or holds another kind of value.
    std::optional<bool> boolean(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<Bytes> data(std::string_view key) const;
};

// The user's defaults: opens suites by name.
class UserDefaults {
public:
    virtual ~UserDefaults() = default;

    // The suite called name; nullptr when no suite of that name can be made.
    virtual std::shared_ptr<DefaultsSuite> suite(std::string_view name) const = 0;
    // The running program's own suite.
    virtual std::shared_ptr<DefaultsSuite> standard() const = 0;
};

// The user's defaults, installed once by each program at start-up; nullptr until then.
std::shared_ptr<const UserDefaults> installedUserDefaults();
void installUserDefaults(std::shared_ptr<const UserDefaults> userDefaults);

}  // namespace murel
