/*
 * Looks up English texts in the gettext catalogue and fills one "{}" placeholder, falling back to
 * English whenever the translation is missing or misshapen.
 */
#include "support/Localization.h"

#include <libintl.h>

namespace murel::Localization {

namespace {

constexpr std::string_view placeholder = "{}";

bool holdsOnePlaceholder(std::string_view text)
{
    size_t first = text.find(placeholder);
    return first != std::string_view::npos && text.find(placeholder, first + placeholder.size()) == std::string_view::npos;
}

}  // namespace

std::string localized(std::string_view english)
{
    // gettext answers the catalogue's header for an empty key.
    if (english.empty())
        return {};
    std::string key(english);
    return dgettext(textDomain, key.c_str());
}

std::string localizedFormat(std::string_view english, std::string_view argument)
{
    std::string sentence = localized(english);
    // A translation with no "{}" or with two would drop or repeat the argument, so English is used
    // instead; if English lacks one too, it comes back unchanged.
    if (!holdsOnePlaceholder(sentence))
        sentence = std::string(english);
    size_t at = sentence.find(placeholder);
    if (at == std::string::npos)
        return sentence;
    return sentence.replace(at, placeholder.size(), argument);
}

}  // namespace murel::Localization
