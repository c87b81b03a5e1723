// murel-thumbnailer -s SIZE INPUT OUTPUT: the thumbnail of an item file as a PNG, in the
// freedesktop thumbnailer convention. A file with no usable picture leaves no OUTPUT and
// exits with 1, which file managers read as "no thumbnail".

#include "ThumbnailProvider.h"

#include "content/ImageDecoding.h"
#include "content/PNGEncoding.h"
#include "support/AtomicFile.h"
#include "support/Numbers.h"

#include <cairo.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

using namespace murel;

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

// Runs the reply's drawing on a transparent bitmap of the context size (one pixel per point)
// and encodes it; absent when drawing or encoding fails.
std::optional<std::string> render(const ThumbnailReply& reply)
{
    double width = std::round(reply.contextSize.width);
    double height = std::round(reply.contextSize.height);
    if (!(width >= 1 && height >= 1 && width <= ImageDecoding::maxSide && height <= ImageDecoding::maxSide))
        return std::nullopt;
    std::unique_ptr<cairo_surface_t, SurfaceRelease> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    {
        std::unique_ptr<cairo_t, ContextRelease> context(cairo_create(surface.get()));
        if (!reply.drawingBlock(context.get(), { width, height }) || cairo_status(context.get()) != CAIRO_STATUS_SUCCESS)
            return std::nullopt;
    }
    auto png = PNGEncoding::encode(surface.get());
    if (!png)
        return std::nullopt;
    return std::string(png->begin(), png->end());
}

// A thumbnail client may create OUTPUT itself and read the result through the file it holds
// open; replacing that file by a rename would hand it the empty one. So a file that exists is
// filled in place, and removed again when the write fails, so no part of a picture stays. A
// new file is written beside its place and renamed into it.
void writeOutput(const std::string& output, std::string_view png)
{
    struct stat status {};
    if (lstat(output.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        AtomicFile::write(output, png);
        return;
    }
    int descriptor = open(output.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "cannot open " + output);
    while (!png.empty()) {
        ssize_t written = write(descriptor, png.data(), png.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        png.remove_prefix(static_cast<std::size_t>(written));
    }
    int error = png.empty() && fsync(descriptor) == 0 ? 0 : (errno ? errno : EIO);
    if (close(descriptor) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(output.c_str());
        throw std::system_error(error, std::generic_category(), "cannot write " + output);
    }
}

int fail(const std::string& input)
{
    std::fprintf(stderr, "murel-thumbnailer: %s: the file is corrupt or has no JPEG or PNG picture\n", input.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    auto size = argc == 5 && std::string(argv[1]) == "-s" ? Numbers::parseInt64(argv[2]) : std::nullopt;
    if (!size || *size < 1 || *size > ImageDecoding::maxSide) {
        std::fprintf(stderr, "usage: murel-thumbnailer -s SIZE INPUT OUTPUT\n");
        return 2;
    }
    std::string input = argv[3];
    std::string output = argv[4];
    auto side = static_cast<double>(*size);
    auto reply = ThumbnailProvider::provideThumbnail({ input, { side, side }, 1 });
    if (!reply)
        return fail(input);
    auto png = render(*reply);
    if (!png)
        return fail(input);
    try {
        writeOutput(output, *png);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "murel-thumbnailer: %s\n", error.what());
        return 1;
    }
    return 0;
}
