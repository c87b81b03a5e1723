#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murel::Unicode {

bool isValidUTF8(std::string_view text);

// text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string repairedUTF8(std::string_view text);

// Length in UTF-16 code units (characters above U+FFFF count two). Invalid bytes count one
// each, as their replacement character would.
size_t utf16Length(std::string_view text);

// User-perceived characters (extended grapheme clusters): "e" + combining accent is one,
// "\r\n" is one, a flag emoji is one.
size_t graphemeCount(std::string_view text);

// The first count grapheme clusters of text (all of it when it has fewer).
std::string graphemePrefix(std::string_view text, size_t count);

// The byte offset after each grapheme cluster of text; one per code point when the clusters
// cannot be found.
std::vector<size_t> graphemeEnds(std::string_view text);

// Removes white space and line breaks (Unicode White_Space) from both ends.
std::string trimmingWhitespace(std::string_view text);

// Unicode normalization form C.
std::string nfc(std::string_view text);

}  // namespace murel::Unicode
