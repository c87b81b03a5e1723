#pragma once

#include "platform/DefaultsValue.h"
#include "support/Bytes.h"

#include <optional>
#include <string_view>

// Property lists in XML or binary form, read into the values user defaults hold.
namespace murel::PropertyList {

// Larger input is not read.
inline constexpr size_t maximumBytes = 16 * 1024 * 1024;
// Deeper nesting makes the whole list unreadable.
inline constexpr int maximumDepth = 256;

// Absent when bytes are no property list. Dates become seconds since 2001 as numbers and
// keyed-archive references integers.
std::optional<DefaultsValue> read(std::string_view bytes);
std::optional<DefaultsValue> read(const Bytes& bytes);

}  // namespace murel::PropertyList
