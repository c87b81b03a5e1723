#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace murel::testing {

// Sets an environment variable (or unsets it, for an absent value) for one test and puts the
// old value back when it goes. Without a value it only keeps the variable to put back.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const char* name) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
    }
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : ScopedEnvironment(name)
    {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnvironment()
    {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace murel::testing
