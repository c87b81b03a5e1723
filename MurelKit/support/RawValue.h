#pragma once

#include <array>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

namespace murel {

// The words an enumeration is written as (JSON, settings). Each enumeration specialises this
// with its table, in declaration order:
//   template<> struct RawValues<QualityTier> {
//       static constexpr std::pair<QualityTier, std::string_view> table[] = {{QualityTier::battery, "battery"}, ...};
//   };
template<typename Enum>
struct RawValues;

template<typename Enum>
constexpr std::string_view rawValue(Enum value)
{
    for (const auto& [candidate, word] : RawValues<Enum>::table)
        if (candidate == value)
            return word;
    return {};
}

// Every case, in declaration order.
template<typename Enum>
constexpr auto allCases()
{
    constexpr size_t count = std::size(RawValues<Enum>::table);
    std::array<Enum, count> cases {};
    for (size_t index = 0; index < count; ++index)
        cases[index] = RawValues<Enum>::table[index].first;
    return cases;
}

// The case written as word (exact comparison), or absent.
template<typename Enum>
constexpr std::optional<Enum> fromRaw(std::string_view word)
{
    for (const auto& [candidate, candidateWord] : RawValues<Enum>::table)
        if (candidateWord == word)
            return candidate;
    return std::nullopt;
}

}  // namespace murel
