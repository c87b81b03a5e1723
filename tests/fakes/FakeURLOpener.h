#pragma once

#include "platform/URLOpener.h"

#include <string>
#include <vector>

namespace murel::testing {

// Records the URLs it was asked to open; answers as the test says.
class FakeURLOpener final : public URLOpener {
public:
    bool open(const std::string& url) override
    {
        opened.push_back(url);
        return handled;
    }

    std::vector<std::string> opened;
    bool handled = true;
};

}  // namespace murel::testing
