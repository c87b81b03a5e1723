#pragma once

#include <stdexcept>
#include <string>

namespace murel {

// A stored value that cannot be decoded as a whole (the top level is not what it must be).
// Single bad keys never raise it: they keep their defaults.
class DecodingError : public std::runtime_error {
public:
    explicit DecodingError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace murel
