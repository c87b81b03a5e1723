/*
 * Keeps the entries and watches in a Values block behind its own mutex, shared by every handle
 * made with otherProcess(), while each handle keeps its own record of writes, removed domains,
 * failure switch and weak copies of its watches under a second mutex. Writes through set or trySet
 * only store and record; they call no watch, and only editOutside does. A Subscription captures
 * the shared block and the watch, so ending it removes the watch even after the handle that made
 * it is gone.
 */
#include "fakes/FakeDefaultsSuite.h"

#include <algorithm>

namespace murel::testing {

FakeDefaultsSuite::FakeDefaultsSuite() : values_(std::make_shared<Values>()) {}

FakeDefaultsSuite::FakeDefaultsSuite(std::shared_ptr<Values> values) : values_(std::move(values)) {}

std::optional<DefaultsValue> FakeDefaultsSuite::object(std::string_view key) const
{
    std::lock_guard guard(values_->lock);
    auto found = values_->entries.find(key);
    if (found == values_->entries.end())
        return std::nullopt;
    return found->second;
}

// The result of trySet is dropped, so a write refused by failWrites passes silently here.
void FakeDefaultsSuite::set(std::string_view key, DefaultsValue value) { trySet(key, std::move(value)); }

// The failure switch, the store and the record are taken one lock at a time; a refused write
// stores nothing and records no key.
bool FakeDefaultsSuite::trySet(std::string_view key, DefaultsValue value)
{
    {
        std::lock_guard guard(lock_);
        if (failingWrites_)
            return false;
    }
    {
        std::lock_guard guard(values_->lock);
        values_->entries.insert_or_assign(std::string(key), std::move(value));
    }
    std::lock_guard guard(lock_);
    writes_.emplace_back(key);
    return true;
}

void FakeDefaultsSuite::failWrites(bool failing)
{
    std::lock_guard guard(lock_);
    failingWrites_ = failing;
}

// Removal is neither recorded in writes nor reported to any watch.
void FakeDefaultsSuite::remove(std::string_view key)
{
    std::lock_guard guard(values_->lock);
    if (auto found = values_->entries.find(key); found != values_->entries.end())
        values_->entries.erase(found);
}

// Only records the name; the stored entries are left as they are.
void FakeDefaultsSuite::removePersistentDomain(std::string_view name)
{
    std::lock_guard guard(lock_);
    removedDomains_.emplace_back(name);
}

// The watch goes into the shared list, where editOutside on any handle reaches it, and a weak copy
// goes into ownWatches_ so watchCount can tell this handle's watches apart.
Subscription FakeDefaultsSuite::watchChanges(std::function<void()> changed)
{
    auto watch = std::make_shared<std::function<void()>>(std::move(changed));
    {
        std::lock_guard guard(values_->lock);
        values_->watches.push_back(watch);
    }
    std::lock_guard guard(lock_);
    ownWatches_.push_back(watch);
    return Subscription([values = values_, watch] {
        std::lock_guard guard(values->lock);
        std::erase(values->watches, watch);
    });
}

// The watch list is copied under the lock and the copies are called after it is released, so a
// watch may read the suite or end its subscription without blocking on the non-recursive shared
// mutex.
void FakeDefaultsSuite::editOutside(std::string_view key, DefaultsValue value)
{
    std::vector<std::shared_ptr<std::function<void()>>> watches;
    {
        std::lock_guard guard(values_->lock);
        values_->entries.insert_or_assign(std::string(key), std::move(value));
        watches = values_->watches;
    }
    for (const auto& watch : watches)
        (*watch)();
}

// A watch counts only while its function is alive and still in the shared list, so one whose
// Subscription has ended no longer counts; the handle's lock is taken before the shared one.
size_t FakeDefaultsSuite::watchCount() const
{
    std::lock_guard guard(lock_);
    return std::count_if(ownWatches_.begin(), ownWatches_.end(), [&](const auto& watch) {
        auto live = watch.lock();
        if (!live)
            return false;
        std::lock_guard valuesGuard(values_->lock);
        return std::find(values_->watches.begin(), values_->watches.end(), live) != values_->watches.end();
    });
}

// The constructor taking a Values block is private, so make_shared cannot reach it; the new handle
// starts with empty records and no watches of its own.
std::shared_ptr<FakeDefaultsSuite> FakeDefaultsSuite::otherProcess() const
{
    return std::shared_ptr<FakeDefaultsSuite>(new FakeDefaultsSuite(values_));
}

std::vector<std::string> FakeDefaultsSuite::writes() const
{
    std::lock_guard guard(lock_);
    return writes_;
}

std::vector<std::string> FakeDefaultsSuite::removedDomains() const
{
    std::lock_guard guard(lock_);
    return removedDomains_;
}

size_t FakeDefaultsSuite::count() const
{
    std::lock_guard guard(values_->lock);
    return values_->entries.size();
}

// A refused name gives null every time; any other name makes its suite on the first call and gives
// the same pointer on later calls, which the mutable map allows from this const method.
std::shared_ptr<DefaultsSuite> FakeUserDefaults::suite(std::string_view name) const
{
    if (std::find(refused.begin(), refused.end(), name) != refused.end())
        return nullptr;
    auto [entry, inserted] = suites.try_emplace(std::string(name), nullptr);
    if (inserted)
        entry->second = std::make_shared<FakeDefaultsSuite>();
    return entry->second;
}

}  // namespace murel::testing
