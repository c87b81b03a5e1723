#pragma once

#include <string>
#include <string_view>
#include <vector>

// Small text steps that several host services share.
namespace murel::ServiceText {

// text decoded as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

// text split at separator, empty parts dropped.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);

// text shortened to fewer than limit UTF-16 units with "…" appended, when it has more than limit.
std::string cutWithEllipsis(std::string_view text, size_t limit);

}  // namespace murel::ServiceText
