#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace murel {

// The pictures the desktop (and with it the lock screen) shows on each display.
class DesktopPictures {
public:
    virtual ~DesktopPictures() = default;

    // The picture the display shows now; an empty path when it shows no picture at all; absent when
    // it is not connected or its picture cannot be named by a path. Main thread.
    virtual std::optional<std::filesystem::path> url(std::uint32_t displayID) const = 0;
    // Makes file the display's picture, or shows no picture when file is empty; throws
    // std::runtime_error with a readable message. Main thread.
    virtual void set(const std::filesystem::path& file, std::uint32_t displayID) = 0;
    // Every picture file the system still refers to; absent when that cannot be read. Any thread.
    virtual std::optional<std::set<std::string>> referenced() const = 0;
};

// The system's desktop pictures, installed by the program at start-up; throws std::logic_error
// until then.
DesktopPictures& desktopPictures();
void installDesktopPictures(std::shared_ptr<DesktopPictures> pictures);

}  // namespace murel
