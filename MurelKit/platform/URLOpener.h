#pragma once

#include <string>

namespace murel {

// The desktop's way of opening a URL with the application registered for its scheme.
class URLOpener {
public:
    virtual ~URLOpener() = default;

    // False when no application could take it.
    virtual bool open(const std::string& url) = 0;
};

}  // namespace murel
