#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace murel {

// The error of the item codec: an item that breaks a rule, data that is no item at all, or an
// item of a newer format.
class MurelItemError : public std::exception {
public:
    enum class Problem {
        id,
        idTooLong,
        name,
        nameTooLong,
        noCode,
        codeTooLarge,
        noSettings,
        settingsTooLarge,
        remoteImage,
        imageFormat,
        imageTooLarge,
        tooManyTextures,
        lineTooLong,
        tooManyBlanks,
        tooManyImages,
    };
    enum class Kind { invalid, unreadable, unsupportedVersion };

    static MurelItemError invalid(Problem problem) { return MurelItemError(Kind::invalid, problem); }
    static MurelItemError unreadable() { return MurelItemError(Kind::unreadable, Problem::id); }
    static MurelItemError unsupportedVersion() { return MurelItemError(Kind::unsupportedVersion, Problem::id); }

    Kind kind() const { return kind_; }
    // Meaningful only for invalid.
    Problem problem() const { return problem_; }

    // The user-facing message, localized.
    std::string errorDescription() const;
    const char* what() const noexcept override;

    bool operator==(const MurelItemError& other) const
    {
        return kind_ == other.kind_ && (kind_ != Kind::invalid || problem_ == other.problem_);
    }

private:
    MurelItemError(Kind kind, Problem problem);

    Kind kind_;
    Problem problem_;
    std::string description_;
};

// The short English text of a problem ("no ID", "image over 2 MB", ...), localized.
std::string problemText(MurelItemError::Problem problem);

}  // namespace murel
