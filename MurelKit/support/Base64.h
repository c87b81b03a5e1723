#pragma once

#include "support/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace murel::Base64 {

// Standard alphabet with padding. Decoding is strict: the length must be a multiple of four,
// padding is required, and no character (white space included) is ignored.
std::string encode(std::string_view bytes);
std::optional<Bytes> decode(std::string_view text);

// URL-safe alphabet ("-" and "_"), written without padding. Decoding accepts the text with or
// without its padding but nothing else outside the alphabet.
std::string encodeURL(std::string_view bytes);
std::optional<Bytes> decodeURL(std::string_view text);

}  // namespace murel::Base64
