// murel-preview INPUT OUTPUT.png: the preview of an item file as a PNG at two pixels per
// point; prints the size to show it at, in points, as WIDTHxHEIGHT. A file with no usable
// picture leaves no OUTPUT and exits with 1; a wrong command line exits with 2.

#include "CommandLine.h"
#include "PictureFiles.h"
#include "PreviewProvider.h"

#include "support/Numbers.h"

#include <cstdio>
#include <string>

namespace {

using namespace murel;

constexpr const char* program = "murel-preview";
constexpr const char* usage = "murel-preview INPUT OUTPUT.png";

int usageError(const std::string& problem) { return CommandLine::usageError(program, problem); }

int failure(const std::string& line) { return CommandLine::failure(program, line); }

}  // namespace

int main(int argc, char** argv)
{
    PictureFiles::failWritesPastTheFileSizeLimit();
    // The empty list declares no options of this program's own; help and version still come back
    // as flags on the result.
    auto parsed = CommandLine::parse(argc, argv, {});
    if (!parsed.arguments)
        return usageError(parsed.error);
    const auto& arguments = *parsed.arguments;
    // Help and version are answered before the operands are checked, so they work without INPUT or
    // OUTPUT.
    if (arguments.help) {
        std::fputs(CommandLine::helpText(usage,
            "Writes the picture stored in the item file INPUT to OUTPUT as a PNG with rounded\n"
            "corners, fitted into 640 x 400 points at two pixels per point, and prints the size to\n"
            "show it at, in points, as WIDTHxHEIGHT. OUTPUT is replaced as a whole.",
            {},
            "  0  the preview was written and its size printed\n"
            "  1  no preview: INPUT cannot be read, holds no usable picture, or OUTPUT cannot be\n"
            "     written (one line on standard error says which; OUTPUT is left as it was)\n"
            "  2  the command line is wrong\n").c_str(), stdout);
        return 0;
    }
    if (arguments.version) {
        std::printf("%s\n", CommandLine::versionLine(program).c_str());
        return 0;
    }
    if (arguments.operands.size() != 2)
        return usageError(arguments.operands.size() < 2 ? "INPUT and OUTPUT are needed" : "too many operands");
    const std::string& input = arguments.operands[0];
    const std::string& output = arguments.operands[1];
    // Declared outside the try so its size can be printed after the write succeeds.
    PreviewReply reply;
    try {
        auto item = PictureFiles::readItem(input);
        auto made = PreviewProvider::providePreview(std::string_view(item.contents));
        // A picture problem becomes one line on standard error naming the input, and the program
        // exits before OUTPUT is touched.
        if (auto* problem = std::get_if<ItemPicture::Problem>(&made))
            return failure(ItemPicture::message(*problem, input));
        reply = std::move(std::get<PreviewReply>(made));
        // The PNG bytes go as text in replace mode, together with the item's source.
        PictureFiles::writeOutput(output, textOf(reply.data), PictureFiles::WriteMode::replace, item.source);
    } catch (const PictureFiles::Failure& failed) {
        return failure(failed.what());
    } catch (const std::exception& unexpected) {
        return failure(input + ": " + unexpected.what());
    }
    // The cast to int64 truncates toward zero, so a size of 640 x 426.67 prints as 640x426.
    auto size = Numbers::format(static_cast<std::int64_t>(reply.contentSize.width)) + "x" + Numbers::format(static_cast<std::int64_t>(reply.contentSize.height));
    std::printf("%s\n", size.c_str());
    return 0;
}
