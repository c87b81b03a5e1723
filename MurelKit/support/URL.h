#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace murel {

// An absolute URL split by the generic syntax, without a base URL and without normalising
// anything: scheme:[//[user@]host[:port]]path[?query][#fragment].
struct URL {
    std::string scheme;                   // as written, case kept
    std::optional<std::string> host;      // absent without "//"; as written, user information dropped
    std::optional<std::string> port;      // digits; absent when none is written ("host:" names none)
    std::string path;                     // still percent-encoded
    std::optional<std::string> query;     // after "?", still percent-encoded; absent without "?"
    std::optional<std::string> fragment;  // after "#", still percent-encoded; absent without "#"

    // Absent when text has no scheme or its authority is malformed (a port that is not digits,
    // an unclosed "["). Characters are not checked: callers that need clean text check it first.
    static std::optional<URL> parse(std::string_view text);
    // A letter, then letters, digits, "+", "-" or ".".
    static bool isScheme(std::string_view text);

    bool operator==(const URL&) const = default;
};

// text with every byte escaped as "%XX" except the unreserved characters (letters, digits,
// "-", ".", "_", "~") and those in alsoAllowed: as a query value, no "&", "=", "#", "?" or "+"
// in it can add items or start a fragment.
std::string percentEncoded(std::string_view text, std::string_view alsoAllowed = {});

// text with its percent escapes decoded ("+" stays "+"); absent when a "%" is not followed by
// two hexadecimal digits.
std::optional<std::string> percentDecoded(std::string_view text);

}  // namespace murel
