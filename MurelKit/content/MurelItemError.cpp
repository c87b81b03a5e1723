/*
 * Turns an error kind and its problem into the user-facing text. The constructor builds the whole
 * message once, so what() can return a pointer into a string held by the error for as long as the
 * error lives.
 */
#include "content/MurelItemError.h"

#include "support/Localization.h"

namespace murel {

namespace {

std::string_view englishText(MurelItemError::Problem problem)
{
    using Problem = MurelItemError::Problem;
    switch (problem) {
    case Problem::id: return "no ID";
    case Problem::idTooLong: return "ID too long";
    case Problem::name: return "no name";
    case Problem::nameTooLong: return "name too long";
    case Problem::noCode: return "no shader code";
    case Problem::codeTooLarge: return "shader code over 64 KB";
    case Problem::noSettings: return "no settings";
    case Problem::settingsTooLarge: return "settings over 64 KB";
    case Problem::remoteImage: return "image from the internet";
    case Problem::imageFormat: return "unsupported image format";
    case Problem::imageTooLarge: return "image over 2 MB";
    case Problem::tooManyTextures: return "more than 8 textures";
    case Problem::lineTooLong: return "shader code line over 4096 characters";
    case Problem::tooManyBlanks: return "over 1024 spaces in a row in the shader code";
    case Problem::tooManyImages: return "more than 8 images";
    }
    // Reached only for a value outside the listed problems; it gives an empty phrase.
    return {};
}

}  // namespace

std::string problemText(MurelItemError::Problem problem) { return Localization::localized(englishText(problem)); }

// description_ is declared after kind_ and problem_, so both are already set when errorDescription
// runs here.
MurelItemError::MurelItemError(Kind kind, Problem problem) : kind_(kind), problem_(problem), description_(errorDescription()) {}

std::string MurelItemError::errorDescription() const
{
    switch (kind_) {
    case Kind::unsupportedVersion:
        return Localization::localized("This shader comes from a newer version of Murel. Please update the app.");
    case Kind::unreadable:
        return Localization::localized("This file or link isn\u2019t a valid Murel shader.");
    case Kind::invalid:
        // Only invalid puts the problem's phrase in the message; the other kinds carry
        // Problem::id, which is never shown.
        return Localization::localizedFormat("The shader is incomplete or too large ({}).", problemText(problem_));
    }
    // Same empty fallback for an unlisted kind.
    return {};
}

const char* MurelItemError::what() const noexcept { return description_.c_str(); }

}  // namespace murel
