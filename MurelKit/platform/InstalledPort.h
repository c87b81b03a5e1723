#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace murel {

// A port a caller cannot do without: a program that uses one it never installed is wired wrong,
// so this throws std::logic_error("no <what> installed").
template<typename Port>
std::shared_ptr<Port> requiredPort(std::shared_ptr<Port> port, const char* what)
{
    if (!port)
        throw std::logic_error(std::string("no ") + what + " installed");
    return port;
}

// The one instance of a port that a program installs at start-up (tests install fakes). The
// machine is process-wide by nature, so this is the kit's one kind of global; any thread may
// read it.
//
// Every port's accessor says by its shape what a missing port means, the same way for all:
// - a port the kit cannot work without is `Port& port()` and throws through requiredPort;
// - a port the kit can do without is `std::shared_ptr<Port> installedPort()`, nullptr when none
//   is installed (or, for a port with a natural empty answer, a built-in one that has nothing).
//   A caller that cannot go on without it asks through requiredPort too.
template<typename Port>
class InstalledPort {
public:
    std::shared_ptr<Port> get() const
    {
        std::lock_guard guard(lock_);
        return port_;
    }

    Port& required(const char* what) const { return *requiredPort(get(), what); }

    // The installed port, or makeDefault()'s, installed from now on, when there is none yet.
    template<typename MakeDefault>
    std::shared_ptr<Port> getOrInstall(MakeDefault makeDefault)
    {
        std::lock_guard guard(lock_);
        if (!port_)
            port_ = makeDefault();
        return port_;
    }

    void set(std::shared_ptr<Port> port)
    {
        std::lock_guard guard(lock_);
        port_ = std::move(port);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<Port> port_;
};

}  // namespace murel
