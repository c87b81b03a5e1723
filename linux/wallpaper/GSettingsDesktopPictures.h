#pragma once

#include "platform/DesktopPictures.h"

namespace murel::Linux {

// GNOME's desktop pictures in GSettings: org.gnome.desktop.background picture-uri and
// picture-uri-dark, and org.gnome.desktop.screensaver picture-uri (the lock screen). GNOME keeps
// one picture for all displays, so every connected display answers it and a set sets it for all.
// Without the schemas nothing can be read or set.
//
// A set overwrites all three keys, yet a user may have a dark or lock picture of their own: those
// are kept in keptFile before the first overwrite and put back when the picture the user had is
// set again (the restore of a picture set for them), or no picture when the user had none. A key
// the user changed meanwhile keeps the user's new choice.
class GSettingsDesktopPictures final : public DesktopPictures {
public:
    GSettingsDesktopPictures();
    explicit GSettingsDesktopPictures(std::filesystem::path keptFile);

    std::optional<std::filesystem::path> url(std::uint32_t displayID) const override;
    void set(const std::filesystem::path& file, std::uint32_t displayID) override;
    std::optional<std::set<std::string>> referenced() const override;

    static constexpr const char* backgroundSchema = "org.gnome.desktop.background";
    static constexpr const char* screensaverSchema = "org.gnome.desktop.screensaver";

private:
    std::filesystem::path keptFile_;
};

}  // namespace murel::Linux
