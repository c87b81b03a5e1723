#pragma once

#include "support/Bytes.h"

#include <array>
#include <string>
#include <string_view>

namespace murel::Sha256 {

std::array<std::uint8_t, 32> digest(std::string_view bytes);
// The digest as 64 lower-case hexadecimal digits.
std::string hexDigest(std::string_view bytes);

}  // namespace murel::Sha256
