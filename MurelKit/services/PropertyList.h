#pragma once

#include "platform/DefaultsValue.h"
#include "support/Bytes.h"

#include <cstdint>
#include <optional>
#include <string_view>

// Property lists in XML or binary form, read into the values user defaults hold.
namespace murel::PropertyList {

// Larger input is not read.
inline constexpr size_t maximumBytes = 8 * 1024 * 1024;
// Deeper nesting makes the whole list unreadable.
inline constexpr int maximumDepth = 256;
// So does a list that, with a binary list's shared objects counted wherever they are
// referenced, holds more values than this (each costs a value here, and an XML list's a node
// in libplist too).
inline constexpr std::uint64_t maximumValues = 100'000;
// And one whose strings and data, counted the same way, add up to more bytes than this (real
// lists of the kinds read here hold a few megabytes at most).
inline constexpr std::uint64_t maximumExpandedBytes = 8 * 1024 * 1024;

// Absent when bytes are no property list, and when a string or key holds U+0000. Dates become
// seconds since 2001 as numbers and keyed-archive references integers.
std::optional<DefaultsValue> read(std::string_view bytes);
std::optional<DefaultsValue> read(const Bytes& bytes);

// What the property-list library makes of bytes, in either form, turned into values as read()
// turns XML lists. Nothing bounds it: it is for bytes already known to be small and shallow,
// such as the lists that show a binary list reads here as it reads there.
std::optional<DefaultsValue> readThroughLibrary(std::string_view bytes);

}  // namespace murel::PropertyList
