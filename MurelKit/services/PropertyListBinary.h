#pragma once

#include "platform/DefaultsValue.h"

#include <optional>
#include <string_view>

namespace murel::PropertyList {

// A binary list's value, or absent when it is none, holds a kind the values here cannot hold,
// or passes the bounds of PropertyList.h (a string or key holding U+0000 included). Read as
// libplist would read it, without its tree: libplist builds a node, two allocations, for every
// place an object is referenced, which took most of the time and memory of a large list.
std::optional<DefaultsValue> readBinary(std::string_view bytes);

}  // namespace murel::PropertyList
