#pragma once

#include "platform/DefaultsSuite.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace murel::testing {

// A user-defaults suite in memory. Suites made with otherProcess() share the values, as two
// processes share one suite file. Records every change.
class FakeDefaultsSuite final : public DefaultsSuite {
public:
    FakeDefaultsSuite();

    std::optional<DefaultsValue> object(std::string_view key) const override;
    void set(std::string_view key, DefaultsValue value) override;
    bool trySet(std::string_view key, DefaultsValue value) override;
    void remove(std::string_view key) override;
    void removePersistentDomain(std::string_view name) override;
    Subscription watchChanges(std::function<void()> changed) override;

    // Another handle on the same values.
    std::shared_ptr<FakeDefaultsSuite> otherProcess() const;

    // Keys passed to set, in order, through this handle.
    std::vector<std::string> writes() const;
    std::vector<std::string> removedDomains() const;
    size_t count() const;
    // While true, writes through this handle store nothing and report failure.
    void failWrites(bool failing);
    // Stores a value as a person editing the suite would, then tells every watch of any
    // handle on these values; nothing is recorded as written.
    void editOutside(std::string_view key, DefaultsValue value);
    // Watches of this handle that have not ended.
    size_t watchCount() const;

private:
    struct Values {
        std::mutex lock;
        std::map<std::string, DefaultsValue, std::less<>> entries;
        std::vector<std::shared_ptr<std::function<void()>>> watches;
    };
    explicit FakeDefaultsSuite(std::shared_ptr<Values> values);

    std::shared_ptr<Values> values_;
    mutable std::mutex lock_;
    std::vector<std::string> writes_;
    std::vector<std::string> removedDomains_;
    bool failingWrites_ = false;
    std::vector<std::weak_ptr<std::function<void()>>> ownWatches_;
};

// The user's defaults with fake suites, one per name, made on first use; a name listed as
// refused gives no suite.
class FakeUserDefaults final : public UserDefaults {
public:
    std::shared_ptr<DefaultsSuite> suite(std::string_view name) const override;
    std::shared_ptr<DefaultsSuite> standard() const override { return standardSuite; }

    mutable std::map<std::string, std::shared_ptr<FakeDefaultsSuite>, std::less<>> suites;
    std::vector<std::string> refused;
    std::shared_ptr<FakeDefaultsSuite> standardSuite = std::make_shared<FakeDefaultsSuite>();
};

}  // namespace murel::testing
