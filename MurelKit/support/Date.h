#pragma once

#include <compare>

namespace murel {

// A wall-clock moment as seconds since 2001-01-01 00:00:00 UTC.
struct Date {
    double secondsSinceReferenceDate = 0;

    static constexpr double unixEpochOffset = 978307200.0;  // seconds from 1970 to 2001
    static Date now();
    static Date fromUnixTime(double secondsSince1970) { return {secondsSince1970 - unixEpochOffset}; }
    double unixTime() const { return secondsSinceReferenceDate + unixEpochOffset; }

    auto operator<=>(const Date&) const = default;
};

}  // namespace murel
