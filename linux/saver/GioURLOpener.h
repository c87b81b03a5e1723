#pragma once

#include "platform/URLOpener.h"

namespace murel::Linux {

// Opens URLs with GIO's default handler of their scheme.
class GioURLOpener final : public URLOpener {
public:
    bool open(const std::string& url) override;
};

}  // namespace murel::Linux
