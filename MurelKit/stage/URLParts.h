#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murel {

// The parts of an absolute URL that the stage checks before it serves or navigates:
// scheme://[user@]host[:port]/path?query#fragment.
struct URLParts {
    std::string scheme;                 // as written
    std::optional<std::string> host;    // absent without "//"; as written
    std::optional<std::string> port;    // digits; absent when none is written
    std::string path;                   // still percent-encoded

    // Absent when text has no scheme or its authority is malformed (a port that is not digits,
    // an unclosed "[").
    static std::optional<URLParts> parse(std::string_view text);

    // The path with its percent escapes decoded; absent when an escape is malformed.
    std::optional<std::string> decodedPath() const;

    bool operator==(const URLParts&) const = default;
};

}  // namespace murel
