#pragma once

#include <cstdint>
#include <string_view>

namespace murel::PropertyList {

// Whether libplist may be given an XML list: it nests no deeper than maximumDepth and holds no
// more than maximumValues elements, as libplist's own reader would see them, and its strings
// hold no more character references than that reader replaces in a few tens of milliseconds.
// Anything that reader would reject, or that this scan does not read the same way, is refused.
bool xmlWithinBounds(std::string_view bytes);
// The same, also giving how many bytes the scan looked at, each time it looked: the scan takes
// time in proportion to the size only while this stays a few times the size.
bool xmlWithinBounds(std::string_view bytes, std::uint64_t& bytesExamined);

}  // namespace murel::PropertyList
