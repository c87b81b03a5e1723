#pragma once

#include <string>
#include <string_view>

// User-facing texts go through gettext (text domain "murel"); the English text is the key and
// stands whenever no translation exists.
namespace murel::Localization {

inline constexpr const char* textDomain = "murel";

// The translation of english for the current locale, or english itself.
std::string localized(std::string_view english);

// Localizes a sentence with one argument: english holds "{}" once, where argument goes. A
// translation without exactly one "{}" is ignored in favour of the English sentence.
std::string localizedFormat(std::string_view english, std::string_view argument);

}  // namespace murel::Localization
