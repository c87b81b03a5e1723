#pragma once

#include "platform/FontSource.h"

#include <memory>

namespace murel::Linux {

// Fonts through fontconfig (finding faces and their fallbacks), FreeType (outlines and
// variation axes) and HarfBuzz (shaping a line with its features).
class FreeTypeFontSource final : public FontSource {
public:
    FreeTypeFontSource();
    ~FreeTypeFontSource() override;

    std::vector<Entry> facesInFile(const std::string& path) override;
    std::optional<FontFace> systemFace(SystemFace which) override;
    std::shared_ptr<Font> makeFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) override;
    std::shared_ptr<Font> makeTextFont(const FontFace& face, double size, const std::map<std::uint32_t, double>& variations,
        const std::vector<std::string>& features) override;

    struct Library;

private:
    static std::optional<FontFace> matchSystemFace(SystemFace which);

    std::shared_ptr<Library> library_;
};

}  // namespace murel::Linux
