#pragma once

#include "platform/DefaultsSuite.h"
#include "platform/DesktopPictures.h"
#include "wallpaper/LockScreenRecord.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace murel {

// The records of the user's pictures that earlier versions kept, for a restore that never ran:
// "lockScreen.pictures.v2" and "lockScreen.originals.v1" in the user defaults, and the desktop
// backend's own. One that cannot be read is never taken for an empty one, and never forgotten:
// the values in it come back once it reads again. Main thread.
class LockScreenEarlierRecords {
public:
    LockScreenEarlierRecords(std::shared_ptr<DefaultsSuite> defaults, std::shared_ptr<DesktopPictures> desktop)
        : defaults_(std::move(defaults)), desktop_(std::move(desktop))
    {
    }

    enum class Source { defaultsRecord, perDisplay, backend };
    struct Reading {
        // The values of those that read: the record in defaults wins over the backend's own,
        // which holds the exact values and wins over the per-display record.
        LockScreenRecord record;
        // Those that read and hold a record.
        std::vector<Source> read;
        // Why one of them is there but cannot be read, in the user's words.
        std::optional<std::string> unreadable;

        // Something of an earlier version's is there, read or not.
        bool any() const { return !read.empty() || unreadable; }
    };
    Reading read() const;
    // Removes those that reading read; a suite that held nothing else goes too.
    void forget(const Reading& reading);

private:
    std::shared_ptr<DefaultsSuite> defaults_;
    std::shared_ptr<DesktopPictures> desktop_;
};

}  // namespace murel
