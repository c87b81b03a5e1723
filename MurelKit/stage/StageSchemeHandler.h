#pragma once

#include "platform/URLSchemeHandler.h"
#include "support/URL.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string_view>

namespace murel {

// Serves the stage page and its files from the stage directory under "murel-stage": only files
// inside the folder, only of known types, never cached, and HTML confined to its own origin.
class StageSchemeHandler final : public URLSchemeHandler {
public:
    static constexpr std::string_view scheme = "murel-stage";
    static constexpr std::string_view host = "stage";
    static constexpr std::string_view contentSecurityPolicy =
        "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
        "connect-src 'self' data: blob:; object-src 'none'; base-uri 'none'; form-action 'none'; "
        "frame-src 'none'; worker-src 'self'";

    explicit StageSchemeHandler(const std::filesystem::path& root);

    const std::filesystem::path& root() const { return root_; }

    // Scheme "murel-stage" and host "stage" in any case, and no port.
    static bool serves(const URL& url);
    static bool serves(std::string_view url);
    // The file a request path names inside root, or absent when it would leave the folder.
    // Symbolic links are not resolved.
    static std::optional<std::filesystem::path> resolve(std::string_view path, const std::filesystem::path& root);
    static std::optional<std::string_view> mimeType(std::string_view extension);
    static std::optional<HTTPHeaders> headers(const std::filesystem::path& file, std::size_t length);
    // An absolute path without "." or ".." components and without a trailing "/".
    static std::filesystem::path standardized(const std::filesystem::path& path);

    // Answers completely inside start, so stop has nothing to cancel.
    void start(std::shared_ptr<URLSchemeTask> task) override;
    void stop(std::shared_ptr<URLSchemeTask>) override {}

private:
    std::filesystem::path root_;
};

}  // namespace murel
