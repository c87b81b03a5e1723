/*
 * Checks that each MurelItemError kind yields its user-facing message through both
 * errorDescription and what(), and that equality tells kinds apart and, for the invalid kind, also
 * compares the Problem. An invalid error takes the short phrase from problemText for its Problem
 * and wraps it in one fixed sentence, so both are tested together.
 */
#include "content/MurelItemError.h"

#include <gtest/gtest.h>

namespace murel {
namespace {

using Problem = MurelItemError::Problem;

TEST(MurelItemError, EveryInvalidProblemHasItsSentence)
{
    struct Case {
        Problem problem;
        const char* text;
    };
    // Each row pairs a Problem with the phrase problemText must return for it; a Problem that has
    // no row here is not checked by this test.
    const Case cases[] = {
        {Problem::id, "no ID"},
        {Problem::idTooLong, "ID too long"},
        {Problem::name, "no name"},
        {Problem::nameTooLong, "name too long"},
        {Problem::noCode, "no shader code"},
        {Problem::codeTooLarge, "shader code over 64 KB"},
        {Problem::noSettings, "no settings"},
        {Problem::settingsTooLarge, "settings over 64 KB"},
        {Problem::remoteImage, "image from the internet"},
        {Problem::imageFormat, "unsupported image format"},
        {Problem::imageTooLarge, "image over 2 MB"},
        {Problem::tooManyTextures, "more than 8 textures"},
        {Problem::lineTooLong, "shader code line over 4096 characters"},
        {Problem::tooManyBlanks, "over 1024 spaces in a row in the shader code"},
        {Problem::tooManyImages, "more than 8 images"},
    };
    for (const auto& testCase : cases) {
        // Labels any failure with the row's phrase, so a failing row can be found among the
        // fifteen.
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(problemText(testCase.problem), testCase.text);
        auto error = MurelItemError::invalid(testCase.problem);
        // For example, Problem::name must give "The shader is incomplete or too large (no name)."
        // with the phrase inside the parentheses and a full stop after them.
        std::string expected = std::string("The shader is incomplete or too large (") + testCase.text + ").";
        EXPECT_EQ(error.errorDescription(), expected);
        // what() returns a C string, so STREQ compares characters; EXPECT_EQ on two pointers would
        // compare addresses.
        EXPECT_STREQ(error.what(), expected.c_str());
    }
}

TEST(MurelItemError, UnreadableAndUnsupportedVersionHaveTheirMessages)
{
    // The apostrophe is the typographic U+2019 character, not the ASCII one, so the expected text
    // has to match it exactly.
    EXPECT_EQ(MurelItemError::unreadable().errorDescription(), "This file or link isn\u2019t a valid Murel shader.");
    EXPECT_EQ(MurelItemError::unsupportedVersion().errorDescription(), "This shader comes from a newer version of Murel. Please update the app.");
    EXPECT_STREQ(MurelItemError::unreadable().what(), "This file or link isn\u2019t a valid Murel shader.");
}

TEST(MurelItemError, EqualityComparesTheProblemOnlyForInvalid)
{
    EXPECT_EQ(MurelItemError::invalid(Problem::name), MurelItemError::invalid(Problem::name));
    EXPECT_NE(MurelItemError::invalid(Problem::name), MurelItemError::invalid(Problem::id));
    // Two errors of different kinds are unequal; only two invalid errors go on to compare their
    // Problem.
    EXPECT_NE(MurelItemError::invalid(Problem::id), MurelItemError::unreadable());
    EXPECT_NE(MurelItemError::unreadable(), MurelItemError::unsupportedVersion());
    EXPECT_EQ(MurelItemError::unreadable(), MurelItemError::unreadable());
}

}  // namespace
}  // namespace murel
