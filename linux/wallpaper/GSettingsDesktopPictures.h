#pragma once

#include "platform/DesktopPictures.h"

namespace murel::Linux {

// GNOME's desktop pictures in GSettings: three places shared by every display, the keys
// org.gnome.desktop.background picture-uri and picture-uri-dark, and
// org.gnome.desktop.screensaver picture-uri (the lock screen). A place is named by its schema and
// key with a space between; only installed keys are places. Values are URIs, and an empty one is
// no picture.
//
// Earlier versions kept the user's own pictures of the three keys in keptFile; it is read as the
// earlier record, and kept while it does not read.
class GSettingsDesktopPictures final : public DesktopPictures {
public:
    GSettingsDesktopPictures();
    explicit GSettingsDesktopPictures(std::filesystem::path keptFile);

    std::vector<std::string> places() const override;
    std::vector<std::string> placesFor(std::uint32_t displayID) const override;
    std::optional<std::string> value(const std::string& place) const override;
    void setValue(const std::string& place, const std::optional<std::string>& value) override;
    std::string valueNaming(const std::filesystem::path& file) const override;
    std::optional<std::filesystem::path> fileNamedBy(const std::string& value) const override;
    std::map<std::string, std::optional<std::string>> earlierRecord() const override;
    void forgetEarlierRecord() override;

    static constexpr const char* backgroundSchema = "org.gnome.desktop.background";
    static constexpr const char* screensaverSchema = "org.gnome.desktop.screensaver";
    static constexpr const char* picturePlace = "org.gnome.desktop.background picture-uri";
    static constexpr const char* darkPlace = "org.gnome.desktop.background picture-uri-dark";
    static constexpr const char* lockPlace = "org.gnome.desktop.screensaver picture-uri";

private:
    std::filesystem::path keptFile_;
};

}  // namespace murel::Linux
