#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The pictures the desktop, its dark variant and the lock screen show, as the system keeps them:
// in places, named settings that each hold one stored value. A system with one picture for every
// display names the same places for each display; one with a picture per display names a place
// per display. Main thread.
class DesktopPictures {
public:
    virtual ~DesktopPictures() = default;

    // Every place a frame may replace; empty when none can be reached.
    virtual std::vector<std::string> places() const = 0;
    // The places a frame shown for the display replaces; throws std::runtime_error with a
    // readable message when the system keeps no picture that can be set.
    virtual std::vector<std::string> placesFor(std::uint32_t displayID) const = 0;
    // The place's value exactly as stored; absent when the place is unset and shows the system's
    // default. Throws std::runtime_error.
    virtual std::optional<std::string> value(const std::string& place) const = 0;
    // Stores value exactly, or resets the place to its default when value is absent; throws
    // std::runtime_error with a readable message.
    virtual void setValue(const std::string& place, const std::optional<std::string>& value) = 0;
    // The value that makes a place show file; an empty file is no picture. Throws
    // std::runtime_error when file cannot be named.
    virtual std::string valueNaming(const std::filesystem::path& file) const = 0;
    // The local file a value names; absent when it names none.
    virtual std::optional<std::filesystem::path> fileNamedBy(const std::string& value) const = 0;

    // The values an earlier version of this backend kept by itself, by place, for a restore
    // that never ran; none on most systems. Throws std::runtime_error, saying why in the user's
    // words, when that record is there but cannot be read.
    virtual std::map<std::string, std::optional<std::string>> earlierRecord() const { return {}; }
    // Removes that earlier record once the kit keeps its values; one that cannot be read stays.
    virtual void forgetEarlierRecord() {}
};

// The system's desktop pictures, installed by the program at start-up; nullptr until then.
std::shared_ptr<DesktopPictures> installedDesktopPictures();
void installDesktopPictures(std::shared_ptr<DesktopPictures> pictures);

}  // namespace murel
