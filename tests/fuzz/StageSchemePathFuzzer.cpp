// Request paths of the stage scheme: whatever the page asks for, a file the handler resolves
// lies inside the stage folder.
#include "FuzzInput.h"
#include "stage/StageSchemeHandler.h"
#include "support/URL.h"

#include <string>

using namespace murel;

namespace {

void checkInside(std::string_view path, const std::filesystem::path& root)
{
    auto file = StageSchemeHandler::resolve(path, root);
    if (!file)
        return;
    const std::string rootText = StageSchemeHandler::standardized(root).string();
    const std::string prefix = rootText == "/" ? rootText : rootText + "/";
    const std::string resolved = file->string();
    if (!resolved.starts_with(prefix) || resolved.size() == prefix.size())
        fuzz::broken("a resolved file lies outside the stage folder");
    for (const auto& component : file->lexically_relative(rootText))
        if (component == ".." || component == ".")
            fuzz::broken("a resolved file climbs out of the stage folder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text = fuzz::textOf(data, size);
    for (const char* root : {"/srv/stage", "/", "/srv/stage/"}) {
        checkInside(text, root);
        // As the handler gets it: the path of a stage URL, percent-decoded.
        auto url = URL::parse("murel-stage://stage/" + std::string(text));
        if (!url || !StageSchemeHandler::serves(*url))
            continue;
        if (auto path = percentDecoded(url->path); path && path->find('\0') == std::string::npos)
            checkInside(*path, root);
    }
    return 0;
}
