// murel-thumbnailer -s SIZE INPUT OUTPUT: the thumbnail of an item file as a PNG, in the
// freedesktop thumbnailer convention. A file with no usable picture leaves no OUTPUT and
// exits with 1, which file managers read as "no thumbnail"; a wrong command line exits with 2.

#include "CommandLine.h"
#include "PictureFiles.h"
#include "ThumbnailPNG.h"

#include "support/Numbers.h"

#include <cstdio>
#include <string>

namespace {

using namespace murel;

constexpr const char* program = "murel-thumbnailer";
constexpr const char* usage = "murel-thumbnailer -s SIZE INPUT OUTPUT";

// The only option declared here. Its help text is built from ThumbnailPNG::maxSize, so the stated
// range follows that limit.
const std::vector<CommandLine::Option> options = {
    { "-s", "--size", "SIZE", "the longest side of the thumbnail in pixels, 1 to " + std::to_string(ThumbnailPNG::maxSize) },
};

int usageError(const std::string& problem) { return CommandLine::usageError(program, problem); }

int failure(const std::string& line) { return CommandLine::failure(program, line); }

}  // namespace

int main(int argc, char** argv)
{
    // Called before anything else, so that it is in force for the one write at the end.
    PictureFiles::failWritesPastTheFileSizeLimit();
    auto parsed = CommandLine::parse(argc, argv, options);
    if (!parsed.arguments)
        return usageError(parsed.error);
    const auto& arguments = *parsed.arguments;
    // Help and version are handled before --size is looked up, so "-h" alone prints help and exits
    // 0 without the required option.
    if (arguments.help) {
        std::fputs(CommandLine::helpText(usage,
            "Writes the picture stored in the item file INPUT to OUTPUT as a PNG thumbnail with\n"
            "rounded corners, fitted into SIZE x SIZE pixels. OUTPUT is created, or filled in place\n"
            "when it is a regular file that already exists.",
            options,
            "  0  the thumbnail was written\n"
            "  1  no thumbnail: INPUT cannot be read, holds no usable picture, or OUTPUT cannot be\n"
            "     written (one line on standard error says which; OUTPUT is left as it was)\n"
            "  2  the command line is wrong\n").c_str(), stdout);
        return 0;
    }
    if (arguments.version) {
        std::printf("%s\n", CommandLine::versionLine(program).c_str());
        return 0;
    }
    auto size = arguments.values.find("--size");
    if (size == arguments.values.end())
        return usageError("option -s is needed");
    // Parsed as 64-bit and range-checked before the cast to int below, so a value such as
    // 99999999999 is refused rather than wrapped.
    auto side = Numbers::parseInt64(size->second);
    if (!side || *side < 1 || *side > ThumbnailPNG::maxSize)
        return usageError("SIZE must be a whole number from 1 to " + std::to_string(ThumbnailPNG::maxSize) + ", not \"" + size->second + "\"");
    // Operands are counted only after SIZE passes, so a bad SIZE is the error reported when both
    // are wrong.
    if (arguments.operands.size() != 2)
        return usageError(arguments.operands.size() < 2 ? "INPUT and OUTPUT are needed" : "too many operands");
    const std::string& input = arguments.operands[0];
    const std::string& output = arguments.operands[1];
    try {
        // The item supplies both the bytes to draw and the source that writeOutput receives later.
        auto item = PictureFiles::readItem(input);
        auto made = ThumbnailPNG::make(item.contents, static_cast<int>(*side));
        // A picture problem is reported with ItemPicture's message naming INPUT, before OUTPUT is
        // touched.
        if (auto* problem = std::get_if<ItemPicture::Problem>(&made))
            return failure(ItemPicture::message(*problem, input));
        // Reached only with a finished PNG, so OUTPUT is written once, in place, and only on
        // success.
        PictureFiles::writeOutput(output, textOf(std::get<Bytes>(made)), PictureFiles::WriteMode::inPlace, item.source);
    } catch (const PictureFiles::Failure& failed) {
        return failure(failed.what());
    } catch (const std::exception& unexpected) {
        // Any other exception is reported against INPUT. Like a Failure, it ends in the one-line
        // failure instead of escaping main.
        return failure(input + ": " + unexpected.what());
    }
    return 0;
}
