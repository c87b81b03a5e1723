/*
 * Answers requests for the stage scheme from files under one root folder. start checks the URL
 * with serves, percent-decodes the path, maps it into root_ with resolve, reads the file with
 * readRegularFile and builds headers from its extension. Any failure along that path ends the task
 * with an error and no body. resolve and standardized work on text only, so the folder check is
 * lexical, and root_ is standardized once at construction.
 */
#include "stage/StageSchemeHandler.h"

#include "support/Ascii.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace murel {

namespace {

std::string extensionOf(const std::filesystem::path& file)
{
    // The extension keeps its dot, so the dot is dropped here: "page.HTML" gives "HTML", and a
    // name without an extension gives an empty text, which mimeType rejects.
    std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// The whole file; a folder, a pipe or a device is no file to serve.
std::optional<Bytes> readRegularFile(const std::filesystem::path& file)
{
    // O_NONBLOCK keeps open from waiting on a pipe that has no writer, so fstat can reject it.
    int descriptor = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    std::optional<Bytes> contents;
    struct stat status {};
    // Contents stay absent unless read reaches end of file. A read error drops what was read so
    // far, while an empty file gives empty bytes.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
        Bytes bytes;
        std::uint8_t buffer[65536];
        for (;;) {
            ssize_t count = read(descriptor, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
                break;
            if (count == 0) {
                contents = std::move(bytes);
                break;
            }
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
    }
    close(descriptor);
    return contents;
}

}  // namespace

StageSchemeHandler::StageSchemeHandler(const std::filesystem::path& root) : root_(standardized(root)) {}

std::filesystem::path StageSchemeHandler::standardized(const std::filesystem::path& path)
{
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    std::string text = (error ? path : absolute).lexically_normal().string();
    // A lone "/" is kept so the file system root stays a valid path; "/srv/stage/" becomes
    // "/srv/stage".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool StageSchemeHandler::serves(const URL& url)
{
    return Ascii::lowered(url.scheme) == scheme && url.host && Ascii::lowered(*url.host) == host && !url.port;
}

bool StageSchemeHandler::serves(std::string_view url)
{
    auto parts = URL::parse(url);
    return parts && serves(*parts);
}

std::optional<std::filesystem::path> StageSchemeHandler::resolve(std::string_view path, const std::filesystem::path& root)
{
    std::string rootText = standardized(root).string();
    std::string_view relative = path;
    // An empty path or "/" asks for the index page. Other leading slashes are removed so the join
    // below does not restart at the file system root.
    if (path.empty() || path == "/") {
        relative = "index.html";
    } else {
        while (relative.starts_with('/'))
            relative.remove_prefix(1);
    }
    std::string resolved = (std::filesystem::path(rootText) / relative).lexically_normal().string();
    while (resolved.size() > 1 && resolved.back() == '/')
        resolved.pop_back();
    // The trailing "/" stops a sibling such as "/srv/stage-old" from passing for root
    // "/srv/stage". With that root, "/../etc" normalizes to "/srv/etc" and is refused, and a path
    // that names the root itself is refused too.
    std::string prefix = rootText == "/" ? rootText : rootText + "/";
    if (!resolved.starts_with(prefix) || resolved.size() == prefix.size())
        return std::nullopt;
    return std::filesystem::path(resolved);
}

std::optional<std::string_view> StageSchemeHandler::mimeType(std::string_view extension)
{
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"html", "text/html; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"css", "text/css; charset=utf-8"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"png", "image/png"},
        {"webp", "image/webp"},
        {"svg", "image/svg+xml"},
    };
    // Extensions match in any case, so "PNG" finds image/png.
    std::string key = Ascii::lowered(extension);
    for (const auto& [candidate, type] : types) {
        if (candidate == key)
            return type;
    }
    return std::nullopt;
}

std::optional<HTTPHeaders> StageSchemeHandler::headers(const std::filesystem::path& file, std::size_t length)
{
    std::string extension = extensionOf(file);
    auto type = mimeType(extension);
    if (!type)
        return std::nullopt;
    HTTPHeaders result {
        {"Content-Type", std::string(*type)},
        {"Content-Length", std::to_string(length)},
        {"X-Content-Type-Options", "nosniff"},
        {"Cache-Control", "no-store"},
    };
    if (Ascii::lowered(extension) == "html")
        result.emplace("Content-Security-Policy", std::string(contentSecurityPolicy));
    return result;
}

void StageSchemeHandler::start(std::shared_ptr<URLSchemeTask> task)
{
    auto url = task->requestURL();
    auto parts = url ? URL::parse(*url) : std::nullopt;
    // A missing request URL, and one for another scheme, host or port, both fail as a bad URL.
    if (!parts || !serves(*parts)) {
        task->fail(URLError::badURL);
        return;
    }
    // A NUL would end the path early for the file system and name another file.
    auto path = percentDecoded(parts->path);
    if (!path || path->find('\0') != std::string::npos) {
        task->fail(URLError::fileDoesNotExist);
        return;
    }
    auto file = resolve(*path, root_);
    // The file is read before headers are built because Content-Length needs its size. An unknown
    // type then fails the same way as a missing file.
    auto contents = file ? readRegularFile(*file) : std::nullopt;
    auto fileHeaders = contents ? headers(*file, contents->size()) : std::nullopt;
    if (!fileHeaders) {
        task->fail(URLError::fileDoesNotExist);
        return;
    }
    task->respond(HTTPResponse {200, "HTTP/1.1", std::move(*fileHeaders)}, std::move(*contents));
}

}  // namespace murel
