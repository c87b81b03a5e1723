#pragma once

#include "platform/SaverHost.h"

#include <optional>
#include <string_view>

namespace murel {

// What a screen saver view can learn about its host and the session around it.
class SaverHostFacts {
public:
    virtual ~SaverHostFacts() = default;

    // Whether the session state of that name is set ("com.apple.sessionagent.…").
    virtual bool notifyState(std::string_view name) = 0;
    // Whether the program that shows screen saver thumbnails and settings is running.
    virtual bool systemSettingsRunning() = 0;
    // Whether host is a program that shows the screen saver as a thumbnail, not full screen.
    virtual bool hostShowsThumbnails(const std::optional<SaverHost>& host) = 0;
    // Whether host is the settings pane alone, which never starts without a size of its own.
    virtual bool hostIsSettingsPaneOnly(const std::optional<SaverHost>& host) = 0;
    // Sends signal 0 to pid: 0 when it arrived, else the error number.
    virtual int signalProcess(std::int32_t pid) = 0;
};

}  // namespace murel
