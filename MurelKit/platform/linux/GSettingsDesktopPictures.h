#pragma once

#include "platform/DesktopPictures.h"

namespace murel::Linux {

// GNOME's desktop pictures in GSettings: org.gnome.desktop.background picture-uri and
// picture-uri-dark, and org.gnome.desktop.screensaver picture-uri (the lock screen). GNOME keeps
// one picture for all displays, so every connected display answers it and a set sets it for all.
// Without the schemas nothing can be read or set.
class GSettingsDesktopPictures final : public DesktopPictures {
public:
    std::optional<std::filesystem::path> url(std::uint32_t displayID) const override;
    void set(const std::filesystem::path& file, std::uint32_t displayID) override;
    std::optional<std::set<std::string>> referenced() const override;

    static constexpr const char* backgroundSchema = "org.gnome.desktop.background";
    static constexpr const char* screensaverSchema = "org.gnome.desktop.screensaver";
};

}  // namespace murel::Linux
