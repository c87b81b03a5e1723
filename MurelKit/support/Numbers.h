#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers that leave the process are written and read the same way in every locale.
namespace murel::Numbers {

// Shortest text that reads back as the same double ("0.1", "60", "1e+21").
std::string format(double value);
// Fixed number of decimals ("12.3" for format(12.345, 1)).
std::string format(double value, int decimals);
std::string format(std::int64_t value);

// The integer part, held to the range of an int64 (NaN counts as 0): a size or a delay of any
// value can be written in a log line without the undefined conversion of one out of range.
std::int64_t wholePart(double value);
// The value as an int64 when it is one exactly; absent for a fraction, NaN, or beyond the range.
std::optional<std::int64_t> exactInt64(double value);

// The whole text must be the number: no blanks, no trailing characters.
std::optional<double> parseDouble(std::string_view text);
std::optional<std::int64_t> parseInt64(std::string_view text);

}  // namespace murel::Numbers
