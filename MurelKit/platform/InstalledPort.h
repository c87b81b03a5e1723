#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace murel {

// The one instance of a port that a program installs at start-up (tests install fakes). The
// machine is process-wide by nature, so this is the kit's one kind of global; any thread may
// read it.
template<typename Port>
class InstalledPort {
public:
    std::shared_ptr<Port> get() const
    {
        std::lock_guard guard(lock_);
        return port_;
    }

    // The installed port; a program that uses one it never installed is wrong, so this throws.
    Port& required(const char* what) const
    {
        std::lock_guard guard(lock_);
        if (!port_)
            throw std::logic_error(std::string("no ") + what + " installed");
        return *port_;
    }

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
