#include "support/Numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace murel::Numbers {

std::string format(double value)
{
    std::array<char, 64> buffer {};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::string format(double value, int decimals)
{
    decimals = std::max(decimals, 0);
    // Room for the 309 digits of the largest double's integer part, its sign and its point.
    std::string text(static_cast<size_t>(decimals) + 320, '\0');
    auto result = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed, decimals);
    text.resize(static_cast<size_t>(result.ptr - text.data()));
    return text;
}

std::string format(std::int64_t value)
{
    std::array<char, 32> buffer {};
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

std::optional<double> parseDouble(std::string_view text)
{
    double value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::optional<std::int64_t> parseInt64(std::string_view text)
{
    std::int64_t value = 0;
    auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::int64_t wholePart(double value)
{
    if (std::isnan(value))
        return 0;
    // The largest int64 rounds up to 2^63 as a double, so every value below it converts.
    constexpr double limit = 9'223'372'036'854'775'808.0;
    if (value >= limit)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -limit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

std::optional<std::int64_t> exactInt64(double value)
{
    // 2^63 is exact as a double; anything from it upwards does not fit.
    constexpr double limit = 9'223'372'036'854'775'808.0;
    if (!std::isfinite(value) || std::trunc(value) != value || value < -limit || value >= limit)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

}  // namespace murel::Numbers
