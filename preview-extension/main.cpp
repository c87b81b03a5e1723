// murel-preview INPUT OUTPUT.png: the preview of an item file as a PNG at two pixels per
// point; prints the size to show it at, in points, as WIDTHxHEIGHT. A file with no usable
// picture leaves no OUTPUT and exits with 1.

#include "PreviewProvider.h"

#include "support/AtomicFile.h"
#include "support/Numbers.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    using namespace murel;
    if (argc != 3) {
        std::fprintf(stderr, "usage: murel-preview INPUT OUTPUT.png\n");
        return 2;
    }
    std::string input = argv[1];
    auto reply = PreviewProvider::providePreview(input);
    if (!reply) {
        std::fprintf(stderr, "murel-preview: %s: the file is corrupt or has no JPEG or PNG picture\n", input.c_str());
        return 1;
    }
    try {
        AtomicFile::write(argv[2], textOf(reply->data));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "murel-preview: %s\n", error.what());
        return 1;
    }
    auto size = Numbers::format(static_cast<std::int64_t>(reply->contentSize.width)) + "x" + Numbers::format(static_cast<std::int64_t>(reply->contentSize.height));
    std::printf("%s\n", size.c_str());
    return 0;
}
